/*
 * Parses and runs DDL and session statements from a token list. Tables are stored as SQLite tables
 * named by tableStoreName, tables and columns are recorded in sys_obj and sys_col, users in
 * sys_user and grants in sys_grant. executeDdl dispatches on the leading words: ALTER SESSION only
 * changes NLS formats, ALTER DATABASE goes to alterSupplementalLogging, and user, grant and table
 * statements each commit the open transaction, start a write with beginWrite, then commit or roll
 * back. Table statements append a Ddl Change to txn.changes before committing, and schema changes
 * clear the tables cache and bump schemaGeneration. The anonymous-namespace helpers advance an
 * index passed by pointer and never read at or past e.
 */
#include "Internal.h"
#include "Passwords.h"

// DDL and session statements: CREATE/DROP/TRUNCATE TABLE recorded in the
// dictionary, users and grants, ALTER SESSION. DDL commits the open
// transaction first and commits itself, as Oracle does.

namespace emb {

namespace {

// Only "right parenthesis" maps to ORA-00907. Any other word, such as the "KEY" after PRIMARY,
// reports ORA-00905.
[[noreturn]] void missingKeyword(const char *what)
{
    if (QLatin1String(what) == QLatin1String("right parenthesis"))
        throw DbError(907, QStringLiteral("missing right parenthesis"));
    throw DbError(905, QStringLiteral("missing keyword"));
}

// The words DROP TABLE and TRUNCATE TABLE accept after the table's name;
// anything else (a second name, a list) ends the statement improperly.
void expectTableOptions(const QList<Token> &t, int i, int e, bool drop)
{
    // at() is false at or past e, so optional words that would run off the end simply fail to
    // match.
    auto at = [&](int k, const char *w) { return k < e && t[k].is(w); };
    // DROP options are taken in this order only: CASCADE CONSTRAINTS, then PURGE. "PURGE CASCADE
    // CONSTRAINTS" leaves CASCADE unconsumed and ends in ORA-00933.
    if (drop) {
        if (at(i, "CASCADE") && at(i + 1, "CONSTRAINTS"))
            i += 2;
        if (at(i, "PURGE"))
            ++i;
    } else {
        // TRUNCATE options are likewise taken in a fixed order: the materialized view log clause,
        // then one storage clause, then CASCADE.
        if ((at(i, "PRESERVE") || at(i, "PURGE")) && at(i + 1, "MATERIALIZED") && at(i + 2, "VIEW") && at(i + 3, "LOG"))
            i += 4;
        // The three-word DROP ALL STORAGE is tried before the two-word DROP/REUSE STORAGE forms.
        // At most one storage clause is consumed.
        if (at(i, "DROP") && at(i + 1, "ALL") && at(i + 2, "STORAGE"))
            i += 3;
        else if ((at(i, "DROP") || at(i, "REUSE")) && at(i + 1, "STORAGE"))
            i += 2;
        if (at(i, "CASCADE"))
            ++i;
    }
    // Any token still left, such as a second table name, makes the statement improperly ended.
    if (i < e)
        throw DbError(933, QStringLiteral("SQL command not properly ended"));
}

bool isName(const Token &t)
{
    return t.kind == Token::Ident || t.kind == Token::QuotedIdent;
}

// The original spelling of a token (passwords keep their case).
QString rawText(const QString &sql, const Token &t)
{
    // Quoted identifiers and string literals return their token text. Other tokens are re-read
    // from sql at t.pos, so the case written in the statement is kept.
    if (t.kind == Token::QuotedIdent || t.kind == Token::String)
        return t.text;
    // The scan stops at the first character that is not a letter, digit, '_', '$' or '#'. For
    // "Secret1;" starting at t.pos it yields "Secret1".
    int end = t.pos;
    while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_') || sql[end] == QLatin1Char('$')
                                || sql[end] == QLatin1Char('#')))
        ++end;
    return sql.mid(t.pos, end - t.pos);
}

// One column being built by CREATE TABLE. key is only set after the primary key names are resolved
// against all columns. defaultSql holds SQLite literal text, or stays empty when there is no
// DEFAULT.
struct ColumnDef
{
    ColumnDesc desc;
    bool key = false;
    QString defaultSql;
};

