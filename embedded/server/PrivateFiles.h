#pragma once

// An instance's files hold password hashes and every row of every table:
// only their owner may read them. Folders are 0700, files 0600.

#include <QString>

namespace emb {

// Sets 0700 on a folder, 0600 on a file; a symbolic link is left alone.
void makePrivate(const QString &path);
// makePrivate over a folder and everything below it, following no link.
void makeTreePrivate(const QString &folder);
// Creates the folder (and missing parents) and makes the last one private.
bool makePrivateFolder(const QString &folder);

// Where a process keeps scratch files of an instance: "<instance>/temp",
// private. A file there is named "<prefix>-<pid>-<n>..." by its process.
QString scratchFolder(const QString &instanceFolder);
// Removes the scratch files of processes that no longer run (a killed
// process leaves its scratch files behind).
void removeStaleScratch(const QString &instanceFolder);

} // namespace emb
