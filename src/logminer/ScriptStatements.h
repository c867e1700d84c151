#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Widget-free reading of a script as statements: a value of a script may hold
// line breaks of any kind and semicolons, so a script is cut where SQL ends a
// statement (a semicolon outside quotes and comments), never at every line
// break.

enum class ScriptStatementKind {
    Dml,                // INSERT, UPDATE or DELETE: run and checked
    TransactionControl, // COMMIT, ROLLBACK, SAVEPOINT, SET TRANSACTION: the run owns the transaction
    Other,              // anything else (DDL, a call): not run by a script run
};

struct ScriptStatement
{
    QString text; // from its first character to its semicolon, values unchanged
    int line = 1; // line of the script where it starts, from 1
    ScriptStatementKind kind = ScriptStatementKind::Other;
};

struct ScriptStatements
{
    std::vector<ScriptStatement> statements;
    int unsupported = 0; // "--Unsupported" lines: changes LogMiner could not write as SQL
};

// Cuts a script into its statements. Comments and blank text between
// statements go; a statement without its closing semicolon at the end of
// the text is one as well. firstLine is the number of the text's first line
// in the whole script (a selection may start further down).
ScriptStatements SplitScript(const QString &text, int firstLine = 1);

// What a run does with a script: the DML statements in order, and what it
// leaves out.
struct ScriptRunPlan
{
    std::vector<ScriptStatement> dml;
    int unsupported = 0;
    int transactionControl = 0;
    QString refusal; // non-empty: the script cannot run, for this reason
};

ScriptRunPlan PlanScriptRun(const ScriptStatements &script);

// The statement as one call sends it: without its closing semicolon and
// the blanks around it.
QString StatementForCall(const QString &statement);

// An anonymous block running statements [first, first + count) of the plan,
// each followed by a check that it changed exactly one row; a check that
// fails raises ORA-20901 with the statement's number in the plan (from 1)
// and its row count. The statements' text is sent as it is.
QString CheckedBlockText(const std::vector<ScriptStatement> &dml, std::size_t first, std::size_t count);

// Reads a failed check of CheckedBlockText out of a server's error text:
// the statement's number (from 1) and the rows it changed; false when the
// error is another.
bool ParseCheckFailure(const QString &error, int *statement, qint64 *rows);

// How many statements go in one block: bounded in count and in text, so a
// block stays far below what a server accepts in one PL/SQL unit.
constexpr int kBlockStatements = 100;
constexpr int kBlockChars = 256 * 1024;

// The statement's text as a message shows it: shortened past a few hundred
// characters.
QString StatementExcerpt(const QString &statement);

// A saved script: every line break between statements (outside quotes)
// becomes CR LF, a line break inside a value stays as it is, and the last
// line ends with CR LF too; UTF-8; an empty script gives no bytes.
QByteArray ScriptFileBytes(const QString &script);
