#include "ContentsTable.h"

#include "SqlText.h"

#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarnwick::logminer {

namespace {

emb::ColumnDesc number(const char *name)
{
    emb::ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = emb::OraType::Number;
    c.byteSize = 22;
    c.scale = -127;
    return c;
}

emb::ColumnDesc varchar(const char *name, int size)
{
    emb::ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = emb::OraType::Varchar2;
    c.byteSize = size;
    c.charSize = size;
    return c;
}

emb::ColumnDesc date(const char *name)
{
    emb::ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = emb::OraType::Date;
    c.byteSize = 7;
    return c;
}

emb::ColumnDesc raw(const char *name, int size)
{
    emb::ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = emb::OraType::Raw;
    c.byteSize = size;
    return c;
}

// Columns the filters of the log explorer narrow by. OPERATION has no index:
// its handful of values each cover a large share of the rows, and the view's
// row order would make every IN list over it sort the rows it keeps, where
// reading all rows in order costs less.
constexpr const char *kIndexed[] = {"USERNAME", "TABLE_SPACE", "SEG_NAME", "TIMESTAMP"};

constexpr char kHex[] = "0123456789ABCDEF";

// Columns of the view that carry no information of their own (constants,
// copies, features not in use): the view computes them, so each mined row
// stores and binds a third fewer values.
struct DerivedColumn
{
    const char *name;
    const char *expression;
};
constexpr DerivedColumn kDerived[] = {
    {"PXIDUSN", "\"XIDUSN\""},  {"PXIDSLT", "\"XIDSLT\""},    {"PXIDSQN", "\"XIDSQN\""},
    {"PXID", "\"XID\""},        {"TX_NAME", "NULL"},          {"RBASQN", "\"SEQUENCE#\""},
    {"UBAFIL", "NULL"},          {"UBABLK", "NULL"},           {"UBAREC", "NULL"},
    {"UBASQN", "NULL"},          {"REL_FILE#", "\"ABS_FILE#\""},
    {"DATA_OBJV#", "CASE WHEN \"DATA_OBJ#\" IS NULL THEN NULL ELSE 1 END"},
    {"REDO_VALUE", "0"},         {"UNDO_VALUE", "0"},          {"SAFE_RESUME_SCN", "NULL"},
    {"OBJECT_ID", "NULL"},       {"EDITION_NAME", "NULL"},     {"CLIENT_ID", "NULL"},
    {"SRC_CON_NAME", "NULL"},    {"SRC_CON_ID", "NULL"},       {"SRC_CON_UID", "NULL"},
    {"SRC_CON_DBID", "NULL"},    {"SRC_CON_GUID", "NULL"},     {"CON_ID", "0"},
};

const char *derivedExpression(const QString &column)
{
    for (const DerivedColumn &d : kDerived)
        if (column == QLatin1String(d.name))
            return d.expression;
    return nullptr;
}

} // namespace

QList<emb::ColumnDesc> contentsColumns(const ReleaseRules &rules)
{
    const int ident = rules.longIdentifiers() ? 128 : 32;
    const int user = rules.longIdentifiers() ? 128 : 30;
    QList<emb::ColumnDesc> c{
        number("SCN"), number("START_SCN"), number("COMMIT_SCN"), date("TIMESTAMP"), date("START_TIMESTAMP"),
        date("COMMIT_TIMESTAMP"), number("XIDUSN"), number("XIDSLT"), number("XIDSQN"), raw("XID", 8),
        number("PXIDUSN"), number("PXIDSLT"), number("PXIDSQN"), raw("PXID", 8), varchar("TX_NAME", 256),
        varchar("OPERATION", 32), number("OPERATION_CODE"), number("ROLLBACK"), varchar("SEG_OWNER", ident),
        varchar("SEG_NAME", 256), varchar("TABLE_NAME", ident), number("SEG_TYPE"), varchar("SEG_TYPE_NAME", 32),
        varchar("TABLE_SPACE", 32), varchar("ROW_ID", 18), varchar("USERNAME", user),
        varchar("OS_USERNAME", 4000), varchar("MACHINE_NAME", 4000), number("AUDIT_SESSIONID"),
        number("SESSION#"), number("SERIAL#"), varchar("SESSION_INFO", 4000), number("THREAD#"),
        number("SEQUENCE#"), number("RBASQN"), number("RBABLK"), number("RBABYTE"), number("UBAFIL"),
        number("UBABLK"), number("UBAREC"), number("UBASQN"), number("ABS_FILE#"), number("REL_FILE#"),
        number("DATA_BLK#"), number("DATA_OBJ#"), number("DATA_OBJV#"), number("DATA_OBJD#"),
        varchar("SQL_REDO", 4000), varchar("SQL_UNDO", 4000), varchar("RS_ID", 32), number("SSN"),
        number("CSF"), varchar("INFO", 32), number("STATUS"), number("REDO_VALUE"), number("UNDO_VALUE"),
        number("SAFE_RESUME_SCN"), number("CSCN"), raw("OBJECT_ID", 16), varchar("EDITION_NAME", user),
        varchar("CLIENT_ID", 64)};
    if (rules.hasContainerColumns())
        c << varchar("SRC_CON_NAME", 128) << number("SRC_CON_ID") << number("SRC_CON_UID")
          << number("SRC_CON_DBID") << raw("SRC_CON_GUID", 16) << number("CON_ID");
    return c;
}

