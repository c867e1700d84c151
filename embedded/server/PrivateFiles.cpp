/*
 * Restricts an instance's folders and files to their owner, and clears scratch files left by
 * processes that have ended. Every path goes through makePrivate, which inspects the entry itself
 * with lstat, so links are neither changed nor followed.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace emb {

void makePrivate(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const mode_t wanted = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // The mask keeps the setuid, setgid and sticky bits, so any of them being set also triggers
    // chmod and is cleared.
    if ((st.st_mode & 07777) != wanted)
        ::chmod(p.constData(), wanted);
}

void makeTreePrivate(const QString &folder)
{
    makePrivate(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        makePrivate(it.next());
}

bool makePrivateFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    makePrivate(folder);
    return true;
}

QString scratchFolder(const QString &instanceFolder)
{
    const QString folder = instanceFolder + QStringLiteral("/temp");
    // The path is returned even when the folder could not be made.
    makePrivateFolder(folder);
    return folder;
}

void removeStaleScratch(const QString &instanceFolder)
{
    const QDir dir(instanceFolder + QStringLiteral("/temp"));
    if (!dir.exists())
        return;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        // For "x-1234-0" the second dash-separated field gives 1234; a name without a dash yields
        // an empty field, fails to parse and is removed.
        const qint64 pid = name.section(QLatin1Char('-'), 1, 1).toLongLong(&ok);
        // kill(pid, 0) fails with ESRCH only when no such process exists.
        if (!ok || pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
            QFile::remove(dir.filePath(name));
    }
}

} // namespace emb
