// The results grid's rules without a window: the columns shown and their
// order, widths, the row count, the row read whole, the ORDER BY of a
// header click, and the filters' SQL with the boxes beyond the first five.

#include "logminer/LogminerSql.h"
#include "logminer/results/ResultColumns.h"

#include <QtTest/QtTest>

// Exercises the pure helpers behind the results grid as QtTest data-driven pairs, where each
// `_data` slot adds named columns and rows that QFETCH hands to the slot of the same name. The two
// metatype declarations let `ResultFilter` and `std::optional<QStringList>` travel through those
// columns. In `optional<QStringList>`, nullopt means no choice was ever made, which is different
// from an empty list. `Shown` turns a computed `ResultColumnLayout` back into visible names so a
// layout compares as a plain list. `sortedSql` feeds the SQL that `SortedSql` writes into
// `SortOf`, so writing and reading a sort must round-trip.
Q_DECLARE_METATYPE(ResultFilter)
Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestResultColumns : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void hiddenTextRoundTrip();
    void widthFitsWithinLimits_data();
    void widthFitsWithinLimits();
    void splitHeights_data();
    void splitHeights();
    void rowCountText();
    void rowDetailText();
    void sortedSql_data();
    void sortedSql();
    void sortOf_data();
    void sortOf();
    void filterSql_data();
    void filterSql();
    void filterProblem_data();
    void filterProblem();
};

namespace {

// Names of the visible columns in the order they show.
QStringList Shown(const QStringList &columns, const ResultColumnLayout &layout)
{
    QStringList names;
    // `layout.order` holds logical column indices in display order, while `layout.hidden` is
    // indexed by logical index, so each index is used in both roles.
    for (int logical : layout.order) {
        if (!layout.hidden.at(logical))
            names << columns.at(logical);
    }
    return names;
}

// The contents view's columns in its own order, extra ones in between.
const QStringList kContents{
    QStringLiteral("SCN"),        QStringLiteral("START_SCN"),   QStringLiteral("COMMIT_SCN"),
    QStringLiteral("TIMESTAMP"),  QStringLiteral("XIDUSN"),      QStringLiteral("XID"),
    QStringLiteral("OPERATION"),  QStringLiteral("SEG_OWNER"),   QStringLiteral("SEG_NAME"),
    QStringLiteral("TABLE_NAME"), QStringLiteral("USERNAME"),    QStringLiteral("OS_USERNAME"),
    QStringLiteral("MACHINE_NAME"), QStringLiteral("ROW_ID"),    QStringLiteral("SESSION_INFO"),
    QStringLiteral("SQL_REDO"),   QStringLiteral("SQL_UNDO"),    QStringLiteral("RS_ID"),
};

} // namespace

void TestResultColumns::layout_data()
{
    QTest::addColumn<QStringList>("columns");
    // nullopt stands for a user who never chose columns; a present list, even an empty one, is a
    // choice.
    QTest::addColumn<std::optional<QStringList>>("hidden");
    QTest::addColumn<QStringList>("shown");

    // With no choice made, the visible list must equal `DefaultResultColumns()` exactly, so every
    // extra column of `kContents` is hidden.
    QTest::newRow("contents, never chosen: the default set in its order")
        << kContents << std::optional<QStringList>() << DefaultResultColumns();
    // The lowercase "sql_undo" hides SQL_UNDO, so names match regardless of case. COMMIT_SCN and
    // TABLE_NAME are not hidden and come after the others in their `kContents` order.
    QTest::newRow("contents, chosen: hidden ones go, extras follow the defaults")
        << kContents << std::optional<QStringList>(QStringList{QStringLiteral("XIDUSN"), QStringLiteral("START_SCN"),
                                                               QStringLiteral("RS_ID"), QStringLiteral("sql_undo"),
                                                               QStringLiteral("SESSION_INFO")})
        << QStringList{QStringLiteral("SCN"), QStringLiteral("TIMESTAMP"), QStringLiteral("XID"),
                       QStringLiteral("USERNAME"), QStringLiteral("OS_USERNAME"), QStringLiteral("MACHINE_NAME"),
                       QStringLiteral("OPERATION"), QStringLiteral("SEG_OWNER"), QStringLiteral("SEG_NAME"),
                       QStringLiteral("ROW_ID"), QStringLiteral("SQL_REDO"), QStringLiteral("COMMIT_SCN"),
                       QStringLiteral("TABLE_NAME")};
    // Unlike the contents case, the unknown column N stays visible with nothing chosen. It follows
    // SCN and OPERATION, which take their default order, not their select order.
    QTest::newRow("free select of a few columns shows them all")
        << QStringList{QStringLiteral("OPERATION"), QStringLiteral("N"), QStringLiteral("SCN")}
        << std::optional<QStringList>() << QStringList{QStringLiteral("SCN"), QStringLiteral("OPERATION"),
                                                       QStringLiteral("N")};
    // A hidden name absent from the columns changes nothing, and the columns keep their select
    // order.
    QTest::newRow("a chosen list never hides a column it does not name")
        << QStringList{QStringLiteral("SQL_REDO"), QStringLiteral("CNT")}
        << std::optional<QStringList>(QStringList{QStringLiteral("SQL_UNDO")})
        << QStringList{QStringLiteral("SQL_REDO"), QStringLiteral("CNT")};
}

