/*
 * Implements the grid's widget-free rules: column layout against the default list, the
 * hidden-column text and its round trip, width and splitter arithmetic, the row-count and
 * row-detail texts, and the ORDER BY a header click appends. Every name lookup goes through
 * IndexOfName, so letter case never matters there. SortedSql strips any trailing ORDER BY through
 * WithoutOrderBy before adding OrderByLine's, and SortOf reads back exactly the single-column form
 * OrderByLine writes.
 */
#include "logminer/results/ResultColumns.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Linear, case-insensitive search that returns the first match's index, or -1 when the name is
// absent.
qsizetype IndexOfName(const QStringList &names, const QString &name)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// An ORDER BY at the very end of a select: nothing after it opens a bracket
// or a literal, so it belongs to the outermost query.
const QRegularExpression &TrailingOrderBy()
{
    // The leading \s* also swallows the whitespace before the clause. "select * from t order by
    // scn desc" loses its ORDER BY. In "select * from (select ... order by scn) x" the ")" after
    // it blocks the match, so the inner clause stays.
    static const QRegularExpression re(QStringLiteral("\\s*\\border\\s+by\\s+[^()']*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

const QStringList &DefaultResultColumns()
{
    // The list's order is the display order that LayOutResultColumns sorts default columns into.
    static const QStringList columns{
        QStringLiteral("SCN"),         QStringLiteral("TIMESTAMP"), QStringLiteral("XID"),
        QStringLiteral("USERNAME"),    QStringLiteral("OS_USERNAME"), QStringLiteral("MACHINE_NAME"),
        QStringLiteral("OPERATION"),   QStringLiteral("SEG_OWNER"), QStringLiteral("SEG_NAME"),
        QStringLiteral("ROW_ID"),      QStringLiteral("SQL_REDO"),  QStringLiteral("SQL_UNDO"),
    };
    return columns;
}

ResultColumnLayout LayOutResultColumns(const QStringList &columns, const std::optional<QStringList> &hidden)
{
    const QStringList &defaults = DefaultResultColumns();
    ResultColumnLayout layout;
    layout.hidden.fill(false, columns.size());
    QList<int> first;
    QList<int> rest;
    // Splits logical indexes into default columns and all others; the others keep the result's
    // order.
    for (int i = 0; i < columns.size(); ++i) {
        if (IndexOfName(defaults, columns.at(i)) >= 0)
            first << i;
        else
            rest << i;
    }
    // Ties happen only when a result repeats a default name in another letter case; the stable
    // sort keeps those in result order.
    std::stable_sort(first.begin(), first.end(), [&](int a, int b) {
        return IndexOfName(defaults, columns.at(a)) < IndexOfName(defaults, columns.at(b));
    });
    layout.order = first + rest;
    // With a stored choice, exactly the named columns are hidden, whatever else the result holds.
    if (hidden) {
        for (int i = 0; i < columns.size(); ++i)
            layout.hidden[i] = IndexOfName(*hidden, columns.at(i)) >= 0;
    } else if (first.size() * 2 > defaults.size()) {
        for (int i : rest)
            layout.hidden[i] = true;
    }
    return layout;
}

QString HiddenColumnsText(const QStringList &hidden)
{
    return hidden.join(QLatin1Char(','));
}

QStringList HiddenColumnsFromText(const QString &text)
{
    QStringList names;
    // Blank parts are dropped, so "A,,B " gives A and B, and a text of only commas gives no names.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

int FittedColumnWidth(int headerWidth, int contentWidth, int limit)
{
    // Example: header 40, content 300, limit 200 gives 200; content 10 gives 40. A header wider
    // than the limit still wins.
    return std::max(headerWidth, std::min(contentWidth, limit));
}

SplitHeights SplitResultHeights(int total, int gridNeed, int filtersWant, int filtersLeast)
{
    // A want below the least is raised to the least, so the clamp bounds stay ordered.
    const int want = std::max(filtersWant, filtersLeast);
    // Example: want 250, least 100, gridNeed 400. A total of 800 gives filters 250 and grid 550;
    // 600 gives 200 and 400; 300 gives 100 and 200. A total of 50 still gives filters 100, and the
    // grid gets 0.
    const int filters = std::clamp(total - gridNeed, filtersLeast, want);
    return SplitHeights{std::max(0, total - filters), filters};
}

QString RowCountText(int fetched, bool all)
{
    // Only exactly 1 is singular; 0 reads "0 rows".
    const QString rows = QString::number(fetched) + (fetched == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
    return all ? rows : rows + QStringLiteral(" fetched so far");
}

QString RowDetailText(const QStringList &names, const QStringList &values)
{
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i)
        lines << names.at(i) + QStringLiteral(": ") + values.value(i);
    return lines.join(QLatin1Char('\n'));
}

QString OrderByName(const QString &column)
{
    // Only an unquoted-style upper-case name stays bare. "scn" is quoted so its lower case
    // survives, and a"b becomes "a""b".
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$#]*$"));
    if (plain.match(column).hasMatch())
        return column;
    QString quoted = column;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString OrderByLine(const ResultSort &sort)
{
    return QStringLiteral("order by ") + OrderByName(sort.column)
        + (sort.descending ? QStringLiteral(" desc") : QString());
}

QString WithoutOrderBy(const QString &sql)
{
    QString text = sql.trimmed();
    // Repeated semicolons and the blanks between them all come off, so the ORDER BY test sees the
    // select's real end.
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    text.remove(TrailingOrderBy());
    return text;
}

QString SortedSql(const QString &sql, const ResultSort &sort)
{
    // The clause goes on its own line, so a line comment that ends the select cannot swallow it.
    return WithoutOrderBy(sql) + QLatin1Char('\n') + OrderByLine(sort);
}

std::optional<ResultSort> SortOf(const QString &sql)
{
    // Matches one quoted name (doubled quotes allowed) or one unquoted identifier, then an
    // optional ASC/DESC and trailing semicolons. Two columns, an expression or a position number
    // give no match.
    static const QRegularExpression re(
        QStringLiteral("\\border\\s+by\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$#]*)(?:\\s+(asc|desc))?\\s*;*\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = re.match(sql);
    if (!match.hasMatch())
        return std::nullopt;
    QString name = match.captured(1);
    if (name.startsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    else
        name = name.toUpper();
    // With no direction word, captured(2) is empty and the sort is ascending.
    return ResultSort{name, match.captured(2).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0};
}
