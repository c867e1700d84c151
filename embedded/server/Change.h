#pragma once

// Changes the core captures for the redo stream: row changes from SQLite's
// pre-update hook, DDL, and the session that made them. A transaction's
// changes reach the RedoSink at commit or rollback, while the core still
// holds the database's write lock.

#include "Server.h"

namespace emb {

// Kind of a captured change.
enum class ChangeOp { Insert, Update, Delete, Ddl };

// One column of a row change.
struct ColumnImage
{
    int colNo = 0;                    // col# in the dictionary (1-based)
    QString name;                     // column name
    OraType type = OraType::Varchar2; // column type
    Value oldValue;                   // before image (NULL for insert)
    Value newValue;                   // after image (NULL for delete)
    bool hasOld = false;              // before image present
    bool hasNew = false;              // after image present
    bool key = false;                 // column belongs to the primary key
};

// Session that made a change.
struct ChangeSession
{
    QString username;    // logged-on user
    QString osUser;      // client OS user
    QString machine;     // client machine
    QString program;     // client program
    QString terminal;    // client terminal
    int sessionNo = 0;   // SID
    int serialNo = 0;    // SERIAL#
};

// Dictionary change that comes with a DDL statement.
struct DdlInfo
{
    QString text;                 // the DDL statement as the user sent it
    QString verb;                 // "CREATE TABLE", "DROP TABLE", ...
    QString objectType;           // "TABLE"
    QList<ColumnDesc> columns;    // table columns after the change (empty for drop)
    QList<int> keyColumns;        // col# of the primary key columns
};

// One captured change of a user table or one DDL statement.
struct Change
{
    ChangeOp op = ChangeOp::Insert;   // what happened
    QDateTime time;                   // instance clock when it happened
    QString owner;                    // table owner
    QString table;                    // table name
    qint64 objNo = 0;                 // obj#
    qint64 dataObjNo = 0;             // data obj#
    QString tablespace;               // tablespace name
    QString rowid;                    // Oracle ROWID text of the row (empty for DDL)
    // Columns: all for insert/delete; for update the assigned ones (both images) and the
    // ones supplemental logging adds to identify the row (old image only).
    QList<ColumnImage> columns;
    DdlInfo ddl;                      // filled for ChangeOp::Ddl
    // Made by a rollback to a savepoint (or of a failed statement or block): it
    // takes back the latest change of the row that no compensation took back yet,
    // the operation turned round, and keeps its place in the transaction.
    bool compensation = false;
};

// A finished transaction handed to the sink.
struct Transaction
{
    ChangeSession session;            // who made it
    QDateTime startTime;              // time of the first change
    QDateTime endTime;                // time of commit or rollback
    bool committed = true;            // false: rolled back
    QList<Change> changes;            // every change in order, those rolled back to a savepoint followed by their compensations
};

// Receives transactions; the redo module writes them to the log files.
class RedoSink
{
public:
    virtual ~RedoSink() = default;
    // Called inside the committing SQLite transaction, before it commits; throwing DbError aborts the commit.
    virtual void commit(Session &session, const Transaction &txn) = 0;
    // Called after the rollback, inside a fresh write transaction that commits after it returns.
    virtual void rollback(Session &session, const Transaction &txn) = 0;
    // Called when the database could not commit after commit() returned: after the database
    // rolled back, inside a fresh write transaction, before rollback() gets the same work.
    // The sink takes back what commit() wrote, when nobody has written after it.
    virtual void commitFailed(Session &session, const Transaction &txn)
    {
        (void)session;
        (void)txn;
    }
};

} // namespace emb