// Parses "TYPE[(n[,s])] [BYTE|CHAR]" at *i.
ColumnDesc parseType(const QList<Token> &t, int *i, int e, const QString &name)
{
    // The type name must be an unquoted identifier. A quoted or missing one gives ORA-00902.
    if (*i >= e || t[*i].kind != Token::Ident)
        throw DbError(902, QStringLiteral("invalid datatype"));
    const QString base = t[*i].text;
    ++*i;
    // a and b stay -1 when absent, so the branches below can tell "no length" from an explicit
    // value.
    int a = -1, b = -1;
    if (*i < e && t[*i].isOp("(")) {
        // Anything but a number after "(" reports ORA-00910.
        if (*i + 1 >= e || t[*i + 1].kind != Token::Number)
            throw DbError(910, QStringLiteral("specified length too long for its datatype"));
        a = t[*i + 1].text.toInt();
        *i += 2;
        if (*i < e && t[*i].isOp(",")) {
            if (*i + 1 >= e || t[*i + 1].kind != Token::Number)
                missingKeyword("right parenthesis");
            b = t[*i + 1].text.toInt();
            *i += 2;
        }
        // BYTE or CHAR length semantics are accepted and ignored. For the character types charSize
        // is set equal to byteSize either way.
        if (*i < e && (t[*i].is("BYTE") || t[*i].is("CHAR")))
            ++*i;
        if (*i >= e || !t[*i].isOp(")"))
            missingKeyword("right parenthesis");
        ++*i;
    }
    ColumnDesc c;
    c.name = name;
    // NUMBER(10,2) gives precision 10 and scale 2. NUMBER(10) gives 10 and 0. Bare NUMBER gives
    // precision 0 and scale -127, the floating form stored as NULL scale in sys_col.
    if (base == QLatin1String("NUMBER") || base == QLatin1String("NUMERIC") || base == QLatin1String("DECIMAL")) {
        c.type = OraType::Number;
        c.byteSize = 22;
        c.precision = a > 0 ? a : 0;
        c.scale = b >= 0 ? b : (a > 0 ? 0 : -127);
        // The range check runs after the fields are set. Only an explicit 0 or a value above 38
        // fails; an absent precision (-1) passes.
        if (a > 38 || a == 0)
            throw DbError(1727, QStringLiteral("numeric precision specifier is out of range (1 to 38)"));
    } else if (base == QLatin1String("INTEGER") || base == QLatin1String("INT") || base == QLatin1String("SMALLINT")) {
        c.type = OraType::Number;
        c.byteSize = 22;
        // INTEGER, INT and SMALLINT all become NUMBER(38,0).
        c.precision = 38;
        c.scale = 0;
    } else if (base == QLatin1String("FLOAT")) {
        c.type = OraType::Number;
        c.byteSize = 22;
        // FLOAT keeps ColumnDesc's default precision and gets scale -127. Any FLOAT(n) argument is
        // parsed but not used.
        c.scale = -127;
    } else if (base == QLatin1String("VARCHAR2") || base == QLatin1String("VARCHAR") || base == QLatin1String("NVARCHAR2")) {
        // a < 1 covers both a missing length (-1) and an explicit 0. Either one is reported as a
        // missing left parenthesis.
        if (a < 1)
            throw DbError(906, QStringLiteral("missing left parenthesis"));
        if (a > 4000)
            throw DbError(910, QStringLiteral("specified length too long for its datatype"));
        c.type = OraType::Varchar2;
        c.byteSize = c.charSize = a;
    } else if (base == QLatin1String("CHAR") || base == QLatin1String("NCHAR")) {
        if (a > 2000)
            throw DbError(910, QStringLiteral("specified length too long for its datatype"));
        c.type = OraType::Char;
        // CHAR without a length defaults to one character, so CHAR and CHAR(1) are stored the same
        // way.
        c.byteSize = c.charSize = a > 0 ? a : 1;
    } else if (base == QLatin1String("DATE")) {
        c.type = OraType::Date;
        c.byteSize = 7;
    } else if (base == QLatin1String("TIMESTAMP")) {
        c.type = OraType::Timestamp;
        c.byteSize = 11;
        // The fractional-second digits go in scale, defaulting to 6. TIMESTAMP(3) stores scale 3.
        c.scale = a >= 0 ? a : 6;
    } else if (base == QLatin1String("CLOB")) {
        c.type = OraType::Clob;
        c.byteSize = 4000;
    } else if (base == QLatin1String("RAW")) {
        if (a < 1)
            throw DbError(906, QStringLiteral("missing left parenthesis"));
        c.type = OraType::Raw;
        c.byteSize = a;
    } else {
        throw DbError(902, QStringLiteral("invalid datatype"));
    }
    return c;
}

// Returns the DEFAULT as SQLite literal text: a number (optionally negated), a quoted string, or
// NULL. A minus sign is only allowed before a number.
QString literalDefault(const QList<Token> &t, int *i, int e)
{
    if (*i >= e)
        throw DbError(936, QStringLiteral("missing expression"));
    QString sign;
    if (t[*i].isOp("-")) {
        sign = QStringLiteral("-");
        ++*i;
    }
    if (*i < e && t[*i].kind == Token::Number)
        return sign + t[(*i)++].text;
    // An empty string literal becomes NULL, since Oracle treats '' as NULL. DEFAULT '' therefore
    // stores "NULL". The comma expression advances past the token before returning.
    if (*i < e && t[*i].kind == Token::String && sign.isEmpty())
        return t[*i].text.isEmpty() ? (++*i, QStringLiteral("NULL")) : quoteSqlString(t[(*i)++].text);
    if (*i < e && t[*i].is("NULL") && sign.isEmpty()) {
        ++*i;
        return QStringLiteral("NULL");
    }
    // An expression, a column name or a sign before a string all end up here as ORA-00984.
    throw DbError(984, QStringLiteral("column not allowed here"));
}

