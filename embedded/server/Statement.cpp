/*
 * Prepares, executes and fetches statements on a session. Session::prepare tokenises the SQL and
 * classifies it by its first keyword, keeping any parse error to raise at execute. execute hands
 * transaction control, blocks, DDL and extension commands to the session and translates everything
 * else to SQLite SQL, reusing the translation until the schema generation changes. A SELECT stays
 * open as a cursor that fetch steps and the value readers read. Other statements run in one step
 * inside a "stmt" savepoint that is rolled back on any failure.
 */
#include "Internal.h"

#include <charconv>

// Preparing, executing and fetching statements: classification, translation,
// statement-level atomicity and the lazy cursor over SQLite.

namespace emb {

namespace {

QString normalisedText(const QString &sql)
{
    // 'Foo  Bar ;' becomes 'foo bar', which is the key Extensions commands are looked up by.
    QString s = sql.simplified().toLower();
    while (s.endsWith(QLatin1Char(';')))
        s = s.left(s.size() - 1).trimmed();
    return s;
}

} // namespace

std::unique_ptr<Statement> Session::prepare(const QString &sql)
{
    std::unique_ptr<Statement> st(new Statement());
    StatementPrivate *d = st->d();
    d->session = this;
    // The statement joins the session's set before parsing, so the destructor removes it whatever
    // path prepare takes.
    m_d->statements.insert(d);
    d->sql = sql;
    try {
        d->tokens = tokenize(sql);
        checkIdentifierLengths(d->tokens, m_d->instance->version());
    } catch (const DbError &e) {
        // Lexing and identifier-length errors are stored rather than thrown; execute raises them.
        d->parseError = e;
        d->kind = StatementPrivate::Kind::Invalid;
        return st;
    }
    const QList<Token> &t = d->tokens;
    d->begin = 0;
    d->end = int(t.size()) - 1; // the End token
    const Token &first = t[0];
    using K = StatementPrivate::Kind;
    // Blocks return before trailing semicolons are stripped, so their tokens keep the final ';'.
    if (first.is("BEGIN") || first.is("DECLARE")) {
        d->kind = K::Block;
        d->type = first.is("BEGIN") ? StatementType::Begin : StatementType::Declare;
        return st;
    }
    // Trailing ';' tokens fall outside [begin, end), so the translator and DDL code never see
    // them.
    while (d->end > d->begin && t[d->end - 1].isOp(";"))
        --d->end;
    if (first.is("SELECT") || first.is("WITH") || first.isOp("(")) {
        d->type = StatementType::Select;
    } else if (first.is("INSERT")) {
        d->type = StatementType::Insert;
    } else if (first.is("UPDATE")) {
        d->type = StatementType::Update;
    } else if (first.is("DELETE")) {
        d->type = StatementType::Delete;
    } else if (first.is("CREATE") || first.is("GRANT") || first.is("REVOKE") || first.is("TRUNCATE")) {
        d->kind = K::Ddl;
        d->type = StatementType::Create;
    } else if (first.is("DROP")) {
        d->kind = K::Ddl;
        d->type = StatementType::Drop;
    } else if (first.is("ALTER")) {
        d->type = StatementType::Alter;
        // ALTER SESSION and ALTER USER or DATABASE need a token after the keyword. Any other ALTER
        // is treated as a command and must be known to Extensions.
        d->kind = t.size() > 2 && t[1].is("SESSION") ? K::AlterSession : t.size() > 2 && (t[1].is("USER") || t[1].is("DATABASE")) ? K::Ddl : K::Command;
    } else if (first.is("COMMIT")) {
        d->kind = K::Commit;
        d->type = StatementType::Commit;
    } else if (first.is("ROLLBACK") || first.is("SAVEPOINT")) {
        d->kind = K::Rollback;
        d->type = StatementType::Rollback;
        try {
            // Plain ROLLBACK keeps the Rollback kind. SAVEPOINT name and ROLLBACK TO name take
            // their own kinds with the name stored, and malformed forms are kept as a parse error.
            const SavepointVerb verb = savepointStatement(t, d->begin, d->end, &d->savepointName);
            if (verb == SavepointVerb::Set) {
                d->kind = K::Savepoint;
                d->type = StatementType::Unknown;
            } else if (verb == SavepointVerb::RollbackTo) {
                d->kind = K::RollbackTo;
            }
        } catch (const DbError &e) {
            d->parseError = e;
            d->kind = K::Invalid;
        }
    } else {
        d->kind = K::Command;
    }
    // Commands unknown to Extensions turn invalid here, so the ORA-00900 surfaces at execute like
    // other parse errors.
    if (d->kind == K::Command && !Extensions::instance().command(normalisedText(sql))) {
        d->kind = K::Invalid;
        d->parseError = DbError(900, QStringLiteral("invalid SQL statement"));
    }
    return st;
}

Statement::Statement() : m_d(std::make_unique<StatementPrivate>()) {}

Statement::~Statement()
{
    // The SQLite statement is given back before the statement leaves its session's set.
    m_d->finish();
    if (m_d->session)
        m_d->session->d()->statements.remove(m_d.get());
}

namespace {
// A statement whose session has ended answers as OCI does on a closed connection.
void requireSession(const StatementPrivate *d)
{
    if (!d->session)
        throw DbError(3114, QStringLiteral("not connected to ORACLE"));
}
}

QString Statement::sql() const { return m_d->sql; }
StatementType Statement::type() const { return m_d->type; }

void Statement::bind(const QString &name, const Value &value)
{
    // Names are case-insensitive and the colon is optional, so ':id' and 'ID' both store under ID.
    // Binding a name again replaces its value.
    QString key = name.toUpper();
    if (key.startsWith(QLatin1Char(':')))
        key = key.mid(1);
    m_d->binds.insert(key, value);
}

void StatementPrivate::finish()
{
    if (stmt) {
        // With a session, the SQLite statement is handed back through release under its SQLite
        // text; without one, it is finalised. Either way the cursor is closed.
        if (session)
            session->d()->release(sqliteSql, stmt);
        else
            sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    open = false;
}

void StatementPrivate::bindAll()
{
    // Binds whose names do not appear in the SQL are ignored.
    for (auto it = binds.begin(); it != binds.end(); ++it) {
        const QByteArray name = (QLatin1Char(':') + it.key()).toUtf8();
        const int index = sqlite3_bind_parameter_index(stmt, name.constData());
        if (index > 0)
            bindValue(stmt, index, it.value());
    }
    const int count = sqlite3_bind_parameter_count(stmt);
    // Every named parameter must have a bind, or ORA-01008 is raised. name + 1 skips the prefix
    // character, and unnamed '?' parameters have no name and are skipped.
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(stmt, i);
        if (name && !binds.contains(QString::fromUtf8(name + 1)))
            throw DbError(1008, QStringLiteral("not all variables bound"));
    }
}

void StatementPrivate::describe(const Translation &tr)
{
    columns.clear();
    const int n = sqlite3_column_count(stmt);
    // The translation's per-item lists are used only when both match the SQLite column count, so a
    // mismatch falls back to the declared type.
    const bool itemsMatch = tr.itemTypes.size() == n && tr.itemDescs.size() == n;
    for (int i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        ColumnDesc c;
        const char *decl = sqlite3_column_decltype(stmt, i);
        // Each column prefers the translation's full description, then SQLite's declared type,
        // then the translation's item type, defaulting to VARCHAR2.
        if (itemsMatch && tr.itemDescs[i]) {
            c = *tr.itemDescs[i];
        } else if (decl) {
            c = columnFromDecl(name, QString::fromUtf8(decl));
        } else {
            const OraType itemType = itemsMatch && tr.itemTypes[i] ? *tr.itemTypes[i] : OraType::Varchar2;
            c = columnFromDecl(name, oraTypeName(itemType));
        }
        // In that last case the type is set straight from the item type, whatever columnFromDecl
        // made of its name.
        if (itemsMatch && tr.itemTypes[i] && !tr.itemDescs[i] && !decl)
            c.type = *tr.itemTypes[i];
        // The column name always comes from SQLite, even when the description came from the
        // translation.
        c.name = name;
        columns << c;
    }
}

void Statement::execute()
{
    StatementPrivate *d = m_d.get();
    requireSession(d);
    SessionPrivate *s = d->session->d();
    d->session->checkBreak();
    using K = StatementPrivate::Kind;
    // Any open cursor is finished and the counts reset before any work, so a statement can be
    // executed again.
    d->finish();
    d->rows = 0;
    d->columns.clear();
    if (d->parseError)
        throw *d->parseError;
    switch (d->kind) {
    case K::Invalid:
        throw DbError(900, QStringLiteral("invalid SQL statement"));
    case K::Commit:
        s->commitTxn();
        return;
    case K::Rollback:
        s->rollbackTxn();
        return;
    case K::Savepoint:
        s->setUserSavepoint(d->savepointName);
        return;
    case K::RollbackTo:
        s->rollbackToUserSavepoint(d->savepointName);
        return;
    case K::Block:
        s->executeBlock(d->tokens, d->sql);
        return;
    case K::Ddl:
    case K::AlterSession:
        s->executeDdl(d->tokens, d->begin, d->end, d->sql);
        return;
    case K::Command: {
        const CommandHandler *cmd = Extensions::instance().command(normalisedText(d->sql));
        if (!cmd)
            throw DbError(900, QStringLiteral("invalid SQL statement"));
        if (!sessionHasAccess(*d->session, cmd->access))
            throw DbError(1031, QStringLiteral("insufficient privileges"));
        cmd->run(*d->session);
        return;
    }
    case K::Sql:
        break;
    }
    // Re-running a statement reuses its translation unless DDL may have changed what its names mean.
    if (!d->translation || d->translatedAt != s->schemaGeneration) {
        // viewsUsed is cleared so translateSql records only this statement's views, which are kept
        // for later runs.
        s->viewsUsed.clear();
        d->translation = translateSql(d->tokens, d->begin, d->end, *s);
        d->translationViews = s->viewsUsed;
        d->translatedAt = s->schemaGeneration;
    }
    const Translation &tr = *d->translation;
    // The statement's own view set is restored even when the translation is reused, so
    // refreshViews refreshes exactly what this SQL reads. refreshingFor is cleared on both the
    // success and failure paths.
    s->viewsUsed = d->translationViews;
    s->refreshingFor = d->sql;
    try {
        s->refreshViews();
    } catch (...) {
        s->refreshingFor.clear();
        throw;
    }
    s->refreshingFor.clear();
    d->sqliteSql = tr.sql;
    // A SELECT takes no savepoint. Its SQLite statement is acquired, bound and described, and
    // stays open for fetch. A failed bind finishes it, so the statement is not left open.
    if (tr.type == StatementType::Select) {
        d->stmt = s->acquire(tr.sql);
        try {
            d->bindAll();
        } catch (...) {
            d->finish();
            throw;
        }
        d->describe(tr);
        d->open = true;
        d->atEnd = false;
        return;
    }
    s->beginWrite();
    // mark is the size of the transaction's change log. If any step fails, rollbackTo undoes only
    // this statement's rows and changes, leaving earlier work of the transaction in place.
    const int mark = int(s->txn.changes.size());
    s->savepoint(QStringLiteral("stmt"));
    try {
        d->stmt = s->acquire(tr.sql);
        d->bindAll();
        s->assignedColumns = tr.assigned;
        s->beginDmlStep();
        const int rc = sqlite3_step(d->stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw sqliteError(s->db, rc);
        // The changed-row count is read right after the step and before finish releases the
        // statement.
        d->rows = sqlite3_changes64(s->db);
        d->finish();
        s->settleDmlStep();
        s->releaseSavepoint(QStringLiteral("stmt"));
    } catch (...) {
        d->finish();
        s->rollbackTo(QStringLiteral("stmt"), mark);
        throw;
    }
}

qint64 Statement::rowCount() const { return m_d->rows; }
int Statement::columnCount() const { return int(m_d->columns.size()); }

const ColumnDesc &Statement::column(int i) const
{
    if (i < 0 || i >= m_d->columns.size())
        throw DbError(1007, QStringLiteral("variable not in select list"));
    return m_d->columns[i];
}

// fetch needs an open cursor, or it raises ORA-01002. Once the end is reached, it answers false
// without stepping again.
bool Statement::fetch()
{
    StatementPrivate *d = m_d.get();
    requireSession(d);
    if (!d->open)
        throw DbError(1002, QStringLiteral("fetch out of sequence"));
    if (d->atEnd)
        return false;
    const int rc = sqlite3_step(d->stmt);
    if (rc == SQLITE_ROW) {
        ++d->rows;
        return true;
    }
    d->atEnd = true;
    if (rc != SQLITE_DONE) {
        // The error is built from the connection before finish releases the statement, then
        // thrown.
        const DbError e = sqliteError(d->session->sqlite(), rc);
        d->finish();
        throw e;
    }
    return false;
}

sqlite3_value *StatementPrivate::cell(int i) const
{
    requireSession(this);
    // A row must be current: the cursor is open, not at its end, and at least one fetch has
    // returned a row.
    if (!open || atEnd || rows == 0)
        throw DbError(1002, QStringLiteral("fetch out of sequence"));
    if (i < 0 || i >= columns.size())
        throw DbError(1007, QStringLiteral("variable not in select list"));
    return sqlite3_column_value(stmt, i);
}

Value StatementPrivate::columnValue(int i) const
{
    return valueFromSqlite(cell(i), columns[i].type);
}

Value Statement::value(int i) const { return m_d->columnValue(i); }
QString Statement::text(int i) const
{
    const Value v = m_d->columnValue(i);
    // Formatted by the session, so dates and numbers follow its NLS settings.
    return m_d->session->formatValue(v);
}
// Returns true with a view into SQLite's row memory or into integerText, valid only until the next
// fetch or the next integer read. Returns false when the stored form differs from the column's
// Oracle text, and callers then use text().
bool Statement::utf8Text(int i, QByteArrayView *text) const
{
    StatementPrivate *d = m_d.get();
    // One look-up of the cell (the column calls each take the connection's
    // lock); the value calls that follow take none.
    sqlite3_value *v = d->cell(i);
    const OraType type = d->columns[i].type;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        *text = QByteArrayView();
        return true;
    case SQLITE_INTEGER: {
        // Dates kept as numbers format through the session's NLS mask.
        if (type == OraType::Date || type == OraType::Timestamp)
            return false;
        const auto end = std::to_chars(d->integerText, d->integerText + sizeof d->integerText, sqlite3_value_int64(v)).ptr;
        *text = QByteArrayView(d->integerText, end - d->integerText);
        return true;
    }
    case SQLITE_TEXT: {
        // Numbers kept as text are normalised, dates parsed: not as stored.
        if (type == OraType::Number || type == OraType::Date || type == OraType::Timestamp)
            return false;
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int size = sqlite3_value_bytes(v);
        if (!p)
            return false;
        // As everywhere in the server, empty text is NULL.
        *text = size == 0 ? QByteArrayView() : QByteArrayView(p, size);
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Digits p[from, from + count) as a number; false when one is not a digit.
bool Digits(const char *p, int from, int count, int *value)
{
    // No sign, space or separator is accepted; '0x' at any position fails.
    int n = 0;
    for (int k = from; k < from + count; ++k) {
        if (p[k] < '0' || p[k] > '9')
            return false;
        n = n * 10 + (p[k] - '0');
    }
    *value = n;
    return true;
}

// The forms parseIsoDate takes: "YYYY-MM-DD", then " HH:MM", ":SS" and a
// fraction of one to nine digits, each optional in turn.
bool IsoDateParts(const char *p, int n, Statement::DateParts *d)
{
    // 'T' is accepted as well as a space before the time. A bare hour without minutes fails,
    // because any length past 10 needs at least 16 characters.
    if (n < 10 || p[4] != '-' || p[7] != '-' || !Digits(p, 0, 4, &d->year) || !Digits(p, 5, 2, &d->month)
        || !Digits(p, 8, 2, &d->day))
        return false;
    d->hour = d->minute = d->second = 0;
    if (n > 10) {
        if ((p[10] != ' ' && p[10] != 'T') || n < 16 || p[13] != ':' || !Digits(p, 11, 2, &d->hour)
            || !Digits(p, 14, 2, &d->minute))
            return false;
        if (n > 16) {
            if (n < 19 || p[16] != ':' || !Digits(p, 17, 2, &d->second))
                return false;
            if (n > 19) {
                int fraction = 0;
                // The fraction's digits are checked but discarded.
                if (p[19] != '.' || n - 20 < 1 || n - 20 > 9 || !Digits(p, 20, n - 20, &fraction))
                    return false;
            }
        }
    }
    // Field values are range-checked last, so month 13 or hour 24 fail even though their digits
    // parsed.
    return QDate::isValid(d->year, d->month, d->day) && QTime::isValid(d->hour, d->minute, d->second);
}

} // namespace

// Returns false for columns that are not DATE or TIMESTAMP, for dates stored as numbers and for
// text that will not parse, and callers then take another path. A NULL cell returns true with
// isNull set.
bool Statement::dateParts(int i, DateParts *parts, bool *isNull) const
{
    StatementPrivate *d = m_d.get();
    sqlite3_value *v = d->cell(i);
    const OraType type = d->columns[i].type;
    if (type != OraType::Date && type != OraType::Timestamp)
        return false;
    *isNull = false;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        *isNull = true;
        return true;
    case SQLITE_TEXT: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int size = sqlite3_value_bytes(v);
        if (!p || size == 0)
            return false;
        return IsoDateParts(p, size, parts);
    }
    default:
        return false;
    }
}

// Closes the cursor. The prepared tokens and translation remain, so execute can run the statement
// again.
void Statement::close() { m_d->finish(); }

} // namespace emb
