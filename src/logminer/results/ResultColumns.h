#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Widget-free rules of the results grid: which columns show and in which
// order, how wide a column may grow, the row count's text, the text of one
// row read whole, and the ORDER BY that a click on a header adds.

// The columns that answer "who changed what, when", in the order they show.
const QStringList &DefaultResultColumns();

// The columns of a result as the grid lays them out: logical indexes in the
// order they show, and per logical index whether it is hidden.
struct ResultColumnLayout
{
    QList<int> order;
    QList<bool> hidden;
};

// Lays out a result's columns. Without a stored choice (hidden absent) a
// result that holds most of the default columns shows only those; any other
// result shows every column. With a stored choice only the columns named in
// it are hidden, so a column a free select brings that the user never hid
// always shows. Default columns come first, in their own order, the others
// as the result has them. Names compare without letter case.
ResultColumnLayout LayOutResultColumns(const QStringList &columns, const std::optional<QStringList> &hidden);

// The stored choice as text and back: names joined by ",".
QString HiddenColumnsText(const QStringList &hidden);
QStringList HiddenColumnsFromText(const QString &text);

// A column's width: as wide as its content up to the limit, never narrower
// than its header.
int FittedColumnWidth(int headerWidth, int contentWidth, int limit);
// The widest a column grows to fit its content, in average characters: a
// SQL_REDO column leaves room for the others beside it.
constexpr int kColumnWidthLimitChars = 48;

// Heights of the grid's part and the filters' part of a splitter of the
// given height: the filters get the height they ask for while the grid keeps
// the height it needs; below that they give up height down to their least,
// and the grid takes the rest.
struct SplitHeights
{
    int grid = 0;
    int filters = 0;
};
SplitHeights SplitResultHeights(int total, int gridNeed, int filtersWant, int filtersLeast);
// The rows the grid keeps in view before the filters get their height.
constexpr int kGridRowsInView = 15;

// "1 row", "25 rows" once the whole result is known, "25 rows fetched so
// far" while more may follow.
QString RowCountText(int fetched, bool all);

// One row read whole: a "NAME: value" line per column.
QString RowDetailText(const QStringList &names, const QStringList &values);

// ---- Sorting

struct ResultSort
{
    QString column;
    bool descending = false;
    bool operator==(const ResultSort &other) const = default;
};

// The name as it stands in an ORDER BY: a plain upper-case name as it is,
// any other quoted.
QString OrderByName(const QString &column);
// The line that sorts by the column.
QString OrderByLine(const ResultSort &sort);
// The select without a closing semicolon and without an ORDER BY at its end.
QString WithoutOrderBy(const QString &sql);
// The select sorted by the column instead of any ORDER BY it ended with.
QString SortedSql(const QString &sql, const ResultSort &sort);
// The sort a select ends with when it is one a header click makes: a single
// column, ascending or descending; none otherwise.
std::optional<ResultSort> SortOf(const QString &sql);
