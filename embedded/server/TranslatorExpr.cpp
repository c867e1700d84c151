/*
 * Turns Oracle expressions, given as token ranges, into SQLite SQL text, and infers an Oracle type
 * where one can be known. Translator::expr splits a range at boundary words, commas and
 * comparisons into runs. It turns each run's binary + - || into ora_* calls and passes the
 * operands to plain. plain handles literals, parentheses, calls, names, ROWID, signs and * /,
 * calling back into expr for nested pieces and into query for subqueries. All of them read the
 * translator's token list t, its bracket tables match and caseEnd, and the table scopes the caller
 * has set up, so column lookups only answer once those scopes hold the statement's tables.
 */
#include "TranslatorImpl.h"

#include "Decimal.h"

#include <functional>

// Expressions: operators with Oracle's precedence and NULL rules, date
// arithmetic, functions, names, ROWID and package constants.

namespace emb::sqlxlate {

// Oracle function -> SQLite function (ora_* are ours, see SqlFunctions.cpp).
const QHash<QString, QString> &functionMap()
{
    // Keyed by the upper-case function name token; a call to a name missing here makes plain throw
    // ORA-00904. Entries without the ora_ prefix use SQLite's own functions of that name.
    static const QHash<QString, QString> map = {
        {QStringLiteral("TO_DATE"), QStringLiteral("ora_to_date")},
        {QStringLiteral("TO_TIMESTAMP"), QStringLiteral("ora_to_timestamp")},
        {QStringLiteral("TO_CHAR"), QStringLiteral("ora_to_char")},
        {QStringLiteral("TO_NUMBER"), QStringLiteral("ora_to_number")},
        {QStringLiteral("NVL"), QStringLiteral("ifnull")},
        {QStringLiteral("NVL2"), QStringLiteral("ora_nvl2")},
        {QStringLiteral("DECODE"), QStringLiteral("ora_decode")},
        {QStringLiteral("SUBSTR"), QStringLiteral("ora_substr")},
        {QStringLiteral("INSTR"), QStringLiteral("ora_instr")},
        {QStringLiteral("LENGTH"), QStringLiteral("ora_length")},
        {QStringLiteral("UPPER"), QStringLiteral("upper")},
        {QStringLiteral("LOWER"), QStringLiteral("lower")},
        {QStringLiteral("INITCAP"), QStringLiteral("ora_initcap")},
        {QStringLiteral("TRIM"), QStringLiteral("ora_trim")},
        {QStringLiteral("LTRIM"), QStringLiteral("ora_ltrim")},
        {QStringLiteral("RTRIM"), QStringLiteral("ora_rtrim")},
        {QStringLiteral("LPAD"), QStringLiteral("ora_lpad")},
        {QStringLiteral("RPAD"), QStringLiteral("ora_rpad")},
        {QStringLiteral("REPLACE"), QStringLiteral("ora_replace")},
        {QStringLiteral("TRUNC"), QStringLiteral("ora_trunc")},
        {QStringLiteral("ROUND"), QStringLiteral("ora_round")},
        {QStringLiteral("ADD_MONTHS"), QStringLiteral("ora_add_months")},
        {QStringLiteral("MONTHS_BETWEEN"), QStringLiteral("ora_months_between")},
        {QStringLiteral("LAST_DAY"), QStringLiteral("ora_last_day")},
        {QStringLiteral("MOD"), QStringLiteral("ora_mod")},
        {QStringLiteral("ABS"), QStringLiteral("abs")},
        {QStringLiteral("CEIL"), QStringLiteral("ora_ceil")},
        {QStringLiteral("FLOOR"), QStringLiteral("ora_floor")},
        {QStringLiteral("POWER"), QStringLiteral("ora_power")},
        {QStringLiteral("SIGN"), QStringLiteral("sign")},
        {QStringLiteral("GREATEST"), QStringLiteral("max")},
        {QStringLiteral("LEAST"), QStringLiteral("min")},
        {QStringLiteral("COALESCE"), QStringLiteral("coalesce")},
        {QStringLiteral("NULLIF"), QStringLiteral("nullif")},
        {QStringLiteral("CHR"), QStringLiteral("char")},
        {QStringLiteral("ASCII"), QStringLiteral("unicode")},
        {QStringLiteral("HEXTORAW"), QStringLiteral("ora_hextoraw")},
        {QStringLiteral("RAWTOHEX"), QStringLiteral("ora_hextoraw")},
        {QStringLiteral("COUNT"), QStringLiteral("count")},
        {QStringLiteral("SUM"), QStringLiteral("sum")},
        {QStringLiteral("AVG"), QStringLiteral("avg")},
        {QStringLiteral("MIN"), QStringLiteral("min")},
        {QStringLiteral("MAX"), QStringLiteral("max")},
    };
    return map;
}

// Gives the result type a call has whatever its arguments, e.g. SUBSTR gives Varchar2 and
// TO_TIMESTAMP gives Timestamp; functions whose type depends on their arguments (NVL, DECODE,
// TRUNC, ROUND, MIN, MAX) give nullopt here, and plain refines them after looking at the
// arguments.
std::optional<OraType> functionType(const QString &name)
{
    static const QSet<QString> dates = {QStringLiteral("TO_DATE"), QStringLiteral("ADD_MONTHS"), QStringLiteral("LAST_DAY")};
    static const QSet<QString> numbers = {QStringLiteral("TO_NUMBER"), QStringLiteral("INSTR"), QStringLiteral("LENGTH"),
                                          QStringLiteral("MONTHS_BETWEEN"), QStringLiteral("MOD"), QStringLiteral("ABS"),
                                          QStringLiteral("CEIL"), QStringLiteral("FLOOR"), QStringLiteral("POWER"),
                                          QStringLiteral("SIGN"), QStringLiteral("COUNT"), QStringLiteral("SUM"),
                                          QStringLiteral("AVG"), QStringLiteral("ASCII")};
    static const QSet<QString> texts = {QStringLiteral("TO_CHAR"), QStringLiteral("SUBSTR"), QStringLiteral("UPPER"),
                                        QStringLiteral("LOWER"), QStringLiteral("INITCAP"), QStringLiteral("TRIM"),
                                        QStringLiteral("LTRIM"), QStringLiteral("RTRIM"), QStringLiteral("LPAD"),
                                        QStringLiteral("RPAD"), QStringLiteral("REPLACE"), QStringLiteral("CHR"),
                                        QStringLiteral("RAWTOHEX")};
    if (dates.contains(name))
        return OraType::Date;
    if (name == QLatin1String("TO_TIMESTAMP"))
        return OraType::Timestamp;
    if (numbers.contains(name))
        return OraType::Number;
    if (texts.contains(name))
        return OraType::Varchar2;
    return std::nullopt;
}

// Words that are SQL syntax, passed through rather than quoted as names.
const QSet<QString> &keywords()
{
    // plain emits these as written (MINUS becomes EXCEPT); isBoundaryWord makes all but NULL split
    // operand runs in expr.
    static const QSet<QString> set = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "NULL", "IS", "IN", "LIKE", "BETWEEN", "EXISTS", "CASE", "WHEN",
        "THEN", "ELSE", "END", "AS", "DISTINCT", "ALL", "ORDER", "BY", "GROUP", "HAVING", "ASC", "DESC", "NULLS",
        "FIRST", "LAST", "UNION", "INTERSECT", "MINUS", "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "FULL", "CROSS",
        "ON", "ESCAPE", "ANY", "SOME", "SET", "VALUES", "INTO", "UNIQUE", "PRIOR", "WITH"};
    return set;
}

