#include "SqlText.h"

namespace tarnwick::logminer {

namespace {

void appendTable(std::string &out, const TableName &table)
{
    appendIdentifier(out, table.owner);
    out += '.';
    appendIdentifier(out, table.table);
}

// LOB values cannot be compared in a WHERE clause, so Oracle leaves them out.
bool comparable(const ColumnChange &c)
{
    return c.type != ColType::Lob;
}

void appendTerm(std::string &out, const StatementStyle &style, const ColumnChange &c, const ValueRef &v,
                bool &first)
{
    out += first ? " where " : " and ";
    first = false;
    appendIdentifier(out, c.name);
    if (v.isNull) {
        out += " IS NULL";
        return;
    }
    out += " = ";
    appendLiteral(out, *style.literals, c.type, v);
}

void appendTail(std::string &out, const StatementStyle &style, std::string_view rowid, bool first)
{
    if (style.rowid && !rowid.empty()) {
        out += first ? " where ROWID = '" : " and ROWID = '";
        out.append(rowid);
        out += '\'';
    }
    if (style.delimiter)
        out += ';';
}

} // namespace

void appendInsert(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool newImages)
{
    out += "insert into ";
    appendTable(out, table);
    out += '(';
    bool first = true;
    for (const ColumnChange &c : columns) {
        if (!(newImages ? c.hasNew : c.hasOld))
            continue;
        if (!first)
            out += ',';
        first = false;
        appendIdentifier(out, c.name);
    }
    out += ") values (";
    first = true;
    for (const ColumnChange &c : columns) {
        if (!(newImages ? c.hasNew : c.hasOld))
            continue;
        if (!first)
            out += ',';
        first = false;
        appendLiteral(out, *style.literals, c.type, newImages ? c.newValue : c.oldValue);
    }
    out += ')';
    if (style.delimiter)
        out += ';';
}

void appendDelete(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool newImages, std::string_view rowid)
{
    out += "delete from ";
    appendTable(out, table);
    bool first = true;
    for (const ColumnChange &c : columns) {
        if (!(newImages ? c.hasNew : c.hasOld) || !comparable(c))
            continue;
        appendTerm(out, style, c, newImages ? c.newValue : c.oldValue, first);
    }
    appendTail(out, style, rowid, first);
}

void appendUpdate(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool forward, std::string_view rowid)
{
    out += "update ";
    appendTable(out, table);
    out += " set ";
    bool first = true;
    for (const ColumnChange &c : columns) {
        if (!c.hasNew)
            continue;
        if (!first)
            out += ", ";
        first = false;
        appendIdentifier(out, c.name);
        out += " = ";
        if (forward)
            appendLiteral(out, *style.literals, c.type, c.newValue);
        else if (c.hasOld)
            appendLiteral(out, *style.literals, c.type, c.oldValue);
        else
            out += "NULL";
    }
    // Forward, the row is found by its old images; backward by the new images of
    // the changed columns and the old (unchanged) images of the key columns.
    first = true;
    for (const ColumnChange &c : columns) {
        if (!comparable(c))
            continue;
        if (forward) {
            if (c.hasOld)
                appendTerm(out, style, c, c.oldValue, first);
        } else if (c.hasNew) {
            appendTerm(out, style, c, c.newValue, first);
        } else if (c.hasOld) {
            appendTerm(out, style, c, c.oldValue, first);
        }
    }
    appendTail(out, style, rowid, first);
}

} // namespace tarnwick::logminer
