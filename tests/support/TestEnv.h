#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Gives a test its own data, config and runtime folders by pointing the XDG
// variables at a temporary directory, so no test touches the user's files and
// no two tests see each other's instances or settings.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;

    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    QString configHome() const;

    // Path of a program or library built beside the tests.
    static QString binPath(const QString &name);

    // Runs the embedded server's command line with the given arguments in this
    // environment; returns its exit code, and its output through the pointers.
    int runEmbedded(const QStringList &args, QString *out = nullptr, QString *err = nullptr) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
    bool m_had[3] = {false, false, false};
};