void appendStoredDate(std::string &out, qint64 ms)
{
    // The instance clock counts wall-clock milliseconds from 1970-01-01 with no
    // zone, so UTC arithmetic gives back the wall clock exactly.
    const std::time_t secs = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out.append(buf, std::size_t(n));
}

namespace {

// "temp"."T" or temp."T" into schema and table.
void splitName(const QString &qualifiedTable, std::string &schema, std::string &table)
{
    const QByteArray name = qualifiedTable.toUtf8();
    const int dot = name.indexOf("\".\"") >= 0 ? name.indexOf("\".\"") + 1 : name.indexOf('.');
    if (dot > 0) {
        schema = name.left(dot).toStdString();
        table = name.mid(dot + 1).toStdString();
    } else {
        schema = "temp";
        table = name.toStdString();
    }
}

} // namespace

namespace {

bool run(sqlite3 *db, const std::string &sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The stored table's columns and the view's select list over it.
void contentsShape(std::string &storedColumns, std::string &viewItems)
{
    for (const emb::ColumnDesc &c : contentsColumns(kViewShape)) {
        const std::string name = '"' + c.name.toStdString() + '"';
        if (!viewItems.empty())
            viewItems += ", ";
        if (const char *expression = derivedExpression(c.name)) {
            viewItems += std::string(expression) + " AS " + name;
            continue;
        }
        viewItems += name;
        if (!storedColumns.empty())
            storedColumns += ", ";
        storedColumns += name + ' ';
        // Declared types only choose SQLite's affinity: text stays text.
        switch (c.type) {
        case emb::OraType::Number: storedColumns += "NUMBER"; break;
        case emb::OraType::Date: storedColumns += "DATE"; break;
        case emb::OraType::Raw: storedColumns += "RAW TEXT(" + std::to_string(c.byteSize) + ')'; break;
        default: storedColumns += "VARCHAR2(" + std::to_string(c.byteSize) + ')'; break;
        }
    }
}

// Creates `table` and, in place of the view's temp table, a temp view over it
// that returns the rows in the order they were stored (the view's natural
// order): without an ORDER BY of its own a query keeps that order even when
// SQLite answers its filter through an index; a query's own ORDER BY replaces it.
bool createStore(sqlite3 *db, const std::string &viewSchema, const std::string &viewName, const std::string &table)
{
    std::string columns, items;
    contentsShape(columns, items);
    return run(db, "CREATE TABLE " + table + " (" + columns + ")")
        && (run(db, "DROP TABLE IF EXISTS " + viewSchema + "." + viewName)
            || run(db, "DROP VIEW IF EXISTS " + viewSchema + "." + viewName))
        && run(db, "CREATE TEMP VIEW " + viewName + " AS SELECT " + items + " FROM " + table + " ORDER BY rowid");
}

} // namespace

QString createContentsStore(sqlite3 *db, const QString &viewTable, const QString &path)
{
    std::string schema, view;
    splitName(viewTable, schema, view);
    // SQLite attaches no file inside a transaction; the connection may also
    // lack the right to create files (an empty file is an empty database).
    bool canAttach = sqlite3_get_autocommit(db);
    if (canAttach) {
        QFile file(path);
        canAttach = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (canAttach) {
        char *attach = sqlite3_mprintf("ATTACH DATABASE %Q AS logmnr", QFile::encodeName(path).constData());
        const bool attached = run(db, attach);
        sqlite3_free(attach);
        // A private scratch file: no journal, no syncing, no other reader;
        // larger pages hold the long SQL texts with fewer overflow pages.
        if (attached && run(db, "PRAGMA logmnr.page_size = 16384") && run(db, "PRAGMA logmnr.journal_mode = OFF")
            && run(db, "PRAGMA logmnr.synchronous = OFF") && run(db, "PRAGMA logmnr.locking_mode = EXCLUSIVE")
            && run(db, "BEGIN") && createStore(db, schema, view, "logmnr.\"CONTENTS\"") && run(db, "COMMIT"))
            return QStringLiteral("logmnr.\"CONTENTS\"");
        run(db, "ROLLBACK");
        if (attached)
            run(db, "DETACH DATABASE logmnr");
        QFile::remove(path);
    }
    // The session's temp store, inside the open transaction if there is one.
    if (!run(db, "SAVEPOINT logmnr_store"))
        throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [%1]")
                                    .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    if (!createStore(db, schema, view, "temp.\"LOGMNR$CONTENTS\"")) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        run(db, "ROLLBACK TO logmnr_store");
        run(db, "RELEASE logmnr_store");
        throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [%1]").arg(text));
    }
    run(db, "RELEASE logmnr_store");
    return QStringLiteral("temp.\"LOGMNR$CONTENTS\"");
}

bool contentsIntact(sqlite3 *db, const QString &qualifiedTable, qint64 rows)
{
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT max(rowid) FROM " + qualifiedTable.toStdString();
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const bool intact = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == rows;
    sqlite3_finalize(st);
    return intact;
}

bool namesIndexedColumn(const QString &sql)
{
    for (const char *column : kIndexed) {
        const QRegularExpression name(QStringLiteral("(^|[^\\w$#])%1($|[^\\w$#])").arg(QLatin1String(column)),
                                      QRegularExpression::CaseInsensitiveOption);
        if (name.match(sql).hasMatch())
            return true;
    }
    return false;
}

void indexContents(sqlite3 *db, const QString &qualifiedTable)
{
    std::string schema, table;
    splitName(qualifiedTable, schema, table);
    for (const char *column : kIndexed) {
        const std::string sql = "CREATE INDEX IF NOT EXISTS " + schema + ".\"LOGMNR$IX_" + column + "\" ON " + table
            + "(\"" + column + "\")";
        char *message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const QString text = QString::fromUtf8(message ? message : "unknown error");
            sqlite3_free(message);
            throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [%1]").arg(text));
        }
    }
}