// Words that end an operand run for + - || splitting.
bool isBoundaryWord(const Token &t)
{
    // NULL stays an operand so that "a || NULL" remains one run and goes through ora_concat.
    return t.kind == Token::Ident && keywords().contains(t.text) && !t.is("NULL");
}


// A name for the range: a lone identifier gives its text, qualifier.name gives the name, and
// anything else is rebuilt token by token with no spaces, strings requoted, binds given their ':'
// and all other text upper-cased, e.g. a + 'x' gives A+'x'.
QString Translator::nameOf(int b, int e) const
{
    if (e - b == 1 && (t[b].kind == Token::Ident || t[b].kind == Token::QuotedIdent))
        return t[b].text;
    if (e - b == 3 && t[b + 1].isOp(".") && (t[b + 2].kind == Token::Ident || t[b + 2].kind == Token::QuotedIdent))
        return t[b + 2].text;
    QString s;
    for (int i = b; i < e; ++i) {
        if (t[i].kind == Token::String)
            s += quoteSqlString(t[i].text);
        else if (t[i].kind == Token::Bind)
            s += QLatin1Char(':') + t[i].text;
        else
            s += t[i].text.toUpper();
    }
    return s;
}

// Scans every token of the range, nested ones included, so NVL(hiredate, 0) counts when hiredate
// resolves to a DATE or TIMESTAMP column.
bool Translator::dateLike(int b, int e) const
{
    for (int i = b; i < e; ++i) {
        const Token &k = t[i];
        if (k.is("SYSDATE") || k.is("SYSTIMESTAMP") || k.is("TO_DATE") || k.is("TO_TIMESTAMP") || k.is("ADD_MONTHS")
            || k.is("LAST_DAY"))
            return true;
        // A name directly followed by '(' is a call, not a column, and is not looked up; a name
        // after a '.' is looked up with the token before the dot as its qualifier.
        if (k.kind == Token::Ident || k.kind == Token::QuotedIdent) {
            QString qualifier;
            if (i >= 2 && t[i - 1].isOp("."))
                qualifier = t[i - 2].text;
            if (i + 1 < e && t[i + 1].isOp("("))
                continue;
            const auto col = columnOf(qualifier, k.text);
            if (col && (col->type == OraType::Date || col->type == OraType::Timestamp))
                return true;
        }
    }
    return false;
}

// Only a bare name or qualifier.name can give a width; 0 means no CHAR column, and flushRun then
// leaves the literal unpadded.
int Translator::charColumnWidth(int b, int e) const
{
    QString qualifier;
    if (e - b == 3 && t[b + 1].isOp("."))
        qualifier = t[b].text;
    else if (e - b != 1)
        return 0;
    const Token &k = t[e - 1];
    if (k.kind != Token::Ident && k.kind != Token::QuotedIdent)
        return 0;
    const auto col = columnOf(qualifier, k.text);
    return col && col->type == OraType::Char ? charWidth(*col) : 0;
}

