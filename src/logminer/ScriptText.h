#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class OraQuery;

// Widget-free pieces of the script view: which rows give which lines, in
// which order, and what is sent or saved.

enum class ScriptKind { Undo, Redo };

// The column a script is made of: SQL_UNDO or SQL_REDO.
QString ScriptColumn(ScriptKind kind);

// True when the text holds nothing but spaces and control characters.
bool IsBlankScriptText(const QString &text);

// Appends a statement as the new last line of a script: "Unsupported"
// (exactly) becomes the comment "--Unsupported"; anything else goes in as it
// is, untrimmed.
void AddScriptLine(QString &script, const QString &statement);

// Walks the open query from its first row to its end and returns the script
// made of the kind's column, one line per statement whose text is not blank.
//
// A statement longer than the column holds comes as several rows, CSF = 1 on
// every one but the last: their texts are joined, in row order, into the one
// statement before anything else (when the result has CSF).
//
// The undo script lists the statements last to first, so the latest change
// is taken back first and a row changed twice returns to its first value; the
// redo script keeps row order. The undo script leaves out what a rollback
// took back, where the result has the columns to tell it: a transaction
// closed by a ROLLBACK row gives no line; inside any other transaction a row
// with ROLLBACK = 1 (a change the server made to take back one of the
// transaction's own, after a failed statement or a ROLLBACK TO SAVEPOINT)
// gives no line and cancels the latest earlier change of the same XID and
// ROW_ID with the opposite operation (INSERT and DELETE, UPDATE and UPDATE)
// not cancelled yet, which then gives none either.
//
// Refuses (EAppError) rather than build a wrong script: rows with ROLLBACK = 1
// in a result without XID, OPERATION or ROW_ID; a statement whose pieces the
// result does not hold whole. A result without rows gives an empty script;
// a result without the kind's column fails on its first row with the access
// layer's "Field '%s' not found". The query is left on its first row.
QString BuildScriptText(OraQuery &query, ScriptKind kind);
// The same script as UTF-8, as the script editor keeps it: a script of a
// million lines is made without a second copy in UTF-16.
QByteArray BuildScriptUtf8(OraQuery &query, ScriptKind kind);

// The columns a script is made from: the kind's own, and those that tell
// rollbacks and continued statements; a result may lack any but the first.
QStringList ScriptQueryColumns(ScriptKind kind);

// The narrow select of a result's rows that a script walk reads: the
// columns of the result's select, in its row order.
QString ScriptQuerySql(const QString &resultSql, const QStringList &columns);

// The lines of an editor text: split at any line break, a break at the very
// end starting no further line (so "a\nb\n" is two lines and "" none).
QStringList TextLines(const QString &text);
