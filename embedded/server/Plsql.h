#pragma once

// Anonymous PL/SQL blocks as the server understands them, compiled from
// tokens (Block.cpp) and run (BlockRun.cpp):
//
//   [DECLARE name [CONSTANT] NUMBER|INTEGER|PLS_INTEGER|VARCHAR2(n) [NOT NULL] [:= expr];...]
//   BEGIN
//     DML; NULL; COMMIT; ROLLBACK; SAVEPOINT s; ROLLBACK TO [SAVEPOINT] s;
//     EXECUTE IMMEDIATE 'text'; pkg.proc(args); name := expr;
//     IF cond THEN ... [ELSIF cond THEN ...] [ELSE ...] END IF;
//     RAISE_APPLICATION_ERROR(n, msg);  BEGIN ... END;
//   END;
//
// Every statement keeps its own tokens, with variables turned into binds
// (:PLV0, :PLV1, ...) and SQL%ROWCOUNT / SQL%FOUND / SQL%NOTFOUND into
// :PLROWCOUNT / :PLFOUND / :PLNOTFOUND, so the SQL translator reads them
// as it reads any bind.

#include "Extension.h"
#include "Lexer.h"

#include <vector>

namespace emb {

struct PlsqlArg
{
    QString formal;     // upper-case formal name
    QString sql;        // SQLite expression
    OraType type = OraType::Varchar2;
};

struct PlsqlVar
{
    QString name;       // upper-case
    bool number = true; // NUMBER family; else VARCHAR2
    int length = 0;     // VARCHAR2(n): most characters
    bool notNull = false;
    bool constant = false;
    QList<Token> init;  // initial value expression (empty: NULL)
};

struct PlsqlNode
{
    enum Kind { Null, Commit, Rollback, Dml, Exec, Call, Savepoint, RollbackTo, If, Assign, Raise, Block } kind = Null;
    int line = 1;                  // where the statement starts, for ORA-06512
    QList<Token> tokens;           // the statement (Dml) or first expression, End token last
    QList<Token> tokens2;          // Raise: the message expression
    QString text;                  // Exec: the statement; Savepoint/RollbackTo: the name
    int var = -1;                  // Assign: the variable
    const Procedure *procedure = nullptr;
    QList<PlsqlArg> args;
    // If: one branch per IF/ELSIF condition (in `conditions`), then ELSE's statements when present.
    QList<QList<Token>> conditions;
    std::vector<std::vector<PlsqlNode>> branches;
    std::vector<PlsqlNode> body;   // Block: the nested statements
};

struct PlsqlBlock
{
    QList<PlsqlVar> vars;
    std::vector<PlsqlNode> body;
};

} // namespace emb
