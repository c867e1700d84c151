// The pre-update hook is compiled into Debian's SQLite but declared only with this macro.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "Internal.h"
#include "Rowid.h"

#include <utility>

// Restored rows return to their slot. An undo script re-creates a deleted row
// with INSERT, and the script's earlier statements name the row by its old
// ROWID; SQLite would give the new row another rowid, so those statements
// would miss it. Every deleted user-table row is therefore remembered in
// sys_freed_row (obj#, digest of its stored values, rowid), in the deleting
// transaction, so a rollback forgets it again. A row inserted later with the
// same values into the same table moves, right after its statement, to the
// most recent such rowid that is free, and its captured change names that
// ROWID. A rollback of inserted rows frees their rowids the same way, because
// an undo script re-creates them too (it undoes the rollback's deletes).
//
// The table keeps the newest `freedRowLimit` records; older ones are pruned
// in batches, and DROP and TRUNCATE remove a table's records.

namespace emb {

namespace {

constexpr qint64 kPruneEvery = 256;

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS sys_freed_row(seq INTEGER PRIMARY KEY, obj INTEGER NOT NULL,"
                            " digest INTEGER NOT NULL, rid INTEGER NOT NULL)";
const char kCreateIndex[] = "CREATE INDEX IF NOT EXISTS sys_freed_row_digest ON sys_freed_row(obj, digest)";
const QString kInsert = QStringLiteral("INSERT INTO sys_freed_row(obj, digest, rid) VALUES(?1, ?2, ?3)");
const QString kPrune = QStringLiteral("DELETE FROM sys_freed_row WHERE seq <= ?1");
const QString kFind = QStringLiteral("SELECT seq, rid FROM sys_freed_row WHERE obj = ?1 AND digest = ?2 ORDER BY seq DESC");
const QString kTake = QStringLiteral("DELETE FROM sys_freed_row WHERE seq = ?1");

// FNV-1a over each column's storage class and stored bytes: equal rows give equal digests.
class Digest
{
public:
    void add(const void *data, size_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            m_hash ^= p[i];
            m_hash *= 1099511628211ULL;
        }
    }
    void add(sqlite3_value *v)
    {
        const unsigned char type = static_cast<unsigned char>(v ? sqlite3_value_type(v) : SQLITE_NULL);
        add(&type, 1);
        switch (type) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            add(&i, sizeof i);
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(v);
            add(&d, sizeof d);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void *bytes = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
            const int size = sqlite3_value_bytes(v);
            add(&size, sizeof size);
            if (bytes)
                add(bytes, size_t(size));
            break;
        }
        default:
            break;
        }
    }
    qint64 value() const { return qint64(m_hash); }

private:
    quint64 m_hash = 14695981039346656037ULL;
};

// Runs a cached statement to its end; returns the first column of its first row (0 without rows).
qint64 runStep(SessionPrivate &s, const QString &sql, std::initializer_list<qint64> args)
{
    sqlite3_stmt *st = s.acquire(sql);
    int i = 0;
    for (const qint64 a : args)
        sqlite3_bind_int64(st, ++i, a);
    int rc = sqlite3_step(st);
    const qint64 first = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        const DbError err = sqliteError(s.db, rc);
        s.release(sql, st);
        throw err;
    }
    s.release(sql, st);
    return first;
}

bool rowExists(SessionPrivate &s, const QString &table, qint64 rowid)
{
    const QString sql = QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE rowid = ?1");
    return runStep(s, sql, {rowid}) != 0;
}

void remember(SessionPrivate &s, const RowImage &row)
{
    runStep(s, kInsert, {row.objNo, row.digest, row.rowid});
    const qint64 seq = sqlite3_last_insert_rowid(s.db);
    if (seq % kPruneEvery == 0 && seq > s.freedRowLimit)
        runStep(s, kPrune, {seq - s.freedRowLimit});
}

