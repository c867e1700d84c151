// The result filters through the real window over a mined result: the lists
// of values, the composed select, the free select and F9, the resets, and the
// script that follows every successful requery.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// The one instance name both initTestCase and each window's Explore use, so every window mines the
// database the fixture started.
const QString kSid = QStringLiteral("FILTERS");

// Reads every item in index order rather than the current text, so a comparison sees the whole
// list the window filled; a combo with no items gives an empty list.
QStringList ComboEntries(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

using MinedInstance::Column;

} // namespace

// Each test gets a fresh window from init, mined over both logs, and cleanup closes it, so a box
// one test leaves ticked never reaches the next; the database itself stays up for the whole run.
class TestResultFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void userFilterNarrowsRowsAndScript();
    void listIsReadOnceAndKept();
    void nullValueIsAnEmptyEntry();
    void timestampFilterKeepsSeconds();
    void quoteInValueStaysInItsLiteral();
    void noBoxTickedRunsTheWholeResult();
    void resetFilterKeepsTheEditor();
    void failedRequeryKeepsTheScript();
    void f9InEitherEditorRunsTheSelect();
    void resetToDefaultKeepsTheScript();
    void enterKeepsTheTypedValue();
    void failedGridFetchIsTold();
    void filterEditorShowsTheQueryFromItsStart();
    void onlyAQueryIsRun_data();
    void onlyAQueryIsRun();

private:
    // Started once in initTestCase and stopped in cleanupTestCase; its item runs the reference
    // queries each test compares the window against.
    MinedInstance::Fixture m_db;
    // The current test's window, set in init and cleared in cleanup, so it is only valid inside a
    // test.
    TfmLogminer *m_form = nullptr;
};

void TestResultFilter::initTestCase()
{
    QString error;
    // If the instance fails to start, the fixture's error text becomes the failure message, and Qt
    // Test runs none of the tests against it.
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestResultFilter::cleanupTestCase()
{
    m_db.Stop();
}

void TestResultFilter::init()
{
    // Both logs: SYS made the tables, SCOTT changed them.
    m_form = MinedInstance::Explore(kSid, {m_db.logs.setup, m_db.logs.workload});
    QVERIFY(m_form);
    // Every test relies on an open result here, because each filter and F9 requeries it.
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
}

void TestResultFilter::cleanup()
{
    // Closes every window, not only m_form; clearing the pointer afterwards keeps a later step
    // from reaching a destroyed window.
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
}

void TestResultFilter::userFilterNarrowsRowsAndScript()
{
    // The combo stays disabled until its box is ticked, and the tick fills it with the distinct
    // values of the mined rows; both lists are sorted because only the set of values is checked,
    // not the order it arrives in.
    QVERIFY(!m_form->cbUser->isEnabled());
    m_form->rbUser->click();
    QVERIFY(m_form->cbUser->isEnabled());
    QStringList users = ComboEntries(m_form->cbUser);
    QStringList expected = MinedInstance::Rows(m_db.item, QStringLiteral("select distinct username from v$logmnr_contents"));
    users.sort();
    expected.sort();
    QCOMPARE(users, expected);
    // More than one user is needed, or the filter could pass without narrowing anything.
    QVERIFY(users.contains(QStringLiteral("SCOTT")) && users.size() > 1);
    // Nothing is chosen until the user chooses.
    QCOMPARE(m_form->cbUser->currentText(), QString());

    m_form->cbUser->setCurrentIndex(m_form->cbUser->findText(QStringLiteral("SCOTT")));
    // "Do filter" composes "where 1=1" and then adds one "and" line for each ticked box; here only
    // the user box is ticked.
    m_form->spFilter->click();
    QCOMPARE(TextLines(m_form->seLogSQL->text()),
             (QStringList{"select * from v$logmnr_contents where 1=1", "and username = 'SCOTT'"}));
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QVERIFY(!m_form->MessageIsFailure());
    // Every fetched row must be SCOTT's, and the count must equal the server's own count for the
    // same condition, so the filter neither widens the rows nor drops any.
    const QStringList rowUsers = Column(m_form->ResultQuery.get(), QStringLiteral("USERNAME"));
    QVERIFY(!rowUsers.isEmpty());
    QCOMPARE(rowUsers.count(QStringLiteral("SCOTT")), rowUsers.size());
    QCOMPARE(rowUsers.size(), MinedInstance::Rows(m_db.item, QStringLiteral("select 1 from v$logmnr_contents "
                                                                         "where username = 'SCOTT'")).size());
    // The script follows the filtered rows.
    QCOMPARE(TextLines(m_form->seScript->text()),
             MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true,
                                           QStringLiteral("where username = 'SCOTT'")));
}

