// The Overview of the results: its bucket arithmetic, its grouping queries
// on the server against the same rows counted here, the narrowing a click
// makes through the filters' path, and the texts a result it cannot draw
// gets in place of a picture.

#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/results/OverviewBars.h"
#include "logminer/results/OverviewFigures.h"
#include "logminer/results/OverviewView.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include "MinedInstance.h"

#include <QLabel>
#include <QMap>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QChartView>
#include <QChart>
#include <QAbstractBarSeries>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <numeric>

namespace {

// Name of the instance the fixture starts and every test mines; Mine passes it to Explore, so all
// tests read the same database.
const QString kSid = QStringLiteral("OVERVIEW");

// Parses a literal with the same function that parses the server's moments, so expected values
// compare equal to what the code under test builds.
QDateTime At(const char *text)
{
    return ParseServerMoment(QString::fromLatin1(text));
}

using MinedInstance::Column;

} // namespace

// Every slot runs against one instance that initTestCase starts once, and cleanup closes the
// windows a test opened so that the next one starts from a fresh form.
class TestOverview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void buckets_data();
    void buckets();
    void countsPlacedInTheirBuckets();
    void narrowedSql_data();
    void narrowedSql();
    void groupingQueriesCountTheRows_data();
    void groupingQueriesCountTheRows();
    void clickNarrowsTheResult();
    void topListReadsWhole_data();
    void topListReadsWhole();
    void topListsReadableInASmallWindow_data();
    void topListsReadableInASmallWindow();
    void resultItCannotDraw_data();
    void resultItCannotDraw();

private:
    TfmLogminer *Mine();

    // Holds the started instance and the logs it produced; Mine opens logs.setup and
    // logs.workload, and item is the catalogue entry used to run SQL directly.
    MinedInstance::Fixture m_db;
};

// A failing start stops the whole run with the fixture's message, because every test needs the
// instance.
void TestOverview::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestOverview::cleanupTestCase()
{
    m_db.Stop();
}

// Runs after each test function and each data row, so a window left open by one row cannot carry
// its state into the next.
void TestOverview::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
}

// Opens a log explorer on both logs and brings the Overview page to the front. Returns null when
// Explore fails, and each caller checks that together with ResultQuery before going on.
TfmLogminer *TestOverview::Mine()
{
    TfmLogminer *form = MinedInstance::Explore(kSid, {m_db.logs.setup, m_db.logs.workload});
    if (form)
        form->pcResult->setCurrentWidget(form->Overview);
    return form;
}

// Each row gives a range, the bucket size ChooseBucket must pick for it, how many buckets
// BucketStarts must yield, and the first and last start. Starts are rounded down to the bucket, so
// 10:15:05 to 10:15:59 gives one minute starting at 10:15:00.
void TestOverview::buckets_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<int>("bucket");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDateTime>("firstStart");
    QTest::addColumn<QDateTime>("lastStart");
    const int minute = int(OverviewBucket::Minute), hour = int(OverviewBucket::Hour), day = int(OverviewBucket::Day);
    QTest::newRow("one minute") << At("2024-05-06 10:15:05") << At("2024-05-06 10:15:59") << minute << 1
                                << At("2024-05-06 10:15:00") << At("2024-05-06 10:15:00");
    // 23:58:30 to 00:01:10 crosses both the day and the year; rounded down, the starts run 23:58,
    // 23:59, 00:00 and 00:01, hence 4.
    QTest::newRow("minutes over midnight") << At("2024-12-31 23:58:30") << At("2025-01-01 00:01:10") << minute << 4
                                           << At("2024-12-31 23:58:00") << At("2025-01-01 00:01:00");
    // The day the clocks go forward where daylight saving is kept: every
    // hour stands, whatever this machine's zone.
    QTest::newRow("a day") << At("2024-03-31 00:00:00") << At("2024-03-31 23:59:59") << hour << 24
                           << At("2024-03-31 00:00:00") << At("2024-03-31 23:00:00");
    // 00:10 to 00:09:59 seven days on is just under a week, yet rounding the first down to 00:00
    // and counting 00:00 of the last day gives 7*24+1 = 169 hours.
    QTest::newRow("a week") << At("2024-05-06 00:10:00") << At("2024-05-13 00:09:59") << hour << 169
                            << At("2024-05-06 00:00:00") << At("2024-05-13 00:00:00");
    // Days left in the first month count 17, then 29 for the leap February, 31 and 14, giving 91
    // day starts.
    QTest::newRow("a quarter") << At("2024-01-15 12:00:00") << At("2024-04-14 08:00:00") << day << 91
                               << At("2024-01-15 00:00:00") << At("2024-04-14 00:00:00");
    // Invalid moments must give no buckets at all; ChooseBucket is not asked here, so minute is
    // only what BucketStarts gets.
    QTest::newRow("empty") << QDateTime() << QDateTime() << minute << 0 << QDateTime() << QDateTime();
}

