#pragma once

// Translates Oracle SQL (queries and DML) into SQLite SQL over our storage:
// tables named "OWNER.TABLE", views as temp tables, dates as ISO text, and
// Oracle functions as ora_* SQLite functions (SqlFunctions.cpp).

#include "Lexer.h"
#include "Server.h"

#include <optional>

namespace emb {

// A table or view named in a statement, as the resolver found it.
struct TableRef
{
    QString owner;              // owner (empty for views)
    QString name;               // object name
    QString sqliteName;         // quoted SQLite name, e.g. "SCOTT.EMP" or temp."V$LOG"
    qint64 dataObjNo = 0;       // data obj# of a user table, 0 otherwise
    bool userTable = false;     // a table of the data dictionary (has ROWID, takes DML)
    QList<ColumnDesc> columns;  // columns in order
    QString alias;              // alias in the statement (set by the translator)
};

// Looks names up for the translator.
class Resolver
{
public:
    virtual ~Resolver() = default;
    virtual TableRef table(const QString &owner, const QString &name) = 0; // throws ORA-00942
    virtual std::optional<Value> constant(const QString &qualifiedName) = 0; // package constant, lower-case name
};

// Result of translating one statement.
struct Translation
{
    QString sql;                               // SQLite SQL
    StatementType type = StatementType::Unknown;
    QList<std::optional<OraType>> itemTypes;   // per select-list item: type when known from the expression
    QList<std::optional<ColumnDesc>> itemDescs; // per select-list item: column when it is a plain column
    std::optional<TableRef> target;            // table changed by DML
    QList<int> assigned;                       // UPDATE: col# (1-based) of the columns its SET names
};

// Translates a SELECT, INSERT, UPDATE or DELETE given as tokens [begin, end).
Translation translateSql(const QList<Token> &tokens, int begin, int end, Resolver &resolver);
// Translates one expression (PL/SQL arguments) into a SQLite expression.
QString translateExpression(const QList<Token> &tokens, int begin, int end, Resolver &resolver);

} // namespace emb