// Steps over a clause we accept without enforcing, up to the comma or closing
// parenthesis that ends it at its own nesting level.
void skipClause(const QList<Token> &t, int *i, int e)
{
    // depth counts parentheses opened inside the clause. For "CHECK (a IN (1,2)), b" the inner
    // commas are passed over and the scan stops at the comma before b. A ")" at depth 0 is left
    // unconsumed for the caller.
    int depth = 0;
    while (*i < e && (depth > 0 || (!t[*i].isOp(",") && !t[*i].isOp(")")))) {
        if (t[*i].isOp("("))
            ++depth;
        else if (t[*i].isOp(")"))
            --depth;
        ++*i;
    }
}

// Reads "(name, name, ...)". Commas are skipped only when present, and "()" returns an empty list.
QList<QString> nameList(const QList<Token> &t, int *i, int e)
{
    if (*i >= e || !t[*i].isOp("("))
        throw DbError(906, QStringLiteral("missing left parenthesis"));
    ++*i;
    QList<QString> names;
    while (*i < e && isName(t[*i])) {
        names << t[*i].text;
        ++*i;
        if (*i < e && t[*i].isOp(","))
            ++*i;
    }
    // A non-name token inside the list stops the loop and lands here as ORA-00907.
    if (*i >= e || !t[*i].isOp(")"))
        missingKeyword("right parenthesis");
    ++*i;
    return names;
}

} // namespace

// ALTER DATABASE {ADD|DROP} SUPPLEMENTAL LOG DATA [(PRIMARY KEY, UNIQUE, FOREIGN KEY, ALL) COLUMNS],
// the only ALTER DATABASE the server has: tokens [b, e) follow "ALTER DATABASE".
void SessionPrivate::alterSupplementalLogging(const QList<Token> &t, int b, int e, bool isDba)
{
    auto word = [&](int i, const char *w) { return i < e && t[i].is(w); };
    // One error value is reused for every syntax failure, all of which are checked before the
    // privilege test.
    const DbError invalid(2231, QStringLiteral("missing or invalid option to ALTER DATABASE"));
    const bool add = word(b, "ADD");
    if (!(add || word(b, "DROP")) || !word(b + 1, "SUPPLEMENTAL") || !word(b + 2, "LOG") || !word(b + 3, "DATA"))
        throw invalid;
    if (!isDba)
        throw DbError(1031, QStringLiteral("insufficient privileges"));
    // Changes are made to a copy that is stored only at the end, so a parse or privilege error
    // leaves the instance settings untouched.
    SupplementalLogging log = instance->supplementalLogging();
    int i = b + 4;
    // A bare "ADD|DROP SUPPLEMENTAL LOG DATA" sets only the minimal flag. Dropping it is refused
    // with ORA-32589 while log.identifying() is true.
    if (i == e) {
        if (!add && log.identifying())
            throw DbError(32589, QStringLiteral("unable to drop minimal supplemental logging"));
        log.minimal = add;
    } else {
        if (!t[i].isOp("("))
            throw invalid;
        ++i;
        // Each comma-separated group sets its flag to add. UNIQUE may be followed by INDEX, and an
        // unknown group raises the invalid-option error.
        for (;;) {
            if (word(i, "PRIMARY") && word(i + 1, "KEY")) {
                log.primaryKey = add;
                i += 2;
            } else if (word(i, "FOREIGN") && word(i + 1, "KEY")) {
                log.foreignKey = add;
                i += 2;
            } else if (word(i, "UNIQUE")) {
                log.unique = add;
                i += word(i + 1, "INDEX") ? 2 : 1;
            } else if (word(i, "ALL")) {
                log.all = add;
                ++i;
            } else {
                throw invalid;
            }
            if (i < e && t[i].isOp(",")) {
                ++i;
                continue;
            }
            break;
        }
        // The list must close with ")" followed by COLUMNS as the final token.
        if (i >= e || !t[i].isOp(")") || !word(i + 1, "COLUMNS") || i + 2 != e)
            throw invalid;
    }
    // The open transaction is committed before the new settings are stored, as for other DDL.
    commitTxn();
    instance->setSupplementalLogging(log);
}

