/*
 * Writes a file through QSaveFile, which fills a temporary file and renames it over the target on
 * commit, and tells whether a path is absent or a regular file.
 */
#include "platform/WholeFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // Buffered, a write "succeeds" into memory and the failure of the real
    // one is lost by the time the file is committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop resumes after what was written and
        // stops on zero or an error.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            *error = file.errorString().isEmpty() ? QStringLiteral("the file could not be written whole")
                                                  : file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    // flush empties Qt's side and fsync asks the system to put the data on the disk before commit
    // renames the file into place.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        *error = file.errorString().isEmpty() ? QStringLiteral("the file could not be flushed to the disk")
                                              : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool IsRegularFileOrAbsent(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}
