#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The check a log explorer makes before mining: archiving, supplemental
// logging, the connected user's LogMiner privileges and a place for the
// dictionary file. Each item says passed or not and, when not, the statement
// a DBA runs to fix it; the program never runs those statements itself.

enum class PreflightState { Passed, Failed, Unknown };

struct PreflightItem
{
    QString key;    // stable name: archivelog, supplemental_min, supplemental_pk, execute_logmnr,
                    // select_any_transaction, logmining, dictionary
    QString title;
    PreflightState state = PreflightState::Unknown;
    QString detail; // what the server said
    QString fix;    // statements to copy; empty when passed
};

// What the server answered; an error text stands for a question it refused.
struct PreflightFacts
{
    int majorVersion = 0;
    QString user;

    QString databaseError;      // v$database could not be read
    QString logMode;            // ARCHIVELOG / NOARCHIVELOG
    QString supplementalMin;    // YES / IMPLICIT / NO
    QString supplementalPk;     // YES / NO
    QString supplementalAll;    // YES / NO; empty before 10g

    QString privilegesError;    // session_privs could not be read
    QStringList privileges;     // session_privs
    QString tabPrivsError;      // all_tab_privs could not be read
    bool executeOnLogmnr = false; // an EXECUTE grant on SYS.DBMS_LOGMNR reaches the session

    bool createDictionary = false;
    QString dictFile;
    QString utlFileDirError;
    QString utlFileDir;          // v$parameter value
    QStringList directoryPaths;  // all_directories (18c on)
};

// Runs a query and gives its rows as text; throws on a server error.
using PreflightQuery = std::function<QList<QStringList>(const QString &sql)>;

// Asks the server what the check needs. Only a failure to learn the user
// name goes to the caller; every other refused question becomes an error
// text of the facts.
PreflightFacts ReadPreflightFacts(const PreflightQuery &query, int majorVersion, bool createDictionary,
                                  const QString &dictFile);

// The items, in the order the page shows them.
QList<PreflightItem> EvaluatePreflight(const PreflightFacts &facts);

// The folder part of a server path, split at the last "/", "\" or ":", with
// no separator at its end ("" for a bare file name).
QString DictionaryFolder(const QString &dictFile);
// Whether a utl_file_dir value (directories separated by "," or ";", "*"
// for any) or one of the directory paths names the folder.
bool FolderAllowed(const QString &folder, const QString &utlFileDir, const QStringList &directoryPaths);