void TestOverview::buckets()
{
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(int, bucket);
    QFETCH(int, count);
    QFETCH(QDateTime, firstStart);
    QFETCH(QDateTime, lastStart);
    // ChooseBucket is checked only for a valid range, since the empty row has no choice to
    // compare.
    if (first.isValid())
        QCOMPARE(int(ChooseBucket(first, last)), bucket);
    const QList<QDateTime> starts = BucketStarts(first, last, OverviewBucket(bucket));
    QCOMPARE(starts.size(), count);
    // With no starts there is no first or last to read.
    if (count == 0)
        return;
    QCOMPARE(starts.first(), firstStart);
    QCOMPARE(starts.last(), lastStart);
    // Checks every gap, not only the ends, so a skipped or doubled bucket fails even when the
    // count happens to match.
    for (qsizetype i = 1; i < starts.size(); ++i)
        QCOMPARE(starts[i - 1].secsTo(starts[i]), BucketSeconds(OverviewBucket(bucket)));
}

// By the minute, the range 10:15:05 to 10:18:40 has four buckets, 10:15 to 10:18, so each
// operation gets a row of four counts, with 0 where it has none. The test expects INSERT before
// UPDATE, which is not the order of the input.
void TestOverview::countsPlacedInTheirBuckets()
{
    OverviewFigures figures;
    figures.first = At("2024-05-06 10:15:05");
    figures.last = At("2024-05-06 10:18:40");
    figures.bucket = OverviewBucket::Minute;
    // A throw on good input becomes a test failure with its message instead of an uncaught
    // exception.
    try {
        PlaceInBuckets(figures, {{"2024-05-06 10:15:00", "UPDATE", 3}, {"2024-05-06 10:15:00", "INSERT", 1},
                                 {"2024-05-06 10:18:00", "UPDATE", 2}, {"2024-05-06 10:16:00", "SELECT_LOB_LOCATOR", 4}});
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QCOMPARE(figures.operations, (QStringList{"INSERT", "UPDATE", "SELECT_LOB_LOCATOR"}));
    // UPDATE's 3 at 10:15 lands at index 0 and its 2 at 10:18 at index 3; SELECT_LOB_LOCATOR's 4
    // at 10:16 lands at index 1.
    QCOMPARE(figures.counts, (QList<QList<qint64>>{{1, 0, 0, 0}, {3, 0, 0, 2}, {0, 4, 0, 0}}));
    // A count outside the range would be drawn in the wrong bar.
    QVERIFY_THROWS_EXCEPTION(std::exception, PlaceInBuckets(figures, {{"2024-05-06 10:19:00", "UPDATE", 1}}));
    // 10:15:30 lies inside the range but is not a bucket start, and it is refused too.
    QVERIFY_THROWS_EXCEPTION(std::exception, PlaceInBuckets(figures, {{"2024-05-06 10:15:30", "UPDATE", 1}}));
}

// Each row gives a result's SQL and what NarrowedSql must return after adding one condition. The
// line is appended to a WHERE the text already has; other statements are wrapped in a subquery
// ending 'where 1=1' so that the line can follow.
void TestOverview::narrowedSql_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("narrowed");
    const QString line = QStringLiteral("and username = 'SCOTT'");
    // The plain contents select has no WHERE, so the expected text switches to the WHERE form
    // instead of wrapping, and the semicolon is gone.
    QTest::newRow("every row") << ResStrs::sSqlContents + QStringLiteral(";")
                               << ResStrs::sSqlContentsWhere + QLatin1Char('\n') + line;
    QTest::newRow("the filters' select")
        << ResStrs::sSqlContentsWhere + QStringLiteral("\nand operation = 'UPDATE'")
        << ResStrs::sSqlContentsWhere + QStringLiteral("\nand operation = 'UPDATE'\n") + line;
    // A select the user wrote, ORDER BY included, is wrapped whole.
    QTest::newRow("a select of the user's")
        << QStringLiteral("select scn, operation from v$logmnr_contents order by scn")
        << QStringLiteral("select * from (\nselect scn, operation from v$logmnr_contents order by scn\n) where 1=1\n")
               + line;
    // Text already wrapped with 'where 1=1' is appended to, not wrapped a second time.
    QTest::newRow("narrowed before")
        << QStringLiteral("select * from (\nselect scn from v$logmnr_contents\n) where 1=1\nand xid = hextoraw('01')")
        << QStringLiteral("select * from (\nselect scn from v$logmnr_contents\n) where 1=1\nand xid = hextoraw('01')\n")
               + line;
    // Added after an OR it would bind to the OR's right side alone.
    QTest::newRow("an OR of the user's")
        << ResStrs::sSqlContentsWhere + QStringLiteral("\nand operation = 'UPDATE' or operation = 'DELETE'")
        << QStringLiteral("select * from (\n") + ResStrs::sSqlContentsWhere
               + QStringLiteral("\nand operation = 'UPDATE' or operation = 'DELETE'\n) where 1=1\n") + line;
    // An 'or' inside a quoted value is not taken for an OR, so nothing is wrapped.
    QTest::newRow("an OR in a value")
        << ResStrs::sSqlContentsWhere + QStringLiteral("\nand seg_name = 'A or B'")
        << ResStrs::sSqlContentsWhere + QStringLiteral("\nand seg_name = 'A or B'\n") + line;
}

