// Linked into every Qt suite. Before main() runs, HOME and the XDG folders
// point into a fresh folder of the suite's own, removed when the suite ends.
// Qt reads some of them once per process (QSettings fixes its user paths at
// first use, the file dialog keeps its history and last folder in
// QtProject.conf), so a per-test folder set later cannot replace this: without
// it the user's own files steer a suite, and a suite leaves files behind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

class PrivateFolders
{
public:
    PrivateFolders() : m_dir(QDir::tempPath() + QStringLiteral("/tarnwick-suite-XXXXXX"))
    {
        if (!m_dir.isValid()) {
            std::fprintf(stderr, "Cannot create the suite's private folder in %s: %s\n",
                         qPrintable(QDir::tempPath()), qPrintable(m_dir.errorString()));
            std::exit(2);
        }
        set("HOME", "home");
        set("XDG_CONFIG_HOME", "config");
        set("XDG_DATA_HOME", "data");
        set("XDG_CACHE_HOME", "cache");
        set("XDG_STATE_HOME", "state");
        set("XDG_RUNTIME_DIR", "runtime");
    }

private:
    void set(const char *var, const char *sub)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(path);
        // The runtime folder must be the user's alone, or Qt refuses it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(path));
    }

    QTemporaryDir m_dir;
};

const PrivateFolders g_privateFolders;

} // namespace
