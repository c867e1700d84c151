#pragma once

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QString>

// The settings file of a test's private config folder (QSettings' INI form
// outside Windows), read and written as text so that tests can see exactly
// what the program stored and plant values of any shape.
class SettingsFile
{
public:
    explicit SettingsFile(const TestEnv &env) : m_env(env) {}

    QString path() const { return m_env.configHome() + QStringLiteral("/Quennark/Pellowind.conf"); }

    // The whole file, empty when there is none.
    QString text() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Replaces the whole file; false when it cannot be written.
    bool write(const QString &text) const
    {
        QDir().mkpath(m_env.configHome() + QStringLiteral("/Quennark"));
        QFile file(path());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(text.toUtf8()) == text.toUtf8().size();
    }

private:
    const TestEnv &m_env;
};
