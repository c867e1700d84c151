// The results grid through the real window over a mined result: the default
// columns and the chooser kept across windows, the sort a header click asks
// for, the detail pane, the filters beyond the first five, an empty ticked
// box, unticking every box, and the boxes after a new mining run.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "logminer/results/ResultColumns.h"
#include "logminer/results/ResultGrid.h"
#include "logminer/results/RowDetailView.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"

#include "MinedInstance.h"
#include "TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

namespace {

// A name of its own, so this program's instance stays apart from the one the filter tests use.
const QString kSid = QStringLiteral("GRIDVIEW");

// The grid's visible column names in the order they show.
QStringList ShownColumns(TfmLogminer *form)
{
    const QHeaderView *header = form->Grid->horizontalHeader();
    QStringList names;
    // Walks the visual positions and maps each to its logical section, so a moved column is listed
    // where it shows, not where the model has it; hidden sections are skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            names << form->DataSource->headerData(logical, Qt::Horizontal).toString();
    }
    return names;
}

int LogicalOf(TfmLogminer *form, const QString &name)
{
    // The column's position in GridColumns' names serves as its logical section; a name that is
    // not there gives -1.
    return form->GridColumns->ColumnNames().indexOf(name);
}

// A real click on a column's header, scrolled into view first.
void ClickHeader(TfmLogminer *form, const QString &name)
{
    const int logical = LogicalOf(form, name);
    QVERIFY2(logical >= 0, qPrintable(name));
    // Scrolling first puts the section inside the visible header, so its viewport position is
    // valid.
    form->Grid->scrollTo(form->DataSource->index(0, logical));
    QHeaderView *header = form->Grid->horizontalHeader();
    // The point is the middle of the section: one at x 300 and 120 wide is clicked at x 360,
    // halfway down the header.
    const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

using MinedInstance::Column;

} // namespace

// The main window stays shown for all tests, each test gets a fresh window, and cleanup also
// forgets the stored column choice, so a chooser change does not carry into the next window.
class TestResultGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void defaultColumnsAndChooserOutliveTheWindow();
    void headerClickSortsOnTheServer();
    void detailPaneShowsTheWholeRow();
    void newFiltersNarrowTheRows_data();
    void newFiltersNarrowTheRows();
    void severalOperationsByTickMarks();
    void emptyTickedBoxIsTold();
    void untickingEveryBoxRestoresAll();
    void boxesAfterANewExplore();

private:
    // Mines the same two logs each time, so a second window in one test shows the same result.
    TfmLogminer *Explore()
    {
        return MinedInstance::Explore(kSid, {m_db.logs.setup, m_db.logs.workload});
    }
    // The server's own row count, one list entry for each mined row.
    int AllRows() { return MinedInstance::Rows(m_db.item, QStringLiteral("select 1 from v$logmnr_contents")).size(); }

    MinedInstance::Fixture m_db;
    TfmLogminer *m_form = nullptr;
};

void TestResultGrid::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
    // Shown, so that a click lands on a header laid out as the user sees it.
    m_db.main->resize(1000, 700);
    m_db.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_db.main.get()));
}

void TestResultGrid::cleanupTestCase()
{
    m_db.Stop();
}

void TestResultGrid::init()
{
    m_form = Explore();
    QVERIFY(m_form);
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    // The grid tab is made current so its header is laid out for clicks.
    m_form->pcResult->setCurrentWidget(m_form->tsGrid);
}

void TestResultGrid::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
    // Passing nullopt forgets the stored hidden columns; without it, the chooser test's choice
    // would shape later windows.
    ResultGrid::StoreHiddenColumns(std::nullopt);
}