void SessionPrivate::executeDdl(const QList<Token> &t, int b, int e, const QString &sql)
{
    const DbError insufficient(1031, QStringLiteral("insufficient privileges"));
    // A session counts as DBA if it has any administrative privilege or holds the DBA role.
    const bool isDba = privilege != Privilege::None || roles.contains(QStringLiteral("DBA"));
    auto word = [&](int i, const char *w) { return i < e && t[i].is(w); };

    // ALTER SESSION SET takes repeated "name = value" triples with no separator and commits
    // nothing. Only the two NLS format names take effect, and they need a string value. Other NLS_
    // names, TIME_ZONE, CURRENT_SCHEMA and OPTIMIZER_MODE are accepted and ignored; anything else
    // gives ORA-02248.
    if (word(b, "ALTER") && word(b + 1, "SESSION")) {
        if (!word(b + 2, "SET"))
            throw DbError(922, QStringLiteral("missing or invalid option"));
        int i = b + 3;
        while (i < e) {
            if (!isName(t[i]) || i + 2 >= e + 0 || !t[i + 1].isOp("="))
                throw DbError(922, QStringLiteral("missing or invalid option"));
            const QString name = t[i].text;
            const Token &value = t[i + 2];
            if (name == QLatin1String("NLS_DATE_FORMAT") || name == QLatin1String("NLS_TIMESTAMP_FORMAT")) {
                if (value.kind != Token::String)
                    throw DbError(922, QStringLiteral("missing or invalid option"));
                if (name == QLatin1String("NLS_DATE_FORMAT"))
                    q->setNlsDateFormat(value.text);
                else
                    q->setNlsTimestampFormat(value.text);
            } else if (!name.startsWith(QLatin1String("NLS_")) && name != QLatin1String("TIME_ZONE")
                       && name != QLatin1String("CURRENT_SCHEMA") && name != QLatin1String("OPTIMIZER_MODE")) {
                throw DbError(2248, QStringLiteral("invalid option for ALTER SESSION"));
            }
            // Each triple takes three tokens. "SET NLS_DATE_FORMAT = 'YYYY' TIME_ZONE = 'UTC'"
            // reads from b+3, then from b+6, and stops at e.
            i += 3;
        }
        return;
    }

    if (word(b, "ALTER") && word(b + 1, "DATABASE")) {
        alterSupplementalLogging(t, b + 2, e, isDba);
        return;
    }

    // Users and grants.
    if ((word(b, "CREATE") || word(b, "ALTER")) && word(b + 1, "USER")) {
        // CREATE/ALTER USER requires "name IDENTIFIED BY password" at b+2 through b+5. Later
        // tokens are not examined.
        if (b + 5 > e || !isName(t[b + 2]) || !word(b + 3, "IDENTIFIED") || !word(b + 4, "BY") || b + 5 >= e)
            throw DbError(922, QStringLiteral("missing or invalid option"));
        const QString name = t[b + 2].text;
        // rawText keeps the password's written case even if it was not quoted.
        const QString password = rawText(sql, t[b + 5]);
        const bool create = word(b, "CREATE");
        // A non-DBA may only ALTER USER on their own name. CREATE USER always needs DBA.
        if (!isDba && !(name == user && !create))
            throw insufficient;
        // The open work is committed before beginWrite, so it stays committed even if this
        // statement then fails.
        commitTxn();
        beginWrite();
        try {
            // Existence checks run inside the write, so they see the same state the change is
            // applied to.
            if (create && userExists(db, name))
                throw DbError(1920, QStringLiteral("user name '%1' conflicts with another user or role name").arg(name));
            if (!create && !userExists(db, name))
                throw DbError(1918, QStringLiteral("user '%1' does not exist").arg(name));
            if (create)
                addUser(db, name, password, {});
            else
                setPassword(db, name, password);
            commitTxn();
        } catch (...) {
            rollbackTxn();
            throw;
        }
        return;
    }
    if (word(b, "GRANT") || word(b, "REVOKE")) {
        if (!isDba)
            throw insufficient;
        const bool grant = word(b, "GRANT");
        QStringList privs;
        int i = b + 1;
        // Consecutive names up to a comma form one privilege joined by spaces. "GRANT CREATE
        // TABLE, DBA TO scott" yields "CREATE TABLE" and "DBA", the same strings the role checks
        // below look for.
        while (i < e && !t[i].is(grant ? "TO" : "FROM")) {
            QString p;
            while (i < e && isName(t[i]) && !t[i].is(grant ? "TO" : "FROM"))
                p += (p.isEmpty() ? QString() : QStringLiteral(" ")) + t[i++].text;
            if (!p.isEmpty())
                privs << p;
            if (i < e && t[i].isOp(","))
                ++i;
            else if (i < e && !t[i].is(grant ? "TO" : "FROM"))
                throw DbError(990, QStringLiteral("missing or invalid privilege"));
        }
        // At least one privilege is required, and a name must follow TO/FROM.
        if (privs.isEmpty() || i + 1 >= e + 0 || !isName(t[i + 1]))
            throw DbError(990, QStringLiteral("missing or invalid privilege"));
        // Every user of the list gets (or loses) the privileges; nothing else may follow.
        QStringList grantees;
        int k = i + 1;
        for (;;) {
            if (k >= e || !isName(t[k]))
                throw DbError(987, QStringLiteral("missing or invalid username(s)"));
            grantees << t[k++].text;
            if (k >= e || !t[k].isOp(","))
                break;
            ++k;
        }
        // WITH ADMIN OPTION or WITH GRANT OPTION is accepted only on GRANT and only as the final
        // three tokens. The option itself is not stored.
        const bool withOption = grant && word(k, "WITH") && (word(k + 1, "ADMIN") || word(k + 1, "GRANT")) && word(k + 2, "OPTION");
        if (k < e && !(withOption && k + 3 == e))
            throw DbError(933, QStringLiteral("SQL command not properly ended"));
        commitTxn();
        beginWrite();
        try {
            // Every grantee is checked before any row is written, so one unknown name changes
            // nothing.
            for (const QString &grantee : grantees)
                if (!userExists(db, grantee))
                    throw DbError(1917, QStringLiteral("user or role '%1' does not exist").arg(grantee));
            // INSERT OR IGNORE makes a repeated grant a no-op. A REVOKE of a privilege that was
            // never granted deletes nothing and raises no error.
            const char *text = grant ? "INSERT OR IGNORE INTO sys_grant VALUES(?1, ?2)" : "DELETE FROM sys_grant WHERE grantee = ?1 AND privilege = ?2";
            for (const QString &grantee : grantees) {
                for (const QString &p : privs) {
                    sqlite3_stmt *st = nullptr;
                    // One statement is prepared per grantee and privilege pair. SQLITE_TRANSIENT
                    // has SQLite copy the bytes, since g and pv are destroyed at the end of each
                    // iteration.
                    sqlite3_prepare_v2(db, text, -1, &st, nullptr);
                    const QByteArray g = grantee.toUtf8(), pv = p.toUtf8();
                    sqlite3_bind_text(st, 1, g.constData(), int(g.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(st, 2, pv.constData(), int(pv.size()), SQLITE_TRANSIENT);
                    const int rc = sqlite3_step(st);
                    sqlite3_finalize(st);
                    if (rc != SQLITE_DONE)
                        throw sqliteError(db, rc);
                }
            }
            commitTxn();
        } catch (...) {
            rollbackTxn();
            throw;
        }
        return;
    }
    if (word(b, "DROP") && word(b + 1, "USER")) {
        if (!isDba)
            throw insufficient;
        if (!isName(t[b + 2]))
            throw DbError(922, QStringLiteral("missing or invalid option"));
        const QString name = t[b + 2].text;
        // CASCADE is only looked for right after the name.
        const bool cascade = word(b + 3, "CASCADE");
        commitTxn();
        beginWrite();
        try {
            if (!userExists(db, name))
                throw DbError(1918, QStringLiteral("user '%1' does not exist").arg(name));
            QStringList owned;
            sqlite3_stmt *st = nullptr;
            // Collects the names of the user's tables so the backing SQLite tables can be dropped
            // by name.
            sqlite3_prepare_v2(db, "SELECT name FROM sys_obj WHERE owner = ?1", -1, &st, nullptr);
            const QByteArray n = name.toUtf8();
            sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                owned << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            // A user who owns tables can only be dropped with CASCADE (ORA-01922).
            if (!owned.isEmpty() && !cascade)
                throw DbError(1922, QStringLiteral("CASCADE must be specified to drop '%1'").arg(name));
            for (const QString &table : owned)
                execSql(db, QStringLiteral("DROP TABLE ") + quoteSqlIdent(tableStoreName(name, table)));
            // sys_col and sys_freed_row are cleared before sys_obj, because their subqueries find
            // the user's objects through sys_obj.
            execSql(db, QStringLiteral("DELETE FROM sys_col WHERE obj IN (SELECT obj FROM sys_obj WHERE owner = %1)").arg(quoteSqlString(name)));
            execSql(db, QStringLiteral("DELETE FROM sys_freed_row WHERE obj IN (SELECT obj FROM sys_obj WHERE owner = %1)")
                            .arg(quoteSqlString(name)));
            execSql(db, QStringLiteral("DELETE FROM sys_obj WHERE owner = %1").arg(quoteSqlString(name)));
            execSql(db, QStringLiteral("DELETE FROM sys_grant WHERE grantee = %1").arg(quoteSqlString(name)));
            execSql(db, QStringLiteral("DELETE FROM sys_user WHERE name = %1").arg(quoteSqlString(name)));
            // The dictionary changed, so the table cache is emptied and schemaGeneration bumped.
            // DROP USER adds no Change to txn.changes.
            tables.clear();
            ++schemaGeneration;
            commitTxn();
        } catch (...) {
            rollbackTxn();
            throw;
        }
        return;
    }

    // Tables.
    const bool create = word(b, "CREATE") && word(b + 1, "TABLE");
    // TRUNCATE TABLE is recognised alongside CREATE and DROP. Any other statement reaching here is
    // ORA-00900.
    const bool drop = word(b, "DROP") && word(b + 1, "TABLE");
    const bool truncate = word(b, "TRUNCATE") && word(b + 1, "TABLE");
    if (!create && !drop && !truncate)
        throw DbError(900, QStringLiteral("invalid SQL statement"));
    int i = b + 2;
    if (i >= e || !isName(t[i]))
        throw DbError(903, QStringLiteral("invalid table name"));
    // The owner defaults to the session user, and "owner.name" overrides it.
    QString owner = user, name = t[i].text;
    ++i;
    if (i + 1 < e && t[i].isOp(".") && isName(t[i + 1])) {
        owner = name;
        name = t[i + 1].text;
        i += 2;
    }
    // Touching another user's schema needs DBA. CREATE also needs DBA, RESOURCE or a CREATE TABLE
    // grant.
    if (owner != user && !isDba)
        throw insufficient;
    if (create && !isDba && !roles.contains(QStringLiteral("RESOURCE")) && !roles.contains(QStringLiteral("CREATE TABLE")))
        throw insufficient;
    // DROP and TRUNCATE options are validated before anything is committed. The body of CREATE is
    // parsed inside the write below.
    if (!create)
        expectTableOptions(t, i, e, drop);

    // The Change records the trimmed statement text. Object numbers, columns and verb are filled
    // in by the branch taken below.
    Change change;
    change.op = ChangeOp::Ddl;
    change.owner = owner;
    change.table = name;
    change.ddl.text = sql.trimmed();
    change.ddl.objectType = QStringLiteral("TABLE");
    const QString sqliteName = quoteSqlIdent(tableStoreName(owner, name));

    // Same pattern as the user statements: commit the open work, then write, and roll back on any
    // error.
    commitTxn();
    beginWrite();
    try {
        if (create) {
            // An existing table of the same owner and name gives ORA-00955.
            if (tableInfo(owner, name))
                throw DbError(955, QStringLiteral("name is already used by an existing object"));
            if (i >= e || !t[i].isOp("("))
                throw DbError(906, QStringLiteral("missing left parenthesis"));
            ++i;
            QList<ColumnDef> cols;
            QStringList keyNames;
            QString pkName;
            // Each element is either a table constraint or a column definition. A comma between
            // elements is optional.
            while (i < e && !t[i].isOp(")")) {
                QString constraint;
                // A CONSTRAINT name is kept only when a primary key follows; for other constraints
                // it is dropped.
                if (t[i].is("CONSTRAINT")) {
                    if (i + 1 >= e || !isName(t[i + 1]))
                        throw DbError(902, QStringLiteral("invalid datatype"));
                    constraint = t[i + 1].text;
                    i += 2;
                }
                // A table-level PRIMARY KEY (cols) and an inline PRIMARY KEY share one slot, so a
                // second of either kind raises ORA-02260.
                if (t[i].is("PRIMARY")) {
                    if (!word(i + 1, "KEY"))
                        missingKeyword("KEY");
                    i += 2;
                    if (!keyNames.isEmpty())
                        throw DbError(2260, QStringLiteral("table can have only one primary key"));
                    keyNames = nameList(t, &i, e);
                    pkName = constraint;
                } else if (t[i].is("UNIQUE") || t[i].is("CHECK") || t[i].is("FOREIGN")) {
                    // Other table constraints are accepted and not enforced.
                    skipClause(t, &i, e);
                } else if (isName(t[i]) && constraint.isEmpty()) {
                    // A column may not follow a CONSTRAINT name. "CONSTRAINT x col ..." falls
                    // through to ORA-00904.
                    ColumnDef def;
                    const QString colName = t[i].text;
                    ++i;
                    def.desc = parseType(t, &i, e, colName);
                    // The duplicate test runs after the type is parsed and fails on the second
                    // occurrence of the name.
                    for (const ColumnDef &c : cols)
                        if (c.desc.name == colName)
                            throw DbError(957, QStringLiteral("duplicate column name"));
                    while (i < e && !t[i].isOp(",") && !t[i].isOp(")")) {
                        QString colConstraint;
                        // A column CONSTRAINT name only matters if PRIMARY KEY comes after it.
                        if (t[i].is("CONSTRAINT") && i + 1 < e) {
                            colConstraint = t[i + 1].text;
                            i += 2;
                        }
                        if (word(i, "NOT") && word(i + 1, "NULL")) {
                            def.desc.nullable = false;
                            i += 2;
                        } else if (word(i, "NULL")) {
                            ++i;
                        } else if (word(i, "DEFAULT")) {
                            ++i;
                            def.defaultSql = literalDefault(t, &i, e);
                        } else if (word(i, "PRIMARY") && word(i + 1, "KEY")) {
                            if (!keyNames.isEmpty())
                                throw DbError(2260, QStringLiteral("table can have only one primary key"));
                            keyNames << colName;
                            pkName = colConstraint;
                            i += 2;
                        } else if (word(i, "UNIQUE")) {
                            ++i;
                        } else if (word(i, "REFERENCES") || word(i, "CHECK")) {
                            // Foreign keys and checks are accepted and not enforced.
                            ++i;
                            skipClause(t, &i, e);
                        } else {
                            // An unrecognised word inside a column definition is reported as a
                            // missing right parenthesis.
                            throw DbError(907, QStringLiteral("missing right parenthesis"));
                        }
                    }
                    cols << def;
                } else {
                    throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(t[i].text));
                }
                if (i < e && t[i].isOp(","))
                    ++i;
            }
            // Running out of tokens before the closing ")" is ORA-00907.
            if (i >= e)
                missingKeyword("right parenthesis");
            ++i;
            // SYS tables default to SYSTEM and all others to USERS. A TABLESPACE clause replaces
            // the default with its name.
            QString tablespace = owner == QLatin1String("SYS") ? QStringLiteral("SYSTEM") : QStringLiteral("USERS");
            if (word(i, "TABLESPACE") && i + 1 < e) {
                tablespace = t[i + 1].text;
                i += 2;
            }
            if (i < e)
                throw DbError(922, QStringLiteral("missing or invalid option"));
            // "CREATE TABLE t ()" has no columns and reports an invalid identifier with an empty
            // name.
            if (cols.isEmpty())
                throw DbError(904, QStringLiteral("\"\": invalid identifier"));
            // Each key name must match a declared column. The match marks the column as a key and
            // forces NOT NULL.
            for (const QString &k : keyNames) {
                bool found = false;
                for (ColumnDef &c : cols)
                    if (c.desc.name == k) {
                        c.key = found = true;
                        c.desc.nullable = false;
                    }
                if (!found)
                    throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(k));
            }
            // The counter 'next_obj' in sys_state is incremented and its old value returned. If
            // the row is missing, obj stays 0.
            qint64 obj = 0;
            {
                sqlite3_stmt *st = nullptr;
                sqlite3_prepare_v2(db, "UPDATE sys_state SET value = value + 1 WHERE name = 'next_obj' RETURNING value - 1", -1, &st, nullptr);
                if (sqlite3_step(st) == SQLITE_ROW)
                    obj = sqlite3_column_int64(st, 0);
                sqlite3_finalize(st);
            }
            // The generated key name is "SYS_C00" plus obj mod 100000 padded to five digits. obj
            // 1234 gives "SYS_C0001234".
            if (pkName.isEmpty() && !keyNames.isEmpty())
                pkName = QStringLiteral("SYS_C00%1").arg(obj % 100000, 5, 10, QLatin1Char('0'));
            QStringList defs;
            const QString qOwner = quoteSqlString(owner), qName = quoteSqlString(name);
            for (const ColumnDef &c : cols) {
                const QString qc = quoteSqlIdent(c.desc.name);
                // The SQLite column takes the declared type, NOT NULL, and the DEFAULT literal.
                QString def = qc + QLatin1Char(' ') + declaredType(c.desc);
                if (!c.desc.nullable)
                    def += QStringLiteral(" NOT NULL");
                if (!c.defaultSql.isEmpty())
                    def += QStringLiteral(" DEFAULT ") + c.defaultSql;
                // The kind letter passed to ora_chk is N for numbers, D for DATE and TIMESTAMP, R
                // for RAW and V for character types. CLOB columns get no CHECK.
                const QString kind = c.desc.type == OraType::Number ? QStringLiteral("N")
                    : (c.desc.type == OraType::Date || c.desc.type == OraType::Timestamp) ? QStringLiteral("D")
                    : c.desc.type == OraType::Raw ? QStringLiteral("R")
                    : c.desc.type == OraType::Clob ? QString() : QStringLiteral("V");
                // The arguments are the quoted column, the kind, then precision and scale for
                // NUMBER or byte size and 0 otherwise, then owner, table and column name. A
                // NUMBER(10,2) column gets 10 and 2.
                if (!kind.isEmpty())
                    def += QStringLiteral(" CHECK(ora_chk(%1, '%2', %3, %4, %5, %6, %7))")
                               .arg(qc, kind)
                               .arg(c.desc.type == OraType::Number ? c.desc.precision : c.desc.byteSize)
                               .arg(c.desc.type == OraType::Number ? c.desc.scale : 0)
                               .arg(qOwner, qName, quoteSqlString(c.desc.name));
                defs << def;
            }
            // The key becomes a table-level PRIMARY KEY in the SQLite table, listed in declaration
            // order.
            if (!keyNames.isEmpty()) {
                QStringList quoted;
                for (const QString &k : keyNames)
                    quoted << quoteSqlIdent(k);
                defs << QStringLiteral("PRIMARY KEY (%1)").arg(quoted.join(QStringLiteral(", ")));
            }
            execSql(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(sqliteName, defs.join(QStringLiteral(", "))));
            // For a new table obj fills both the object number and the data object number,
            // followed by owner, name, tablespace, key name or NULL, and creation time.
            execSql(db, QStringLiteral("INSERT INTO sys_obj VALUES(%1, %1, %2, %3, 'TABLE', %4, %5, %6)")
                            .arg(obj)
                            .arg(qOwner, qName, quoteSqlString(tablespace),
                                 pkName.isEmpty() ? QStringLiteral("NULL") : quoteSqlString(pkName),
                                 quoteSqlString(isoDateText(now()))));
            // Columns are numbered from 1 in declaration order, and keyColumns holds these
            // numbers.
            int colNo = 0;
            for (const ColumnDef &c : cols) {
                ++colNo;
                const ColumnDesc &d = c.desc;
                // Floating NUMBER columns (scale -127) store a NULL scale. All other types store
                // their scale as given.
                execSql(db, QStringLiteral("INSERT INTO sys_col VALUES(%1, %2, %3, %4, %5, %6, %7, %8, %9)")
                                .arg(obj)
                                .arg(colNo)
                                .arg(quoteSqlString(d.name), quoteSqlString(declaredType(d)))
                                .arg(d.byteSize)
                                .arg(d.precision)
                                .arg(d.type == OraType::Number && d.scale == -127 ? QStringLiteral("NULL") : QString::number(d.scale))
                                .arg(d.nullable ? 1 : 0)
                                .arg(c.key ? 1 : 0));
                change.ddl.columns << d;
                if (c.key)
                    change.ddl.keyColumns << colNo;
            }
            change.objNo = change.dataObjNo = obj;
            change.tablespace = tablespace;
            change.ddl.verb = QStringLiteral("CREATE TABLE");
        } else {
            // DROP and TRUNCATE need an existing table (ORA-00942). Its object numbers and
            // tablespace go into the Change.
            const auto info = tableInfo(owner, name);
            if (!info)
                throw DbError(942, QStringLiteral("table or view does not exist"));
            change.objNo = info->objNo;
            change.dataObjNo = info->dataObjNo;
            change.tablespace = info->tablespace;
            if (drop) {
                // The backing table goes first, then the dictionary rows, with sys_obj last.
                execSql(db, QStringLiteral("DROP TABLE ") + sqliteName);
                execSql(db, QStringLiteral("DELETE FROM sys_col WHERE obj = %1").arg(info->objNo));
                execSql(db, QStringLiteral("DELETE FROM sys_freed_row WHERE obj = %1").arg(info->objNo));
                execSql(db, QStringLiteral("DELETE FROM sys_obj WHERE obj = %1").arg(info->objNo));
                change.ddl.verb = QStringLiteral("DROP TABLE");
            } else {
                // TRUNCATE is DDL: the rows go without row-level redo, and the segment gets a new data obj#.
                captureOff = true;
                try {
                    execSql(db, QStringLiteral("DELETE FROM ") + sqliteName);
                } catch (...) {
                    captureOff = false;
                    throw;
                }
                captureOff = false;
                // The segment's slots start afresh: no row can return to a slot of the old one.
                execSql(db, QStringLiteral("DELETE FROM sys_freed_row WHERE obj = %1").arg(info->objNo));
                // TRUNCATE takes a fresh number from the same counter as CREATE. Only dataobj
                // changes; the object number stays the same.
                qint64 obj = 0;
                sqlite3_stmt *st = nullptr;
                sqlite3_prepare_v2(db, "UPDATE sys_state SET value = value + 1 WHERE name = 'next_obj' RETURNING value - 1", -1, &st, nullptr);
                if (sqlite3_step(st) == SQLITE_ROW)
                    obj = sqlite3_column_int64(st, 0);
                sqlite3_finalize(st);
                execSql(db, QStringLiteral("UPDATE sys_obj SET dataobj = %1 WHERE obj = %2").arg(obj).arg(info->objNo));
                change.dataObjNo = obj;
                // The truncate Change carries the table's current columns and key column numbers
                // from the cached info.
                change.ddl.columns = info->columns;
                change.ddl.keyColumns = info->keyColumns;
                change.ddl.verb = QStringLiteral("TRUNCATE TABLE");
            }
        }
        // The cache is cleared and schemaGeneration bumped before the Change is stamped, appended
        // to txn.changes, and committed with it.
        tables.clear();
        ++schemaGeneration;
        change.time = now();
        txn.changes << change;
        commitTxn();
    } catch (...) {
        // The cache is cleared on failure too, since the write is rolled back and cached table
        // info may no longer match the database.
        tables.clear();
        ++schemaGeneration;
        rollbackTxn();
        throw;
    }
}

} // namespace emb
