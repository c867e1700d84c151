#pragma once

#include <QString>
#include <QStringList>

// The fixed texts that several windows share, in one place. SQL templates
// mark each argument with %s (FormatRes fills them in order). Where a text
// goes between quotes in SQL, the template leaves the quotes out: the caller
// passes QuotedSqlString(text) (src/oracle/OraSql.h), which adds them and
// doubles any quote inside.
namespace ResStrs {

// Settings keys (relative to the current user's root).
inline const QString sRegRoot = QStringLiteral("Software\\Quennark\\Pellowind");
inline const QString sDatabasesKey = QStringLiteral("Software\\Quennark\\Pellowind\\Databases");
inline const QString sLogminerOptionsKey =
    QStringLiteral("Software\\Quennark\\Pellowind\\Options\\Logminer");

// Value names.
inline const QString sUsernameValue = QStringLiteral("Username");
inline const QString sPasswordValue = QStringLiteral("Password");
inline const QString sDatabaseValue = QStringLiteral("Database");
inline const QString sHomeValue = QStringLiteral("Home");
inline const QString sModeValue = QStringLiteral("Mode");
inline const QString sDictFileValue = QStringLiteral("DictFile");
inline const QString sCreateDictValue = QStringLiteral("CreateDict");
inline const QString sUseSQLLogValue = QStringLiteral("UseSQLLog");
inline const QString sSQLLogValue = QStringLiteral("SQLLog");

// Application.
inline const QString sAppTitle = QStringLiteral("Tarnwick for Oracle");
inline const QString sMainCaption = QStringLiteral("Quennark Tarnwick for Oracle");
inline const QString sAboutVersion = QStringLiteral("version 1.0.7");
inline const QString sAboutMaker = QStringLiteral("Copyright \u00A9 2026 Quennark");
inline const QString sAboutVisit = QStringLiteral("Please visit us at");
inline const QString sAboutUrl = QStringLiteral("https://www.quennark.example/");

// Main window.
inline const QString sExploreLogs = QStringLiteral("Explore logs");
inline const QString sConfirmDisconnect = QStringLiteral("Are you sure to disconnect database?");
inline const QString sConfirmDelete = QStringLiteral("Are you sure to delete database from tree?");
inline const QString sDatabaseBusy = QStringLiteral(
    "The database %s is still in use by a running log explorer. Try again when the run has finished.");

// Connection properties dialog.
inline const QString sUserOrDbNotDefined = QStringLiteral("Username or database not defined!");
inline const QString sUserNotDefined = QStringLiteral("Username not defined!");
inline const QString sEmbeddedHome = QStringLiteral("Embedded");

// Available log files: online redo log members and archived logs, each
// unfiltered, from a moment on and up to a moment (%s: a TO_DATE literal).
inline const QString sSqlRedoLogs = QStringLiteral(
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# order by first_time");
inline const QString sSqlRedoLogsFrom = QStringLiteral(
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# and l.first_time >= %s order by first_time");
inline const QString sSqlRedoLogsTo = QStringLiteral(
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# and l.first_time <= %s order by first_time");
inline const QString sSqlArchLogs =
    QStringLiteral("select name, first_time, first_change# from v$archived_log");
inline const QString sSqlArchLogsFrom =
    QStringLiteral("select name, first_time, first_change# from v$archived_log where first_time >= %s");
inline const QString sSqlArchLogsTo =
    QStringLiteral("select name, first_time, first_change# from v$archived_log where first_time <= %s");
inline const QString sOraDateFormat = QStringLiteral("DD.MM.YYYY HH24:MI:SS");

// Mining run. sSqlAddLogfile: file name literal, then the option constant.
inline const QString sSqlEndLogmnr = QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;");
inline const QString sSqlAddLogfile = QStringLiteral(
    "begin sys.dbms_logmnr.add_logfile(LogFileName => %s , Options => %s); end;");
inline const QString sLogmnrNew = QStringLiteral("sys.dbms_logmnr.NEW");
inline const QString sLogmnrAddFile = QStringLiteral("sys.dbms_logmnr.ADDFILE");
// Dictionary build: file name literal, then directory literal.
inline const QString sSqlDictBuild = QStringLiteral("begin sys.dbms_logmnr_d.build(%s,%s); end;");
// Start: dictionary file literal and/or the sum of options.
inline const QString sSqlStartLogmnrDictOptions = QStringLiteral(
    "begin sys.dbms_logmnr.start_logmnr(DictFileName => %s, Options => %s); end;");
inline const QString sSqlStartLogmnrDict =
    QStringLiteral("begin sys.dbms_logmnr.start_logmnr(DictFileName => %s); end;");
inline const QString sSqlStartLogmnrOptions =
    QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => %s); end;");
inline const QString sSqlStartLogmnr = QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;");
inline const QString sOptCommittedDataOnly = QStringLiteral("sys.dbms_logmnr.COMMITTED_DATA_ONLY+");
inline const QString sOptSkipCorruption = QStringLiteral("sys.dbms_logmnr.SKIP_CORRUPTION+");
inline const QString sOptDDLDictTracking = QStringLiteral("sys.dbms_logmnr.DDL_DICT_TRACKING+");
inline const QString sOptNoDictResetOnSelect =
    QStringLiteral("sys.dbms_logmnr.NO_DICT_RESET_ONSELECT+");
inline const QString sOptDictFromOnlineCatalog =
    QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG+");
inline const QString sOptDictFromRedoLogs = QStringLiteral("sys.dbms_logmnr.DICT_FROM_REDO_LOGS+");
inline const QString sDictFileName = QStringLiteral("qk_dict.txt");
inline const QString sSqlLogSeparator = QStringLiteral("---------------------------");

// Mining run texts.
inline const QString sNoLogsForExplore = QStringLiteral("No logs for explore");
inline const QString sSqlLogFileName = QStringLiteral("SQLLog.sql");
inline const QString sAddingLogfiles = QStringLiteral("Adding logfiles for explore...");
inline const QString sAddFile = QStringLiteral("Add file ");
inline const QString sSuccessfullyAdded = QStringLiteral("Successfully added.");
inline const QString sCreatingDictionary = QStringLiteral("Creating dictionary...");
inline const QString sDictionaryCreated = QStringLiteral("Dictionary created. Start logminer...");
inline const QString sStartLogminer = QStringLiteral("Start logminer...");
inline const QString sDataObtained = QStringLiteral("Logminer data is successfully obtained at ");

// What the wait window says a step is doing.
inline const QString sWaitEndingSession = QStringLiteral("Ending the LogMiner session...");
inline const QString sUserCancelled = QStringLiteral("ORA-01013: user requested cancel of current operation");
inline const QString sWaitAddingFile = QStringLiteral("Adding file %s of %s: %s");
inline const QString sWaitBuildingDictionary = QStringLiteral("Building the dictionary...");
inline const QString sWaitStartingLogminer = QStringLiteral("Starting LogMiner...");
inline const QString sWaitReadingChanges = QStringLiteral("Reading the mined changes...");
inline const QString sWaitBuildingScript = QStringLiteral("Building the script...");
inline const QString sWaitRunningQuery = QStringLiteral("Running the query...");
inline const QString sWaitReadingValues = QStringLiteral("Reading the values to choose from...");
inline const QString sWaitRunningScript = QStringLiteral("Running the script...");
inline const QString sWaitRunningStatement = QStringLiteral("Running the script: statement %s of %s");
inline const QString sWaitConnecting = QStringLiteral("Connecting to %s...");

// Script view.
inline const QString sConfirmRunScript = QStringLiteral("Do you really want run script?");
inline const QString sScriptRunning = QStringLiteral("Script is running, please wait...");
inline const QString sScriptExecuted = QStringLiteral("Script executed (%s ms)");
inline const QString sStatementProceeded = QStringLiteral("Statement proceeded");
inline const QString sGridIncomplete =
    QStringLiteral("The grid is incomplete: the rows after the last one shown could not be read.");
inline const QString sOnlyQueryHere =
    QStringLiteral("Only a query can be run here: use the script view to change data");

// Results and filters.
inline const QString sSqlContents = QStringLiteral("select * from v$logmnr_contents");
inline const QString sSqlContentsWhere = QStringLiteral("select * from v$logmnr_contents where 1=1");
inline const QString sSqlDistinctUsers = QStringLiteral("select distinct username from v$logmnr_contents");
inline const QString sSqlDistinctOperations =
    QStringLiteral("select distinct operation from v$logmnr_contents");
inline const QString sSqlDistinctTablespaces =
    QStringLiteral("select distinct table_space from v$logmnr_contents");
inline const QString sSqlDistinctSegments = QStringLiteral("select distinct seg_name from v$logmnr_contents");

// Session services.
inline const QString sSqlServerVersion = QStringLiteral(
    "select to_number(substr(version, 1, instr(version,'.')-1)) from v$instance");
inline const QString sSqlUtlFileDir =
    QStringLiteral("select value from v$parameter where name = 'utl_file_dir'");

} // namespace ResStrs

// Replaces each %s of the template, left to right, with the next argument.
// Arguments are put in as they are (a %s inside an argument stays). Missing
// arguments leave their %s; extra arguments are ignored.
QString FormatRes(const QString &templ, const QStringList &args);
