#pragma once

// A small RAII layer over the SQLite calls the redo module makes on the
// session's connection. Every failure becomes an emb::DbError.

#include "server/Server.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

namespace emb::redo {

[[noreturn]] void throwSqlite(sqlite3 *db, const char *what);

void execSql(sqlite3 *db, const char *sql);

class SqlStmt
{
public:
    SqlStmt(sqlite3 *db, const char *sql);
    ~SqlStmt();
    SqlStmt(const SqlStmt &) = delete;
    SqlStmt &operator=(const SqlStmt &) = delete;

    SqlStmt &bind(int i, qint64 v);
    SqlStmt &bind(int i, const QString &v);
    SqlStmt &bindNull(int i);
    bool step(); // true: a row is there; false: done
    void run() { while (step()) {} }
    void reset();
    qint64 i64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    QString text(int col) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// A write transaction on the connection: begins one (IMMEDIATE, so the write
// lock is taken at once) when none is open, else a savepoint inside the open
// one. Rolled back unless commit() is called.
class WriteTxn
{
public:
    explicit WriteTxn(sqlite3 *db);
    ~WriteTxn();
    WriteTxn(const WriteTxn &) = delete;
    WriteTxn &operator=(const WriteTxn &) = delete;
    void commit();

private:
    sqlite3 *m_db;
    bool m_own = false;
    bool m_done = false;
};

} // namespace emb::redo