void TestResultColumns::layout()
{
    QFETCH(QStringList, columns);
    QFETCH(std::optional<QStringList>, hidden);
    QFETCH(QStringList, shown);
    const ResultColumnLayout layout = LayOutResultColumns(columns, hidden);
    // Both vectors carry one entry per logical column, so a shorter one would drop columns from
    // the view.
    QCOMPARE(layout.order.size(), columns.size());
    QCOMPARE(layout.hidden.size(), columns.size());
    // Sorting the order and comparing it to 0..n-1 proves it is a permutation: each logical column
    // appears exactly once.
    QList<int> sorted = layout.order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < sorted.size(); ++i)
        QCOMPARE(sorted.at(i), i);
    QCOMPARE(Shown(columns, layout), shown);
}

void TestResultColumns::hiddenTextRoundTrip()
{
    const QStringList hidden{QStringLiteral("RS_ID"), QStringLiteral("SSN"), QStringLiteral("Odd name")};
    // A name containing a space must survive being written to text and read back.
    QCOMPARE(HiddenColumnsFromText(HiddenColumnsText(hidden)), hidden);
    // An INI store gives a list back joined by ", ".
    QCOMPARE(HiddenColumnsFromText(QStringLiteral("RS_ID, SSN,,Odd name")), hidden);
    // Empty text gives no names at all, not one empty name.
    QVERIFY(HiddenColumnsFromText(QString()).isEmpty());
}

void TestResultColumns::widthFitsWithinLimits_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("width");
    // The rows agree with width = max(header, min(content, limit)). For example 40, 900, 300 gives
    // min 300, then max(40, 300) = 300; 400, 900, 300 gives max(400, 300) = 400.
    QTest::newRow("content wider than header") << 40 << 90 << 300 << 90;
    QTest::newRow("content past the limit") << 40 << 900 << 300 << 300;
    QTest::newRow("header wider than content") << 120 << 30 << 300 << 120;
    QTest::newRow("header wider than the limit is never cut") << 400 << 900 << 300 << 400;
}

void TestResultColumns::widthFitsWithinLimits()
{
    QFETCH(int, header);
    QFETCH(int, content);
    QFETCH(int, limit);
    QFETCH(int, width);
    QCOMPARE(FittedColumnWidth(header, content, limit), width);
}

void TestResultColumns::splitHeights_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("filters");
    // The grid needs 300, the filters want 200 and can do with 60.
    QTest::newRow("room for both") << 700 << 500 << 200;
    QTest::newRow("just room for both") << 500 << 300 << 200;
    // 420 − 300 leaves 120 for the filters, which lies between their least (60) and their want
    // (200), so the grid keeps its full 300.
    QTest::newRow("the filters give up height") << 420 << 300 << 120;
    // 330 − 300 would leave 30, below the filters' least, so they hold 60 and the grid takes 330 −
    // 60 = 270, less than it needs.
    QTest::newRow("the filters at their least") << 330 << 270 << 60;
    // 50 − 60 would be negative, so the grid is clamped to 0 while the filters keep 60, and the
    // parts add up to more than the total.
    QTest::newRow("smaller than both") << 50 << 0 << 60;
}

void TestResultColumns::splitHeights()
{
    QFETCH(int, total);
    QFETCH(int, grid);
    QFETCH(int, filters);
    const SplitHeights heights = SplitResultHeights(total, 300, 200, 60);
    QCOMPARE(heights.grid, grid);
    QCOMPARE(heights.filters, filters);
}

