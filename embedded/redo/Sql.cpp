/*
 * Wraps the SQLite C API in statement and transaction objects that throw DbError on failure.
 * SqlStmt prepares in its constructor and finalizes in its destructor. WriteTxn opens a real
 * transaction or a savepoint depending on the connection's autocommit state, and rolls back from
 * its destructor unless commit() ran.
 */
#include "Sql.h"

namespace emb::redo {

// SQLITE_FULL and busy/locked get their own errors; every other code becomes error 600 carrying
// what and SQLite's message.
void throwSqlite(sqlite3 *db, const char *what)
{
    const int code = sqlite3_errcode(db);
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    if (code == SQLITE_FULL)
        throw DbError(QStringList{QStringLiteral("ORA-01653: unable to extend redo log state table (%1)").arg(msg)});
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw DbError(54, QStringLiteral("resource busy and acquire with NOWAIT specified or timeout expired"));
    throw DbError(600, QStringLiteral("internal error code, arguments: [redo], [%1], [%2]")
                           .arg(QString::fromLatin1(what), msg));
}

void execSql(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message from sqlite3_exec is freed unread; throwSqlite takes its text from
        // sqlite3_errmsg instead.
        sqlite3_free(err);
        throwSqlite(db, sql);
    }
}

SqlStmt::SqlStmt(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throwSqlite(db, sql);
}

SqlStmt::~SqlStmt() { sqlite3_finalize(m_stmt); }

SqlStmt &SqlStmt::bind(int i, qint64 v)
{
    sqlite3_bind_int64(m_stmt, i, v);
    return *this;
}

SqlStmt &SqlStmt::bind(int i, const QString &v)
{
    const QByteArray b = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is destroyed when bind returns.
    sqlite3_bind_text(m_stmt, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlStmt &SqlStmt::bindNull(int i)
{
    sqlite3_bind_null(m_stmt, i);
    return *this;
}

bool SqlStmt::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwSqlite(m_db, sqlite3_sql(m_stmt));
}

void SqlStmt::reset()
{
    sqlite3_reset(m_stmt);
    // Bindings are cleared too, so a parameter that is not rebound after reset reads as NULL.
    sqlite3_clear_bindings(m_stmt);
}

QString SqlStmt::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

WriteTxn::WriteTxn(sqlite3 *db) : m_db(db)
{
    m_own = sqlite3_get_autocommit(db) != 0;
    execSql(db, m_own ? "BEGIN IMMEDIATE" : "SAVEPOINT tw_redo");
}

WriteTxn::~WriteTxn()
{
    if (m_done)
        return;
    if (m_own) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        // ROLLBACK TO leaves the savepoint open, so RELEASE follows; the results of both calls are
        // ignored.
        sqlite3_exec(m_db, "ROLLBACK TO tw_redo", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "RELEASE tw_redo", nullptr, nullptr, nullptr);
    }
}

void WriteTxn::commit()
{
    execSql(m_db, m_own ? "COMMIT" : "RELEASE tw_redo");
    m_done = true;
}

} // namespace emb::redo