void TestResultFilter::listIsReadOnceAndKept()
{
    // The first tick reads the operations from the server; the second click unticks the box and
    // disables the combo, and the text is then set while it is disabled.
    m_form->rbOperation->click();
    const QStringList entries = ComboEntries(m_form->cbOperation);
    QVERIFY(entries.contains(QStringLiteral("UPDATE")));
    m_form->rbOperation->click();
    QVERIFY(!m_form->cbOperation->isEnabled());
    m_form->cbOperation->setEditText(QStringLiteral("typed"));
    // A second tick finds the list filled: no query, the text stays.
    m_form->rbOperation->click();
    QVERIFY(m_form->cbOperation->isEnabled());
    QCOMPARE(m_form->cbOperation->currentText(), QStringLiteral("typed"));
    QCOMPARE(ComboEntries(m_form->cbOperation), entries);
}

void TestResultFilter::nullValueIsAnEmptyEntry()
{
    // The reference query reports a null segment name as "<null>"; the combo count must equal the
    // distinct count, so the null becomes one entry with empty text and is not dropped.
    const QStringList expected =
        MinedInstance::Rows(m_db.item, QStringLiteral("select distinct seg_name from v$logmnr_contents"));
    QVERIFY(expected.contains(QStringLiteral("<null>")));
    m_form->rbSegment->click();
    QCOMPARE(m_form->cbSegment->count(), expected.size());
    QVERIFY(m_form->cbSegment->findText(QString()) >= 0);
    QVERIFY(m_form->cbSegment->findText(QStringLiteral("T")) >= 0);
}

