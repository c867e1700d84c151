#pragma once

// Internals of the SQL translator, shared by Translator.cpp (statements,
// FROM lists, DML) and TranslatorExpr.cpp (expressions).

#include "Rowid.h"
#include "SqlQuote.h"
#include "Translator.h"

#include <QHash>
#include <QSet>

namespace emb::sqlxlate {

const QHash<QString, QString> &functionMap();              // Oracle function -> SQLite function
std::optional<OraType> functionType(const QString &name);  // result type of an Oracle function, when fixed
const QSet<QString> &keywords();                           // SQL words passed through, not quoted
bool isBoundaryWord(const Token &t);                       // words that end an operand run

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
        caseEnd.resize(t.size(), -1);
        QList<int> cases;
        for (int i = 0; i < t.size(); ++i) {
            if (t[i].is("CASE"))
                cases.append(i);
            else if (t[i].is("END") && !cases.isEmpty())
                caseEnd[cases.takeLast()] = i;
        }
    }

    Translation statement(int b, int e);
    Expr expr(int b, int e);
    QString query(int b, int e, Translation *top);
    static qint64 rownumLimit(const Token &op, const QString &number);
    bool hasAggregate(int b, int e) const;

private:
    const QList<Token> &t;
    Resolver &r;
    QList<int> match;
    QList<int> caseEnd; // index of the END of each CASE, else -1
    QList<QList<TableRef>> scopes;
    QHash<QString, TableRef> ctes; // WITH names of the statement

    int skip(int i) const { return t[i].isOp("(") ? match[i] + 1 : i + 1; }
    // A CASE written as an operand of + - * / || (no parentheses around it) is
    // one term of its run, not a boundary of it.
    bool caseOperand(int i, int b, int e) const
    {
        auto arithmetic = [&](int k) {
            return t[k].isOp("||") || t[k].isOp("+") || t[k].isOp("-") || t[k].isOp("*") || t[k].isOp("/");
        };
        if (!t[i].is("CASE") || caseEnd[i] < 0 || caseEnd[i] >= e)
            return false;
        return (i > b && arithmetic(i - 1)) || (caseEnd[i] + 1 < e && arithmetic(caseEnd[i] + 1));
    }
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
    // Width n of a run that is one CHAR(n) column, else 0.
    int charColumnWidth(int b, int e) const;
    // True when [b, e) is one NUMBER column of a user table that can hold more
    // digits than a double: its values compare through ora_numkey in ranges.
    bool wideNumberColumn(int b, int e) const;
    static int charWidth(const ColumnDesc &col) { return col.charSize > 0 ? col.charSize : col.byteSize; }
    Expr plain(int b, int e);
    Expr rowidRef(const QString &qualifier, int *i, int e);
    QString tableRefSql(int *i, int e, QList<TableRef> *scope, bool collectOnly);
    QString nameOf(int b, int e) const;
    QString dml(int b, int e, Translation *out);
    QString orderKey(int b, int e);
    QString coerceForColumn(const ColumnDesc &col, int b, int e);
};


} // namespace emb::sqlxlate
