/*
 * Builds LogMiner's SQL_REDO and SQL_UNDO text for one row change by appending to the caller's
 * string. INSERT, DELETE and UPDATE choose their columns by which image (old or new) each
 * ColumnChange carries. DELETE and UPDATE build their WHERE clauses through WhereClause, which
 * knows whether a term is the first and picks compact or pretty separators. appendUpdate returns
 * the offset of its WHERE clause, so a caller can cut the text there and append appendRowidWhere
 * instead. splitSqlText then cuts finished text into byte-limited pieces on UTF-8 character
 * boundaries.
 */
#include "SqlText.h"

#include <algorithm>

namespace tarnwick::logminer {

namespace {

constexpr const char *kPrettyIndent = "\n    ";

// LOB values cannot be compared in a WHERE clause, so Oracle leaves them out.
bool comparable(const ColumnChange &c)
{
    return c.type != ColType::Lob;
}

// Terms of a WHERE clause: " where A and B" or, pretty, "\n where\n    A and\n    B".
class WhereClause
{
public:
    WhereClause(std::string &out, const StatementStyle &style, bool update)
        : m_out(out)
        , m_style(style)
        , m_update(update)
    {
    }

    void term(const ColumnChange &c, const ValueRef &v)
    {
        open();
        appendIdentifier(m_out, c.name);
        if (v.isNull) {
            m_out += " IS NULL";
            return;
        }
        m_out += " = ";
        // Numbers stay quoted in compact text and in a pretty UPDATE's WHERE clause; only a pretty
        // DELETE prints them bare.
        appendLiteral(m_out, *m_style.literals, c.type, v, !m_style.pretty || m_update);
    }

    void finish(std::string_view rowid)
    {
        // ROWID is one more term, so with no column terms it opens the clause itself (" where
        // ROWID = '...'"); an empty rowid adds nothing.
        if (m_style.rowid && !rowid.empty()) {
            open();
            m_out += "ROWID = '";
            m_out.append(rowid);
            m_out += '\'';
        }
        // The delimiter is written after the ROWID term so that ';' ends the whole statement.
        if (m_style.delimiter)
            m_out += ';';
    }

private:
    // The first term gets the keyword and later ones " and". Pretty mode indents UPDATE's "where"
    // two spaces, to line up with "\n  set", and DELETE's one space. Example, a pretty delete with
    // two terms: "\n where\n    A = 1 and\n    B IS NULL".
    void open()
    {
        if (!m_style.pretty)
            m_out += m_first ? " where " : " and ";
        else if (m_first)
            m_out += m_update ? "\n  where" : "\n where";
        else
            m_out += " and";
        if (m_style.pretty)
            m_out += kPrettyIndent;
        m_first = false;
    }

    std::string &m_out;
    const StatementStyle &m_style;
    bool m_update;
    bool m_first = true;
};

} // namespace

void appendTableName(std::string &out, const TableName &table)
{
    appendIdentifier(out, table.owner);
    out += '.';
    appendIdentifier(out, table.table);
}

void appendInsert(std::string &out, const StatementStyle &style, const TableName &table,
                  std::span<const ColumnChange> columns, bool newImages)
{
    out += "insert into ";
    appendTableName(out, table);
    // The pretty form lists "name = value" pairs, one per line, writes a null as IS NULL rather
    // than NULL, and leaves numbers unquoted.
    if (style.pretty) {
        out += "\n values";
        bool first = true;
        for (const ColumnChange &c : columns) {
            if (!(newImages ? c.hasNew : c.hasOld))
                continue;
            if (!first)
                out += ',';
            first = false;
            out += kPrettyIndent;
            appendIdentifier(out, c.name);
            const ValueRef &v = newImages ? c.newValue : c.oldValue;
            if (v.isNull) {
                out += " IS NULL";
            } else {
                out += " = ";
                appendLiteral(out, *style.literals, c.type, v, false);
            }
        }
        if (style.delimiter)
            out += ';';
        return;
    }
    // Two passes with the same filter keep the column list and the value list aligned by position;
    // a column lacking the chosen image appears in neither.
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
    appendTableName(out, table);
    WhereClause where(out, style, false);
    // A column becomes a term only if it has the chosen image and a comparable type; if none
    // qualify and no ROWID is written, the statement has no WHERE clause.
    for (const ColumnChange &c : columns)
        if ((newImages ? c.hasNew : c.hasOld) && comparable(c))
            where.term(c, newImages ? c.newValue : c.oldValue);
    where.finish(rowid);
}

std::size_t appendUpdate(std::string &out, const StatementStyle &style, const TableName &table,
                         std::span<const ColumnChange> columns, bool forward, std::string_view rowid)
{
    out += "update ";
    appendTableName(out, table);
    out += style.pretty ? "\n  set" : " set ";
    bool first = true;
    for (const ColumnChange &c : columns) {
        // Only columns with a new image are assigned. Backward, each is set to its old image, or
        // to NULL when it has none.
        if (!c.hasNew)
            continue;
        if (!first)
            out += style.pretty ? "," : ", ";
        first = false;
        if (style.pretty)
            out += kPrettyIndent;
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
    // the assigned columns and the (unchanged) old images of the identifying ones.
    const std::size_t whereAt = out.size();
    WhereClause where(out, style, true);
    for (const ColumnChange &c : columns) {
        if (!comparable(c))
            continue;
        if (forward) {
            if (c.hasOld)
                where.term(c, c.oldValue);
        } else if (c.hasNew) {
            where.term(c, c.newValue);
        } else if (c.hasOld) {
            where.term(c, c.oldValue);
        }
    }
    where.finish(rowid);
    // For "update "O"."T" set "B" = 'x' where ..." this is the offset of " where", so
    // out.resize(whereAt) followed by appendRowidWhere(..., true) swaps the clause.
    return whereAt;
}

void appendRowidWhere(std::string &out, const StatementStyle &style, std::string_view rowid, bool update)
{
    // The style is copied with rowid forced on, so the ROWID term appears even under
    // NO_ROWID_IN_STMT. A fresh WhereClause has no terms, so only " where ROWID = '...'" and the
    // delimiter follow; with an empty rowid, only the delimiter.
    StatementStyle withRowid = style;
    withRowid.rowid = true;
    WhereClause(out, withRowid, update).finish(rowid);
}

std::vector<std::string_view> splitSqlText(std::string_view text, std::size_t limit)
{
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        // Example: "abcé" is a b c C3 A9. With limit 4, text[4] is the continuation byte A9, so n
        // steps back to 3 and the pieces are "abc" and "é".
        std::size_t n = std::min(limit, text.size());
        // Step back over continuation bytes (10xxxxxx) to the start of a character.
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        // When the limit is smaller than one character, stepping back reaches 0, so the cut falls
        // at the limit and the loop still advances.
        if (n == 0)
            n = std::min(limit, text.size());
        pieces.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return pieces;
}

} // namespace tarnwick::logminer