// Moves a new row to the most recent free rowid of an identical deleted row, if any.
void restoreRowid(SessionPrivate &s, RowImage &row)
{
    qint64 seq = 0, target = 0;
    sqlite3_stmt *find = s.acquire(kFind);
    sqlite3_bind_int64(find, 1, row.objNo);
    sqlite3_bind_int64(find, 2, row.digest);
    int rc = SQLITE_ROW;
    try {
        while ((rc = sqlite3_step(find)) == SQLITE_ROW) {
            const qint64 rid = sqlite3_column_int64(find, 1);
            // The new row may already sit in the old slot (SQLite reuses the highest rowid).
            if (rid == row.rowid || !rowExists(s, row.sqliteName, rid)) {
                seq = sqlite3_column_int64(find, 0);
                target = rid;
                break;
            }
        }
    } catch (...) {
        s.release(kFind, find);
        throw;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const DbError err = sqliteError(s.db, rc);
        s.release(kFind, find);
        throw err;
    }
    s.release(kFind, find);
    if (!seq)
        return;
    runStep(s, kTake, {seq});
    if (target == row.rowid)
        return;
    // Moving the row is no change of the user's: neither captured nor remembered.
    struct Quiet
    {
        bool &flag;
        ~Quiet() { flag = false; }
    } quiet{s.captureOff};
    s.captureOff = true;
    runStep(s, QStringLiteral("UPDATE ") + row.sqliteName + QStringLiteral(" SET rowid = ?1 WHERE rowid = ?2"), {target, row.rowid});
    row.rowid = target;
    if (row.change >= 0 && row.change < s.txn.changes.size())
        s.txn.changes[row.change].rowid = rowidFor(row.dataObjNo, target);
}

} // namespace

void ensureFreedRowTable(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    bool present = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'sys_freed_row'", -1, &st, nullptr) == SQLITE_OK)
        present = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    if (present)
        return;
    execSql(db, QString::fromLatin1(kCreateTable));
    execSql(db, QString::fromLatin1(kCreateIndex));
}

void SessionPrivate::noteRow(int op, const TableInfo &info, sqlite3_int64 rowid, int change)
{
    if (op == SQLITE_UPDATE)
        return;
    RowImage row;
    row.sqliteName = info.sqliteName;
    row.objNo = info.objNo;
    row.dataObjNo = info.dataObjNo;
    row.rowid = rowid;
    row.change = change;
    Digest digest;
    const int count = sqlite3_preupdate_count(db);
    for (int i = 0; i < count; ++i) {
        sqlite3_value *v = nullptr;
        if ((op == SQLITE_INSERT ? sqlite3_preupdate_new(db, i, &v) : sqlite3_preupdate_old(db, i, &v)) != SQLITE_OK)
            return; // no reliable image: the row is left out rather than matched wrongly
        digest.add(v);
    }
    row.digest = digest.value();
    (op == SQLITE_INSERT ? rowsAdded : rowsFreed) << row;
}

void SessionPrivate::beginDmlStep()
{
    rowsFreed.clear();
    rowsAdded.clear();
}

void SessionPrivate::settleDmlStep()
{
    const QList<RowImage> freed = std::exchange(rowsFreed, {});
    QList<RowImage> added = std::exchange(rowsAdded, {});
    for (const RowImage &row : freed)
        remember(*this, row);
    for (RowImage &row : added) {
        restoreRowid(*this, row);
        if (row.change >= 0)
            txnRowsAdded << row;
    }
}

void SessionPrivate::freeRolledBackInserts()
{
    const QList<RowImage> rows = std::exchange(txnRowsAdded, {});
    for (const RowImage &row : rows)
        remember(*this, row);
}

void SessionPrivate::dropTxnRowsFrom(int changeCount)
{
    txnRowsAdded.removeIf([changeCount](const RowImage &row) { return row.change >= changeCount; });
}

} // namespace emb
