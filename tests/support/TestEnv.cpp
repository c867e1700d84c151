/*
 * Points the three XDG variables at data, config and cache folders inside a private temporary
 * directory, saving each variable's earlier state first; the destructor restores or unsets them.
 * Child processes started by runEmbedded inherit these folders.
 */
#include "TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest/QTest>

namespace {
// Entries pair by index: variable i points at subfolder kSub[i].
const char *const kVars[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
const char *const kSub[3] = {"data", "config", "cache"};
}

TestEnv::TestEnv()
{
    for (int i = 0; i < 3; ++i) {
        // Whether the variable was set is kept apart from its value, because an empty variable is
        // restored while an unset one is removed.
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_saved[i] = qgetenv(kVars[i]);
        const QString dir = m_dir.path() + QLatin1Char('/') + QLatin1String(kSub[i]);
        QDir().mkpath(dir);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
}

TestEnv::~TestEnv()
{
    for (int i = 0; i < 3; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_saved[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString TestEnv::dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
QString TestEnv::configHome() const { return m_dir.path() + QStringLiteral("/config"); }

QString TestEnv::binPath(const QString &name)
{
    return QStringLiteral(TARNWICK_BIN_DIR) + QLatin1Char('/') + name;
}

int TestEnv::runEmbedded(const QStringList &args, QString *out, QString *err) const
{
    QProcess p;
    // The environment is read here, after the constructor ran, so the child sees the redirected
    // folders.
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start(binPath(QStringLiteral("tarnwick-embedded")), args);
    // After five minutes the child is killed and reaped, and -1 is returned.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        if (err)
            *err = QStringLiteral("tarnwick-embedded did not finish");
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    // A crashed child also returns -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