void TestResultColumns::rowCountText()
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 rows".
    QCOMPARE(RowCountText(1, true), QStringLiteral("1 row"));
    QCOMPARE(RowCountText(0, true), QStringLiteral("0 rows"));
    // A false second argument means fetching has not finished, which adds "fetched so far".
    QCOMPARE(RowCountText(250, false), QStringLiteral("250 rows fetched so far"));
    // Large counts are written with no digit grouping.
    QCOMPARE(RowCountText(1234567, true), QStringLiteral("1234567 rows"));
}

void TestResultColumns::rowDetailText()
{
    // With three names and two values, the name left without a value prints with empty text. The
    // newline inside a value is kept as is, and entries are joined by "\n" with no trailing
    // newline.
    QCOMPARE(RowDetailText({QStringLiteral("SCN"), QStringLiteral("SQL_REDO"), QStringLiteral("SQL_UNDO")},
                           {QStringLiteral("42"), QStringLiteral("insert into \"T\"\nvalues (1);")}),
             QStringLiteral("SCN: 42\nSQL_REDO: insert into \"T\"\nvalues (1);\nSQL_UNDO: "));
}

void TestResultColumns::sortedSql_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("sorted");
    const QString contents = QStringLiteral("select * from v$logmnr_contents");
    // The clause goes on a line of its own, and an ascending sort writes no "asc".
    QTest::newRow("first sort") << contents << QStringLiteral("SCN") << false << contents + QStringLiteral("\norder by SCN");
    // An existing trailing clause is replaced rather than extended, and a descending sort appends
    // "desc".
    QTest::newRow("resort replaces the order")
        << contents + QStringLiteral("\norder by SCN") << QStringLiteral("SEG_NAME") << true
        << contents + QStringLiteral("\norder by SEG_NAME desc");
    // A typed top-level ORDER BY, its second column and the closing semicolon are all cut; the new
    // clause goes on its own line.
    QTest::newRow("a typed order by on the same line, semicolon")
        << QStringLiteral("select scn, operation from v$logmnr_contents where 1=1 ORDER BY scn, xid;")
        << QStringLiteral("OPERATION") << false
        << QStringLiteral("select scn, operation from v$logmnr_contents where 1=1\norder by OPERATION");
    // Only an ORDER BY at bracket depth zero is treated as the statement's sort, so the nested one
    // is kept and a new one is added after it.
    QTest::newRow("an order by inside brackets stays")
        << QStringLiteral("select * from (select * from v$logmnr_contents order by scn)") << QStringLiteral("XID")
        << false << QStringLiteral("select * from (select * from v$logmnr_contents order by scn)\norder by XID");
    // Text inside single quotes is skipped when looking for the clause, so the literal survives.
    QTest::newRow("an order by inside a literal stays")
        << QStringLiteral("select * from v$logmnr_contents where sql_redo like '% order by x'")
        << QStringLiteral("SCN") << false
        << QStringLiteral("select * from v$logmnr_contents where sql_redo like '% order by x'\norder by SCN");
    // A name that is not plain upper case is wrapped in double quotes with inner quotes doubled:
    // Count "x" becomes "Count ""x""".
    QTest::newRow("a mixed-case name is quoted")
        << contents << QStringLiteral("Count \"x\"") << false
        << contents + QStringLiteral("\norder by \"Count \"\"x\"\"\"");
}

void TestResultColumns::sortedSql()
{
    QFETCH(QString, sql);
    QFETCH(QString, column);
    QFETCH(bool, descending);
    QFETCH(QString, sorted);
    const ResultSort sort{column, descending};
    QCOMPARE(SortedSql(sql, sort), sorted);
    // `SortOf` must read back exactly what `SortedSql` wrote, including quoted names and the desc
    // flag.
    QCOMPARE(SortOf(sorted), std::optional<ResultSort>(sort));
}