// The condition built from column USERNAME and value SCOTT must render as the lower-case line the
// rows expect.
void TestOverview::narrowedSql()
{
    QFETCH(QString, result);
    QFETCH(QString, narrowed);
    QCOMPARE(NarrowedSql(result, {ConditionLine({QStringLiteral("USERNAME"), QStringLiteral("SCOTT")})}), narrowed);
}

// Runs once by the minute and once by the hour, so both grouping widths are checked against the
// same rows.
void TestOverview::groupingQueriesCountTheRows_data()
{
    QTest::addColumn<int>("bucket");
    QTest::newRow("by the minute") << int(OverviewBucket::Minute);
    QTest::newRow("by the hour") << int(OverviewBucket::Hour);
}

// Counts every contents row here, then runs the Overview's range, per-bucket and top-ten SQL on
// the server and requires the same figures, then the same figures in the window.
void TestOverview::groupingQueriesCountTheRows()
{
    QFETCH(int, bucket);
    TfmLogminer *form = Mine();
    QVERIFY(form && form->ResultQuery);
    // The same rows counted here, one by one.
    const QStringList rows = MinedInstance::Rows(
        m_db.item, QStringLiteral("select to_char(timestamp, 'YYYY-MM-DD HH24:MI:SS'), operation, seg_owner, "
                                  "seg_name, username, rawtohex(xid), csf from v$logmnr_contents"));
    // Enough rows for the groupings to have something to disagree on.
    QVERIFY(rows.size() > 10);
    QMap<QString, qint64> perBucket, perTable, perUser, perXid;
    qint64 changes = 0;
    QDateTime first, last;
    for (const QString &row : rows) {
        const QStringList c = row.split(QLatin1Char('|'));
        // START, COMMIT and ROLLBACK rows, and rows whose csf is 1, are not counted as changes;
        // the server queries must skip the same rows for the totals to match.
        if (QStringList{"START", "COMMIT", "ROLLBACK"}.contains(c[1]) || c[6] == QLatin1String("1"))
            continue;
        ++changes;
        const QDateTime at = ParseServerMoment(c[0]);
        // The first counted row seeds both ends, because an invalid moment cannot take part in min
        // or max.
        first = first.isValid() ? std::min(first, at) : at;
        last = last.isValid() ? std::max(last, at) : at;
        // The key is the bucket start in ISO form followed by the operation name, the same key
        // built below from the server's lines.
        ++perBucket[BucketStart(at, OverviewBucket(bucket)).toString(Qt::ISODate) + c[1]];
        // Rows reading '<null>' are left out of the table or user list but are still counted as
        // changes and by XID.
        if (c[3] != QLatin1String("<null>"))
            ++perTable[c[2] + QLatin1Char('.') + c[3]];
        if (c[4] != QLatin1String("<null>"))
            ++perUser[c[4]];
        ++perXid[c[5]];
    }
    QVERIFY(changes > 5);

    TDBItem *item = m_db.item;
    // With true as its last argument the range query must return the single line
    // earliest|latest|count, in the format built here.
    const QStringList range = MinedInstance::Rows(item, ChangeRangeSql(ResStrs::sSqlContents, true));
    QCOMPARE(range, (QStringList{QStringLiteral("%1|%2|%3").arg(first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                                last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                     .arg(changes)}));
    QMap<QString, qint64> grouped;
    for (const QString &line :
         MinedInstance::Rows(item, ChangesOverTimeSql(ResStrs::sSqlContents, OverviewBucket(bucket), true))) {
        const QStringList c = line.split(QLatin1Char('|'));
        // Each line is start|operation|count and is keyed as above, so the two maps compare whole.
        grouped[ParseServerMoment(c[0]).toString(Qt::ISODate) + c[1]] = c[2].toLongLong();
    }
    QCOMPARE(grouped, perBucket);

    // Sorts pairs of negated count and name, which orders by count descending and, on ties, by
    // name ascending; the first ten are what TopTenSql must return. Returns an empty string on a
    // match, otherwise both lists for the failure message.
    const auto top = [&](OverviewTop which, const QMap<QString, qint64> &counted) {
        QList<QPair<qint64, QString>> expected;
        for (auto it = counted.begin(); it != counted.end(); ++it)
            expected.append({-it.value(), it.key()});
        std::sort(expected.begin(), expected.end());
        QStringList want;
        for (qsizetype i = 0; i < std::min<qsizetype>(10, expected.size()); ++i)
            want << QStringLiteral("%1|%2").arg(expected[i].second).arg(-expected[i].first);
        QStringList got;
        // Only the first two fields of each line are compared; any further columns are ignored.
        for (const QString &line : MinedInstance::Rows(item, TopTenSql(ResStrs::sSqlContents, which, true)))
            got << line.section(QLatin1Char('|'), 0, 1);
        return got == want ? QString() : got.join(QLatin1Char(',')) + QStringLiteral(" instead of ") + want.join(QLatin1Char(','));
    };
    QString failure = top(OverviewTop::Tables, perTable);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = top(OverviewTop::Users, perUser);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = top(OverviewTop::Transactions, perXid);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The window's figures are those counts.
    const OverviewFigures &figures = form->Overview->Figures();
    // An empty Text means the Overview drew figures rather than a message in their place.
    QVERIFY2(form->Overview->Text().isEmpty(), qPrintable(form->Overview->Text()));
    QCOMPARE(figures.changes, changes);
    qint64 drawn = 0;
    // Summing each operation's counts over all buckets must give the total back, so no change is
    // dropped or drawn twice.
    for (const QList<qint64> &perOperation : figures.counts)
        drawn += std::accumulate(perOperation.begin(), perOperation.end(), qint64(0));
    QCOMPARE(drawn, changes);
}

// Each click must add a condition to the SQL in seLogSQL and rerun it, and the Overview must then
// redraw from the narrowed rows.
void TestOverview::clickNarrowsTheResult()
{
    TfmLogminer *form = Mine();
    QVERIFY(form && form->ResultQuery);
    const OverviewFigures figures = form->Overview->Figures();
    const OverviewTopList &tables = figures.tops[int(OverviewTop::Tables)];
    QVERIFY(!tables.names.isEmpty());
    // SCOTT.T is expected among the top tables of the mined workload.
    const int t = int(tables.names.indexOf(QStringLiteral("SCOTT.T")));
    QVERIFY(t >= 0);

    // A click on the row of SCOTT.T.
    OverviewBars *bars = form->Overview->findChild<OverviewBars *>(QStringLiteral("bvTables"));
    QVERIFY(bars);
    QCOMPARE(bars->Name(t), QStringLiteral("SCOTT.T"));
    // Aims at the centre of the row's rectangle, the point RowAt is tested to resolve in
    // topListReadsWhole.
    QTest::mouseClick(bars, Qt::LeftButton, {}, bars->RowRect(t).center());
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    const QString narrowed = form->seLogSQL->text();
    // A table becomes two lines, owner then name, at the end of the SQL.
    QVERIFY2(narrowed.endsWith(QStringLiteral("\nand seg_owner = 'SCOTT'\nand seg_name = 'T'")), qPrintable(narrowed));
    // The query run is the text shown, so the click both edits the SQL and reruns it.
    QCOMPARE(form->ResultQuery->SQL().Text().trimmed(), narrowed.trimmed());
    QStringList names = Column(form->ResultQuery.get(), QStringLiteral("SEG_NAME"));
    // Every returned row is of T, and there are as many as the top list counted for it.
    QCOMPARE(names.size(), int(tables.changes[t]));
    names.removeDuplicates();
    QCOMPARE(names, QStringList{QStringLiteral("T")});
    // The Overview follows the narrowed result.
    QCOMPARE(form->Overview->Figures().tops[int(OverviewTop::Tables)].names, QStringList{QStringLiteral("SCOTT.T")});

    // Then a user, then the first minute: each adds to the same WHERE.
    form->Overview->TopClicked(OverviewTop::Users, 0);
    // Read after the click, so this is the first user of the already narrowed Overview.
    const QString user = form->Overview->Figures().tops[int(OverviewTop::Users)].names.value(0);
    QVERIFY(form->seLogSQL->text().startsWith(narrowed + QStringLiteral("\nand username = ")));
    const QDateTime minute = form->Overview->Figures().starts.value(0);
    QVERIFY(minute.isValid());
    // Emitting the series' clicked signal for bar index 0 acts as a click on the first bucket,
    // with a null bar set.
    emit form->Overview->cvChanges->chart()->findChild<QAbstractBarSeries *>(QStringLiteral("seChanges"))
        ->clicked(0, nullptr);
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    // A minute bucket adds a time range from its start to 60 seconds later.
    QVERIFY(form->seLogSQL->text().endsWith(TimeRangeLine(minute, minute.addSecs(60))));
    // Narrowed to one minute, the Overview has that single bucket.
    QCOMPARE(form->Overview->Figures().starts, QList<QDateTime>{minute});
    QStringList users = Column(form->ResultQuery.get(), QStringLiteral("USERNAME"));
    users.removeDuplicates();
    // All three conditions hold at once, so only the chosen user remains.
    QCOMPARE(users, QStringList{user});
}

// Each row feeds names and counts straight to OverviewBars, with no server, and says which names
// must stay unshortened at its minimum size.
void TestOverview::topListReadsWhole_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("counts");
    // Which names must be drawn whole at the width the list asks for.
    QTest::addColumn<QList<bool>>("whole");
    QList<bool> all(10, true);
    QStringList xids, tables;
    QList<qint64> counts;
    for (int i = 0; i < 10; ++i) {
        // The two-digit index makes each XID distinct, and left(16) keeps each at the 16
        // characters checked for XIDs in the next test.
        xids << QStringLiteral("0A00%1000C4020000").arg(i, 2, 10, QLatin1Char('0')).left(16);
        tables << QStringLiteral("SCOTT.SALGRADE_HISTORY_%1").arg(i);
        // Falling counts, 4000, 2000, 1333 down to 400, so the bars differ in length.
        counts << 4000 / (i + 1);
    }
    QTest::newRow("ten XIDs") << xids << counts << all;
    QTest::newRow("ten long table names") << tables << counts << all;
    // A 241-character name is past the width the list grows to and must be shortened, while the
    // short name beside it, with the larger count, stays whole.
    QTest::newRow("a name past the cap")
        << QStringList{QString(120, QLatin1Char('A')) + QStringLiteral(".") + QString(120, QLatin1Char('B')),
                       QStringLiteral("SCOTT.EMP")}
        << QList<qint64>{7, 1234567} << QList<bool>{false, true};
}