void TestResultFilter::timestampFilterKeepsSeconds()
{
    // Before the tick, every direct child of the timestamp group is disabled.
    for (QWidget *w : m_form->gbTimeStamp->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    m_form->rbTimeStamp->click();
    QVERIFY(m_form->gbTimeStamp->isEnabled());
    // After the tick, both labels and both pickers are enabled along with the group.
    for (QWidget *w : {static_cast<QWidget *>(m_form->laTimestampFrom), static_cast<QWidget *>(m_form->dtTimeFrom),
                       static_cast<QWidget *>(m_form->laTimestampTo), static_cast<QWidget *>(m_form->dtTimeTo)})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // The pickers show the seconds the filter compares with.
    QVERIFY(m_form->dtTimeFrom->displayFormat().contains(QStringLiteral("ss")));

    // The whole history lies between these, to the second.
    const QDateTime from(QDate(2000, 1, 2), QTime(3, 4, 5));
    // 2000-01-02 03:04:05 must come out as '02.01.2000 03:04:05' under 'DD.MM.YYYY HH24:MI:SS';
    // the seconds 05 and 58 surviving shows nothing is cut to the minute.
    const QDateTime to(QDate(2099, 12, 31), QTime(23, 59, 58));
    m_form->dtTimeFrom->setDateTime(from);
    m_form->dtTimeTo->setDateTime(to);
    // Because the range spans the whole history, the filtered count has to equal this one.
    const int all = m_form->ResultQuery->RecordCount();
    m_form->spFilter->click();
    QCOMPARE(TextLines(m_form->seLogSQL->text()),
             (QStringList{"select * from v$logmnr_contents where 1=1",
                          "and timestamp between TO_DATE('02.01.2000 03:04:05', 'DD.MM.YYYY HH24:MI:SS') and "
                          "TO_DATE('31.12.2099 23:59:58', 'DD.MM.YYYY HH24:MI:SS')"}));
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QCOMPARE(m_form->ResultQuery->RecordCount(), all);

    // Reset unticks the box and disables the group, but keeps the picked dates, as the last check
    // shows.
    m_form->spResetFilter->click();
    QVERIFY(!m_form->rbTimeStamp->isChecked());
    QVERIFY(!m_form->gbTimeStamp->isEnabled() && !m_form->dtTimeFrom->isEnabled());
    QCOMPARE(m_form->dtTimeFrom->dateTime(), from);
}

void TestResultFilter::quoteInValueStaysInItsLiteral()
{
    m_form->rbUser->click();
    // A value with a quote: the select must write it as 'X''Y', so the literal stays closed and
    // the segment condition still applies.
    m_form->cbUser->setEditText(QStringLiteral("X'Y"));
    m_form->rbSegment->click();
    m_form->cbSegment->setEditText(QStringLiteral("T"));
    m_form->spFilter->click();
    QCOMPARE(TextLines(m_form->seLogSQL->text()),
             (QStringList{"select * from v$logmnr_contents where 1=1", "and username = 'X''Y'", "and seg_name = 'T'"}));
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    // No user is named X'Y, so zero rows and an empty script show the statement ran as a query
    // with both conditions and that the script was rebuilt from no rows.
    QCOMPARE(m_form->DataSource->rowCount(), 0);
    QVERIFY(m_form->seScript->text().isEmpty());
}

void TestResultFilter::noBoxTickedRunsTheWholeResult()
{
    const int all = m_form->ResultQuery->RecordCount();
    const QString sql = QStringLiteral("select * from v$logmnr_contents where operation = 'DELETE'");
    m_form->seLogSQL->setText(sql);
    // The typed select runs and narrows the rows; "Do filter" with no box ticked then throws it
    // away, writes sSqlContents back and reruns the whole result.
    m_form->spRunSelect->click();
    QVERIFY(m_form->ResultQuery->RecordCount() < all);
    m_form->spFilter->click();
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents);
    QCOMPARE(m_form->ResultQuery->RecordCount(), all);
}

void TestResultFilter::resetFilterKeepsTheEditor()
{
    const int all = m_form->ResultQuery->RecordCount();
    m_form->rbOperation->click();
    m_form->cbOperation->setEditText(QStringLiteral("INSERT"));
    m_form->spFilter->click();
    // Both editors are captured so the reset can be shown to leave each as the filtered run left
    // it.
    const QString filtered = m_form->seLogSQL->text();
    const QString script = m_form->seScript->text();
    const QStringList operations = Column(m_form->ResultQuery.get(), QStringLiteral("OPERATION"));
    QCOMPARE(operations.count(QStringLiteral("INSERT")), operations.size());
    QVERIFY(operations.size() < all);
    // Reset unticks and disables the box but keeps the typed "INSERT", and changes neither editor.
    m_form->spResetFilter->click();
    QVERIFY(!m_form->rbOperation->isChecked());
    QVERIFY(!m_form->cbOperation->isEnabled());
    QCOMPARE(m_form->cbOperation->currentText(), QStringLiteral("INSERT"));
    QCOMPARE(m_form->seLogSQL->text(), filtered);
    QCOMPARE(m_form->seScript->text(), script);
    // With every box unticked, "Do filter" no longer keeps the last filter.
    m_form->spFilter->click();
    QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents);
    QCOMPARE(m_form->ResultQuery->RecordCount(), all);
}

void TestResultFilter::failedRequeryKeepsTheScript()
{
    const QString script = m_form->seScript->text();
    // init's run already built a script, so checking that it survives the failure means something.
    QVERIFY(!script.isEmpty());
    // The misspelled view name makes the server refuse with ORA-00942; the grid empties and the
    // query closes, while the script stays as the last successful run built it.
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contentz"));
    m_form->spRunSelect->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("ORA-00942")),
             qPrintable(m_form->meError->toPlainText()));
    QCOMPARE(m_form->DataSource->rowCount(), 0);
    QVERIFY(!m_form->ResultQuery->Active());
    QCOMPARE(m_form->seScript->text(), script);
    // The bold message area is one font, whatever the outcome.
    QVERIFY(m_form->meError->font().bold());
}