void TestResultGrid::defaultColumnsAndChooserOutliveTheWindow()
{
    // The result has more fields than the defaults, so hiding columns is really exercised.
    QVERIFY(m_form->ResultQuery->FieldCount() > DefaultResultColumns().size());
    QCOMPARE(ShownColumns(m_form), DefaultResultColumns());
    // No header is cut.
    const QHeaderView *header = m_form->Grid->horizontalHeader();
    // Each visible section must be at least its size hint, so no header text is cut.
    for (int logical = 0; logical < header->count(); ++logical) {
        if (!header->isSectionHidden(logical))
            QVERIFY2(header->sectionSize(logical) >= header->sectionSizeHint(logical),
                     qPrintable(m_form->GridColumns->ColumnNames().at(logical)));
    }
    // TIMESTAMP shows its time of day.
    const int stamp = LogicalOf(m_form, QStringLiteral("TIMESTAMP"));
    const QDateTime first = m_form->ResultQuery->Value(0, stamp).toDateTime();
    QVERIFY(first.isValid());
    QCOMPARE(m_form->GridColumns->CellText(0, stamp), FormatDateTime(first));
    // CellText must match FormatDateTime and show a two-digit minute; a stamp at 03:07 must
    // contain "07".
    QVERIFY(m_form->GridColumns->CellText(0, stamp).contains(QString::number(first.time().minute()).rightJustified(2, QLatin1Char('0'))));
    // The count says "so far" until the whole result is read.
    const int all = AllRows();
    // Asking for the count reads the whole result; the label only catches up later, so the check
    // keeps retrying for up to five seconds.
    m_form->ResultQuery->RecordCount();
    QTRY_COMPARE_WITH_TIMEOUT(m_form->laRowCount->text(), QStringLiteral("%1 rows").arg(all), 5000);

    // Through the chooser's menu, as the user ticks and unticks.
    QMenu *chooser = m_form->buColumns->menu();
    QVERIFY(chooser);
    // Emitting aboutToShow makes the menu build its actions as it would before opening.
    emit chooser->aboutToShow();
    const auto action = [&](const QString &name) -> QAction * {
        for (QAction *a : chooser->actions()) {
            if (a->text() == name)
                return a;
        }
        return nullptr;
    };
    // TABLE_NAME starts unticked and MACHINE_NAME ticked; triggering each action flips it.
    QVERIFY(action(QStringLiteral("TABLE_NAME")) && action(QStringLiteral("MACHINE_NAME")));
    QVERIFY(!action(QStringLiteral("TABLE_NAME"))->isChecked());
    QVERIFY(action(QStringLiteral("MACHINE_NAME"))->isChecked());
    action(QStringLiteral("TABLE_NAME"))->trigger();
    action(QStringLiteral("MACHINE_NAME"))->trigger();
    QVERIFY(ShownColumns(m_form).contains(QStringLiteral("TABLE_NAME")));
    QVERIFY(!ShownColumns(m_form).contains(QStringLiteral("MACHINE_NAME")));

    // A new window reads the choice back.
    MinedInstance::Fixture::CloseWindows();
    m_form = Explore();
    QVERIFY(m_form && m_form->ResultQuery);
    QStringList expected = DefaultResultColumns();
    expected.removeAll(QStringLiteral("MACHINE_NAME"));
    expected << QStringLiteral("TABLE_NAME");
    QCOMPARE(ShownColumns(m_form), expected);
}

void TestResultGrid::headerClickSortsOnTheServer()
{
    // A header click requeries on the server with "order by SEG_NAME" appended; the server's own
    // order is compared with "<null>" mapped to empty, the way the grid shows a null.
    ClickHeader(m_form, QStringLiteral("SEG_NAME"));
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents + QStringLiteral("\norder by SEG_NAME"));
    const QString byName = QStringLiteral("select seg_name from v$logmnr_contents order by seg_name");
    const auto withNulls = [](QStringList rows) { return rows.replaceInStrings(QStringLiteral("<null>"), QString()); };
    QCOMPARE(Column(m_form->ResultQuery.get(), QStringLiteral("SEG_NAME")), withNulls(MinedInstance::Rows(m_db.item, byName)));
    QHeaderView *header = m_form->Grid->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), LogicalOf(m_form, QStringLiteral("SEG_NAME")));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The layout survives the requery.
    QCOMPARE(ShownColumns(m_form), DefaultResultColumns());

    // A second click on the same header turns the order to descending.
    ClickHeader(m_form, QStringLiteral("SEG_NAME"));
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents + QStringLiteral("\norder by SEG_NAME desc"));
    QCOMPARE(Column(m_form->ResultQuery.get(), QStringLiteral("SEG_NAME")),
             withNulls(MinedInstance::Rows(m_db.item, byName + QStringLiteral(" desc"))));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // A filter keeps the order.
    m_form->rbUser->click();
    m_form->cbUser->setEditText(QStringLiteral("SCOTT"));
    m_form->spFilter->click();
    QVERIFY(m_form->seLogSQL->text().endsWith(QStringLiteral("and username = 'SCOTT'\norder by SEG_NAME desc")));
    QVERIFY(header->isSortIndicatorShown());
    // "Reset to default" drops it.
    m_form->spReset->click();
    QVERIFY(!header->isSortIndicatorShown());
}