void TestResultColumns::sortOf_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("descending");
    QTest::newRow("none") << QStringLiteral("select * from v$logmnr_contents") << false << QString() << false;
    // A lowercase column comes back upper-cased, and a trailing "asc" and ";" still read as
    // ascending.
    QTest::newRow("typed lower case") << QStringLiteral("select * from x order by scn asc;") << true
                                      << QStringLiteral("SCN") << false;
    // A header click sorts on one column, so a clause with two gives nullopt rather than the first
    // column.
    QTest::newRow("two columns are not a header's sort") << QStringLiteral("select * from x order by scn, xid")
                                                         << false << QString() << false;
    // A clause at bracket depth greater than zero is not the statement's sort.
    QTest::newRow("inside brackets") << QStringLiteral("select * from (select * from x order by scn)") << false
                                     << QString() << false;
}

void TestResultColumns::sortOf()
{
    QFETCH(QString, sql);
    QFETCH(bool, sorted);
    QFETCH(QString, column);
    QFETCH(bool, descending);
    const std::optional<ResultSort> sort = SortOf(sql);
    QCOMPARE(sort.has_value(), sorted);
    if (sorted)
        QCOMPARE(*sort, (ResultSort{column, descending}));
}

void TestResultColumns::filterSql_data()
{
    QTest::addColumn<ResultFilter>("filter");
    QTest::addColumn<QStringList>("lines");
    // Any ticked box turns the query into this line, so each condition can follow as its own "and"
    // line.
    const QString base = QStringLiteral("select * from v$logmnr_contents where 1=1");

    // With nothing ticked, no where clause is written at all.
    QTest::newRow("nothing ticked: the whole result") << ResultFilter{}
                                                      << QStringList{QStringLiteral("select * from v$logmnr_contents")};
    ResultFilter one;
    one.operation = true;
    // A single name is used inside the quotes with its leading blank, unlike list items, which are
    // trimmed.
    one.operationName = QStringLiteral(" UPDATE");
    QTest::newRow("one operation as it stands") << one << QStringList{base, QStringLiteral("and operation = ' UPDATE'")};
    ResultFilter several;
    several.operation = true;
    // A comma in the box switches to "in (...)". Items are trimmed, the empty one is dropped, and
    // the apostrophe is doubled.
    several.operationName = QStringLiteral("UPDATE, DELETE,,O'X");
    QTest::newRow("several operations")
        << several << QStringList{base, QStringLiteral("and operation in ('UPDATE', 'DELETE', 'O''X')")};
    ResultFilter owner;
    owner.owner = true;
    owner.ownerName = QStringLiteral("SCOTT");
    QTest::newRow("owner") << owner << QStringList{base, QStringLiteral("and seg_owner = 'SCOTT'")};
    ResultFilter table;
    table.table = true;
    table.tableName = QStringLiteral("T'1");
    QTest::newRow("table") << table << QStringList{base, QStringLiteral("and table_name = 'T''1'")};
    ResultFilter xid;
    xid.xid = true;
    // The transaction id is trimmed before quoting.
    xid.xidValue = QStringLiteral(" 0A001B00C3040000 ");
    QTest::newRow("transaction") << xid << QStringList{base, QStringLiteral("and xid = '0A001B00C3040000'")};
    ResultFilter from;
    from.scn = true;
    from.scnFrom = QStringLiteral("1000");
    // A numeric change number is written bare, without quotes.
    QTest::newRow("scn from only") << from << QStringList{base, QStringLiteral("and scn >= 1000")};
    ResultFilter range = from;
    // The blank is trimmed and each end gives its own line, the lower bound first.
    range.scnTo = QStringLiteral(" 2000");
    QTest::newRow("scn range") << range
                               << QStringList{base, QStringLiteral("and scn >= 1000"), QStringLiteral("and scn <= 2000")};
    ResultFilter bad = from;
    // Text that is not a number is quoted as a literal instead of being pasted into the SQL.
    bad.scnFrom = QStringLiteral("1 or 1=1");
    QTest::newRow("a change number that is no number stays a literal")
        << bad << QStringList{base, QStringLiteral("and scn >= '1 or 1=1'")};

    ResultFilter all;
    all.user = true;
    all.userName = QStringLiteral("APP_OWNER");
    all.operation = true;
    all.operationName = QStringLiteral("INSERT,DELETE");
    all.tablespace = true;
    all.tablespaceName = QStringLiteral("USERS");
    all.segment = true;
    all.segmentName = QStringLiteral("EMP");
    all.timestamp = true;
    // The two times become one between clause of `TO_DATE` calls with a DD.MM.YYYY HH24:MI:SS
    // mask, seconds written as 00.
    all.from = QDateTime(QDate(2024, 2, 1), QTime(10, 0));
    all.to = QDateTime(QDate(2024, 2, 1), QTime(11, 30));
    all.owner = true;
    all.ownerName = QStringLiteral("APP");
    all.table = true;
    all.tableName = QStringLiteral("EMP");
    all.xid = true;
    // The value stays quoted text, so its leading zero is kept.
    all.xidValue = QStringLiteral("0500");
    all.scn = true;
    // Only the upper end is set, so just the "<=" line is written.
    all.scnTo = QStringLiteral("99");
    QTest::newRow("every box, in the fixed order")
        << all
        << QStringList{base,
                       QStringLiteral("and username = 'APP_OWNER'"),
                       QStringLiteral("and operation in ('INSERT', 'DELETE')"),
                       QStringLiteral("and table_space = 'USERS'"),
                       QStringLiteral("and seg_name = 'EMP'"),
                       QStringLiteral("and timestamp between TO_DATE('01.02.2024 10:00:00', 'DD.MM.YYYY HH24:MI:SS') "
                                      "and TO_DATE('01.02.2024 11:30:00', 'DD.MM.YYYY HH24:MI:SS')"),
                       QStringLiteral("and seg_owner = 'APP'"),
                       QStringLiteral("and table_name = 'EMP'"),
                       QStringLiteral("and xid = '0500'"),
                       QStringLiteral("and scn <= 99")};
}

