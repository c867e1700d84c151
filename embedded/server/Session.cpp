/*
 * Runs a database session on a SQLite connection. Logon opens the connection, registers SQL
 * functions and a break handler, loads grants and assigns session numbers. Values move between the
 * engine's Value type and SQLite through bindValue and valueFromSqlite. Names resolve to extension
 * views, which live in temp tables that TempViewRows fills during refreshViews, to DUAL, or to
 * user tables described from sys_obj and sys_col and cached in tables. Writes open an immediate
 * transaction in beginWrite. commitTxn, rollbackTxn and abandonTxn pass the collected changes to
 * the instance's redo sink around SQLite's COMMIT or ROLLBACK, and savepoints draw on a cache of
 * up to 200 prepared statements.
 */
#include "DateFormat.h"
#include "Decimal.h"
#include "Internal.h"

#include <QSysInfo>
#include <QRandomGenerator>

namespace emb {

namespace {

// Receives a view provider's refreshed rows and writes them into the session's temp table, which
// is named after the upper-cased view name. The insert statement is prepared on the first add and
// finalized in the destructor.
class TempViewRows : public ViewRows
{
public:
    TempViewRows(sqlite3 *db, const ViewProvider &view)
        : m_db(db), m_table(QStringLiteral("temp.") + quoteSqlIdent(view.name.toUpper())), m_columns(int(view.columns.size()))
    {
    }
    ~TempViewRows() override { sqlite3_finalize(m_insert); }
    // Only the rows are deleted; the table itself stays, since ensureView creates it just once per
    // session.
    void clear() override { execSql(m_db, QStringLiteral("DELETE FROM ") + m_table); }
    void add(const QList<Value> &row) override
    {
        // The statement is prepared once, with one placeholder per view column. For example, three
        // columns give INSERT INTO temp."X" VALUES(?,?,?).
        if (!m_insert) {
            QStringList marks;
            for (int i = 0; i < m_columns; ++i)
                marks << QStringLiteral("?");
            const QByteArray sql = (QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" VALUES(")
                                    + marks.join(QLatin1Char(',')) + QLatin1Char(')')).toUtf8();
            const int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_insert, nullptr);
            if (rc != SQLITE_OK)
                throw sqliteError(m_db, rc);
        }
        for (int i = 0; i < m_columns; ++i) {
            // A short row is padded with null values, and values past the column count are
            // ignored.
            const Value v = i < row.size() ? row[i] : Value();
            bindValue(m_insert, i + 1, v);
        }
        const int rc = sqlite3_step(m_insert);
        // The statement is reset before the result is checked, so a later add can reuse it even
        // after a failed step.
        sqlite3_reset(m_insert);
        if (rc != SQLITE_DONE)
            throw sqliteError(m_db, rc);
    }
    qint64 count() const override
    {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = (QStringLiteral("SELECT count(*) FROM ") + m_table).toUtf8();
        qint64 n = 0;
        // If the prepare or the step fails, the count is reported as 0 instead of throwing.
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    QString tableName() const override { return m_table; }

private:
    sqlite3 *m_db;
    QString m_table;
    int m_columns;
    sqlite3_stmt *m_insert = nullptr;
};

} // namespace