ContentsWriter::ContentsWriter(sqlite3 *db, const QString &qualifiedTable, const ReleaseRules &rules)
    : m_db(db)
{
    splitName(qualifiedTable, m_schema, m_table);
    exec("SAVEPOINT logmnr_fill");
    m_open = true;
    // A larger page cache while filling keeps SQLite from reading back pages it
    // has just written; the default comes back with finish().
    exec("PRAGMA " + m_schema + ".cache_size = -65536");
    for (const char *column : kIndexed)
        exec("DROP INDEX IF EXISTS " + m_schema + ".\"LOGMNR$IX_" + column + "\"");
    exec("DELETE FROM " + m_schema + "." + m_table);
    std::string sql = "INSERT INTO " + m_schema + "." + m_table + " VALUES (";
    int columns = 0;
    for (const emb::ColumnDesc &c : contentsColumns(rules))
        columns += derivedExpression(c.name) ? 0 : 1;
    m_params = columns;
    for (int i = 1; i <= columns; ++i)
        sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    sql += ')';
    if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
        != SQLITE_OK)
        fail("cannot prepare the insert into v$logmnr_contents");
}

ContentsWriter::~ContentsWriter()
{
    sqlite3_finalize(m_insert);
    if (m_open) {
        sqlite3_exec(m_db, "ROLLBACK TO logmnr_fill", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "RELEASE logmnr_fill", nullptr, nullptr, nullptr);
    }
}

// A statement stopped by a break (the session's progress handler) is the
// user's cancel, not an internal error.
static void throwIfBroken(sqlite3 *db)
{
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_INTERRUPT)
        throw emb::DbError(1013, QStringLiteral("user requested cancel of current operation"));
}

void ContentsWriter::exec(const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throwIfBroken(m_db);
        throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [%1]")
                                    .arg(QString::fromStdString(text)));
    }
}