// Sizes the bars to their own minimum hint, then checks that each row lies inside the widget, that
// rows run top to bottom without overlap, and that RowAt maps each row's centre back to its index.
void TestOverview::topListReadsWhole()
{
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<bool>, whole);
    OverviewBars bars;
    bars.SetTitle(QStringLiteral("Top tables"));
    bars.SetBars(names, counts);
    bars.resize(bars.minimumSizeHint());
    QCOMPARE(bars.Count(), int(names.size()));
    for (int i = 0; i < bars.Count(); ++i) {
        const QRect row = bars.RowRect(i);
        QVERIFY(bars.rect().contains(row));
        if (i > 0)
            QVERIFY(bars.RowRect(i - 1).bottom() < row.top());
        QCOMPARE(bars.RowAt(row.center()), i);
        if (whole[i])
            QCOMPARE(bars.ShownName(i), names[i]);
        else
            QVERIFY2(bars.ShownName(i) != names[i] && !bars.ShownName(i).isEmpty(), qPrintable(bars.ShownName(i)));
        // Whole or shortened, the tooltip gives the full name.
        QCOMPARE(bars.ToolTipAt(row.center()), QStringLiteral("%1: %2 changes").arg(names[i]).arg(counts[i]));
    }
    // The top-left corner belongs to no row and gives no tooltip, and a point below the widget
    // gives row -1.
    QVERIFY(bars.ToolTipAt(QPoint(0, 0)).isEmpty());
    QCOMPARE(bars.RowAt(QPoint(bars.width() / 2, bars.height() + 5)), -1);
}

