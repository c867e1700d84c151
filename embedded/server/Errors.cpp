/*
 * Turns SQLite failures into Oracle-style DbError codes and messages, runs SQL that must succeed,
 * and maps between column descriptors and declared SQLite column types. sqliteError passes through
 * messages already in ORA- or PLS- form. Next it maps by primary result code, naming the
 * constraint or column for constraint failures. Then it tries ordered message patterns, and falls
 * back to error 600 carrying the result code. columnFromDecl reads back declarations of the form
 * declaredType writes, first removing the " TEXT" word that declaredType adds for RAW and ROWID.
 */
#include "Internal.h"

#include <QRegularExpression>

// SQLite failures in Oracle's words, and the helpers that raise them.

namespace emb {

namespace {

// A constraint message names "OWNER.TABLE.COLUMN" by the table's SQLite
// name (its own dots encoded): owner, table and column as Oracle names them.
void splitColumnPath(const QString &path, QString *owner, QString *table, QString *column)
{
    // second stays -1 when the path has fewer than two dots, which forces the plain positional
    // split below.
    const qsizetype first = path.indexOf(QLatin1Char('.'));
    const qsizetype second = first < 0 ? -1 : path.indexOf(QLatin1Char('.'), first + 1);
    // When the text before the second dot is a table store name that splitTableStoreName accepts,
    // the rest after it is the column. Otherwise dots split owner, table and column by position:
    // "A.B.C" gives A, B and C, and a column keeps any further dots.
    if (second < 0 || !splitTableStoreName(path.left(second), owner, table)) {
        *owner = path.section(QLatin1Char('.'), 0, 0);
        *table = path.section(QLatin1Char('.'), 1, 1);
        *column = path.section(QLatin1Char('.'), 2);
        return;
    }
    *column = path.mid(second + 1);
}

// "OWNER.TABLE.COLUMN" of a constraint message -> "OWNER"."TABLE"."COLUMN"
QString qualifiedColumn(const QString &path)
{
    QString owner, table, column;
    splitColumnPath(path, &owner, &table, &column);
    return QStringLiteral("\"%1\".\"%2\".\"%3\"").arg(owner, table, column);
}

QString constraintName(sqlite3 *db, const QString &path)
{
    QString owner, name, column;
    splitColumnPath(path, &owner, &name, &column);
    const QString table = owner + QLatin1Char('.') + name;
    sqlite3_stmt *st = nullptr;
    // The default name is "SYS_C00" plus the hash of "OWNER.TABLE" modulo 10000. It is used when
    // the prepare fails, no row matches, or pkname is not text.
    QString result = owner + QStringLiteral(".SYS_C00") + QString::number(qHash(table) % 10000);
    if (sqlite3_prepare_v2(db, "SELECT pkname FROM sys_obj WHERE owner = ?1 AND name = ?2", -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray o = owner.toUtf8(), n = name.toUtf8();
        sqlite3_bind_text(st, 1, o.constData(), int(o.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT)
            result = owner + QLatin1Char('.') + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    // This runs on every path. SQLite's finalize accepts a null statement when the prepare failed.
    sqlite3_finalize(st);
    return result;
}

} // namespace

DbError sqliteError(sqlite3 *db, int rc, const QString &context)
{
    Q_UNUSED(context);
    // Without a connection the message is empty: no ORA- pass-through, and no message pattern can
    // match.
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    // Multi-line Oracle messages become a list of lines, with empty lines dropped.
    if (msg.startsWith(QLatin1String("ORA-")) || msg.startsWith(QLatin1String("PLS-")))
        return DbError(msg.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    // Extended result codes keep the primary code in the low eight bits, so
    // SQLITE_CONSTRAINT_UNIQUE reaches the SQLITE_CONSTRAINT case.
    const int primary = rc & 0xff;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(54, QStringLiteral("resource busy and acquire with NOWAIT specified or timeout expired"));
    case SQLITE_NOMEM:
        return DbError(4030, QStringLiteral("out of process memory when trying to allocate memory"));
    case SQLITE_FULL:
        return DbError(1653, QStringLiteral("unable to extend table by 128 in tablespace USERS"));
    case SQLITE_READONLY:
        return DbError(16000, QStringLiteral("database or pluggable database open for read-only access"));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return DbError(1115, QStringLiteral("IO error reading block from file 1 (block # 1)"));
    case SQLITE_INTERRUPT:
        return DbError(1013, QStringLiteral("user requested cancel of current operation"));
    case SQLITE_TOOBIG:
        return DbError(1489, QStringLiteral("result of string concatenation is too long"));
    case SQLITE_CONSTRAINT: {
        // The path is the text after the first ": " up to the first ", ". For "UNIQUE constraint
        // failed: A.B.C, A.B.D" only "A.B.C" is used.
        const QString path = msg.section(QStringLiteral(": "), 1).section(QStringLiteral(", "), 0, 0);
        // These comparisons use the full extended code, not the primary one.
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
            return DbError(1, QStringLiteral("unique constraint (%1) violated").arg(constraintName(db, path)));
        if (rc == SQLITE_CONSTRAINT_NOTNULL)
            return DbError(1400, QStringLiteral("cannot insert NULL into (%1)").arg(qualifiedColumn(path)));
        // Every other constraint kind, foreign keys included, is reported as a check violation.
        return DbError(2290, QStringLiteral("check constraint violated"));
    }
    default:
        break;
    }
    // The table is built once. The first matching rule wins, so the order decides between
    // overlapping patterns such as "JOIN clause is required before" and the broader "syntax
    // error".
    static const QList<QPair<QRegularExpression, std::function<DbError(const QRegularExpressionMatch &)>>> rules = {
        {QRegularExpression(QStringLiteral("^no such table: (.*)$")),
         [](const QRegularExpressionMatch &) { return DbError(942, QStringLiteral("table or view does not exist")); }},
        {QRegularExpression(QStringLiteral("^no such column: (.*)$")),
         [](const QRegularExpressionMatch &m) {
             QStringList parts = m.captured(1).split(QLatin1Char('.'));
             // Example: "t.c" becomes "t"."c". Case is kept as SQLite wrote it, unlike function
             // names, which are uppercased below.
             return DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(parts.join(QStringLiteral("\".\""))));
         }},
        {QRegularExpression(QStringLiteral("^no such function: (.*)$")),
         [](const QRegularExpressionMatch &m) {
             return DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(m.captured(1).toUpper()));
         }},
        {QRegularExpression(QStringLiteral("^ambiguous column name")),
         [](const QRegularExpressionMatch &) { return DbError(918, QStringLiteral("column ambiguously defined")); }},
        {QRegularExpression(QStringLiteral("^incomplete input")),
         [](const QRegularExpressionMatch &) { return DbError(921, QStringLiteral("unexpected end of SQL command")); }},
        {QRegularExpression(QStringLiteral("JOIN clause is required before")),
         [](const QRegularExpressionMatch &) { return DbError(933, QStringLiteral("SQL command not properly ended")); }},
        {QRegularExpression(QStringLiteral("^row value misused")),
         [](const QRegularExpressionMatch &) { return DbError(920, QStringLiteral("invalid relational operator")); }},
        {QRegularExpression(QStringLiteral("^sub-select returns \\d+ columns")),
         [](const QRegularExpressionMatch &) { return DbError(913, QStringLiteral("too many values")); }},
        {QRegularExpression(QStringLiteral("^unrecognized token")),
         [](const QRegularExpressionMatch &) { return DbError(911, QStringLiteral("invalid character")); }},
        {QRegularExpression(QStringLiteral("syntax error")),
         [](const QRegularExpressionMatch &) { return DbError(933, QStringLiteral("SQL command not properly ended")); }},
        {QRegularExpression(QStringLiteral("must have exactly one argument")),
         [](const QRegularExpressionMatch &) { return DbError(909, QStringLiteral("invalid number of arguments")); }},
        {QRegularExpression(QStringLiteral("^wrong number of arguments")),
         [](const QRegularExpressionMatch &) { return DbError(909, QStringLiteral("invalid number of arguments")); }},
        {QRegularExpression(QStringLiteral("^misuse of (aggregate|window)")),
         [](const QRegularExpressionMatch &) { return DbError(934, QStringLiteral("group function is not allowed here")); }},
        {QRegularExpression(QStringLiteral("GROUP BY")),
         [](const QRegularExpressionMatch &) { return DbError(979, QStringLiteral("not a GROUP BY expression")); }},
        {QRegularExpression(QStringLiteral("do not have the same number of result columns")),
         [](const QRegularExpressionMatch &) { return DbError(1789, QStringLiteral("query block has incorrect number of result columns")); }},
        {QRegularExpression(QStringLiteral("has (\\d+) columns but (\\d+) values were supplied")),
         [](const QRegularExpressionMatch &m) {
             // Capture 1 is the column count and capture 2 the value count. Example: 2 columns but
             // 3 values gives 913; 3 columns but 2 values gives 947.
             return m.captured(1).toInt() < m.captured(2).toInt() ? DbError(913, QStringLiteral("too many values"))
                                                                  : DbError(947, QStringLiteral("not enough values"));
         }},
        {QRegularExpression(QStringLiteral("ORDER BY term out of range")),
         [](const QRegularExpressionMatch &) { return DbError(1785, QStringLiteral("ORDER BY item must be the number of a SELECT-list expression")); }},
        {QRegularExpression(QStringLiteral("already exists")),
         [](const QRegularExpressionMatch &) { return DbError(955, QStringLiteral("name is already used by an existing object")); }},
        // What SQLite's parser cannot take (a fixed stack, an expression
        // depth limit) is a limit of this server, not an internal error.
        {QRegularExpression(QStringLiteral("parser stack overflow|Expression tree is too large|too many terms in compound")),
         [](const QRegularExpressionMatch &) { return DbError(3001, QStringLiteral("unimplemented feature")); }},
        {QRegularExpression(QStringLiteral("integer overflow")),
         [](const QRegularExpressionMatch &) { return DbError(1426, QStringLiteral("numeric overflow")); }},
    };
    for (const auto &rule : rules) {
        const auto m = rule.first.match(msg);
        if (m.hasMatch())
            return rule.second(m);
    }
    return DbError(600, QStringLiteral("internal error code, arguments: [sqlite], [%1]").arg(rc));
}

void execSql(sqlite3 *db, const QString &sql)
{
    const QByteArray u = sql.toUtf8();
    // Every statement in the text runs. No callback is given, so result rows are discarded. The
    // first failure stops the run and is thrown in Oracle terms.
    const int rc = sqlite3_exec(db, u.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

QString declaredType(const ColumnDesc &c)
{
    switch (c.type) {
    case OraType::Varchar2:
        // The character length is used when set, otherwise the byte length.
        return QStringLiteral("VARCHAR2(%1)").arg(c.charSize > 0 ? c.charSize : c.byteSize);
    case OraType::Char:
        return QStringLiteral("CHAR(%1)").arg(c.charSize > 0 ? c.charSize : c.byteSize);
    // RAW and ROWID hold text (hex, base 64): the extra word gives them SQLite's TEXT affinity,
    // which keeps leading zeros that NUMERIC affinity would strip.
    case OraType::Raw:
        return QStringLiteral("RAW TEXT(%1)").arg(c.byteSize);
    case OraType::Rowid:
        return QStringLiteral("ROWID TEXT");
    case OraType::Number:
        // A scale of -127 marks a NUMBER with no scale, as columnFromDecl sets for a bare NUMBER,
        // and a scale of 0 is left out. Example: precision 10 with scale 2 gives NUMBER(10,2);
        // with scale 0 it gives NUMBER(10).
        if (c.precision > 0 && c.scale != 0 && c.scale != -127)
            return QStringLiteral("NUMBER(%1,%2)").arg(c.precision).arg(c.scale);
        if (c.precision > 0)
            return QStringLiteral("NUMBER(%1)").arg(c.precision);
        return QStringLiteral("NUMBER");
    default:
        return oraTypeName(c.type);
    }
}

ColumnDesc columnFromDecl(const QString &name, const QString &declIn)
{
    // The pattern is a base word, then an optional parenthesised length, or a length and a signed
    // second number.
    static const QRegularExpression re(QStringLiteral("^([A-Z0-9_]+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(-?\\d+)\\s*)?\\))?"));
    QString decl = declIn.trimmed().toUpper();
    // Example: "raw text(16)" becomes "RAW(16)", undoing declaredType's affinity word.
    decl.replace(QStringLiteral(" TEXT"), QString());
    const auto m = re.match(decl);
    ColumnDesc c;
    c.name = name;
    const QString base = m.captured(1);
    const int a = m.captured(2).toInt();
    const bool hasA = !m.captured(2).isEmpty();
    if (base == QLatin1String("NUMBER") || base == QLatin1String("INTEGER") || base == QLatin1String("FLOAT")) {
        c.type = OraType::Number;
        c.byteSize = 22;
        c.precision = hasA ? a : 0;
        // Examples: "NUMBER" gives precision 0 and scale -127, "NUMBER(10)" gives scale 0, and
        // "NUMBER(5,-2)" gives scale -2.
        c.scale = m.captured(3).isEmpty() ? (hasA ? 0 : -127) : m.captured(3).toInt();
    } else if (base == QLatin1String("DATE")) {
        c.type = OraType::Date;
        c.byteSize = 7;
    } else if (base == QLatin1String("TIMESTAMP")) {
        c.type = OraType::Timestamp;
        c.byteSize = 11;
        c.scale = hasA ? a : 6;
    } else if (base == QLatin1String("CHAR")) {
        c.type = OraType::Char;
        c.byteSize = c.charSize = hasA ? a : 1;
    } else if (base == QLatin1String("CLOB")) {
        c.type = OraType::Clob;
        c.byteSize = 4000;
    } else if (base == QLatin1String("RAW")) {
        c.type = OraType::Raw;
        c.byteSize = hasA ? a : 16;
    } else if (base == QLatin1String("ROWID")) {
        c.type = OraType::Rowid;
        c.byteSize = 18;
    } else {
        c.type = OraType::Varchar2;
        c.byteSize = c.charSize = hasA ? a : 4000;
    }
    return c;
}

} // namespace emb