void ContentsWriter::fail(const char *what)
{
    throwIfBroken(m_db);
    throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [%1: %2]")
                                .arg(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void ContentsRow::setRowId(std::string_view id)
{
    const std::size_t n = std::min(id.size(), sizeof rowId - 1);
    std::memcpy(rowId, id.data(), n);
    rowId[n] = 0;
}

void ContentsWriter::bindDate(int index, qint64 ms)
{
    // Slot by column: TIMESTAMP, START_TIMESTAMP, COMMIT_TIMESTAMP.
    const int slot = index == 4 ? 0 : (index == 5 ? 1 : 2);
    if (m_dateKeys[slot] / 1000 != ms / 1000 || m_dateKeys[slot] < 0) {
        m_dateTexts[slot].clear();
        appendStoredDate(m_dateTexts[slot], ms);
        m_dateKeys[slot] = ms;
    }
    sqlite3_bind_text(m_insert, index, m_dateTexts[slot].data(), int(m_dateTexts[slot].size()), SQLITE_STATIC);
}

void ContentsWriter::add(const ContentsRow &r)
{
    const std::string_view undo = r.undoNull ? std::string_view() : std::string_view(r.sqlUndo);
    if (r.sqlRedo.size() <= kSqlPieceBytes && undo.size() <= kSqlPieceBytes) {
        insert(r, r.sqlRedo, undo, r.undoNull, r.csf);
        return;
    }
    // A text longer than the column holds goes on in the rows that follow, each
    // but the last with CSF = 1.
    const std::vector<std::string_view> redo = splitSqlText(r.sqlRedo, kSqlPieceBytes);
    const std::vector<std::string_view> back = splitSqlText(undo, kSqlPieceBytes);
    const std::size_t n = std::max(redo.size(), back.size());
    for (std::size_t k = 0; k < n; ++k)
        insert(r, k < redo.size() ? redo[k] : std::string_view(), k < back.size() ? back[k] : std::string_view(),
               r.undoNull || k >= back.size(), k + 1 < n ? 1 : 0);
}

void ContentsWriter::insert(const ContentsRow &r, std::string_view sqlRedo, std::string_view sqlUndo, bool undoNull,
                            int csf)
{
    // Every parameter is bound for every row (NULLs included), so no
    // clear_bindings is needed between rows. The order is the stored table's.
    sqlite3_stmt *s = m_insert;
    int i = 0;
    auto null = [&] { sqlite3_bind_null(s, ++i); };
    auto integer = [&](qint64 v) { sqlite3_bind_int64(s, ++i, v); };
    auto optInt = [&](const auto &v) {
        if (v)
            integer(qint64(*v));
        else
            null();
    };
    auto text = [&](std::string_view v) {
        if (v.empty())
            null();
        else
            sqlite3_bind_text(s, ++i, v.data(), int(v.size()), SQLITE_STATIC);
    };
    auto dateOpt = [&](std::optional<qint64> v) {
        ++i;
        if (v)
            bindDate(i, *v);
        else
            sqlite3_bind_null(s, i);
    };

    integer(qint64(r.scn));
    optInt(r.startScn);
    optInt(r.commitScn);
    dateOpt(r.timestamp);
    dateOpt(r.startTimestamp);
    dateOpt(r.commitTimestamp);
    if (r.hasXid) {
        const unsigned char bytes[8] = {
            static_cast<unsigned char>(r.xidUsn & 0xff), static_cast<unsigned char>(r.xidUsn >> 8),
            static_cast<unsigned char>(r.xidSlt & 0xff), static_cast<unsigned char>(r.xidSlt >> 8),
            static_cast<unsigned char>(r.xidSqn & 0xff), static_cast<unsigned char>((r.xidSqn >> 8) & 0xff),
            static_cast<unsigned char>((r.xidSqn >> 16) & 0xff), static_cast<unsigned char>(r.xidSqn >> 24)};
        for (int b = 0; b < 8; ++b) {
            m_xid[2 * b] = kHex[bytes[b] >> 4];
            m_xid[2 * b + 1] = kHex[bytes[b] & 15];
        }
        integer(r.xidUsn);
        integer(r.xidSlt);
        integer(r.xidSqn);
        sqlite3_bind_text(s, ++i, m_xid, 16, SQLITE_STATIC);
    } else {
        null();
        null();
        null();
        null();
    }
    text(r.operation);
    integer(r.operationCode);
    integer(r.rollback);
    text(r.segOwner);
    text(r.segName);
    text(r.tableName);
    integer(r.segType);
    text(r.segTypeName);
    text(r.tableSpace);
    text(r.rowId);
    text(r.username);
    text(r.osUsername);
    text(r.machineName);
    optInt(r.auditSessionId);
    optInt(r.sessionNo);
    optInt(r.serialNo);
    text(r.sessionInfo);
    integer(r.thread);
    integer(qint64(r.sequence));
    integer(r.rbaBlock);
    integer(r.rbaByte);
    optInt(r.absFile);
    optInt(r.dataBlock);
    optInt(r.dataObj);
    optInt(r.dataObjd);
    text(sqlRedo);
    if (undoNull)
        null();
    else
        sqlite3_bind_text(s, ++i, sqlUndo.data(), int(sqlUndo.size()), SQLITE_STATIC);
    text(r.rsId);
    integer(r.ssn);
    integer(csf);
    text(r.info);
    integer(r.status);
    optInt(r.cscn);
    if (i != m_params)
        fail("the row does not match the columns of v$logmnr_contents");
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        fail("cannot insert into v$logmnr_contents");
    ++m_rows;
}

void ContentsWriter::finish()
{
    exec("RELEASE logmnr_fill");
    m_open = false;
    exec("PRAGMA " + m_schema + ".cache_size = -2000");
}

} // namespace tarnwick::logminer
