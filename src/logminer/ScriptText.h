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
// made of the kind's column: one line per row whose value is not blank. The
// undo script lists the rows last to first, so the latest change is taken
// back first and a row changed twice returns to its first value; the redo
// script keeps row order. The undo script leaves out the rows of
// transactions that were rolled back, when the result has the XID and
// ROLLBACK (or OPERATION) columns to tell them. A result without rows gives
// an empty script; a
// result without the column fails on its first row with the access layer's
// "Field '%s' not found". The query is left on its first row.
QString BuildScriptText(OraQuery &query, ScriptKind kind);

// The lines of an editor text: split at any line break, a break at the very
// end starting no further line (so "a\nb\n" is two lines and "" none).
QStringList TextLines(const QString &text);

// The lines a run sends: those of the selection when there is one (a part
// of one line gives that part alone), otherwise those of the whole script.
QStringList ChosenScriptLines(const QString &script, const QString &selection);

// The anonymous block of the chosen lines: "begin ", the lines unchanged and
// in order, "end; ". Nothing is added between them.
QStringList ScriptBlockLines(const QStringList &chosen);

// A saved script: every line of the text followed by CR LF, the last one
// included, in UTF-8; an empty script gives no bytes.
QByteArray ScriptFileBytes(const QString &script);
