#pragma once

// v$logmnr_contents: its columns as the server release shows them, and the
// writer that streams decoded rows into the session's temp table with one
// prepared insert inside one savepoint, then indexes the filter columns.

#include "LogMinerConstants.h"
#include "server/Server.h"

#include <QList>

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick::logminer {

// Columns of the view for a release (11g order; 12c+ adds the container columns).
QList<emb::ColumnDesc> contentsColumns(const ReleaseRules &rules);

// One row of the view. Absent optionals are NULL, empty texts are NULL; the
// columns not listed here (PXID*, TX_NAME, UBA*, SAFE_RESUME_SCN, OBJECT_ID,
// ...) follow from these or are NULL, as they are on a server without those
// features in use. The string views point at storage the miner keeps alive
// (`pins`) for as long as the row lives.
struct ContentsRow
{
    quint64 scn = 0;
    std::optional<quint64> startScn, commitScn, cscn;
    qint64 timestamp = 0; // instance clock, milliseconds
    std::optional<qint64> startTimestamp, commitTimestamp;
    quint16 xidUsn = 0, xidSlt = 0;
    quint32 xidSqn = 0;
    bool hasXid = true;
    std::string_view operation;
    int operationCode = 0;
    int rollback = 0;
    std::string_view segOwner, segName, tableName;
    int segType = 0;
    std::string_view segTypeName;
    std::string_view tableSpace;
    std::string_view username, osUsername, machineName, sessionInfo;
    std::optional<qint64> auditSessionId, sessionNo, serialNo;
    quint32 thread = 1;
    quint64 sequence = 0;
    quint32 rbaBlock = 0;
    quint16 rbaByte = 0;
    std::optional<qint64> absFile, dataBlock; // REL_FILE# is ABS_FILE#
    std::optional<qint64> dataObj, dataObjd;
    std::string sqlRedo, sqlUndo;
    bool undoNull = true;
    std::size_t undoWhereAt = 0; // UPDATE: where the WHERE clause of sqlUndo begins
    char rowId[24] = {};
    char rsId[32] = {};
    quint32 ssn = 0;
    int csf = 0;
    std::string_view info;
    int status = 0;
    std::shared_ptr<const void> pins[2];

    void setRowId(std::string_view id);
};

// SQL_REDO and SQL_UNDO hold at most this many bytes a row.
inline constexpr std::size_t kSqlPieceBytes = 4000;

// Streams rows into the view's table. The table is emptied and its
// indexes dropped first; finish() releases the savepoint; destruction
// without finish() rolls the fill back. The indexes on the filter columns
// come separately (indexContents), when the first filtering query needs them.
class ContentsWriter
{
public:
    ContentsWriter(sqlite3 *db, const QString &qualifiedTable, const ReleaseRules &rules);
    ~ContentsWriter();
    ContentsWriter(const ContentsWriter &) = delete;
    ContentsWriter &operator=(const ContentsWriter &) = delete;

    void add(const ContentsRow &row);
    void finish();
    qint64 rows() const { return m_rows; }

private:
    void insert(const ContentsRow &r, std::string_view sqlRedo, std::string_view sqlUndo, bool undoNull, int csf);
    void exec(const std::string &sql);
    void bindDate(int index, qint64 ms);
    [[noreturn]] void fail(const char *what);

    sqlite3 *m_db;
    std::string m_schema;
    std::string m_table;
    sqlite3_stmt *m_insert = nullptr;
    int m_params = 0;
    bool m_open = false;
    qint64 m_rows = 0;
    // The last DATE texts bound: rows come in clock order, so most repeat.
    qint64 m_dateKeys[3] = {-1, -1, -1};
    std::string m_dateTexts[3];
    char m_xid[17] = {};
};

// Where the view's rows go: a table in a private database file at `path`
// (logmnr."CONTENTS"), or in the session's temp store when the connection is
// inside a transaction (SQLite attaches nothing then) or the file cannot be
// made. The view's temp table is replaced by a temp view over that table that
// keeps the rows' stored order for queries without an ORDER BY of their own
// and computes the columns that hold only constants or copies. Returns the
// table's qualified name; throws emb::DbError when neither place works.
QString createContentsStore(sqlite3 *db, const QString &viewTable, const QString &path);

// True when `qualifiedTable` still exists and holds the `rows` rows written
// into it (a rolled-back transaction can take the temp store's rows away).
bool contentsIntact(sqlite3 *db, const QString &qualifiedTable, qint64 rows);

// Builds the indexes on the columns the log explorer filters by.
void indexContents(sqlite3 *db, const QString &qualifiedTable);

// True when the SQL text names one of the columns indexContents indexes.
bool namesIndexedColumn(const QString &sql);

// The wall-clock text a DATE column of the temp table holds.
void appendStoredDate(std::string &out, qint64 instanceClockMs);

} // namespace tarnwick::logminer