void TestResultFilter::f9InEitherEditorRunsTheSelect()
{
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents where operation = 'UPDATE'"));
    // The script is overwritten so that a rebuilt one can be told apart from what was there.
    m_form->seScript->setText(QStringLiteral("edited"));
    // F9 with a modifier in the script editor runs the advanced editor's text.
    QTest::keyClick(m_form->seScript, Qt::Key_F9, Qt::ShiftModifier);
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QCOMPARE(TextLines(m_form->seScript->text()),
             MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true,
                                           QStringLiteral("where operation = 'UPDATE'")));
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents where operation = 'DELETE'"));
    // Plain F9 in the select editor runs its text too; every row fetched must then be a DELETE.
    QTest::keyClick(m_form->seLogSQL, Qt::Key_F9);
    const QStringList operations = Column(m_form->ResultQuery.get(), QStringLiteral("OPERATION"));
    QCOMPARE(operations.count(QStringLiteral("DELETE")), operations.size());
}

void TestResultFilter::resetToDefaultKeepsTheScript()
{
    const int all = m_form->ResultQuery->RecordCount();
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents where operation = 'DELETE'"));
    m_form->spRunSelect->click();
    // The script built from the DELETE rows, kept to compare after the reset.
    const QString filteredScript = m_form->seScript->text();
    QVERIFY(m_form->ResultQuery->RecordCount() < all);
    // "Reset to default" writes the bare contents select back and reruns all rows, yet the script
    // stays the DELETE-only one it was.
    m_form->spReset->click();
    QCOMPARE(m_form->seLogSQL->text(), QStringLiteral("select * from v$logmnr_contents"));
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QCOMPARE(m_form->ResultQuery->RecordCount(), all);
    QCOMPARE(m_form->seScript->text(), filteredScript);
}

void TestResultFilter::enterKeepsTheTypedValue()
{
    m_form->rbUser->click();
    QVERIFY(ComboEntries(m_form->cbUser).contains(QStringLiteral("SCOTT")));
    m_form->cbUser->setFocus();
    // "scott" differs from the listed "SCOTT" only by case; Return must keep the typed text and
    // not swap in the listed item, and since no row matches the lower-case name, the grid ends up
    // empty.
    QTest::keyClicks(m_form->cbUser->lineEdit(), QStringLiteral("scott"));
    QTest::keyClick(m_form->cbUser->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_form->cbUser->currentText(), QStringLiteral("scott"));
    m_form->spFilter->click();
    QVERIFY(TextLines(m_form->seLogSQL->text()).contains(QStringLiteral("and username = 'scott'")));
    QCOMPARE(m_form->DataSource->rowCount(), 0);
}

void TestResultFilter::failedGridFetchIsTold()
{
    // Two rows a fetch, so that the grid has rows left to read as it scrolls.
    m_form->ResultQuery->setFetchRows(2);
    // The reset requeries with the two-row fetch size, so the model has rows left to fetch.
    m_form->spReset->click();
    QVERIFY(!m_form->MessageIsFailure());
    QVERIFY(m_form->DataSource->canFetchMore(QModelIndex()));
    // The count before the failing fetch; the rows already shown must stay after it.
    const int shown = m_form->DataSource->rowCount();
    {
        // The next read fails as a broken connection's would.
        OraCancellableStep step(m_db.item->Session);
        m_db.item->Session->Cancel();
        // After Cancel, this fetch is expected to fail with ORA-01013, and the message must say
        // the grid is incomplete.
        m_form->DataSource->fetchMore(QModelIndex());
    }
    QCOMPARE(m_form->DataSource->rowCount(), shown);
    QVERIFY(m_form->MessageIsFailure());
    const QString text = m_form->meError->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("ORA-01013")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("The grid is incomplete")), qPrintable(text));
}