namespace {

// SQL for a NUMBER in its stored form: a wide one as the BLOB of its text.
QString numberLiteral(const NumberParts &number)
{
    // An Exact-stored number becomes a blob of its text, e.g. text 12 gives X'3132'; any other
    // stays as plain numeric text.
    if (storeOf(number) == NumberStore::Exact)
        return QStringLiteral("X'%1'").arg(QString::fromLatin1(number.text().toLatin1().toHex()));
    return number.text();
}

} // namespace

// Only a bare name or qualifier.name qualifies. Scopes are searched innermost first, and the first
// column with the name decides: true only for a NUMBER of a user table with precision 0 or above
// 15. Under a qualifier, only tables whose alias equals it are searched.
bool Translator::wideNumberColumn(int b, int e) const
{
    QString qualifier;
    if (e - b == 3 && t[b + 1].isOp("."))
        qualifier = t[b].text;
    else if (e - b != 1)
        return false;
    const Token &k = t[e - 1];
    if (k.kind != Token::Ident && k.kind != Token::QuotedIdent)
        return false;
    for (int s = int(scopes.size()) - 1; s >= 0; --s)
        for (const TableRef &ref : scopes[s]) {
            if (!qualifier.isEmpty() && ref.alias != qualifier)
                continue;
            for (const ColumnDesc &c : ref.columns)
                if (c.name == k.text)
                    return ref.userTable && c.type == OraType::Number && (c.precision == 0 || c.precision > 15);
        }
    return false;
}