void TestResultGrid::detailPaneShowsTheWholeRow()
{
    QVERIFY(!m_form->RowDetail->isVisibleTo(m_form));
    const QStringList redo = Column(m_form->ResultQuery.get(), QStringLiteral("SQL_REDO"));
    int row = 0;
    // Finds the first update row, so the pane shows a redo and undo that differ.
    while (row < redo.size() && !redo.at(row).startsWith(QStringLiteral("update")))
        ++row;
    QVERIFY(row < redo.size());
    m_form->Grid->setCurrentIndex(m_form->DataSource->index(row, 0));
    m_form->buRowDetail->click();
    QVERIFY(m_form->RowDetail->isVisibleTo(m_form));
    QCOMPARE(m_form->RowDetail->seRowRedo->text(), redo.at(row));
    QCOMPARE(m_form->RowDetail->seRowUndo->text(), Column(m_form->ResultQuery.get(), QStringLiteral("SQL_UNDO")).at(row));
    QVERIFY(m_form->RowDetail->seRowRedo->lexer());
    QVERIFY(m_form->RowDetail->seRowRedo->isReadOnly());
    // The detail table has one row for each field of the result.
    QCOMPARE(m_form->RowDetail->tvRowDetail->rowCount(), m_form->ResultQuery->FieldCount());
    const QString text = m_form->RowDetail->Text();
    QVERIFY(text.contains(QStringLiteral("SQL_REDO: ") + redo.at(row)));
    QVERIFY(text.contains(QStringLiteral("SCN: ") + Column(m_form->ResultQuery.get(), QStringLiteral("SCN")).at(row)));
    // It follows the current row.
    m_form->Grid->setCurrentIndex(m_form->DataSource->index(row + 1, 0));
    QCOMPARE(m_form->RowDetail->seRowRedo->text(), redo.at(row + 1));
    m_form->RowDetail->buCopyRow->click();
    QCOMPARE(QApplication::clipboard()->text(), m_form->RowDetail->Text());
}

void TestResultGrid::newFiltersNarrowTheRows_data()
{
    // Each row names a box by object name and the condition the server count uses; %XID%, %FROM%
    // and %TO% are filled from the mined rows.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("where");
    QTest::newRow("owner") << "rbOwner" << "seg_owner = 'SCOTT'";
    QTest::newRow("table") << "rbTable" << "table_name = 'T'";
    QTest::newRow("transaction") << "rbXid" << "xid = '%XID%'";
    QTest::newRow("scn range") << "rbScn" << "scn >= %FROM% and scn <= %TO%";
}

void TestResultGrid::newFiltersNarrowTheRows()
{
    QFETCH(QString, box);
    QFETCH(QString, where);
    // A transaction and a range taken from the rows themselves.
    const QStringList updates = MinedInstance::Rows(
        m_db.item, QStringLiteral("select xid, scn from v$logmnr_contents where operation = 'UPDATE' order by scn"));
    QVERIFY(updates.size() >= 3);
    // Each reference row reads "xid|scn": the transaction is the first update's, and the range
    // runs from the second update's SCN to the last one's.
    const QString xid = updates.at(0).section(QLatin1Char('|'), 0, 0);
    const QString from = updates.at(1).section(QLatin1Char('|'), 1, 1);
    const QString to = updates.last().section(QLatin1Char('|'), 1, 1);
    where.replace(QStringLiteral("%XID%"), xid).replace(QStringLiteral("%FROM%"), from).replace(QStringLiteral("%TO%"), to);

    // The box is found by object name, so a renamed box fails here rather than later.
    auto *tick = m_form->findChild<QCheckBox *>(box);
    QVERIFY(tick);
    tick->click();
    if (box == QLatin1String("rbOwner")) {
        QVERIFY(m_form->cbOwner->isEnabled());
        QVERIFY(m_form->cbOwner->findText(QStringLiteral("SCOTT")) >= 0);
        m_form->cbOwner->setCurrentIndex(m_form->cbOwner->findText(QStringLiteral("SCOTT")));
    } else if (box == QLatin1String("rbTable")) {
        QVERIFY(m_form->cbTable->findText(QStringLiteral("T")) >= 0);
        m_form->cbTable->setEditText(QStringLiteral("T"));
    } else if (box == QLatin1String("rbXid")) {
        QVERIFY(m_form->edXid->isEnabled());
        m_form->edXid->setText(xid);
    } else {
        QVERIFY(m_form->edScnFrom->isEnabled() && m_form->edScnTo->isEnabled());
        // The leading "x" is typed and must be rejected, leaving only the digits of the SCN in the
        // field.
        QTest::keyClicks(m_form->edScnFrom, QStringLiteral("x") + from);
        m_form->edScnTo->setText(to);
        QCOMPARE(m_form->edScnFrom->text(), from);
    }
    m_form->spFilter->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    const int expected =
        MinedInstance::Rows(m_db.item, QStringLiteral("select 1 from v$logmnr_contents where ") + where).size();
    // The reference count must be above zero and below all rows, so the filter is seen to narrow.
    QVERIFY(expected > 0);
    QVERIFY(expected < AllRows());
    QCOMPARE(m_form->ResultQuery->RecordCount(), expected);
}

