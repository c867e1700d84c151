#pragma once

// Where Oracle's client library is usually installed, so that a connection
// with no Oracle home named finds it without any setup.

#include <QString>
#include <QStringList>

struct OciSearchPlaces
{
    QString oracleHome;    // $ORACLE_HOME: a full client's home or an Instant Client folder
    QString ldLibraryPath; // $LD_LIBRARY_PATH
    QString ldSoConf;      // /etc/ld.so.conf, whose include lines name /etc/ld.so.conf.d
    // Instant Client's usual folders, as shell patterns; where a pattern
    // matches several versions the newest is searched first.
    QStringList instantClientPatterns;
    // Whether the bare library names go to the system's loader last (its
    // cache knows folders that ldconfig was told of in other ways).
    bool systemSearchPath = true;

    // This machine's places.
    static OciSearchPlaces FromEnvironment();
};

// The folders searched for a client library, in order, each once:
// $ORACLE_HOME/lib, $ORACLE_HOME, the folders of LD_LIBRARY_PATH, the folders
// the loader's configuration names, then Instant Client's usual folders.
QStringList OciSearchFolders(const OciSearchPlaces &places);

// The client library files present in a folder, best first: the unversioned
// libclntsh.so, then the versioned names, newest release first.
QStringList OciClientFilesIn(const QString &folder);

// The folders listed by a loader configuration file, following its "include"
// lines (shell patterns, relative ones taken from the including file's
// folder).
QStringList LdSoConfFolders(const QString &confPath);

// The paths that match a shell pattern whose "*", "?" and "[...]" may stand
// in any path component, sorted so that "19.10" comes after "19.9".
QStringList ExpandPathPattern(const QString &pattern);

// The folders among OciSearchFolders that hold a client library, named as
// Oracle homes: a "lib" folder stands for the home above it.
QStringList OciClientHomes(const OciSearchPlaces &places);