// Returns SQL for the range plus a type only when the range is one operand run; expr and plain
// recurse into each other for nested ranges.
Expr Translator::expr(int b, int e)
{
    // A long chain of OR (or of AND) terms goes to SQLite as a balanced tree:
    // left-deep, a thousand terms pass its expression depth limit. A CASE
    // holds its own words, so a range with one is left as written.
    for (const char *word : {"OR", "AND"}) {
        // Positions of top-level occurrences of the word; the chain is rebuilt only with 64 or
        // more of them, i.e. at least 65 terms.
        QList<int> at;
        bool plainChain = true;
        for (int i = b; i < e && plainChain; i = skip(i)) {
            // AND binds tighter than OR: a chain of ANDs is split only where no OR is.
            plainChain = !t[i].is("CASE") && !t[i].is("BETWEEN") && !(t[i].is("OR") && word[0] == 'A');
            if (t[i].is(word))
                at.append(i);
        }
        if (!plainChain || at.size() < 64)
            continue;
        // Each term is translated on its own. With terms a, b, c, d the tree gives (((a) OR (b))
        // OR ((c) OR (d))), and the result carries no type.
        QStringList terms;
        int from = b;
        for (int i : at) {
            terms << expr(from, i).sql;
            from = i + 1;
        }
        terms << expr(from, e).sql;
        const QString glue = QLatin1Char(' ') + QLatin1String(word) + QLatin1Char(' ');
        std::function<QString(int, int)> tree = [&](int lo, int hi) -> QString {
            if (hi - lo == 1)
                return QLatin1Char('(') + terms[lo] + QLatin1Char(')');
            const int mid = lo + (hi - lo) / 2;
            return QLatin1Char('(') + tree(lo, mid) + glue + tree(mid, hi) + QLatin1Char(')');
        };
        Expr out;
        out.sql = tree(0, int(terms.size()));
        return out;
    }
    // Split at boundary tokens; within each run, handle binary + - || with Oracle's precedence.
    QString out;
    // Type of the last run emitted; returned only when the whole range proves to be one operand.
    std::optional<OraType> type;
    int runStart = b;
    // Start and end of the run flushed last, i.e. the left side of a comparison just seen;
    // lastBoundary is the index of the last boundary token emitted, -1 before any.
    int prevRunStart = -1, prevRunEnd = -1, lastBoundary = -1;
    // Set at a BETWEEN whose left operand is date-like and kept through its AND, so both bounds
    // are read as dates.
    bool betweenDate = false;
    auto isComparison = [&](int i) {
        const Token &k = t[i];
        return k.isOp("=") || k.isOp("<>") || k.isOp("!=") || k.isOp("^=") || k.isOp("<") || k.isOp(">") || k.isOp("<=")
            || k.isOp(">=");
    };
    auto isBoundary = [&](int i) { return isBoundaryWord(t[i]) || t[i].isOp(",") || isComparison(i); };
    // Order comparisons and BETWEEN: a wide NUMBER under one of these is compared through
    // ora_numkey, while an equality converts the string instead.
    auto isRange = [&](int i) {
        return t[i].isOp("<") || t[i].isOp(">") || t[i].isOp("<=") || t[i].isOp(">=") || t[i].is("BETWEEN");
    };
    bool betweenWide = false;
    // End of the operand that follows a comparison, so the right-hand side can be inspected before
    // it is emitted.
    auto nextBoundary = [&](int from) {
        for (int j = from; j < e; j = skip(j))
            if (isBoundary(j))
                return j;
        return e;
    };
    // Emits the SQL of one run between boundaries, turning its binary + - || into calls and
    // setting type.
    auto emitRun = [&](int runEnd) {
        QList<int> ops;
        bool concat = false, additive = false;
        // A CASE operand is stepped over in one jump to its END, so its inner operators are not
        // taken as this run's.
        for (int i = runStart; i < runEnd; i = caseOperand(i, runStart, runEnd) ? caseEnd[i] + 1 : skip(i)) {
            const Token &k = t[i];
            // A + or - right after another operator or an opening parenthesis is a sign, left for
            // plain; it is binary only after an operand or ')'.
            if ((k.isOp("+") || k.isOp("-") || k.isOp("||")) && i > runStart) {
                const Token &prev = t[i - 1];
                const bool binary = prev.kind == Token::Ident || prev.kind == Token::QuotedIdent
                    || prev.kind == Token::String || prev.kind == Token::Number || prev.kind == Token::Bind
                    || prev.isOp(")");
                if (binary) {
                    ops.append(i);
                    concat |= k.isOp("||");
                    additive |= !k.isOp("||");
                }
            }
        }
        // Date arithmetic is assumed whenever the run has + or - and anything date-like, which
        // keeps the run out of the balanced sum form below.
        const bool dates = additive && dateLike(runStart, runEnd);
        if (ops.isEmpty()) {
            Expr p = plain(runStart, runEnd);
            out += p.sql + QLatin1Char(' ');
            type = p.type;
            return;
        }
        // Every + - || is a function: Oracle's NULL rules for ||, dates, and
        // NUMBER sums exact to 38 digits where SQLite would add doubles.
        int s = runStart;
        QString acc;
        QList<QPair<QString, int>> parts; // operand sql, index of the operator before it (-1 first)
        int prevOp = -1;
        for (int op : ops) {
            parts.append({plain(s, op).sql, prevOp});
            prevOp = op;
            s = op + 1;
        }
        parts.append({plain(s, runEnd).sql, prevOp});
        acc = parts.first().first;
        // A long run of one associative operator goes to SQLite as a
        // balanced tree: a left-deep one of thousands of terms passes its
        // expression depth limit.
        bool sameAssociative = parts.size() > 2;
        for (int k = 1; k < parts.size() && sameAssociative; ++k)
            sameAssociative = t[parts[k].second].text == t[parts[1].second].text && !t[parts[k].second].isOp("-");
        auto tree = [](const QStringList &terms, const QString &fn) {
            std::function<QString(int, int)> build = [&](int from, int to) -> QString {
                if (to - from == 1)
                    return terms[from];
                const int mid = from + (to - from) / 2;
                return fn + QLatin1Char('(') + build(from, mid) + QStringLiteral(", ") + build(mid, to) + QLatin1Char(')');
            };
            return build(0, int(terms.size()));
        };
        if (sameAssociative) {
            QStringList terms;
            for (const auto &p : parts)
                terms << p.first;
            acc = tree(terms, t[parts[1].second].isOp("||") ? QStringLiteral("ora_concat") : QStringLiteral("ora_add"));
        } else if (!concat && !dates && parts.size() > 2) {
            // Sums and differences as the sum of the added terms less that of
            // the subtracted ones, each balanced: exact either way, and a long
            // run never nests deeper than SQLite's parser goes.
            QStringList added, subtracted;
            for (const auto &p : parts)
                (p.second >= 0 && t[p.second].isOp("-") ? subtracted : added) << p.first;
            acc = QStringLiteral("ora_sub(%1, %2)").arg(tree(added, QStringLiteral("ora_add")), tree(subtracted, QStringLiteral("ora_add")));
            sameAssociative = true;
        }
        // Left-deep for the remaining cases, two operands, || mixed with + or -, or date
        // arithmetic: a + b || c becomes ora_concat(ora_add(a, b), c).
        for (int k = 1; k < parts.size() && !sameAssociative; ++k) {
            const Token &op = t[parts[k].second];
            const QString fn = op.isOp("||") ? QStringLiteral("ora_concat")
                : op.isOp("+")               ? QStringLiteral("ora_add")
                                             : QStringLiteral("ora_sub");
            acc = fn + QLatin1Char('(') + acc + QStringLiteral(", ") + parts[k].first + QLatin1Char(')');
        }
        out += acc + QLatin1Char(' ');
        // Any || makes the run text. Date arithmetic gives a Date, except for a single minus with
        // a date-like right side: SYSDATE - hiredate is a Number, SYSDATE + 1 a Date.
        type = concat ? OraType::Varchar2 : OraType::Number;
        if (dates && !concat) {
            const bool minusOnly = ops.size() == 1 && t[ops.first()].isOp("-");
            type = minusOnly && dateLike(ops.first() + 1, runEnd) ? OraType::Number : OraType::Date;
        }
    };
    // A string compared with a date is read as a date in the session's format, as Oracle converts it.
    auto flushRun = [&](int runEnd) {
        if (runStart >= runEnd)
            return;
        bool asDate = false;
        // Only a single non-empty string literal is converted. It is read as a date when the left
        // side of its comparison is date-like, when it bounds a date BETWEEN, or when the operand
        // right of a comparison that follows it is date-like.
        if (runEnd - runStart == 1 && t[runStart].kind == Token::String && !t[runStart].text.isEmpty()) {
            asDate = (lastBoundary >= 0 && isComparison(lastBoundary) && prevRunStart >= 0 && dateLike(prevRunStart, prevRunEnd))
                || (betweenDate && lastBoundary >= 0 && (t[lastBoundary].is("BETWEEN") || t[lastBoundary].is("AND")))
                || (runEnd < e && isComparison(runEnd) && dateLike(runEnd + 1, nextBoundary(runEnd + 1)));
        }
        // A literal compared with a CHAR(n) column compares blank-padded, as Oracle's
        // blank-padded comparison of CHAR values has it.
        int width = 0;
        // The width comes from a CHAR column on either side of a comparison. With CHAR(5) code =
        // 'AB', the literal is emitted as 'AB   ', padded to five by leftJustified.
        if (!asDate && runEnd - runStart == 1 && t[runStart].kind == Token::String && !t[runStart].text.isEmpty()) {
            if (lastBoundary >= 0 && isComparison(lastBoundary) && prevRunStart >= 0)
                width = charColumnWidth(prevRunStart, prevRunEnd);
            if (width == 0 && runEnd < e && isComparison(runEnd))
                width = charColumnWidth(runEnd + 1, nextBoundary(runEnd + 1));
        }
        // A string equal to a wide NUMBER column is read as the number, as
        // Oracle converts it (LogMiner's SQL_UNDO quotes every number); SQLite
        // would make a double of it, which no wide value equals.
        QString numeric;
        // Only for = and <> style comparisons, never order comparisons; on the left side the
        // comparison must come directly before the literal. A literal parseNumber rejects leaves
        // numeric empty and is emitted as a plain string.
        if (!asDate && width == 0 && runEnd - runStart == 1 && t[runStart].kind == Token::String) {
            const bool equality = (lastBoundary >= 0 && lastBoundary == runStart - 1 && isComparison(lastBoundary)
                                   && !isRange(lastBoundary) && prevRunStart >= 0 && wideNumberColumn(prevRunStart, prevRunEnd))
                || (runEnd < e && isComparison(runEnd) && !isRange(runEnd) && wideNumberColumn(runEnd + 1, nextBoundary(runEnd + 1)));
            if (equality)
                if (const auto number = parseNumber(QStringView(t[runStart].text)))
                    numeric = numberLiteral(*number);
        }
        if (!numeric.isEmpty()) {
            out += numeric + QLatin1Char(' ');
            type = OraType::Number;
        } else if (asDate) {
            out += QStringLiteral("ora_to_date(") + quoteSqlString(t[runStart].text) + QStringLiteral(") ");
            type = OraType::Date;
        } else if (width > t[runStart].text.size()) {
            out += quoteSqlString(t[runStart].text.leftJustified(width)) + QLatin1Char(' ');
            type = OraType::Char;
        } else {
            // Marks where this run's SQL starts, so the run alone can be wrapped in ora_numkey
            // after emitRun has appended it.
            const qsizetype mark = out.size();
            emitRun(runEnd);
            // A wide NUMBER column may hold exact text, which SQLite sorts above
            // every number: both sides of its range compare as sort keys.
            const bool afterRange = lastBoundary >= 0 && lastBoundary == runStart - 1
                && ((isRange(lastBoundary) && !t[lastBoundary].is("BETWEEN") && prevRunStart >= 0
                     && (wideNumberColumn(prevRunStart, prevRunEnd) || wideNumberColumn(runStart, runEnd)))
                    || (betweenWide && (t[lastBoundary].is("BETWEEN") || t[lastBoundary].is("AND"))));
            // A wide column before an order comparison or BETWEEN is wrapped, and so is the
            // operand left of an order comparison whose right side is wide; BETWEEN bounds are
            // handled through betweenWide instead.
            const bool beforeRange = runEnd < e && isRange(runEnd)
                && (wideNumberColumn(runStart, runEnd)
                    || (!t[runEnd].is("BETWEEN") && wideNumberColumn(runEnd + 1, nextBoundary(runEnd + 1))));
            if (afterRange || beforeRange)
                out = out.left(mark) + QStringLiteral("ora_numkey(") + out.mid(mark).trimmed() + QStringLiteral(") ");
        }
        // Updated for every non-empty run, so the next run sees this one as the other side of its
        // comparison.
        prevRunStart = runStart;
        prevRunEnd = runEnd;
    };
    for (int i = b; i < e; i = skip(i)) {
        const Token &k = t[i];
        // "rowid = 'literal'" (optionally qualified) becomes a lookup of the SQLite row.
        if (k.is("ROWID") && i + 2 < e && t[i + 1].isOp("=") && t[i + 2].kind == Token::String) {
            const int refStart = (i >= b + 2 && t[i - 1].isOp(".")) ? i - 2 : i;
            if (refStart == runStart) {
                int at = i;
                out += rowidRef(refStart < i ? t[refStart].text : QString(), &at, e).sql + QLatin1Char(' ');
                runStart = at + 1;
                i = at;
                continue;
            }
        }
        // A CASE taken as an operand is stepped over whole; its WHEN, THEN and END words do not
        // split the run.
        if (caseOperand(i, runStart, e)) {
            i = caseEnd[i];
            continue;
        }
        if (!isBoundary(i))
            continue;
        // The run before the boundary must be flushed first, since its conversions look at
        // lastBoundary, which still names the boundary before it.
        flushRun(i);
        // The flags are kept only when an AND is the second word of a BETWEEN; any other boundary
        // clears them.
        if (k.is("BETWEEN")) {
            betweenDate = prevRunStart >= 0 && prevRunEnd == i && dateLike(prevRunStart, prevRunEnd);
            betweenWide = prevRunStart >= 0 && prevRunEnd == i && wideNumberColumn(prevRunStart, prevRunEnd);
        } else if (!(k.is("AND") && lastBoundary >= 0 && t[lastBoundary].is("BETWEEN"))) {
            betweenDate = false;
            betweenWide = false;
        }
        lastBoundary = i;
        // Boundary words go out as written except MINUS, which becomes EXCEPT; != and ^= become
        // <>.
        if (k.is("CASE") || k.is("END") || k.is("NOT") || k.kind == Token::Ident) {
            if (k.is("MINUS"))
                out += QStringLiteral("EXCEPT ");
            else
                out += k.text + QLatin1Char(' ');
        } else if (k.isOp("!=") || k.isOp("^=")) {
            out += QStringLiteral("<> ");
        } else {
            out += k.text + QLatin1Char(' ');
        }
        runStart = i + 1;
    }
    // Flushes the run after the last boundary; an empty tail emits nothing.
    flushRun(e);
    Expr res;
    res.sql = out.trimmed();
    // The type is kept only when the top level holds no boundary word, comma, =, <, > or <>; e.g.
    // a + 1 keeps Number, while a = 1 gets none.
    bool single = true;
    for (int i = b; i < e; i = skip(i)) {
        const Token &k = t[i];
        if (isBoundaryWord(k) || k.isOp(",") || k.isOp("=") || k.isOp("<") || k.isOp(">") || k.isOp("<>")) {
            single = false;
            break;
        }
    }
    if (single)
        res.type = type;
    return res;
}