void TestResultGrid::severalOperationsByTickMarks()
{
    m_form->rbOperation->click();
    const int update = m_form->cbOperation->findText(QStringLiteral("UPDATE"));
    const int remove = m_form->cbOperation->findText(QStringLiteral("DELETE"));
    QVERIFY(update >= 0 && remove >= 0);
    // Emitting activated stands for a pick in the list; each pick ticks its item, and two ticked
    // items give one condition matching both operations.
    emit m_form->cbOperation->activated(update);
    emit m_form->cbOperation->activated(remove);
    QCOMPARE(m_form->cbOperation->itemData(update, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    m_form->spFilter->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    const QStringList operations = Column(m_form->ResultQuery.get(), QStringLiteral("OPERATION"));
    QVERIFY(operations.contains(QStringLiteral("UPDATE")) && operations.contains(QStringLiteral("DELETE")));
    QCOMPARE(operations.count(QStringLiteral("UPDATE")) + operations.count(QStringLiteral("DELETE")), operations.size());
    QCOMPARE(operations.size(),
             MinedInstance::Rows(m_db.item, QStringLiteral("select 1 from v$logmnr_contents "
                                                           "where operation in ('UPDATE', 'DELETE')")).size());
    // A second pick unticks.
    emit m_form->cbOperation->activated(update);
    QCOMPARE(m_form->cbOperation->currentText(), QStringLiteral("DELETE"));
}

void TestResultGrid::emptyTickedBoxIsTold()
{
    const QString before = m_form->seLogSQL->text();
    const int rows = m_form->DataSource->rowCount();
    m_form->rbUser->click();
    m_form->cbUser->setEditText(QStringLiteral("SCOTT"));
    // The owner box is ticked with no value; "Do filter" must refuse and name "Owner" in the
    // message.
    m_form->rbOwner->click();
    m_form->spFilter->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().contains(QStringLiteral("\"Owner\"")),
             qPrintable(m_form->meError->toPlainText()));
    // Nothing ran: the editor and the grid are as they were.
    QCOMPARE(m_form->seLogSQL->text(), before);
    QCOMPARE(m_form->DataSource->rowCount(), rows);
}

void TestResultGrid::untickingEveryBoxRestoresAll()
{
    const int all = AllRows();
    m_form->rbTable->click();
    m_form->cbTable->setEditText(QStringLiteral("T"));
    m_form->rbUser->click();
    m_form->cbUser->setEditText(QStringLiteral("SCOTT"));
    m_form->spFilter->click();
    QVERIFY(m_form->ResultQuery->RecordCount() < all);
    // Clicking both ticked boxes again unticks them, and the next filter reruns the whole result.
    m_form->rbTable->click();
    m_form->rbUser->click();
    m_form->spFilter->click();
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents);
    QCOMPARE(m_form->ResultQuery->RecordCount(), all);
}

void TestResultGrid::boxesAfterANewExplore()
{
    m_form->rbUser->click();
    m_form->cbUser->setEditText(QStringLiteral("SCOTT"));
    m_form->rbScn->click();
    m_form->edScnFrom->setText(QStringLiteral("1"));
    // A sort on SCN and two filters are set before a new mining run starts.
    ClickHeader(m_form, QStringLiteral("SCN"));
    m_form->spFilter->click();
    QVERIFY(m_form->seLogSQL->text().contains(QStringLiteral("username")));
    // The new run must clear them all: the bare select, all nine boxes unticked, their fields
    // disabled, no sort indicator, and every row back.
    m_form->buStartClick();
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents);
    const QList<QCheckBox *> boxes = m_form->gbFilter->findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 9);
    for (const QCheckBox *box : boxes)
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(!m_form->cbUser->isEnabled());
    QVERIFY(!m_form->edScnFrom->isEnabled());
    QVERIFY(!m_form->Grid->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(m_form->ResultQuery->RecordCount(), AllRows());
}

QTEST_MAIN(TestResultGrid)
#include "tst_resultgrid.moc"