void TestResultColumns::filterSql()
{
    QFETCH(ResultFilter, filter);
    QFETCH(QStringList, lines);
    // Each condition is its own list entry, so both line order and line count are checked.
    QCOMPARE(FilterSqlLines(filter), lines);
}

void TestResultColumns::filterProblem_data()
{
    QTest::addColumn<ResultFilter>("filter");
    QTest::addColumn<QString>("names");

    QTest::newRow("nothing ticked") << ResultFilter{} << QString();
    ResultFilter user;
    user.user = true;
    user.userName = QStringLiteral("  ");
    // Blank-only text counts as empty, and the problem names the box's label in double quotes.
    QTest::newRow("empty user") << user << QStringLiteral("\"Username\"");
    ResultFilter ops;
    ops.operation = true;
    // A list made only of blanks and commas leaves no item, so it is empty too.
    ops.operationName = QStringLiteral(" , ");
    QTest::newRow("operation list of nothing") << ops << QStringLiteral("\"Operation\"");
    ResultFilter owner;
    owner.owner = true;
    // A ticked box left at its default value is reported.
    QTest::newRow("empty owner") << owner << QStringLiteral("\"Owner\"");
    ResultFilter table;
    table.table = true;
    QTest::newRow("empty table") << table << QStringLiteral("\"Table\"");
    ResultFilter xid;
    xid.xid = true;
    QTest::newRow("empty transaction") << xid << QStringLiteral("\"Transaction (XID)\"");
    ResultFilter scn;
    scn.scn = true;
    // A change-number box needs at least one end filled.
    QTest::newRow("scn with neither end") << scn << QStringLiteral("\"SCN\"");
    ResultFilter word = scn;
    word.scnTo = QStringLiteral("12a");
    // A value that is not a number is named itself, not the box's label, even though
    // `FilterSqlLines` would still quote it.
    QTest::newRow("scn that is no number") << word << QStringLiteral("\"12a\"");
    ResultFilter fine = scn;
    // Blanks around a number are allowed, and one problem-free box beside another raises nothing.
    fine.scnFrom = QStringLiteral(" 12 ");
    fine.user = true;
    fine.userName = QStringLiteral("SCOTT");
    QTest::newRow("values everywhere") << fine << QString();
    ResultFilter unticked;
    // Boxes that stay unticked are never checked, whatever their text.
    unticked.userName.clear();
    unticked.segmentName.clear();
    QTest::newRow("empty but unticked") << unticked << QString();
}

void TestResultColumns::filterProblem()
{
    QFETCH(ResultFilter, filter);
    QFETCH(QString, names);
    const QString problem = FilterProblem(filter);
    // Only containment of the quoted name is checked, so the wording around it may change. The
    // problem text is printed when a check fails.
    if (names.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(names), qPrintable(problem));
}

// No widgets are built, so a non-GUI application is enough.
QTEST_GUILESS_MAIN(TestResultColumns)
#include "tst_resultcolumns.moc"