// Resolves ROWID for the table named by the qualifier, or without one for the first user table
// found from the innermost scope outward. Throws ORA-00904 when that table is missing or is not a
// user table.
Expr Translator::rowidRef(const QString &qualifier, int *i, int e)
{
    const TableRef *ref = nullptr;
    if (!qualifier.isEmpty()) {
        ref = tableByAlias(qualifier);
    } else {
        for (int s = int(scopes.size()) - 1; s >= 0 && !ref; --s)
            for (const TableRef &x : scopes[s])
                if (x.userTable) {
                    ref = &x;
                    break;
                }
    }
    if (!ref || !ref->userTable)
        throw DbError(904, QStringLiteral("\"ROWID\": invalid identifier"));
    const QString col = quoteSqlIdent(ref->alias) + QStringLiteral(".rowid");
    // "rowid = 'literal'" becomes an indexed lookup of the SQLite row.
    if (*i + 2 < e && t[*i + 1].isOp("=") && t[*i + 2].kind == Token::String) {
        // The literal is mapped to the SQLite rowid of the table's data object. One decodeRowid
        // reads but sqliteRowidOf does not map is compared with -1 instead of raising an error;
        // one neither accepts raises ORA-01410. *i is moved onto the literal.
        const auto rid = sqliteRowidOf(t[*i + 2].text, ref->dataObjNo);
        if (!rid && !decodeRowid(t[*i + 2].text))
            throw DbError(1410, QStringLiteral("invalid ROWID"));
        *i += 2;
        return {col + QStringLiteral(" = ") + QString::number(rid.value_or(-1)), std::nullopt};
    }
    // A bare ROWID is computed from the data object number and the SQLite rowid by ora_rowid and
    // typed Rowid.
    return {QStringLiteral("ora_rowid(%1, %2)").arg(ref->dataObjNo).arg(col), OraType::Rowid};
}

