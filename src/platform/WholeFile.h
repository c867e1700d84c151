#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whole or not at all: the bytes go to a temporary file beside
// it, unbuffered so that every write's failure is seen (a full disk, a file
// size limit), are flushed to the disk, and only then replace the file. On
// failure the file that was there stays as it was and *error says why.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error);

// True when the path names nothing, or a regular file (a link to one
// counts): a pipe or a device as a file the program reads or writes would
// hang it or fill its memory.
bool IsRegularFileOrAbsent(const QString &path);
