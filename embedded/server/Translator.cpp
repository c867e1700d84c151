/*
 * Translates a token range holding one Oracle-style statement into SQLite SQL. statement()
 * dispatches on the first token: queries go to query(), and INSERT, UPDATE and DELETE go to dml().
 * Both read table references through tableRefSql(). They push the tables found onto the scopes
 * stack while translating select lists, conditions and assignments, and pop them when done. WITH
 * names are kept in ctes, where later references find them. Only the outermost query receives the
 * Translation, so item types and column descriptions describe its select list.
 */
#include "TranslatorImpl.h"

#include <functional>

#include <cmath>

// Statements: queries with their FROM lists, WHERE and ROWNUM limits, WITH,
// compound queries, and INSERT, UPDATE, DELETE.

namespace emb {

namespace sqlxlate {

// Reads one table reference at *i and leaves *i just past it, stopping at e. With collectOnly set,
// it appends the reference to scope and skips translating sub-queries; otherwise it returns SQLite
// text and leaves scope unfilled. A named table always renders as "name AS alias", with the alias
// defaulting to the table name.
QString Translator::tableRefSql(int *i, int e, QList<TableRef> *scope, bool collectOnly)
{
    // A parenthesised sub-query: match gives its closing parenthesis, and its TableRef carries
    // only the alias.
    if (t[*i].isOp("(")) {
        const int close = match[*i];
        QString sql;
        if (!collectOnly)
            sql = QLatin1Char('(') + query(*i + 1, close, nullptr) + QLatin1Char(')');
        *i = close + 1;
        QString alias;
        if (*i < e && (t[*i].kind == Token::QuotedIdent || (t[*i].kind == Token::Ident && !keywords().contains(t[*i].text)))) {
            alias = t[*i].text;
            ++*i;
        }
        TableRef ref;
        ref.alias = alias;
        if (collectOnly)
            scope->append(ref);
        return alias.isEmpty() ? sql : sql + QLatin1Char(' ') + quoteSqlIdent(alias);
    }
    if (t[*i].kind != Token::Ident && t[*i].kind != Token::QuotedIdent)
        throw DbError(903, QStringLiteral("invalid table name"));
    QString owner, name = t[*i].text;
    ++*i;
    // In the owner.name form both parts must be identifiers; otherwise the first token stands as
    // the bare name.
    if (*i + 1 < e && t[*i].isOp(".") && (t[*i + 1].kind == Token::Ident || t[*i + 1].kind == Token::QuotedIdent)) {
        owner = name;
        name = t[*i + 1].text;
        *i += 2;
    }
    // A database link after the name is refused.
    if (*i < e && t[*i].isOp("@"))
        throw DbError(2019, QStringLiteral("connection description for remote database not found"));
    if (*i < e && t[*i].is("AS"))
        ++*i;
    QString alias = name;
    // FOR, CONNECT and START are also refused as aliases, so "FROM t FOR UPDATE" or a following
    // CONNECT BY is not read as an alias.
    if (*i < e && (t[*i].kind == Token::QuotedIdent || (t[*i].kind == Token::Ident && !keywords().contains(t[*i].text)
                                                        && !t[*i].is("FOR") && !t[*i].is("CONNECT") && !t[*i].is("START")))) {
        alias = t[*i].text;
        ++*i;
    }
    // A WITH name resolves only when unqualified; an owner-qualified name always goes to table
    // lookup.
    TableRef ref = owner.isEmpty() && ctes.contains(name) ? ctes.value(name) : r.table(owner, name);
    ref.alias = alias;
    if (collectOnly)
        scope->append(ref);
    return ref.sqliteName + QStringLiteral(" AS ") + quoteSqlIdent(alias);
}

// The rows a ROWNUM condition lets through, -1 when it is no plain limit.
// ROWNUM takes the values 1, 2, 3 ...: "<= 2.5" keeps two rows, and a bound
// beyond 64 bits keeps them all.
qint64 Translator::rownumLimit(const Token &op, const QString &number)
{
    // Traced: "< 2.5" gives ceil 3 minus 1, so two rows; "< 1" gives 0; "<= -4" clamps to 0. "= 1"
    // keeps one row and any other equality keeps none. Other operators, or a number that fails to
    // parse, return -1, which leaves the condition in WHERE.
    bool ok = false;
    const double n = number.toDouble(&ok);
    if (!ok)
        return -1;
    // Bounds at or past 9.2e18 clamp to that value, which still fits in qint64.
    constexpr double most = 9.2e18;
    const auto clamp = [](double v) { return v <= 0 ? qint64(0) : v >= most ? qint64(most) : qint64(v); };
    if (op.isOp("<="))
        return clamp(std::floor(n));
    if (op.isOp("<"))
        return clamp(std::ceil(n) - 1);
    if (op.isOp("="))
        return n == 1 ? 1 : 0;
    return -1;
}

// An aggregate call in a select list: ROWNUM then limits the rows it counts.
bool Translator::hasAggregate(int b, int e) const
{
    static const char *const aggregates[] = {"COUNT", "SUM", "AVG", "MIN", "MAX", "STDDEV", "VARIANCE", "LISTAGG"};
    // Matches a listed name directly followed by "(" anywhere in the range, nested calls included.
    // The last token cannot open a call, hence i + 1 < e.
    for (int i = b; i + 1 < e; ++i) {
        if (!t[i + 1].isOp("("))
            continue;
        for (const char *a : aggregates)
            if (t[i].is(a))
                return true;
    }
    return false;
}

// Translates one query in [b, e) and returns SQLite text. When top is set, it receives one
// itemTypes and itemDescs entry per select item, or one per column for * and alias.* items. The
// FROM list is read twice: first to collect the scope pushed onto scopes, then to emit SQL.
QString Translator::query(int b, int e, Translation *top)
{
    // Compound queries: translate each branch on its own.
    for (int i = b; i < e; i = skip(i)) {
        // Splits at the first compound operator. The left branch keeps top and the right is
        // translated recursively, so "A UNION B MINUS C" yields A UNION, then the right branch as
        // "B EXCEPT C". MINUS becomes EXCEPT and ALL is carried along.
        if (t[i].is("UNION") || t[i].is("INTERSECT") || t[i].is("MINUS")) {
            int next = i + 1;
            QString op = t[i].is("MINUS") ? QStringLiteral("EXCEPT") : t[i].text;
            if (next < e && t[next].is("ALL")) {
                op += QStringLiteral(" ALL");
                ++next;
            }
            // A trailing ORDER BY belongs to the whole compound; SQLite takes it on the last branch too.
            return query(b, i, top) + QLatin1Char(' ') + op + QLatin1Char(' ') + query(next, e, nullptr);
        }
    }
    // A query wholly wrapped in one pair of parentheses is unwrapped and keeps top.
    if (b < e && t[b].isOp("(") && match[b] == e - 1)
        return query(b + 1, e - 1, top);
    if (b >= e || !t[b].is("SELECT"))
        throw DbError(928, QStringLiteral("missing SELECT keyword"));
    const int from = findWord(b, e, "FROM");
    if (from < 0)
        throw DbError(923, QStringLiteral("FROM keyword not found where expected"));
    static const char *const clauseWords[] = {"WHERE", "GROUP", "HAVING", "ORDER", "CONNECT", "START", "FOR"};
    // The FROM list ends at the earliest clause word found after FROM, or at e.
    int fromEnd = e;
    for (const char *w : clauseWords) {
        const int at = findWord(from, e, w);
        if (at >= 0 && at < fromEnd)
            fromEnd = at;
    }
    // Collect the FROM list first, so the select list and conditions can see its columns.
    QList<TableRef> scope;
    QList<QPair<int, int>> refSpans;
    {
        int i = from + 1;
        bool expectRef = true;
        while (i < fromEnd) {
            if (expectRef) {
                const int start = i;
                tableRefSql(&i, fromEnd, &scope, true);
                refSpans.append({start, i});
                expectRef = false;
                continue;
            }
            if (t[i].isOp(",") || t[i].is("JOIN"))
                expectRef = true;
            i = skip(i);
        }
        // At least one table reference is required, so "SELECT 1 FROM" fails here.
        if (refSpans.isEmpty())
            throw DbError(903, QStringLiteral("invalid table name"));
    }
    // Pushed so the select list, conditions and sort keys resolve names against these tables;
    // removed before returning.
    scopes.append(scope);
    QString sql = QStringLiteral("SELECT ");
    int listStart = b + 1;
    bool distinct = false;
    // UNIQUE is written as DISTINCT and a leading ALL is dropped. distinct also feeds the ROWNUM
    // handling below.
    if (t[listStart].is("DISTINCT") || t[listStart].is("UNIQUE")) {
        distinct = true;
        sql += QStringLiteral("DISTINCT ");
        ++listStart;
    } else if (t[listStart].is("ALL")) {
        ++listStart;
    }
    QStringList items;
    for (const auto &p : splitCommas(listStart, from)) {
        int ie = p.second;
        QString alias;
        // A trailing alias is a non-keyword identifier after AS, an identifier, a string, a number
        // or ")". So "sal * 2 total" gets the alias total, and "x AS y" drops two tokens. "e.sal"
        // is not split, because the token before sal is ".".
        if (ie - p.first >= 2 && (t[ie - 1].kind == Token::QuotedIdent || t[ie - 1].kind == Token::Ident)
            && !keywords().contains(t[ie - 1].text)) {
            const Token &prev = t[ie - 2];
            const bool aliasPos = prev.is("AS") || prev.kind == Token::Ident || prev.kind == Token::QuotedIdent
                || prev.kind == Token::String || prev.kind == Token::Number || prev.isOp(")");
            if (aliasPos && !(prev.isOp(".")) && !(t[ie - 2].kind == Token::Op && !prev.isOp(")"))) {
                alias = t[ie - 1].text;
                ie -= prev.is("AS") ? 2 : 1;
            }
        }
        // A bare * contributes the columns of every table in scope, in FROM order.
        if (ie - p.first == 1 && t[p.first].isOp("*")) {
            items << QStringLiteral("*");
            if (top)
                for (const TableRef &ref : scope)
                    for (const ColumnDesc &c : ref.columns) {
                        top->itemTypes << c.type;
                        top->itemDescs << c;
                    }
            continue;
        }
        // alias.* is three tokens long; its columns are added only when tableByAlias finds the
        // alias.
        if (ie - p.first == 3 && t[ie - 1].isOp("*")) {
            items << quoteSqlIdent(t[p.first].text) + QStringLiteral(".*");
            if (top)
                if (const TableRef *ref = tableByAlias(t[p.first].text))
                    for (const ColumnDesc &c : ref->columns) {
                        top->itemTypes << c.type;
                        top->itemDescs << c;
                    }
            continue;
        }
        const Expr x = expr(p.first, ie);
        // Every item gets an explicit AS name, taken from the alias or else from nameOf().
        const QString name = alias.isEmpty() ? nameOf(p.first, ie) : alias;
        items << x.sql + QStringLiteral(" AS ") + quoteSqlIdent(name);
        if (top) {
            top->itemTypes << x.type;
            std::optional<ColumnDesc> desc;
            // A description exists only for a bare column or a qualified a.b. Other items push an
            // empty entry so itemDescs stays aligned with itemTypes.
            if (ie - p.first == 1 && t[p.first].kind != Token::String && t[p.first].kind != Token::Number)
                desc = columnOf(QString(), t[p.first].text);
            else if (ie - p.first == 3 && t[p.first + 1].isOp("."))
                desc = columnOf(t[p.first].text, t[p.first + 2].text);
            if (desc)
                desc->name = name;
            top->itemDescs << desc;
        }
    }
    sql += items.join(QStringLiteral(", "));
    sql += QStringLiteral(" FROM ");
    // Start of the FROM text, reused below for the rowid sub-query.
    const qsizetype fromAt = sql.size();
    {
        int i = from + 1;
        bool expectRef = true;
        int spanIdx = 0;
        int exprStart = -1;
        // Tokens that are neither table references, commas nor join words, such as an ON
        // condition, gather from exprStart. They are translated as one expression when the next
        // structural token or the end arrives.
        auto flush = [&](int upTo) {
            if (exprStart >= 0 && exprStart < upTo)
                sql += expr(exprStart, upTo).sql + QLatin1Char(' ');
            exprStart = -1;
        };
        // Example: "a JOIN b ON a.id = b.id" emits a, JOIN, b, ON, then the condition flushed at
        // fromEnd. Only JOIN and commas expect another reference; ON and join modifiers do not.
        while (i < fromEnd) {
            if (expectRef) {
                flush(i);
                QList<TableRef> dummy;
                sql += tableRefSql(&i, fromEnd, &dummy, false) + QLatin1Char(' ');
                ++spanIdx;
                expectRef = false;
                continue;
            }
            if (t[i].isOp(",")) {
                flush(i);
                sql += QStringLiteral(", ");
                expectRef = true;
                ++i;
                continue;
            }
            if (t[i].is("JOIN") || t[i].is("INNER") || t[i].is("LEFT") || t[i].is("RIGHT") || t[i].is("FULL")
                || t[i].is("OUTER") || t[i].is("CROSS") || t[i].is("ON")) {
                flush(i);
                sql += t[i].text + QLatin1Char(' ');
                expectRef = t[i].is("JOIN");
                ++i;
                continue;
            }
            if (exprStart < 0)
                exprStart = i;
            i = skip(i);
        }
        flush(fromEnd);
    }
    // WHERE with ROWNUM limits taken out as LIMIT.
    qint64 limit = -1;
    int pos = fromEnd;
    if (pos < e && t[pos].is("WHERE")) {
        int whereEnd = e;
        for (const char *w : {"GROUP", "HAVING", "ORDER", "CONNECT", "START", "FOR"}) {
            const int at = findWord(pos + 1, e, w);
            if (at >= 0 && at < whereEnd)
                whereEnd = at;
        }
        QStringList conds;
        int start = pos + 1;
        // ROWNUM limits are taken out only when the WHERE has no OR, since then every top-level
        // term is ANDed.
        bool onlyAnd = findWord(pos + 1, whereEnd, "OR") < 0;
        auto addCond = [&](int cb, int ce) {
            // Only an exact three-token "ROWNUM op number" term qualifies. Several such terms keep
            // the smallest limit, so "ROWNUM <= 5 AND ROWNUM < 3" gives 2.
            if (onlyAnd && ce - cb == 3 && t[cb].is("ROWNUM") && t[cb + 2].kind == Token::Number) {
                const qint64 lim = rownumLimit(t[cb + 1], t[cb + 2].text);
                if (lim >= 0) {
                    limit = limit < 0 ? lim : qMin(limit, lim);
                    return;
                }
            }
            conds << QLatin1Char('(') + expr(cb, ce).sql + QLatin1Char(')');
        };
        bool inBetween = false;
        // With an OR at the top, AND binds inside its terms: the condition is one.
        for (int i = start; i < whereEnd && onlyAnd; i = skip(i)) {
            // The AND inside BETWEEN is skipped, so "x BETWEEN 1 AND 5 AND y = 2" splits only at
            // the second AND.
            if (t[i].is("BETWEEN"))
                inBetween = true;
            else if (t[i].is("AND")) {
                if (inBetween) {
                    inBetween = false;
                    continue;
                }
                addCond(start, i);
                start = i + 1;
            }
        }
        addCond(start, whereEnd);
        // ROWNUM counts rows before grouping and sorting. With one table, the first n rows are
        // picked by rowid in a sub-query; otherwise LIMIT applies at the end.
        const bool sortsOrGroups = distinct || findWord(whereEnd, e, "ORDER") >= 0 || findWord(whereEnd, e, "GROUP") >= 0
            || hasAggregate(listStart, from);
        const TableRef *only = scope.size() == 1 ? &scope.first() : nullptr;
        // Example: "SELECT * FROM emp WHERE ROWNUM <= 3 ORDER BY sal" gains a condition that the
        // rowid is among the first three rowids of emp, so the rows are chosen before sorting. The
        // other conditions are repeated inside the sub-query, and the limit is used up.
        // Sub-queries and WITH names are excluded and keep the trailing LIMIT.
        if (limit >= 0 && sortsOrGroups && only && !only->sqliteName.isEmpty() && !ctes.contains(only->name)) {
            const QString fromSql = sql.mid(fromAt).trimmed();
            QString pick = QStringLiteral("%1.rowid IN (SELECT %1.rowid FROM %2").arg(quoteSqlIdent(only->alias), fromSql);
            if (!conds.isEmpty())
                pick += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
            pick += QStringLiteral(" LIMIT %1)").arg(limit);
            conds << pick;
            limit = -1;
        }
        // Many conditions are joined as a balanced tree: left-deep, a thousand
        // pass SQLite's expression depth limit.
        std::function<QString(qsizetype, qsizetype)> all = [&](qsizetype lo, qsizetype hi) -> QString {
            // Example: 20 conditions split into 10 and 10, each of those into 5 and 5, which are
            // joined flat. Nesting thus grows with the logarithm of the count.
            if (hi - lo <= 8)
                return conds.mid(lo, hi - lo).join(QStringLiteral(" AND "));
            const qsizetype mid = lo + (hi - lo) / 2;
            return QLatin1Char('(') + all(lo, mid) + QStringLiteral(") AND (") + all(mid, hi) + QLatin1Char(')');
        };
        if (!conds.isEmpty())
            sql += QStringLiteral("WHERE ") + all(0, conds.size()) + QLatin1Char(' ');
        pos = whereEnd;
    }
    // Each remaining clause runs to the next GROUP, HAVING, ORDER or FOR. CONNECT and START reach
    // the final branch and are rejected.
    while (pos < e) {
        const int clause = pos;
        int clauseEnd = e;
        for (const char *w : {"GROUP", "HAVING", "ORDER", "FOR"}) {
            const int at = findWord(clause + 1, e, w);
            if (at >= 0 && at < clauseEnd)
                clauseEnd = at;
        }
        if (t[clause].is("GROUP") || t[clause].is("ORDER")) {
            if (clause + 1 >= e || !t[clause + 1].is("BY"))
                throw DbError(924, QStringLiteral("missing BY keyword"));
            QStringList keys;
            for (const auto &p : splitCommas(clause + 2, clauseEnd))
                keys << (t[clause].is("ORDER") ? orderKey(p.first, p.second) : expr(p.first, p.second).sql);
            sql += t[clause].text + QStringLiteral(" BY ") + keys.join(QStringLiteral(", ")) + QLatin1Char(' ');
        } else if (t[clause].is("HAVING")) {
            sql += QStringLiteral("HAVING ") + expr(clause + 1, clauseEnd).sql + QLatin1Char(' ');
        } else if (t[clause].is("FOR")) {
            // FOR UPDATE: SQLite serialises writers already.
        } else {
            throw DbError(933, QStringLiteral("SQL command not properly ended"));
        }
        pos = clauseEnd;
    }
    // The LIMIT comes after ORDER BY, so it applies to the sorted rows.
    if (limit >= 0)
        sql += QStringLiteral("LIMIT ") + QString::number(limit);
    scopes.removeLast();
    return sql.trimmed();
}

// Oracle sorts NULL as the highest value: last when ascending, first when
// descending. SQLite does the opposite, so every key states its NULLS order.
QString Translator::orderKey(int b, int e)
{
    QString nulls;
    // An explicit NULLS FIRST or LAST is taken off first, then ASC or DESC; both are kept as
    // written. Example: "sal DESC" gives the translated sal followed by "DESC NULLS FIRST", and
    // plain "sal" gets "ASC NULLS LAST".
    if (e - b >= 3 && t[e - 2].is("NULLS") && (t[e - 1].is("FIRST") || t[e - 1].is("LAST"))) {
        nulls = t[e - 1].text;
        e -= 2;
    }
    QString direction = QStringLiteral("ASC");
    if (e - b >= 2 && (t[e - 1].is("ASC") || t[e - 1].is("DESC"))) {
        direction = t[e - 1].text;
        --e;
    }
    // A key made only of a direction or NULLS words leaves nothing to sort by.
    if (b >= e)
        throw DbError(936, QStringLiteral("missing expression"));
    if (nulls.isEmpty())
        nulls = direction == QLatin1String("DESC") ? QStringLiteral("FIRST") : QStringLiteral("LAST");
    const QString key = wideNumberColumn(b, e) ? QStringLiteral("ora_numkey(%1)").arg(expr(b, e).sql) : expr(b, e).sql;
    return key + QLatin1Char(' ') + direction + QStringLiteral(" NULLS ") + nulls;
}

QString Translator::coerceForColumn(const ColumnDesc &col, int b, int e)
{
    // NUMBER columns keep their scale and at most 38 significant digits, as Oracle stores them.
    if (col.type == OraType::Number)
        return QStringLiteral("ora_num(%1, %2)").arg(expr(b, e).sql).arg(col.scale);
    // CHAR(n) holds its value blank-padded to n, as Oracle stores it.
    if (col.type == OraType::Char)
        return QStringLiteral("ora_padchar(%1, %2)").arg(expr(b, e).sql).arg(charWidth(col));
    // A DATE or TIMESTAMP column given a single non-empty string literal converts it explicitly.
    // Every other case uses the plain translated expression.
    if (e - b == 1 && t[b].kind == Token::String && !t[b].text.isEmpty()) {
        if (col.type == OraType::Date)
            return QStringLiteral("ora_to_date(%1)").arg(quoteSqlString(t[b].text));
        if (col.type == OraType::Timestamp)
            return QStringLiteral("ora_to_timestamp(%1)").arg(quoteSqlString(t[b].text));
    }
    return expr(b, e).sql;
}

// Translates INSERT, UPDATE or DELETE on a single target and records the statement type and target
// in out. The target must be a user table; otherwise error 1031 is raised before the rest is
// parsed.
QString Translator::dml(int b, int e, Translation *out)
{
    QList<TableRef> scope;
    if (t[b].is("INSERT")) {
        out->type = StatementType::Insert;
        int i = b + 1;
        if (i >= e || !t[i].is("INTO"))
            throw DbError(925, QStringLiteral("missing INTO keyword"));
        ++i;
        QString target = tableRefSql(&i, e, &scope, true);
        const TableRef ref = scope.first();
        if (!ref.userTable)
            throw DbError(1031, QStringLiteral("insufficient privileges"));
        out->target = ref;
        QList<ColumnDesc> cols = ref.columns;
        QString sql = QStringLiteral("INSERT INTO ") + target;
        // A column list is a parenthesis that does not open a sub-query; "(SELECT" goes to the
        // query branch below.
        if (i < e && t[i].isOp("(") && !(i + 1 < e && t[i + 1].is("SELECT"))) {
            const int close = match[i];
            QStringList names;
            cols.clear();
            for (const auto &p : splitCommas(i + 1, close)) {
                // Each listed name must be a single token equal to a column name. cols is rebuilt
                // in list order so values line up with it; without a list, cols holds every column
                // in table order.
                if (p.second - p.first != 1)
                    throw DbError(917, QStringLiteral("missing comma"));
                const QString name = t[p.first].text;
                bool found = false;
                for (const ColumnDesc &c : ref.columns)
                    if (c.name == name) {
                        cols << c;
                        found = true;
                    }
                if (!found)
                    throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(name));
                names << quoteSqlIdent(name);
            }
            sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
            i = close + 1;
        }
        if (i < e && t[i].is("VALUES")) {
            if (i + 1 >= e || !t[i + 1].isOp("("))
                throw DbError(926, QStringLiteral("missing VALUES keyword"));
            const int close = match[i + 1];
            const auto parts = splitCommas(i + 2, close);
            // The value count must match exactly, and each value is coerced to the type of the
            // column in its position.
            if (parts.size() > cols.size())
                throw DbError(913, QStringLiteral("too many values"));
            if (parts.size() < cols.size())
                throw DbError(947, QStringLiteral("not enough values"));
            QStringList values;
            for (int k = 0; k < parts.size(); ++k)
                values << coerceForColumn(cols[k], parts[k].first, parts[k].second);
            sql += QStringLiteral(" VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
            // Nothing may follow the closing parenthesis of VALUES.
            if (close + 1 != e)
                throw DbError(933, QStringLiteral("SQL command not properly ended"));
        } else if (i < e && (t[i].is("SELECT") || t[i].isOp("("))) {
            // INSERT ... SELECT gets no per-column coercion and passes no top.
            sql += QLatin1Char(' ') + query(i, e, nullptr);
        } else {
            throw DbError(926, QStringLiteral("missing VALUES keyword"));
        }
        return sql;
    }
    if (t[b].is("UPDATE")) {
        out->type = StatementType::Update;
        int i = b + 1;
        const QString target = tableRefSql(&i, e, &scope, true);
        if (!scope.first().userTable)
            throw DbError(1031, QStringLiteral("insufficient privileges"));
        out->target = scope.first();
        // Pushed so SET values and WHERE resolve the target's columns.
        scopes.append(scope);
        if (i >= e || !t[i].is("SET"))
            throw DbError(971, QStringLiteral("missing SET keyword"));
        const int where = findWord(i + 1, e, "WHERE");
        const int setEnd = where < 0 ? e : where;
        QStringList sets;
        // Each assignment splits at its first "=", and the column is the token right before it, so
        // "SET t.c = 1" looks up only c.
        for (const auto &p : splitCommas(i + 1, setEnd)) {
            int eq = -1;
            for (int k = p.first; k < p.second; k = skip(k))
                if (t[k].isOp("=")) {
                    eq = k;
                    break;
                }
            if (eq < 0)
                throw DbError(927, QStringLiteral("missing equal sign"));
            const QString col = t[eq - 1].text;
            const auto desc = columnOf(QString(), col);
            if (!desc)
                throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(col));
            sets << quoteSqlIdent(col) + QStringLiteral(" = ") + coerceForColumn(*desc, eq + 1, p.second);
            const QList<ColumnDesc> &columns = out->target->columns;
            // assigned collects 1-based positions of target columns, each once. "SET b = 1, b = 2"
            // on columns (a, b, c) records 2 a single time.
            for (int k = 0; k < columns.size(); ++k)
                if (columns[k].name == desc->name && !out->assigned.contains(k + 1))
                    out->assigned << k + 1;
        }
        QString sql = QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
        if (where >= 0)
            sql += QStringLiteral(" WHERE ") + expr(where + 1, e).sql;
        scopes.removeLast();
        return sql;
    }
    out->type = StatementType::Delete;
    int i = b + 1;
    // FROM is optional after DELETE. Anything after the target other than WHERE raises 933.
    if (i < e && t[i].is("FROM"))
        ++i;
    const QString target = tableRefSql(&i, e, &scope, true);
    if (!scope.first().userTable)
        throw DbError(1031, QStringLiteral("insufficient privileges"));
    out->target = scope.first();
    scopes.append(scope);
    QString sql = QStringLiteral("DELETE FROM ") + target;
    if (i < e) {
        if (!t[i].is("WHERE"))
            throw DbError(933, QStringLiteral("SQL command not properly ended"));
        sql += QStringLiteral(" WHERE ") + expr(i + 1, e).sql;
    }
    scopes.removeLast();
    return sql;
}

// Entry point for a whole statement. An empty range or an unknown leading word raises 900.
Translation Translator::statement(int b, int e)
{
    Translation out;
    if (b >= e)
        throw DbError(900, QStringLiteral("invalid SQL statement"));
    if (t[b].is("SELECT") || t[b].is("WITH") || t[b].isOp("(")) {
        out.type = StatementType::Select;
        if (t[b].is("WITH")) {
            // WITH name AS (query) [, ...] SELECT ...
            QStringList parts;
            int i = b + 1;
            // Each WITH entry is translated and then registered in ctes, so later entries and the
            // main query can name it. An entry's body is translated before its own name is
            // registered, and the registered TableRef carries no columns.
            while (true) {
                if (i + 2 >= e || (t[i].kind != Token::Ident && t[i].kind != Token::QuotedIdent) || !t[i + 1].is("AS")
                    || !t[i + 2].isOp("("))
                    throw DbError(905, QStringLiteral("missing keyword"));
                const QString name = t[i].text;
                const int close = match[i + 2];
                parts << quoteSqlIdent(name) + QStringLiteral(" AS (") + query(i + 3, close, nullptr) + QLatin1Char(')');
                TableRef ref;
                ref.name = name;
                ref.sqliteName = quoteSqlIdent(name);
                ctes.insert(name, ref);
                i = close + 1;
                if (i < e && t[i].isOp(",")) {
                    ++i;
                    continue;
                }
                break;
            }
            // Only the main query receives out; the WITH bodies pass no top.
            out.sql = QStringLiteral("WITH ") + parts.join(QStringLiteral(", ")) + QLatin1Char(' ') + query(i, e, &out);
        } else {
            out.sql = query(b, e, &out);
        }
    } else if (t[b].is("INSERT") || t[b].is("UPDATE") || t[b].is("DELETE")) {
        out.sql = dml(b, e, &out);
    } else {
        throw DbError(900, QStringLiteral("invalid SQL statement"));
    }
    return out;
}


} // namespace sqlxlate

using sqlxlate::Translator;


// Each call builds a new Translator, so WITH names and scopes never carry over between statements.
Translation translateSql(const QList<Token> &tokens, int begin, int end, Resolver &resolver)
{
    Translator tr(tokens, resolver);
    return tr.statement(begin, end);
}

// Translates a lone expression in [begin, end) with a new Translator. It returns only the SQL text
// and drops the type that expr() computes.
QString translateExpression(const QList<Token> &tokens, int begin, int end, Resolver &resolver)
{
    Translator tr(tokens, resolver);
    return tr.expr(begin, end).sql;
}

} // namespace emb