void TestResultFilter::filterEditorShowsTheQueryFromItsStart()
{
    QsciScintilla *editor = m_form->seLogSQL;
    // The grid tab and the advanced filter tab are made current, so the editor is laid out and can
    // scroll.
    m_form->pcResult->setCurrentWidget(m_form->tsGrid);
    m_form->pcFilter->setCurrentWidget(m_form->tsAdvFilter);
    QCoreApplication::processEvents();
    // A long line, read to its end: the editor scrolls sideways.
    const QString longSql = QStringLiteral("select * from v$logmnr_contents where ")
        + QStringList(20, QStringLiteral("operation <> 'DDL'")).join(QStringLiteral(" and "));
    editor->setText(longSql);
    // The cursor goes to the end of that single line and is scrolled into view, so the sideways
    // offset is no longer zero.
    editor->setCursorPosition(0, int(longSql.size()));
    editor->ensureCursorVisible();
    QCoreApplication::processEvents();
    // The next query shows from its first letter.
    m_form->spReset->click();
    QCoreApplication::processEvents();
    QCOMPARE(editor->text(), QStringLiteral("select * from v$logmnr_contents"));
    QCOMPARE(editor->SendScintilla(QsciScintilla::SCI_GETXOFFSET), 0L);
    QVERIFY(!editor->horizontalScrollBar()->isVisible());
}

void TestResultFilter::onlyAQueryIsRun_data()
{
    // "Do filter" with no box ticked, else F9. "Do filter" composes its own
    // select, so the typed statement is replaced, never run.
    QTest::addColumn<bool>("byFilter");
    // Three non-queries go through F9: a delete, an update behind a leading comment and a PL/SQL
    // block; the fourth row sends a delete with leading spaces through "Do filter".
    QTest::addColumn<QString>("sql");
    QTest::newRow("F9, delete") << false << "delete from scott.t";
    QTest::newRow("F9, update after a comment") << false << "/* fix */ update scott.t set name = 'x'";
    QTest::newRow("F9, block") << false << "begin delete from scott.t; end;";
    QTest::newRow("Do filter, delete") << true << "  delete from scott.t";
}

void TestResultFilter::onlyAQueryIsRun()
{
    QFETCH(bool, byFilter);
    QFETCH(QString, sql);
    // The snapshot select is read before and after; equal rows show the statement changed nothing
    // on the server.
    const QString countSql = MinedInstance::kSnapshotSql;
    const QStringList before = MinedInstance::Rows(m_db.item, countSql);
    const int rows = m_form->ResultQuery->RecordCount();
    const QString resultSql = m_form->ResultQuery->SQL().Text();
    const QString script = m_form->seScript->text();
    QVERIFY(rows > 0);

    m_form->seLogSQL->setText(sql);
    if (byFilter)
        m_form->spFilter->click();
    else
        QTest::keyClick(m_form->seLogSQL, Qt::Key_F9);

    if (byFilter) {
        // "Do filter" replaces the typed text with sSqlContents and reruns the whole result, so
        // the delete never reaches the server.
        QCOMPARE(MinedInstance::Rows(m_db.item, countSql), before);
        QCOMPARE(m_form->seLogSQL->text(), ResStrs::sSqlContents);
        QCOMPARE(m_form->ResultQuery->RecordCount(), rows);
        return;
    }
    // F9 refuses each of the three, with a leading comment or a block included, with this exact
    // message.
    QVERIFY(m_form->MessageIsFailure());
    QCOMPARE(m_form->meError->toPlainText(),
             QStringLiteral("Only a query can be run here: use the script view to change data"));
    QCOMPARE(MinedInstance::Rows(m_db.item, countSql), before);
    // The previous result and its statement stay, so nothing runs it later.
    QVERIFY(m_form->ResultQuery->Active());
    QCOMPARE(m_form->ResultQuery->RecordCount(), rows);
    QCOMPARE(m_form->ResultQuery->SQL().Text(), resultSql);
    QCOMPARE(m_form->seScript->text(), script);
    QCOMPARE(m_form->seLogSQL->text(), sql);
}

QTEST_MAIN(TestResultFilter)
#include "tst_resultfilter.moc"