// Translates tokens with no top-level + - || or boundary words (but possibly nested ones).
Expr Translator::plain(int b, int e)
{
    // SQL pieces joined with spaces at the end. type is the type of the last typed piece, and
    // count the number of items visited, so a call, a parenthesized group or a dotted name counts
    // once.
    QStringList parts;
    std::optional<OraType> type;
    int count = 0;
    bool arithmetic = false;    // * / or a sign: the result is a NUMBER whatever its operands
    QList<qsizetype> products;  // parts that are a binary * or /
    for (int i = b; i < e; ++i, ++count) {
        const Token &k = t[i];
        switch (k.kind) {
        case Token::String:
            // An empty literal is NULL, as Oracle treats '' as NULL; any literal marks the piece
            // as Varchar2.
            parts << (k.text.isEmpty() ? QStringLiteral("NULL") : quoteSqlString(k.text));
            type = OraType::Varchar2;
            break;
        case Token::Number: {
            // Oracle's NUMBER range: a literal from 1E126 on cannot be one,
            // one below 1E-130 is zero.
            const auto number = parseNumber(QStringView(k.text));
            if (!number)
                throw DbError(1722, QStringLiteral("invalid number"));
            // An Exact-stored literal becomes its text blob; one parseNumber reads as zero becomes
            // 0; any other keeps its token text.
            parts << (storeOf(*number) == NumberStore::Exact ? numberLiteral(*number) : number->isZero() ? QStringLiteral("0") : k.text);
            type = OraType::Number;
            break;
        }
        case Token::Bind:
            parts << QLatin1Char(':') + k.text;
            break;
        case Token::Op:
            if (k.isOp("(")) {
                // i may move inward over wrapping pairs below; outerClose is where scanning
                // resumes, so "((a + b))" is emitted as "(a + b)".
                const int outerClose = match[i];
                // SQLite's parser holds one stack entry per open parenthesis and
                // has room for about a hundred: a pair that only wraps another
                // pair goes once. Not when the inner pair is a list, where "((1, 2))"
                // is one row and "(1, 2)" two values.
                while (i + 1 < match[i] - 1 && t[i + 1].isOp("(") && match[i + 1] == match[i] - 1
                       && splitCommas(i + 2, match[i] - 1).size() <= 1)
                    ++i;
                const int close = match[i];
                // A parenthesized SELECT or WITH is a subquery, translated whole by query.
                if (i + 1 < close && (t[i + 1].is("SELECT") || t[i + 1].is("WITH"))) {
                    parts << QLatin1Char('(') + query(i + 1, close, nullptr) + QLatin1Char(')');
                } else {
                    QStringList items;
                    for (const auto &p : splitCommas(i + 1, close)) {
                        Expr x = expr(p.first, p.second);
                        items << x.sql;
                        // The group takes the type of its last item, so "(hiredate)" stays a Date.
                        if (close - i - 1 > 0)
                            type = x.type;
                    }
                    parts << QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
                }
                i = outerClose;
            } else if (k.isOp("!=") || k.isOp("^=")) {
                parts << QStringLiteral("<>");
            } else if (k.isOp("%") || k.isOp("@") || k.isOp(";") || k.isOp(":=") || k.isOp("=>") || k.isOp("..")) {
                throw DbError(911, QStringLiteral("invalid character"));
            } else {
                // Records the position in parts of a * or / that follows an operand; one after a
                // sign, or at the start, is not recorded.
                if ((k.isOp("*") || k.isOp("/")) && !parts.isEmpty() && parts.last() != QLatin1String("-")
                    && parts.last() != QLatin1String("+"))
                    products << parts.size();
                parts << k.text;
                if (k.isOp("*") || k.isOp("/"))
                    type = OraType::Number;
                // Binary + and - never reach plain, so a + or - here is a sign, yet it still makes
                // the result a Number.
                arithmetic |= k.isOp("*") || k.isOp("/") || k.isOp("-") || k.isOp("+");
            }
            break;
        case Token::QuotedIdent:
        case Token::Ident: {
            // Only an unquoted name before '(' is a call; a quoted one is taken as a column name.
            const bool call = i + 1 < e && t[i + 1].isOp("(") && k.kind == Token::Ident;
            if (call) {
                const auto it = functionMap().find(k.text);
                if (it == functionMap().end())
                    throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(k.text));
                const int close = match[i + 1];
                QStringList args;
                // COUNT(*) keeps its star, and a DISTINCT or ALL prefix is kept before a single
                // argument; other calls have each comma item translated by expr.
                if (close == i + 3 && t[i + 2].isOp("*")) {
                    args << QStringLiteral("*");
                } else if (i + 2 < close && (t[i + 2].is("DISTINCT") || t[i + 2].is("ALL"))) {
                    args << t[i + 2].text + QLatin1Char(' ') + expr(i + 3, close).sql;
                } else {
                    for (const auto &p : splitCommas(i + 2, close))
                        args << expr(p.first, p.second).sql;
                }
                QString fn = it.value();
                if (k.is("MIN") || k.is("MAX")) // aggregate form needs one argument; scalar forms keep their names
                    fn = k.text.toLower();
                parts << fn + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
                // TRUNC and ROUND of a date-like argument give a Date and otherwise a Number; NVL,
                // DECODE, MIN, MAX and COALESCE give a Date when any argument is date-like and no
                // type otherwise.
                type = functionType(k.text);
                if ((k.is("TRUNC") || k.is("ROUND")) && dateLike(i + 2, close))
                    type = OraType::Date;
                else if (k.is("TRUNC") || k.is("ROUND"))
                    type = OraType::Number;
                else if (k.is("NVL") || k.is("DECODE") || k.is("MIN") || k.is("MAX") || k.is("COALESCE")) {
                    type = dateLike(i + 2, close) ? std::optional<OraType>(OraType::Date) : std::nullopt;
                }
                i = close;
                break;
            }
            // A CASE whose END lies within the range is translated whole, in parentheses, and
            // carries no type.
            if (k.is("CASE") && caseEnd[i] >= 0 && caseEnd[i] < e) {
                parts << QLatin1Char('(') + expr(i, caseEnd[i] + 1).sql + QLatin1Char(')');
                type.reset();
                i = caseEnd[i];
                break;
            }
            if (k.kind == Token::Ident && keywords().contains(k.text)) {
                parts << (k.is("MINUS") ? QStringLiteral("EXCEPT") : k.text);
                break;
            }
            // Dotted names: qualifier.column, qualifier.*, qualifier.ROWID, or a package constant.
            if (i + 2 < e && t[i + 1].isOp(".")) {
                QStringList chain{k.text};
                int j = i;
                while (j + 2 < e && t[j + 1].isOp(".")
                       && (t[j + 2].kind == Token::Ident || t[j + 2].kind == Token::QuotedIdent || t[j + 2].isOp("*"))) {
                    chain << t[j + 2].text;
                    j += 2;
                }
                if (chain.size() >= 2) {
                    if (const auto c = r.constant(chain.join(QLatin1Char('.')).toLower())) {
                        parts << c->toText();
                        type = OraType::Number;
                        i = j;
                        break;
                    }
                }
                // Two parts: alias.ROWID (unquoted ROWID only) goes through rowidRef; alias.*
                // stays a star; anything else is a qualified column, typed from its column when
                // one is found.
                if (chain.size() == 2) {
                    if (chain[1] == QLatin1String("ROWID") && t[j].kind == Token::Ident) {
                        int at = j;
                        const Expr x = rowidRef(chain[0], &at, e);
                        parts << x.sql;
                        type = x.type;
                        i = at;
                        break;
                    }
                    if (chain[1] == QLatin1String("*")) {
                        parts << quoteSqlIdent(chain[0]) + QStringLiteral(".*");
                    } else {
                        parts << quoteSqlIdent(chain[0]) + QLatin1Char('.') + quoteSqlIdent(chain[1]);
                        if (const auto c = columnOf(chain[0], chain[1]))
                            type = c->type;
                    }
                    i = j;
                    break;
                }
                // Three or more parts that are no constant, or a dot not followed by a name, raise
                // ORA-00904 with the parts joined by ".".
                throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(chain.join(QStringLiteral("\".\""))));
            }
            if (k.kind == Token::Ident) {
                // These pseudo-columns are recognised only unquoted; ROWNUM becomes the result
                // row's number over the whole result.
                if (k.is("SYSDATE")) {
                    parts << QStringLiteral("ora_sysdate()");
                    type = OraType::Date;
                    break;
                }
                if (k.is("SYSTIMESTAMP")) {
                    parts << QStringLiteral("ora_systimestamp()");
                    type = OraType::Timestamp;
                    break;
                }
                if (k.is("USER")) {
                    parts << QStringLiteral("ora_user()");
                    type = OraType::Varchar2;
                    break;
                }
                if (k.is("ROWNUM")) {
                    parts << QStringLiteral("row_number() OVER ()");
                    type = OraType::Number;
                    break;
                }
                if (k.is("ROWID")) {
                    int at = i;
                    const Expr x = rowidRef(QString(), &at, e);
                    parts << x.sql;
                    type = x.type;
                    i = at;
                    break;
                }
            }
            // Any other name is quoted as an identifier, typed from an unqualified column lookup
            // when one matches.
            parts << quoteSqlIdent(k.text);
            if (const auto c = columnOf(QString(), k.text))
                type = c->type;
            break;
        }
        case Token::End:
            break;
        }
    }
    // A sign is no binary operator here (those are split off before): a
    // minus goes into a literal, or through ora_sub so a wide value keeps its digits.
    for (qsizetype n = parts.size() - 2; n >= 0; --n) {
        if (parts[n] != QLatin1String("-") && parts[n] != QLatin1String("+"))
            continue;
        QString &operand = parts[n + 1];
        const QChar first = operand.isEmpty() ? QChar() : operand.at(0);
        if (parts[n] == QLatin1String("-")) {
            if (first.isDigit() || first == QLatin1Char('.'))
                operand.prepend(QLatin1Char('-'));
            else if (operand.startsWith(QLatin1String("X'")))
                operand = QStringLiteral("X'2D") + operand.mid(2);
            else
                operand = QStringLiteral("ora_sub(0, %1)").arg(operand);
        }
        parts.removeAt(n);
        for (qsizetype &p : products)
            if (p > n)
                --p;
    }
    // Rewritten only when the last * or / has an operand after it. a * b / c becomes
    // ora_div(ora_mul(a, b), c), with each operand the joined pieces between two operators.
    if (!products.isEmpty() && products.last() + 1 < parts.size()) {
        // Oracle multiplies and divides exactly to 38 digits (a zero divisor is
        // its error, not SQLite's NULL): left to right through ora_mul/ora_div.
        // A long run of products goes balanced, which SQLite's parser takes
        // at any length (one with divisions keeps its order: no regrouping
        // may pass the range where Oracle's left-to-right order does not).
        QStringList factors, divisors;
        QString acc = parts.mid(0, products.first()).join(QLatin1Char(' '));
        factors << acc;
        for (qsizetype n = 0; n < products.size(); ++n) {
            const qsizetype from = products[n] + 1;
            const qsizetype to = n + 1 < products.size() ? products[n + 1] : parts.size();
            const bool times = parts[products[n]] == QLatin1String("*");
            const QString operand = parts.mid(from, to - from).join(QLatin1Char(' '));
            (times ? factors : divisors) << operand;
            acc = (times ? QStringLiteral("ora_mul(") : QStringLiteral("ora_div(")) + acc + QStringLiteral(", ") + operand + QLatin1Char(')');
        }
        // With 32 or more operators, all multiplications, the factors go as a balanced ora_mul
        // tree instead of the left-deep chain.
        if (products.size() >= 32 && divisors.isEmpty()) {
            std::function<QString(const QStringList &, int, int)> tree = [&](const QStringList &terms, int from, int to) -> QString {
                if (to - from == 1)
                    return terms[from];
                const int mid = from + (to - from) / 2;
                return QStringLiteral("ora_mul(%1, %2)").arg(tree(terms, from, mid), tree(terms, mid, to));
            };
            acc = tree(factors, 0, int(factors.size()));
        }
        parts = QStringList{acc};
    }
    // Signs and * / give a Number. A single item, a call spanning the whole range, or
    // qualifier.name gives the recorded type. Anything else gets none.
    Expr res{parts.join(QLatin1Char(' ')), std::nullopt};
    if (arithmetic)
        res.type = OraType::Number;
    else if (count == 1 || (e - b >= 1 && t[b].kind == Token::Ident && t[b + 1 < e ? b + 1 : b].isOp("(") && match[b + 1] == e - 1))
        res.type = type;
    else if (e - b == 3 && t[b + 1].isOp("."))
        res.type = type;
    return res;
}

// One table reference of a FROM list or DML target; advances *i past it.

} // namespace emb::sqlxlate
