#include "Translator.h"
#include "Rowid.h"

#include <QHash>
#include <QSet>

namespace emb {

namespace {

QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString quoteString(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Oracle function -> SQLite function (ora_* are ours, see SqlFunctions.cpp).
const QHash<QString, QString> &functionMap()
{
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
    return t.kind == Token::Ident && keywords().contains(t.text) && !t.is("NULL");
}

struct Expr
{
    QString sql;
    std::optional<OraType> type;
};

class Translator
{
public:
    Translator(const QList<Token> &tokens, Resolver &resolver) : t(tokens), r(resolver)
    {
        match.resize(t.size(), -1);
        QList<int> stack;
        for (int i = 0; i < t.size(); ++i) {
            if (t[i].isOp("("))
                stack.append(i);
            else if (t[i].isOp(")")) {
                if (stack.isEmpty())
                    throw DbError(933, QStringLiteral("SQL command not properly ended"));
                match[stack.takeLast()] = i;
                match[i] = -2;
            }
        }
        if (!stack.isEmpty())
            throw DbError(907, QStringLiteral("missing right parenthesis"));
    }

    Translation statement(int b, int e);
    Expr expr(int b, int e);
    QString query(int b, int e, Translation *top);

private:
    const QList<Token> &t;
    Resolver &r;
    QList<int> match;
    QList<QList<TableRef>> scopes;
    QHash<QString, TableRef> ctes; // WITH names of the statement

    int skip(int i) const { return t[i].isOp("(") ? match[i] + 1 : i + 1; }
    int findWord(int b, int e, const char *word) const
    {
        for (int i = b; i < e; i = skip(i))
            if (t[i].is(word))
                return i;
        return -1;
    }
    QList<QPair<int, int>> splitCommas(int b, int e) const
    {
        QList<QPair<int, int>> parts;
        int start = b;
        for (int i = b; i < e; i = skip(i)) {
            if (t[i].isOp(",")) {
                parts.append({start, i});
                start = i + 1;
            }
        }
        if (start < e || !parts.isEmpty())
            parts.append({start, e});
        return parts;
    }
    const TableRef *tableByAlias(const QString &alias) const
    {
        for (int s = int(scopes.size()) - 1; s >= 0; --s)
            for (const TableRef &ref : scopes[s])
                if (ref.alias == alias)
                    return &ref;
        return nullptr;
    }
    std::optional<ColumnDesc> columnOf(const QString &qualifier, const QString &name) const
    {
        for (int s = int(scopes.size()) - 1; s >= 0; --s)
            for (const TableRef &ref : scopes[s]) {
                if (!qualifier.isEmpty() && ref.alias != qualifier)
                    continue;
                for (const ColumnDesc &c : ref.columns)
                    if (c.name == name)
                        return c;
            }
        return std::nullopt;
    }
    bool dateLike(int b, int e) const;
    Expr plain(int b, int e);
    Expr rowidRef(const QString &qualifier, int *i, int e);
    QString tableRefSql(int *i, int e, QList<TableRef> *scope, bool collectOnly);
    QString nameOf(int b, int e) const;
    QString dml(int b, int e, Translation *out);
    QString coerceForColumn(const ColumnDesc &col, int b, int e);
};

QString Translator::nameOf(int b, int e) const
{
    if (e - b == 1 && (t[b].kind == Token::Ident || t[b].kind == Token::QuotedIdent))
        return t[b].text;
    if (e - b == 3 && t[b + 1].isOp(".") && (t[b + 2].kind == Token::Ident || t[b + 2].kind == Token::QuotedIdent))
        return t[b + 2].text;
    QString s;
    for (int i = b; i < e; ++i) {
        if (t[i].kind == Token::String)
            s += quoteString(t[i].text);
        else if (t[i].kind == Token::Bind)
            s += QLatin1Char(':') + t[i].text;
        else
            s += t[i].text.toUpper();
    }
    return s;
}

bool Translator::dateLike(int b, int e) const
{
    for (int i = b; i < e; ++i) {
        const Token &k = t[i];
        if (k.is("SYSDATE") || k.is("SYSTIMESTAMP") || k.is("TO_DATE") || k.is("TO_TIMESTAMP") || k.is("ADD_MONTHS")
            || k.is("LAST_DAY"))
            return true;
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

Expr Translator::expr(int b, int e)
{
    // Split at boundary tokens; within each run, handle binary + - || with Oracle's precedence.
    QString out;
    std::optional<OraType> type;
    int runStart = b;
    auto flushRun = [&](int runEnd) {
        if (runStart >= runEnd)
            return;
        QList<int> ops;
        bool concat = false, additive = false;
        for (int i = runStart; i < runEnd; i = skip(i)) {
            const Token &k = t[i];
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
        const bool dates = additive && dateLike(runStart, runEnd);
        if (!concat && !dates) {
            Expr p = plain(runStart, runEnd);
            out += p.sql + QLatin1Char(' ');
            type = ops.isEmpty() ? p.type : std::optional<OraType>(OraType::Number);
            return;
        }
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
        for (int k = 1; k < parts.size(); ++k) {
            const Token &op = t[parts[k].second];
            const QString fn = op.isOp("||") ? QStringLiteral("ora_concat")
                : op.isOp("+")               ? QStringLiteral("ora_add")
                                             : QStringLiteral("ora_sub");
            acc = fn + QLatin1Char('(') + acc + QStringLiteral(", ") + parts[k].first + QLatin1Char(')');
        }
        out += acc + QLatin1Char(' ');
        type = concat ? OraType::Varchar2 : std::optional<OraType>();
        if (dates && !concat) {
            const bool minusOnly = ops.size() == 1 && t[ops.first()].isOp("-");
            type = minusOnly && dateLike(ops.first() + 1, runEnd) ? OraType::Number : OraType::Date;
        }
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
        const bool boundary = isBoundaryWord(k) || k.isOp(",") || k.isOp("=") || k.isOp("<>") || k.isOp("!=")
            || k.isOp("^=") || k.isOp("<") || k.isOp(">") || k.isOp("<=") || k.isOp(">=");
        if (!boundary)
            continue;
        flushRun(i);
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
    flushRun(e);
    Expr res;
    res.sql = out.trimmed();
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
    const QString col = quoteIdent(ref->alias) + QStringLiteral(".rowid");
    // "rowid = 'literal'" becomes an indexed lookup of the SQLite row.
    if (*i + 2 < e && t[*i + 1].isOp("=") && t[*i + 2].kind == Token::String) {
        const auto rid = sqliteRowidOf(t[*i + 2].text, ref->dataObjNo);
        if (!rid && !decodeRowid(t[*i + 2].text))
            throw DbError(1410, QStringLiteral("invalid ROWID"));
        *i += 2;
        return {col + QStringLiteral(" = ") + QString::number(rid.value_or(-1)), std::nullopt};
    }
    return {QStringLiteral("ora_rowid(%1, %2)").arg(ref->dataObjNo).arg(col), OraType::Rowid};
}

// Translates tokens with no top-level + - || or boundary words (but possibly nested ones).
Expr Translator::plain(int b, int e)
{
    QStringList parts;
    std::optional<OraType> type;
    int count = 0;
    qsizetype divisorFrom = -1; // parts from here form a divisor, checked for zero
    for (int i = b; i < e; ++i, ++count) {
        const Token &k = t[i];
        if (divisorFrom >= 0 && parts.size() > divisorFrom && parts.last() != QLatin1String("-")
            && parts.last() != QLatin1String("+")) {
            const QString divisor = parts.mid(divisorFrom).join(QLatin1Char(' '));
            parts.resize(divisorFrom);
            parts << QStringLiteral("ora_nz(") + divisor + QLatin1Char(')');
            divisorFrom = -1;
        }
        switch (k.kind) {
        case Token::String:
            parts << (k.text.isEmpty() ? QStringLiteral("NULL") : quoteString(k.text));
            type = OraType::Varchar2;
            break;
        case Token::Number:
            parts << k.text;
            type = OraType::Number;
            break;
        case Token::Bind:
            parts << QLatin1Char(':') + k.text;
            break;
        case Token::Op:
            if (k.isOp("(")) {
                const int close = match[i];
                if (i + 1 < close && (t[i + 1].is("SELECT") || t[i + 1].is("WITH"))) {
                    parts << QLatin1Char('(') + query(i + 1, close, nullptr) + QLatin1Char(')');
                } else {
                    QStringList items;
                    for (const auto &p : splitCommas(i + 1, close)) {
                        Expr x = expr(p.first, p.second);
                        items << x.sql;
                        if (close - i - 1 > 0)
                            type = x.type;
                    }
                    parts << QLatin1Char('(') + items.join(QStringLiteral(", ")) + QLatin1Char(')');
                }
                i = close;
            } else if (k.isOp("!=") || k.isOp("^=")) {
                parts << QStringLiteral("<>");
            } else if (k.isOp("%") || k.isOp("@") || k.isOp(";") || k.isOp(":=") || k.isOp("=>") || k.isOp("..")) {
                throw DbError(911, QStringLiteral("invalid character"));
            } else {
                // Oracle divides exactly; SQLite would divide integers as integers.
                parts << (k.isOp("/") ? QStringLiteral("* 1.0 /") : k.text);
                if (k.isOp("/"))
                    divisorFrom = parts.size();
                if (k.isOp("*") || k.isOp("/"))
                    type = OraType::Number;
            }
            break;
        case Token::QuotedIdent:
        case Token::Ident: {
            const bool call = i + 1 < e && t[i + 1].isOp("(") && k.kind == Token::Ident;
            if (call) {
                const auto it = functionMap().find(k.text);
                if (it == functionMap().end())
                    throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(k.text));
                const int close = match[i + 1];
                QStringList args;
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
                        parts << quoteIdent(chain[0]) + QStringLiteral(".*");
                    } else {
                        parts << quoteIdent(chain[0]) + QLatin1Char('.') + quoteIdent(chain[1]);
                        if (const auto c = columnOf(chain[0], chain[1]))
                            type = c->type;
                    }
                    i = j;
                    break;
                }
                throw DbError(904, QStringLiteral("\"%1\": invalid identifier").arg(chain.join(QStringLiteral("\".\""))));
            }
            if (k.kind == Token::Ident) {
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
            parts << quoteIdent(k.text);
            if (const auto c = columnOf(QString(), k.text))
                type = c->type;
            break;
        }
        case Token::End:
            break;
        }
    }
    if (divisorFrom >= 0 && parts.size() > divisorFrom) {
        const QString divisor = parts.mid(divisorFrom).join(QLatin1Char(' '));
        parts.resize(divisorFrom);
        parts << QStringLiteral("ora_nz(") + divisor + QLatin1Char(')');
    }
    Expr res{parts.join(QLatin1Char(' ')), std::nullopt};
    if (count == 1 || (e - b >= 1 && t[b].kind == Token::Ident && t[b + 1 < e ? b + 1 : b].isOp("(") && match[b + 1] == e - 1))
        res.type = type;
    else if (e - b == 3 && t[b + 1].isOp("."))
        res.type = type;
    return res;
}

// One table reference of a FROM list or DML target; advances *i past it.
QString Translator::tableRefSql(int *i, int e, QList<TableRef> *scope, bool collectOnly)
{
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
        return alias.isEmpty() ? sql : sql + QLatin1Char(' ') + quoteIdent(alias);
    }
    if (t[*i].kind != Token::Ident && t[*i].kind != Token::QuotedIdent)
        throw DbError(903, QStringLiteral("invalid table name"));
    QString owner, name = t[*i].text;
    ++*i;
    if (*i + 1 < e && t[*i].isOp(".") && (t[*i + 1].kind == Token::Ident || t[*i + 1].kind == Token::QuotedIdent)) {
        owner = name;
        name = t[*i + 1].text;
        *i += 2;
    }
    if (*i < e && t[*i].isOp("@"))
        throw DbError(2019, QStringLiteral("connection description for remote database not found"));
    if (*i < e && t[*i].is("AS"))
        ++*i;
    QString alias = name;
    if (*i < e && (t[*i].kind == Token::QuotedIdent || (t[*i].kind == Token::Ident && !keywords().contains(t[*i].text)
                                                        && !t[*i].is("FOR") && !t[*i].is("CONNECT") && !t[*i].is("START")))) {
        alias = t[*i].text;
        ++*i;
    }
    TableRef ref = owner.isEmpty() && ctes.contains(name) ? ctes.value(name) : r.table(owner, name);
    ref.alias = alias;
    if (collectOnly)
        scope->append(ref);
    return ref.sqliteName + QStringLiteral(" AS ") + quoteIdent(alias);
}

QString Translator::query(int b, int e, Translation *top)
{
    // Compound queries: translate each branch on its own.
    for (int i = b; i < e; i = skip(i)) {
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
    if (b < e && t[b].isOp("(") && match[b] == e - 1)
        return query(b + 1, e - 1, top);
    if (b >= e || !t[b].is("SELECT"))
        throw DbError(928, QStringLiteral("missing SELECT keyword"));
    const int from = findWord(b, e, "FROM");
    if (from < 0)
        throw DbError(923, QStringLiteral("FROM keyword not found where expected"));
    static const char *const clauseWords[] = {"WHERE", "GROUP", "HAVING", "ORDER", "CONNECT", "START", "FOR"};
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
        if (refSpans.isEmpty())
            throw DbError(903, QStringLiteral("invalid table name"));
    }
    scopes.append(scope);
    QString sql = QStringLiteral("SELECT ");
    int listStart = b + 1;
    bool distinct = false;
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
        if (ie - p.first == 3 && t[ie - 1].isOp("*")) {
            items << quoteIdent(t[p.first].text) + QStringLiteral(".*");
            if (top)
                if (const TableRef *ref = tableByAlias(t[p.first].text))
                    for (const ColumnDesc &c : ref->columns) {
                        top->itemTypes << c.type;
                        top->itemDescs << c;
                    }
            continue;
        }
        const Expr x = expr(p.first, ie);
        const QString name = alias.isEmpty() ? nameOf(p.first, ie) : alias;
        items << x.sql + QStringLiteral(" AS ") + quoteIdent(name);
        if (top) {
            top->itemTypes << x.type;
            std::optional<ColumnDesc> desc;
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
    const qsizetype fromAt = sql.size();
    {
        int i = from + 1;
        bool expectRef = true;
        int spanIdx = 0;
        int exprStart = -1;
        auto flush = [&](int upTo) {
            if (exprStart >= 0 && exprStart < upTo)
                sql += expr(exprStart, upTo).sql + QLatin1Char(' ');
            exprStart = -1;
        };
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
        bool onlyAnd = findWord(pos + 1, whereEnd, "OR") < 0;
        auto addCond = [&](int cb, int ce) {
            if (onlyAnd && ce - cb == 3 && t[cb].is("ROWNUM") && t[cb + 2].kind == Token::Number) {
                const qint64 n = t[cb + 2].text.toLongLong();
                const Token &op = t[cb + 1];
                qint64 lim = -1;
                if (op.isOp("<="))
                    lim = n;
                else if (op.isOp("<"))
                    lim = n - 1;
                else if (op.isOp("="))
                    lim = n == 1 ? 1 : 0;
                if (lim >= 0) {
                    limit = limit < 0 ? lim : qMin(limit, lim);
                    return;
                }
            }
            conds << QLatin1Char('(') + expr(cb, ce).sql + QLatin1Char(')');
        };
        bool inBetween = false;
        for (int i = start; i < whereEnd; i = skip(i)) {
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
        const bool sortsOrGroups = distinct || findWord(whereEnd, e, "ORDER") >= 0 || findWord(whereEnd, e, "GROUP") >= 0;
        const TableRef *only = scope.size() == 1 ? &scope.first() : nullptr;
        if (limit >= 0 && sortsOrGroups && only && !only->sqliteName.isEmpty() && !ctes.contains(only->name)) {
            const QString fromSql = sql.mid(fromAt).trimmed();
            QString pick = QStringLiteral("%1.rowid IN (SELECT %1.rowid FROM %2").arg(quoteIdent(only->alias), fromSql);
            if (!conds.isEmpty())
                pick += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
            pick += QStringLiteral(" LIMIT %1)").arg(limit);
            conds << pick;
            limit = -1;
        }
        if (!conds.isEmpty())
            sql += QStringLiteral("WHERE ") + conds.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
        pos = whereEnd;
    }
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
                keys << expr(p.first, p.second).sql;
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
    if (limit >= 0)
        sql += QStringLiteral("LIMIT ") + QString::number(limit);
    scopes.removeLast();
    return sql.trimmed();
}

QString Translator::coerceForColumn(const ColumnDesc &col, int b, int e)
{
    // NUMBER columns keep their scale (and at most 15 significant digits when it is free), as Oracle stores them.
    if (col.type == OraType::Number)
        return QStringLiteral("ora_num(%1, %2)").arg(expr(b, e).sql).arg(col.scale);
    if (e - b == 1 && t[b].kind == Token::String && !t[b].text.isEmpty()) {
        if (col.type == OraType::Date)
            return QStringLiteral("ora_to_date(%1)").arg(quoteString(t[b].text));
        if (col.type == OraType::Timestamp)
            return QStringLiteral("ora_to_timestamp(%1)").arg(quoteString(t[b].text));
    }
    return expr(b, e).sql;
}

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
        if (i < e && t[i].isOp("(") && !(i + 1 < e && t[i + 1].is("SELECT"))) {
            const int close = match[i];
            QStringList names;
            cols.clear();
            for (const auto &p : splitCommas(i + 1, close)) {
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
                names << quoteIdent(name);
            }
            sql += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
            i = close + 1;
        }
        if (i < e && t[i].is("VALUES")) {
            if (i + 1 >= e || !t[i + 1].isOp("("))
                throw DbError(926, QStringLiteral("missing VALUES keyword"));
            const int close = match[i + 1];
            const auto parts = splitCommas(i + 2, close);
            if (parts.size() > cols.size())
                throw DbError(913, QStringLiteral("too many values"));
            if (parts.size() < cols.size())
                throw DbError(947, QStringLiteral("not enough values"));
            QStringList values;
            for (int k = 0; k < parts.size(); ++k)
                values << coerceForColumn(cols[k], parts[k].first, parts[k].second);
            sql += QStringLiteral(" VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
            if (close + 1 != e)
                throw DbError(933, QStringLiteral("SQL command not properly ended"));
        } else if (i < e && (t[i].is("SELECT") || t[i].isOp("("))) {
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
        scopes.append(scope);
        if (i >= e || !t[i].is("SET"))
            throw DbError(971, QStringLiteral("missing SET keyword"));
        const int where = findWord(i + 1, e, "WHERE");
        const int setEnd = where < 0 ? e : where;
        QStringList sets;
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
            sets << quoteIdent(col) + QStringLiteral(" = ") + coerceForColumn(*desc, eq + 1, p.second);
        }
        QString sql = QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
        if (where >= 0)
            sql += QStringLiteral(" WHERE ") + expr(where + 1, e).sql;
        scopes.removeLast();
        return sql;
    }
    out->type = StatementType::Delete;
    int i = b + 1;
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
            while (true) {
                if (i + 2 >= e || (t[i].kind != Token::Ident && t[i].kind != Token::QuotedIdent) || !t[i + 1].is("AS")
                    || !t[i + 2].isOp("("))
                    throw DbError(905, QStringLiteral("missing keyword"));
                const QString name = t[i].text;
                const int close = match[i + 2];
                parts << quoteIdent(name) + QStringLiteral(" AS (") + query(i + 3, close, nullptr) + QLatin1Char(')');
                TableRef ref;
                ref.name = name;
                ref.sqliteName = quoteIdent(name);
                ctes.insert(name, ref);
                i = close + 1;
                if (i < e && t[i].isOp(",")) {
                    ++i;
                    continue;
                }
                break;
            }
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

} // namespace

Translation translateSql(const QList<Token> &tokens, int begin, int end, Resolver &resolver)
{
    Translator tr(tokens, resolver);
    return tr.statement(begin, end);
}

QString translateExpression(const QList<Token> &tokens, int begin, int end, Resolver &resolver)
{
    Translator tr(tokens, resolver);
    return tr.expr(begin, end).sql;
}

} // namespace emb
