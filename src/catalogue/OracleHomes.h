#pragma once

#include "oracle/OciClientSearch.h"

#include <QString>
#include <QStringList>

// Where this machine's Oracle client installations and local databases are
// looked up, outside Windows (there the machine registry lists them). Every
// location can be replaced, so tests run on a fake oratab and tnsnames.ora.
struct OracleHomeSources
{
    QString oracleHome;          // $ORACLE_HOME
    QString oratabPath;          // /etc/oratab: SID:HOME:flag lines
    QStringList instantClientRoots; // folders searched for Instant Client installations
    QString tnsAdmin;            // $TNS_ADMIN: the folder of tnsnames.ora
    QString embeddedRoot;        // folder of the embedded server's instances
    OciSearchPlaces clientSearch; // where a connection without a home looks for a client

    // The locations of this machine and user.
    static OracleHomeSources FromEnvironment();
};

// Oracle home names for the "Home" list: "Embedded" (the built-in server),
// $ORACLE_HOME, the homes of oratab, the Instant Client folders and the
// clients found where a connection without a home looks, in that order,
// each once.
QStringList OracleHomeNames(const OracleHomeSources &sources);
// Database names for the "Database" list: the instances of oratab, the
// aliases of tnsnames.ora ($TNS_ADMIN, else $ORACLE_HOME/network/admin) and
// the embedded instances on disk, in that order, each once.
QStringList OracleInstanceNames(const OracleHomeSources &sources);

// The pieces, for tests.
struct OratabEntry
{
    QString sid;
    QString home;
};
QList<OratabEntry> ParseOratab(const QString &text);
QStringList ParseTnsnamesAliases(const QString &text);
// Folders holding an Instant Client (libclntsh.so*) up to three levels below
// each root, the root included.
QStringList FindInstantClients(const QStringList &roots);
// Embedded instances: the folders under root that hold instance.json.
QStringList FindEmbeddedInstances(const QString &root);

// The sources FillOracleHomes uses: FromEnvironment() unless replaced (tests;
// nullptr goes back). The caller keeps ownership.
const OracleHomeSources &CurrentOracleHomeSources();
void SetOracleHomeSources(const OracleHomeSources *sources);
