#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString ProgramFolder()
{
#ifdef Q_OS_WIN
    const QString folder = QCoreApplication::applicationDirPath();
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A folder that cannot be made is still named: writing a file there then
    // fails with its own clear error, where the file is written.
    QDir().mkpath(folder);
#endif
    QString result = QDir::toNativeSeparators(folder);
    if (!result.endsWith(QDir::separator()))
        result += QDir::separator();
    return result;
}
