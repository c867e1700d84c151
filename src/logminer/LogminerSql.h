#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Widget-free pieces of the log explorer: date literals and the statements
// that list the log files a user can mine.

// The number in decimal, with a leading "0" below 10 ("00" to "09").
QString TwoDigits(quint16 value);

// An Oracle date expression for the moment, to the second:
// TO_DATE('dd.mm.yyyy hh:mi:ss', 'DD.MM.YYYY HH24:MI:SS'). Milliseconds are
// dropped, not rounded, so the literal never names a later second.
QString FormatOraDate(const QDateTime &moment);

// Which side of the moment a time-filtered list keeps. Both include the
// moment itself.
enum class TimestampBound { AtOrAfter, AtOrBefore };

// The statement that lists the online redo log members (redo) or the archived
// log files: file name, first time, first change. Filtered, it keeps only the
// files whose first time lies on the given side of the moment.
QString AvailableLogsSql(bool redo, bool filtered, TimestampBound bound,
                         const QDateTime &moment);

// ---- The mining run's statements

// Registers one log file: the first file (position 0) starts a new list, every
// other one is added to it, by position alone.
QString AddLogfileSql(const QString &fileName, int position);

// A server path split for the dictionary build: the directory is everything
// up to and including the last "\", "/" or ":" (empty when there is none),
// the file name what follows it.
struct DictPathParts
{
    QString fileName;
    QString directory;
};
DictPathParts SplitDictPath(const QString &path);

// Builds the dictionary into the file of the path.
QString DictBuildSql(const QString &path);

// The LogMiner options the user ticked.
struct LogminerOptionFlags
{
    bool committedDataOnly = false;
    bool skipCorruption = false;
    bool ddlDictTracking = false;
    bool noDictResetOnSelect = false;
    bool dictFromOnlineCatalog = false;
    bool dictFromRedoLogs = false;
};

// The ticked options as one sum in the fixed order, "" when none is ticked.
QString LogminerOptionsText(const LogminerOptionFlags &flags);

// The start of LogMiner with a dictionary file (empty: none) and an options
// sum (empty: none).
QString StartLogminerSql(const QString &dictFile, const QString &options);

// The lines of the session log for an error message: the message is cut at
// every line feed directly followed by "ORA", so each Oracle error of a
// stack stands on its own line.
QStringList ErrorLogLines(const QString &message);

// The three lines that open the session log; now is the moment as the user
// reads it.
QStringList SessionLogHeader(const QString &now);

// Whether the text is a query: its first word, after blanks, comments and
// opening parentheses, is SELECT or WITH (any letter case). The free select
// of the results runs nothing else, so no statement typed there changes data.
bool IsQueryText(const QString &sql);

// ---- The simple result filter

struct ResultFilter
{
    bool user = false;
    QString userName;
    bool operation = false;
    QString operationName;
    bool tablespace = false;
    QString tablespaceName;
    bool segment = false;
    QString segmentName;
    bool timestamp = false;
    QDateTime from;
    QDateTime to;
    // Beyond the first five: the table's owner and name, one transaction,
    // a range of change numbers (either end may stay open).
    bool owner = false;
    QString ownerName;
    bool table = false;
    QString tableName;
    bool xid = false;
    QString xidValue;
    bool scn = false;
    QString scnFrom;
    QString scnTo;
};

// Whether any box is ticked.
bool AnyFilterTicked(const ResultFilter &filter);

// The operations an operation box names: one value as it stands, or several
// separated by commas, each trimmed, empty ones dropped.
QStringList OperationNames(const QString &text);

// Why the ticked boxes cannot make a filter (a ticked box left empty, a
// change number that is not a whole number), or "" when they can.
QString FilterProblem(const ResultFilter &filter);

// The select over the mined rows with one clause line per ticked filter, in
// the fixed order. Values go in as they stand, untrimmed, as SQL literals;
// several operations become one "in" list. With no box ticked it is the
// whole result.
QStringList FilterSqlLines(const ResultFilter &filter);

// A result's select, ready to stand inside another: without a closing
// semicolon and blanks.
QString ResultSubquery(const QString &resultSql);