void TestOverview::topListsReadableInASmallWindow_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("800x600") << qreal(1);
    // A larger font must still leave every name whole in an 800x600 window.
    QTest::newRow("800x600, fonts at 150%") << qreal(1.5);
}

void TestOverview::topListsReadableInASmallWindow()
{
    QFETCH(qreal, scale);
    const QFont original = QApplication::font();
    // The application font is put back even when a check fails and returns early, so later tests
    // see the normal size.
    const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
    QFont font = original;
    font.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(font);
    TfmLogminer *form = Mine();
    QVERIFY(form && form->ResultQuery);
    QVERIFY2(form->Overview->Text().isEmpty(), qPrintable(form->Overview->Text()));
    QWidget *window = form->window();
    // Leaves any maximized state, so that resize sets the size in effect.
    window->setWindowState(Qt::WindowNoState);
    window->resize(800, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (OverviewBars *bars : {form->Overview->bvTables, form->Overview->bvUsers, form->Overview->bvTransactions}) {
        // Layout settles after showing, so the check retries for up to five seconds until each
        // list is visible and at least as wide as it asks to be.
        QTRY_VERIFY2_WITH_TIMEOUT(bars->isVisible() && bars->width() >= bars->minimumSizeHint().width(),
                                  qPrintable(QStringLiteral("%1 of %2 wide, shown %3").arg(bars->width())
                                                 .arg(bars->minimumSizeHint().width()).arg(bars->isVisible())),
                                  5000);
        QVERIFY(bars->Count() > 0);
        for (int i = 0; i < bars->Count(); ++i)
            QCOMPARE(bars->ShownName(i), bars->Name(i));
    }
    const OverviewTopList &xids = form->Overview->Figures().tops[int(OverviewTop::Transactions)];
    QCOMPARE(form->Overview->bvTransactions->Name(0), xids.names.value(0));
    // The first XID is shown whole at 16 characters.
    QCOMPARE(xids.names.value(0).size(), 16);
}

// A missing TIMESTAMP or OPERATION column gives the needs-column text naming that column; no rows
// at all, or only START and COMMIT rows that are not counted as changes, give the empty text.
void TestOverview::resultItCannotDraw_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("text");
    QTest::newRow("no TIMESTAMP") << QStringLiteral("select scn, operation, seg_name from v$logmnr_contents")
                                  << OverviewNeedsColumnText(QStringLiteral("TIMESTAMP"));
    QTest::newRow("no OPERATION") << QStringLiteral("select scn, timestamp from v$logmnr_contents")
                                  << OverviewNeedsColumnText(QStringLiteral("OPERATION"));
    QTest::newRow("no rows") << QStringLiteral("select * from v$logmnr_contents where 1 = 0") << OverviewEmptyText();
    QTest::newRow("only transaction ends")
        << QStringLiteral("select * from v$logmnr_contents where operation in ('START', 'COMMIT')")
        << OverviewEmptyText();
}

void TestOverview::resultItCannotDraw()
{
    QFETCH(QString, select);
    QFETCH(QString, text);
    TfmLogminer *form = Mine();
    QVERIFY(form && form->ResultQuery);
    // The text is empty before the run, so the later text can only come from the new select.
    QVERIFY(form->Overview->Text().isEmpty());
    form->seLogSQL->setText(select);
    // Runs the select through the same button a user presses.
    form->spRunSelect->click();
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    // The text stands in place of the pictures, none of the earlier result
    // left behind.
    QCOMPARE(form->Overview->Text(), text);
    QCOMPARE(form->Overview->paOverview->currentWidget(), form->Overview->laOverviewText);
    // The chart's series are removed and the change total reset, not merely hidden behind the text
    // page.
    QVERIFY(form->Overview->cvChanges->chart()->series().isEmpty());
    QCOMPARE(form->Overview->Figures().changes, qint64(0));
}

QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
