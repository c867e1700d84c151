#pragma once

// Tokens of Oracle SQL and PL/SQL: identifiers with $ and #, quoted
// identifiers, string literals with doubled quotes, numbers, binds, operators.

#include <QList>
#include <QString>

namespace emb {

struct Token
{
    enum Kind { Ident, QuotedIdent, String, Number, Bind, Op, End };
    Kind kind = End;
    QString text;   // identifier upper-cased, quoted identifier as written, string without quotes, operator symbol
    int pos = 0;    // offset in the source
    int line = 1;   // 1-based line
    int column = 1; // 1-based column
    bool is(const char *word) const;     // identifier (unquoted) equal to an upper-case keyword
    bool isOp(const char *symbol) const; // operator with this symbol
};

// Splits SQL into tokens (comments dropped); throws DbError ORA-01756 / ORA-00911 for bad input.
QList<Token> tokenize(const QString &sql);

// Longest identifier in bytes for a release: 128 from 12.2 on, 30 before.
int identifierLimit(const QString &version);
// ORA-00972 for any identifier longer than the release allows.
void checkIdentifierLengths(const QList<Token> &tokens, const QString &version);

} // namespace emb