// A Value is bound by its kind. Text that isExactNumber accepts is bound as a blob of its stored
// text when storeOf reports Exact. Otherwise it is bound as the value numberValue yields,
// recursing once into the Integer or Double branch.
void bindValue(sqlite3_stmt *st, int index, const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Null:
        sqlite3_bind_null(st, index);
        break;
    case Value::Kind::Integer:
        sqlite3_bind_int64(st, index, v.toInt());
        break;
    case Value::Kind::Double:
        // SQLite would keep NaN as NULL; Oracle has no such NUMBER at all.
        if (std::isnan(v.toDouble()))
            throw DbError(1722, QStringLiteral("invalid number"));
        if (std::isinf(v.toDouble()))
            throw DbError(1426, QStringLiteral("numeric overflow"));
        sqlite3_bind_double(st, index, v.toDouble());
        break;
    default: {
        if (isExactNumber(v)) {
            // NUMERIC affinity would cut the digits to a double's: the stored form instead.
            const auto parts = parseNumber(QStringView(v.toText()));
            if (parts && storeOf(*parts) == NumberStore::Exact) {
                const QByteArray text = parts->text().toLatin1();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because the QByteArray is
                // destroyed when this scope ends.
                sqlite3_bind_blob(st, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            if (parts) {
                bindValue(st, index, numberValue(*parts));
                break;
            }
        }
        // This is reached by text that is not an exact number and by exact-number text that
        // parseNumber rejects.
        const QByteArray u = v.toText().toUtf8();
        sqlite3_bind_text(st, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// The declared column type decides how a stored value comes back. Integers stay numeric for
// NUMBER, DATE and TIMESTAMP and become text otherwise, and floats stay real only for NUMBER. Text
// and blobs both go through the default branch, so exact-number blobs written by bindValue are
// read back through numberFromText.
Value valueFromSqlite(sqlite3_value *v, OraType type)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return Value::null(type);
    case SQLITE_INTEGER:
        if (type == OraType::Number || type == OraType::Date || type == OraType::Timestamp)
            return Value::integer(sqlite3_value_int64(v));
        return Value::text(QString::number(sqlite3_value_int64(v)), type);
    case SQLITE_FLOAT:
        if (type == OraType::Number)
            return Value::real(sqlite3_value_double(v));
        return Value::text(numberText(sqlite3_value_double(v)), type);
    default: {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        if (type == OraType::Date || type == OraType::Timestamp) {
            const QDateTime d = parseIsoDate(text);
            // A date string that will not parse keeps its text but is relabelled VARCHAR2, so it
            // is no longer treated as a date.
            return d.isValid() ? Value::dateTime(d, type) : Value::text(text, OraType::Varchar2);
        }
        if (type == OraType::Number) {
            if (const auto n = numberFromText(text))
                return *n;
        }
        return Value::text(text, type);
    }
    }
}

// --- Instance::logonInternal -------------------------------------------------

namespace {

// SQLite's progress handler: non-zero interrupts the statement being stepped.
int breakRunningStatement(void *p)
{
    auto *d = static_cast<SessionPrivate *>(p);
    // While no break is pending, the statement keeps running.
    if (!d->breakRequested.load())
        return 0;
    // An interrupted write inside a transaction makes SQLite roll back the
    // whole transaction, work of earlier statements included; such a write
    // runs to its end and the break stops the next statement instead.
    if (sqlite3_get_autocommit(d->db))
        return 1;
    // Inside a transaction, the break waits while any writing statement is mid-step. When only
    // reads are running, the current statement is interrupted.
    for (sqlite3_stmt *st = sqlite3_next_stmt(d->db, nullptr); st; st = sqlite3_next_stmt(d->db, st))
        if (sqlite3_stmt_busy(st) && !sqlite3_stmt_readonly(st))
            return 0;
    return 1;
}

} // namespace

// The connection is opened before the functions and the progress handler are registered, because
// both take d as their user data. d owns db and closes it in its destructor.
std::unique_ptr<Session> Instance::logonInternal(const QString &user, Privilege privilege, const ClientInfo &client)
{
    std::unique_ptr<Session> s(new Session());
    SessionPrivate *d = s->d();
    d->q = s.get();
    d->instance = m_d->self.lock();
    d->db = openInstanceConnection(*this);
    d->user = user;
    d->privilege = privilege;
    d->client = client;
    // An empty client field gets a default: the USER environment variable or "oracle", the host
    // name, a fixed program name, or "unknown".
    if (d->client.osUser.isEmpty())
        d->client.osUser = qEnvironmentVariable("USER", QStringLiteral("oracle"));
    if (d->client.machine.isEmpty())
        d->client.machine = QSysInfo::machineHostName();
    if (d->client.program.isEmpty())
        d->client.program = QStringLiteral("tarnwick-embedded");
    if (d->client.terminal.isEmpty())
        d->client.terminal = QStringLiteral("unknown");
    registerSqlFunctions(d->db, d);
    // A pending break stops the statement that is running, and only that one: sqlite3_interrupt
    // would also fail the session's open cursors until every statement had ended.
    sqlite3_progress_handler(d->db, 1000, breakRunningStatement, d);
    {
        sqlite3_stmt *st = nullptr;
        const QByteArray u = user.toUtf8();
        // Grant names are loaded once, at logon. If the prepare fails, roles simply stays empty
        // and no error is raised.
        if (sqlite3_prepare_v2(d->db, "SELECT privilege FROM sys_grant WHERE grantee = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                d->roles.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
        }
        sqlite3_finalize(st);
    }
    d->sessionNo = allocateSessionNumber(*this, d->db);
    // bounded excludes its upper limit, so serial numbers fall in 1..65534.
    d->serialNo = int(QRandomGenerator::global()->bounded(1, 65535));
    // The current value is the default for the setting. Negative values clamp to 0 and fractions
    // are truncated: -5 gives 0, and 2500.7 gives 2500.
    d->freedRowLimit = qMax<qint64>(0, qint64(config().value(QStringLiteral("freedRowLimit")).toDouble(double(d->freedRowLimit))));
    // Always hooked, so a sink set later sees this session's changes too; without a sink the hook returns at once.
    d->installCapture();
    return s;
}

// --- Session -----------------------------------------------------------------

Session::Session() : m_d(std::make_unique<SessionPrivate>()) {}

// Statements are detached first, so their finish runs while db is still open. Then any open
// transaction is rolled back, which also reports it to the sink. db itself closes later, when m_d
// is destroyed.
Session::~Session()
{
    // Statements may outlive their session (OCI frees handles in any order): they let go of SQLite now.
    for (StatementPrivate *st : std::as_const(m_d->statements)) {
        st->finish();
        st->session = nullptr;
    }
    m_d->statements.clear();
    if (m_d->inTxn) {
        try {
            m_d->rollbackTxn();
        } catch (...) {
            // The connection closes next; SQLite discards the transaction anyway.
            // Nothing may leave a destructor, whatever failed.
        }
    }
}

SessionPrivate::~SessionPrivate()
{
    // Cached statements are finalized before sqlite3_close_v2, which otherwise defers the close
    // while statements remain.
    for (sqlite3_stmt *st : std::as_const(cache))
        sqlite3_finalize(st);
    if (db)
        sqlite3_close_v2(db);
}

std::shared_ptr<Instance> Session::instance() const { return m_d->instance; }
QString Session::username() const { return m_d->user; }
Privilege Session::privilege() const { return m_d->privilege; }
// Role names are stored as sys_grant holds them, but the argument is upper-cased, so only
// upper-case stored names can match.
bool Session::hasRole(const QString &role) const { return m_d->roles.contains(role.toUpper()); }
ClientInfo Session::client() const { return m_d->client; }
int Session::sessionNumber() const { return m_d->sessionNo; }
int Session::serialNumber() const { return m_d->serialNo; }
QString Session::nlsDateFormat() const { return m_d->nlsDate; }
QString Session::refreshingFor() const { return m_d->refreshingFor; }
QString Session::nlsTimestampFormat() const { return m_d->nlsTimestamp; }
sqlite3 *Session::sqlite() const { return m_d->db; }
bool Session::inTransaction() const { return m_d->inTxn; }
void Session::requestBreak() { m_d->breakRequested = true; }
void Session::resetBreak() { m_d->breakRequested = false; }
bool Session::breakRequested() const { return m_d->breakRequested; }

// The flag is not cleared here; it stays set until resetBreak is called.
void Session::checkBreak() const
{
    if (m_d->breakRequested)
        throw DbError(1013, QStringLiteral("user requested cancel of current operation"));
}

void Session::setNlsDateFormat(const QString &format)
{
    // Formatting a fixed date checks the mask, so a bad mask throws before the session's setting
    // changes.
    formatOraDate(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), format); // ORA-01821 for a bad mask
    m_d->nlsDate = format;
}

void Session::setNlsTimestampFormat(const QString &format)
{
    formatOraDate(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), format);
    m_d->nlsTimestamp = format;
}

QString Session::formatValue(const Value &value) const
{
    if (value.kind() == Value::Kind::DateTime)
        return formatOraDate(value.toDateTime(), value.type() == OraType::Timestamp ? m_d->nlsTimestamp : m_d->nlsDate);
    return value.toText();
}

void Session::execute(const QString &sql)
{
    auto st = prepare(sql);
    st->execute();
}

void Session::commit() { m_d->commitTxn(); }
void Session::rollback() { m_d->rollbackTxn(); }

// --- SessionPrivate: names -------------------------------------------------------

std::optional<TableInfo> SessionPrivate::tableInfo(const QString &owner, const QString &name)
{
    const QString key = owner + QLatin1Char('.') + name;
    const auto it = tables.find(key);
    if (it != tables.end())
        return it.value();
    sqlite3_stmt *st = nullptr;
    TableInfo info;
    const QByteArray o = owner.toUtf8(), n = name.toUtf8();
    int rc = sqlite3_prepare_v2(db, "SELECT obj, dataobj, tablespace FROM sys_obj WHERE owner = ?1 AND name = ?2 AND type = 'TABLE'",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
    sqlite3_bind_text(st, 1, o.constData(), int(o.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    // No row means the table does not exist. Any step result other than SQLITE_DONE is an error.
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw sqliteError(db, rc);
        // Misses are not cached, so a later lookup of the same name queries sys_obj again.
        return std::nullopt;
    }
    info.owner = owner;
    info.name = name;
    info.sqliteName = quoteSqlIdent(tableStoreName(owner, name));
    info.objNo = sqlite3_column_int64(st, 0);
    info.dataObjNo = sqlite3_column_int64(st, 1);
    info.tablespace = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
    sqlite3_finalize(st);
    rc = sqlite3_prepare_v2(db, "SELECT col, name, type, length, precision, scale, nullable, pk FROM sys_col WHERE obj = ?1 ORDER BY col",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
    sqlite3_bind_int64(st, 1, info.objNo);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString colName = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
        ColumnDesc c = columnFromDecl(colName, type);
        const int length = sqlite3_column_int(st, 3);
        // Character and RAW columns take their size from length; RAW gets no character size.
        if (c.type == OraType::Varchar2 || c.type == OraType::Char || c.type == OraType::Raw) {
            c.byteSize = length;
            c.charSize = c.type == OraType::Raw ? 0 : length;
        }
        if (c.type == OraType::Number) {
            c.precision = sqlite3_column_int(st, 4);
            // A NUMBER column with a NULL scale gets -127.
            c.scale = sqlite3_column_type(st, 5) == SQLITE_NULL ? -127 : sqlite3_column_int(st, 5);
        }
        c.nullable = sqlite3_column_int(st, 6) != 0;
        if (sqlite3_column_int(st, 7) != 0)
            info.keyColumns << sqlite3_column_int(st, 0);
        info.columns << c;
    }
    sqlite3_finalize(st);
    tables.insert(key, info);
    return info;
}

TableRef SessionPrivate::table(const QString &ownerIn, const QString &name)
{
    const DbError missing(942, QStringLiteral("table or view does not exist"));
    const QString owner = ownerIn;
    // Only unqualified, SYS or PUBLIC names can resolve to extension views or DUAL. Any other
    // owner goes straight to the table lookup.
    const bool sysOrPublic = owner.isEmpty() || owner == QLatin1String("SYS") || owner == QLatin1String("PUBLIC");
    if (sysOrPublic) {
        QString viewName = name.toLower();
        // v_$ is accepted for v$, so "V_$SESSION" looks up "v$session".
        if (viewName.startsWith(QLatin1String("v_$")))
            viewName = QStringLiteral("v$") + viewName.mid(3);
        if (const ViewProvider *view = Extensions::instance().view(viewName)) {
            // A view without access is reported with 942, the same error as a table that does not
            // exist.
            if (!sessionHasAccess(*q, view->access))
                throw missing;
            ensureView(*view);
            // The view is recorded so that the next refreshViews fills its temp table, which
            // ensureView has just created.
            viewsUsed.insert(view->name);
            TableRef ref;
            ref.name = view->name.toUpper();
            ref.sqliteName = QStringLiteral("temp.") + quoteSqlIdent(view->name.toUpper());
            ref.columns = view->columns;
            return ref;
        }
        if (name == QLatin1String("DUAL")) {
            TableRef ref;
            ref.owner = QStringLiteral("SYS");
            ref.name = name;
            ref.sqliteName = QStringLiteral("\"SYS.DUAL\"");
            ref.columns = {columnFromDecl(QStringLiteral("DUMMY"), QStringLiteral("VARCHAR2(1)"))};
            return ref;
        }
    }
    // Unqualified names resolve in the user's own schema. Reading another schema needs a privilege
    // other than None or the DBA role.
    const QString schema = owner.isEmpty() ? user : owner;
    const bool mayReadOthers = privilege != Privilege::None || roles.contains(QStringLiteral("DBA"));
    if (schema != user && !mayReadOthers)
        throw missing;
    const auto info = tableInfo(schema, name);
    if (!info)
        throw missing;
    TableRef ref;
    ref.owner = info->owner;
    ref.name = info->name;
    ref.sqliteName = quoteSqlIdent(tableStoreName(info->owner, info->name));
    ref.dataObjNo = info->dataObjNo;
    ref.userTable = true;
    ref.columns = info->columns;
    return ref;
}

std::optional<Value> SessionPrivate::constant(const QString &qualifiedName)
{
    return Extensions::instance().constant(qualifiedName);
}

void SessionPrivate::ensureView(const ViewProvider &view)
{
    // The table is created at most once per session, and IF NOT EXISTS tolerates a table that is
    // already there.
    if (viewsCreated.contains(view.name))
        return;
    QStringList cols;
    for (const ColumnDesc &c : view.columns)
        cols << quoteSqlIdent(c.name) + QLatin1Char(' ') + declaredType(c);
    execSql(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2)")
                    .arg(quoteSqlIdent(view.name.toUpper()), cols.join(QStringLiteral(", "))));
    viewsCreated.insert(view.name);
}

void SessionPrivate::refreshViews()
{
    // The loop walks a copy and the set is cleared first, so names recorded while a refresh runs
    // land in the emptied set for the next call.
    const QSet<QString> used = viewsUsed;
    viewsUsed.clear();
    for (const QString &name : used) {
        const ViewProvider *view = Extensions::instance().view(name);
        if (!view || !view->refresh)
            continue;
        // Each view gets a fresh TempViewRows, whose insert statement is finalized at the end of
        // the loop body.
        TempViewRows rows(db, *view);
        view->refresh(*q, rows);
    }
}

// --- SessionPrivate: transactions ------------------------------------------------

void SessionPrivate::beginWrite()
{
    if (inTxn)
        return;
    // BEGIN IMMEDIATE takes the write lock at once. Per-transaction state is reset only after it
    // succeeds, so a failed BEGIN leaves that state untouched.
    execSql(db, QStringLiteral("BEGIN IMMEDIATE"));
    inTxn = true;
    txn = Transaction();
    txnRowsAdded.clear();
    userSavepoints.clear();
    txn.startTime = now();
}

// Savepoints bracket every statement, so their statements come from the cache too.
void SessionPrivate::runCached(const QString &sql)
{
    sqlite3_stmt *st = acquire(sql);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        // The error is read before release resets the statement.
        const DbError e = sqliteError(db, rc);
        release(sql, st);
        throw e;
    }
    release(sql, st);
}

void SessionPrivate::savepoint(const QString &name)
{
    // The name is concatenated unquoted, so it must already be a valid SQLite identifier.
    runCached(QStringLiteral("SAVEPOINT ") + name);
}

void SessionPrivate::releaseSavepoint(const QString &name)
{
    runCached(QStringLiteral("RELEASE ") + name);
}

ChangeSession SessionPrivate::changeSession() const
{
    ChangeSession cs;
    cs.username = user;
    cs.osUser = client.osUser;
    cs.machine = client.machine;
    cs.program = client.program;
    cs.terminal = client.terminal;
    cs.sessionNo = sessionNo;
    cs.serialNo = serialNo;
    return cs;
}

void SessionPrivate::commitTxn()
{
    if (!inTxn)
        return;
    // The sink records the commit before SQLite commits. If the sink throws, abandonTxn(false)
    // rolls back; DbError passes through, std::exception becomes error 600, and anything else is
    // rethrown. If SQLite's COMMIT fails after the sink succeeded, abandonTxn(true) runs.
    const auto sink = instance->redoSink();
    const bool logged = sink && !txn.changes.isEmpty();
    if (logged) {
        txn.session = changeSession();
        txn.endTime = now();
        txn.committed = true;
        try {
            sink->commit(*q, txn);
        } catch (const DbError &e) {
            abandonTxn(false);
            throw e;
        } catch (const std::exception &e) {
            abandonTxn(false);
            throw DbError(600, QStringLiteral("internal error code, arguments: [commit], [%1]").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            abandonTxn(false);
            throw;
        }
    }
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const DbError e = sqliteError(db, rc);
        abandonTxn(logged);
        throw e;
    }
    // userSavepoints is left as is here; beginWrite clears it when the next transaction starts.
    inTxn = false;
    txn = Transaction();
    txnRowsAdded.clear();
}

// After a failed commit: the work is rolled back and handed to the sink as
// rolled back. Errors on the way are dropped so the caller reports the
// commit's own error; the session is left without a transaction either way.
void SessionPrivate::abandonTxn(bool sinkCommitted)
{
    const auto sink = instance->redoSink();
    // If the sink holds no commit, a plain rollback is enough, and its errors are swallowed.
    if (!sinkCommitted || !sink) {
        try {
            rollbackTxn();
        } catch (...) {
        }
        inTxn = false;
        txn = Transaction();
        return;
    }
    // The sink wrote a COMMIT the database does not hold: it takes those
    // records back under the write lock, then the rollback is recorded.
    Transaction done = txn;
    inTxn = false;
    txn = Transaction();
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A new write transaction makes the sink's withdrawal, the freeing of rolled-back inserts and
    // the rollback record one atomic unit. If BEGIN fails, none of them are written.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    try {
        sink->commitFailed(*q, done);
        freeRolledBackInserts();
        done.committed = false;
        done.endTime = now();
        sink->rollback(*q, done);
        execSql(db, QStringLiteral("COMMIT"));
    } catch (...) {
    }
    // If anything above threw, the transaction is still open and is rolled back here.
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SessionPrivate::rollbackTxn()
{
    if (!inTxn)
        return;
    Transaction done = txn;
    // State is cleared before ROLLBACK runs, so the session is out of its transaction even if
    // ROLLBACK throws.
    inTxn = false;
    txn = Transaction();
    if (!sqlite3_get_autocommit(db))
        execSql(db, QStringLiteral("ROLLBACK"));
    const auto sink = instance->redoSink();
    if (!sink || done.changes.isEmpty()) {
        // On the sink path, txnRowsAdded is left for freeRolledBackInserts.
        txnRowsAdded.clear();
        return;
    }
    done.session = changeSession();
    done.endTime = now();
    done.committed = false;
    // The sink records the rolled-back work in its own short transaction.
    execSql(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        freeRolledBackInserts();
        sink->rollback(*q, done);
        execSql(db, QStringLiteral("COMMIT"));
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

sqlite3_stmt *SessionPrivate::acquire(const QString &sql)
{
    // A cached statement is removed while it is in use, so two users of the same SQL never share
    // one; release puts it back.
    const auto it = cache.find(sql);
    if (it != cache.end()) {
        sqlite3_stmt *st = it.value();
        cache.erase(it);
        return st;
    }
    sqlite3_stmt *st = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
        DbError e = sqliteError(db, rc);
        sqlite3_finalize(st);
        throw e;
    }
    // Empty or comment-only SQL prepares with SQLITE_OK but no statement.
    if (!st)
        throw DbError(900, QStringLiteral("invalid SQL statement"));
    return st;
}

void SessionPrivate::release(const QString &sql, sqlite3_stmt *st)
{
    if (!st)
        return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // The cache keeps one statement per SQL text and at most 200 in all. For example, a second
    // copy acquired while the first was out is finalized when it is released.
    if (cache.contains(sql) || cache.size() >= 200) {
        sqlite3_finalize(st);
        return;
    }
    cache.insert(sql, st);
}

} // namespace emb
