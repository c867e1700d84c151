// The log explorer's "Properties" page against embedded instances, through
// the whole road: the window, the session services, the access layer, OCI
// and the embedded server.

#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "logminer/LogminerU.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/ProgramFolder.h"

#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// One log file as a list row shows it, plus its first time as a moment.
struct LogRow
{
    // The file path exactly as column 0 shows it; firstTime and firstChange are the server's own
    // text for columns 1 and 2, so the comparison is of text and not of parsed values.
    QString name;
    QString firstTime;
    QString firstChange;
    // The same first time read as a date-time; timeFilter compares these itself, and a row whose
    // moment is invalid never passes its filter.
    QDateTime moment;
};

// Reads the three visible columns of each top-level row in display order, so a whole list compares
// with QCOMPARE against AsTexts of a reference query.
QList<QStringList> ListRows(const QTreeWidget *list)
{
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        rows << QStringList{item->text(0), item->text(1), item->text(2)};
    }
    return rows;
}

// The PictureRole value of column 0 for each row; a row without that role reads as 0 through
// toInt.
QList<int> ListPictures(const QTreeWidget *list)
{
    QList<int> pictures;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        pictures << list->topLevelItem(i)->data(0, TfmLogminer::PictureRole).toInt();
    return pictures;
}

// Only column 0, for checks of which logs moved and in what order.
QStringList ListNames(const QTreeWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

// Drops moment so reference rows take the same three-text shape that ListRows returns.
QList<QStringList> AsTexts(const QList<LogRow> &rows)
{
    QList<QStringList> texts;
    for (const LogRow &r : rows)
        texts << QStringList{r.name, r.firstTime, r.firstChange};
    return texts;
}

// Builds a row by hand with the archived picture, so list behaviour can be checked on a window
// with no database behind it.
void AddRow(QTreeWidget *list, const QString &name, const QString &time, const QString &change)
{
    auto *item = new QTreeWidgetItem(QStringList{name, time, change});
    item->setData(0, TfmLogminer::PictureRole, TfmLogminer::ArchivedLogPicture);
    list->addTopLevelItem(item);
}

// Clearing first leaves the given row as the only selected one as well as the current one; a
// leftover selection would make the move buttons act on extra rows.
void Select(QTreeWidget *list, int row)
{
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(row));
}

} // namespace

// Drives the log explorer window against two embedded instances made once in initTestCase: m_ten
// reported as 10.2 with two members per online group and archived logs, m_nine as 9.2 with an
// empty utl_file_dir. Each test opens its windows through Open, and cleanup closes them all so the
// next Open builds a fresh window.
class TestLogExplorer : public QObject
{
    Q_OBJECT

private slots:
    // Creates both instances and the main window once for every test below.
    void initTestCase();
    void cleanupTestCase();
    // Runs after each test.
    void cleanup();

    void startsOnPropertiesWithDefaults();
    void editorsAreSetForOracleSql();
    void listsOnlineMembersOfEachGroup();
    void listsArchivedLogsInServerOrder();
    void timeFilter_data();
    void timeFilter();
    void otherKindDropsTheFilter();
    void failingReloadKeepsRows();
    void addSelectedAddsOnce();
    void enterAndDoubleClickMove();
    void addAllAppendsMissingRowsInOrder();
    void letterCaseKeepsNamesApart();
    void removeWithoutSelectionChangesNothing();
    void optionsFollowServerVersion_data();
    void optionsFollowServerVersion();
    void createDictSettingAndDictFile();
    void dictFileStoredOnClose();
    void dictFileNotStoredWithoutEntry();
    void initFormStopsAtFailingQuery();
    void columnWidthsFollowTheList();
    void runningRunHoldsMovesAndClose();
    void oneExplorerPerDatabase();

private:
    // Returns null when no window opened, so each caller checks it with QVERIFY.
    TfmLogminer *Open(const QString &database);
    // Runs sql on the instance and returns its rows in server order, as the expected contents of a
    // list.
    QList<LogRow> Reference(TDBItem *item, const QString &sql);
    void CloseAll();

    // Reset last in cleanupTestCase, after every window and the main window are gone.
    std::unique_ptr<TestEnv> m_env;
    // Records error and message prompts so tests can require none or an exact count; cleanup
    // clears the errors between tests.
    std::unique_ptr<ScriptedPrompts> m_prompts;
    // Owned raw here and deleted in cleanupTestCase; it holds the catalogue that Open and FindItem
    // search.
    TfmMain *m_main = nullptr;
    // Instance names; oneExplorerPerDatabase also looks m_ten up in lower case.
    const QString m_ten = QStringLiteral("LXTEN");
    const QString m_nine = QStringLiteral("LXNINE");
};

void TestLogExplorer::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    QString out, err;
    // Mirrored online logs: two members in every group.
    QVERIFY2(m_env->runEmbedded({QStringLiteral("create"), m_ten, QStringLiteral("--version"),
                                 QStringLiteral("10.2.0.1.0"), QStringLiteral("--members"),
                                 QStringLiteral("2")},
                                &out, &err) == 0,
             qPrintable(err));
    // Log switches a second apart, so the archived logs have distinct first
    // times as well as equal ones.
    for (int i = 0; i < 4; ++i) {
        // Switches 0 and 1 run back to back, so their logs can share a first time; switches 2 and
        // 3 each wait one second first.
        if (i > 1)
            QThread::sleep(1);
        // Any failing step stops setup with the tool's error text as the message.
        QVERIFY2(m_env->runEmbedded({QStringLiteral("switch"), m_ten}, &out, &err) == 0,
                 qPrintable(err));
    }
    // An empty --utl-file-dir leaves this instance without one, which createDictSettingAndDictFile
    // needs to expect the program folder.
    QVERIFY2(m_env->runEmbedded({QStringLiteral("create"), m_nine, QStringLiteral("--version"),
                                 QStringLiteral("9.2.0.1.0"), QStringLiteral("--utl-file-dir"), QString()},
                                &out, &err) == 0,
             qPrintable(err));

    m_main = new TfmMain;
    for (const QString &sid : {m_ten, m_nine}) {
        // Each instance goes into the catalogue and is marked connected, so windows open with no
        // connect step.
        TDBItem *item = m_main->Databases->AddItem(QStringLiteral("/"), QString(), sid, 1,
                                                   ResStrs::sEmbeddedHome);
        item->Session->setConnected(true);
    }
}

void TestLogExplorer::cleanupTestCase()
{
    // Windows go before the main window that owns the catalogue, then prompts and environment in
    // reverse of their creation.
    CloseAll();
    delete m_main;
    m_main = nullptr;
    m_prompts.reset();
    m_env.reset();
}

void TestLogExplorer::cleanup()
{
    // Closing every window makes the next Open build a new one instead of returning the last
    // test's window.
    CloseAll();
    m_prompts->errors.clear();
}

// ChildForms is read once into the loop's range before any frame is deleted.
void TestLogExplorer::CloseAll()
{
    // Frames are freed directly, so that no close handler writes settings.
    for (TfmBaseForm *form : ChildForms())
        delete form->SubWindow();
}

TfmLogminer *TestLogExplorer::Open(const QString &database)
{
    TfmLogminer *form = OpenLogExplorer(database);
    // Every window gets the same size, so row positions and column widths do not depend on the
    // screen.
    if (form)
        form->resize(900, 700);
    return form;
}

QList<LogRow> TestLogExplorer::Reference(TDBItem *item, const QString &sql)
{
    QList<LogRow> rows;
    const std::unique_ptr<OraQuery> q = OpenQuery(item, sql);
    // Walks the cursor to Eof; column 1 is read twice, as text to match the list and as a
    // date-time for filtering.
    for (; !q->Eof(); q->Next())
        rows << LogRow{q->Fields(0).AsString(), q->Fields(1).AsString(), q->Fields(2).AsString(),
                       q->Fields(1).AsDateTime()};
    return rows;
}

void TestLogExplorer::startsOnPropertiesWithDefaults()
{
    // A window with no database: every value checked here is the state a new window starts in.
    TfmLogminer form;
    // Three tabs, of which only Properties is visible before a run.
    QCOMPARE(form.pcLogminer->count(), 3);
    QCOMPARE(form.pcLogminer->currentWidget(), form.tsProperties);
    QVERIFY(form.pcLogminer->isTabVisible(0));
    QVERIFY(!form.pcLogminer->isTabVisible(1));
    QVERIFY(!form.pcLogminer->isTabVisible(2));
    QVERIFY(form.rbRedo->isChecked());
    QVERIFY(form.rbMore->isChecked());
    QVERIFY(form.cbDict->isChecked());
    QVERIFY(form.laDict->isEnabled() && form.edDictFile->isEnabled());
    QVERIFY(form.edDictFile->text().isEmpty());
    QVERIFY(form.buStart->isEnabled());
    QCOMPARE(form.lvExplore->topLevelItemCount(), 0);
    for (QCheckBox *box : form.gbOptions->findChildren<QCheckBox *>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    // The filter shows and edits the whole moment it compares with.
    QCOMPARE(form.dtpTimestamp->dateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    // The picker edits time in the program's shared date-time format.
    QCOMPARE(form.dtpTimestamp->displayFormat(), DateTimeFormat());
    // Every tool button shows its hint.
    const QList<QPair<const char *, QString>> hints{
        {"sbReset", "Reset filter"},       {"sbFilter", "Do filter"},
        {"SpeedButton1", "Remove selected"}, {"SpeedButton2", "Add selected"},
        {"buAllUp", "Remove all"},         {"buAllDown", "Add all"},
        {"spSave", "Save script to file"}, {"stRunScript", "Run script"},
        {"spResetFilter", "Reset filter"}, {"spFilter", "Do filter"},
        {"spReset", "Reset to default"},   {"spRunSelect", "Run select (F9)"}};
    // Each named button must exist as a QToolButton and carry exactly its hint.
    for (const auto &[name, hint] : hints) {
        const auto *button = form.findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->toolTip(), hint);
    }
    // The names the later parts of the window look their controls up by.
    for (const char *name :
         {"pcLogminer", "tsProperties", "tsLog", "tsResults", "seLog", "pcResult", "tsGrid", "Grid",
          "tsScript", "seScript", "rbUndoScript", "rbRedoScript", "spSave", "stRunScript",
          "Splitter2", "paFilter", "pcFilter", "tsFilter", "tsAdvFilter", "gbFilter", "rbUser",
          "cbUser", "rbOperation", "cbOperation", "rbTablespace", "cbTablespace", "rbSegment",
          "cbSegment", "rbTimeStamp", "gbTimeStamp", "laTimestampFrom", "laTimestampTo",
          "dtTimeFrom", "dtTimeTo", "spResetFilter", "spFilter", "seLogSQL", "spReset",
          "spRunSelect", "meError", "buStart", "gbOptions", "cbCommitedData", "cbSkipCorruption",
          "cbDDLDictTracking", "cbNoDictResetOnSelect", "cbDictFromOnlineCatalog",
          "cbDictFromRedologs"})
        QVERIFY2(form.findChild<QObject *>(QLatin1String(name)), name);
    // The per-kind filter editors and the time range start disabled; the loop above proved they
    // exist, so findChild is not null here.
    for (const char *name : {"cbUser", "cbOperation", "cbTablespace", "cbSegment", "gbTimeStamp",
                             "dtTimeFrom", "dtTimeTo", "laTimestampFrom", "laTimestampTo"})
        QVERIFY2(!form.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(form.rbUndoScript->isChecked());
    // No result query exists before a run.
    QVERIFY(!form.ResultQuery);
}

void TestLogExplorer::editorsAreSetForOracleSql()
{
    TfmLogminer form;
    for (QsciScintilla *editor : {form.seScript, form.seLogSQL}) {
        QVERIFY(editor->lexer());
        const QByteArray chars(editor->wordCharacters());
        // '$' and '#' count as word characters, so names such as v$log or group# select as one
        // word.
        QVERIFY2(chars.contains('$') && chars.contains('#'), qPrintable(editor->objectName()));
        QVERIFY(!editor->isReadOnly());
    }
    // The script and the log SQL editors each hold their own lexer object.
    QVERIFY(form.seScript->lexer() != form.seLogSQL->lexer());
    QVERIFY(form.seLog->isReadOnly());
    // What the user sees of a fixed font: narrow and wide letters take the
    // same room, so the log's columns line up. (Some monospaced fonts do not
    // call themselves fixed-pitch.)
    const QFontMetrics metrics(form.seLog->font());
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
             metrics.horizontalAdvance(QStringLiteral("MMMM")));
    // A new log holds one empty line.
    QCOMPARE(form.seLog->lines(), 1);
}

void TestLogExplorer::listsOnlineMembersOfEachGroup()
{
    // With redo chosen by default, the available list holds every member file of every online
    // group, ordered by first time.
    TDBItem *item = m_main->Databases->FindItem(m_ten);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    const QList<LogRow> expected = Reference(
        item, QStringLiteral("select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
                             "where l.group# = f.group# order by first_time"));
    // Non-empty, so the comparison below cannot pass on two empty lists.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ListRows(form->lvAvail), AsTexts(expected));
    QCOMPARE(ListPictures(form->lvAvail), QList<int>(expected.size(), TfmLogminer::OnlineLogPicture));

    // One row per member file: the two members of a group stand on two rows
    // with the group's first time and change.
    const std::unique_ptr<OraQuery> members = OpenQuery(
        item, QStringLiteral("select l.group#, f.member from v$log l, v$logfile f "
                             "where l.group# = f.group#"));
    // Group number to the time and change columns of the rows of that group's members.
    QMap<QString, QList<QStringList>> rowsOfGroup;
    int memberRows = 0;
    for (; !members->Eof(); members->Next(), ++memberRows) {
        const QString file = members->Fields(1).AsString();
        int rowsOfFile = 0;
        for (const QStringList &row : ListRows(form->lvAvail)) {
            if (row.at(0) == file) {
                ++rowsOfFile;
                // mid(1) drops the file name and keeps first time and first change.
                rowsOfGroup[members->Fields(0).AsString()] << row.mid(1);
            }
        }
        // Each member file stands on exactly one row.
        QCOMPARE(rowsOfFile, 1);
    }
    // Six is three groups, checked below, times the two members of --members 2.
    QCOMPARE(memberRows, 6);
    QCOMPARE(form->lvAvail->topLevelItemCount(), memberRows);
    QCOMPARE(rowsOfGroup.size(), 3);
    for (const QList<QStringList> &rows : std::as_const(rowsOfGroup)) {
        QCOMPARE(rows.size(), 2);
        // Both members of a group show the same first time and first change.
        QCOMPARE(rows.at(0), rows.at(1));
    }
}

void TestLogExplorer::listsArchivedLogsInServerOrder()
{
    // The archived list follows v$archived_log in the server's order; the reference query has no
    // ORDER BY.
    TDBItem *item = m_main->Databases->FindItem(m_ten);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    form->rbArch->click();
    const QList<LogRow> expected =
        Reference(item, QStringLiteral("select name, first_time, first_change# from v$archived_log"));
    // The four switches in initTestCase are expected to leave at least three archived logs.
    QVERIFY(expected.size() >= 3);
    QCOMPARE(ListRows(form->lvAvail), AsTexts(expected));
    QCOMPARE(ListPictures(form->lvAvail), QList<int>(expected.size(), TfmLogminer::ArchivedLogPicture));
    // Each listed name is a file on disk.
    for (const LogRow &r : expected)
        QVERIFY2(QFileInfo::exists(r.name), qPrintable(r.name));
    QVERIFY(m_prompts->errors.isEmpty());
}

void TestLogExplorer::timeFilter_data()
{
    // Two kinds times two directions times three offsets gives twelve rows; offset 0 checks that
    // both comparisons include the boundary itself.
    QTest::addColumn<bool>("redo");
    QTest::addColumn<bool>("more");
    QTest::addColumn<int>("offset"); // seconds from a log's first time
    for (bool redo : {true, false}) {
        for (bool more : {true, false}) {
            for (int offset : {-1, 0, 1}) {
                // Row names read, for example, "redo, at or before, first time + 1s".
                const QByteArray name = QByteArray(redo ? "redo" : "archived")
                    + (more ? ", at or after" : ", at or before") + ", first time "
                    + (offset < 0 ? "- 1s" : offset > 0 ? "+ 1s" : "exactly");
                QTest::newRow(name.constData()) << redo << more << offset;
            }
        }
    }
}

void TestLogExplorer::timeFilter()
{
    QFETCH(bool, redo);
    QFETCH(bool, more);
    QFETCH(int, offset);
    // Reloads through the radio button before filtering, so each row starts from an unfiltered
    // list.
    TDBItem *item = m_main->Databases->FindItem(m_ten);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    (redo ? form->rbRedo : form->rbArch)->click();
    const QList<LogRow> all = Reference(
        item, redo ? QStringLiteral("select f.member, l.first_time, l.first_change# from v$logfile f, "
                                    "v$log l where l.group# = f.group# order by first_time")
                   : QStringLiteral("select name, first_time, first_change# from v$archived_log"));
    // The boundary: the first time of a log in the middle of the list.
    QList<LogRow> dated;
    // A row with no first time cannot be the boundary.
    for (const LogRow &r : all)
        if (r.moment.isValid())
            dated << r;
    QVERIFY(dated.size() >= 2);
    // The middle dated row: with five dated rows, index 5 / 2 = 2, then moved by -1, 0 or +1
    // seconds.
    const QDateTime boundary = dated.at(dated.size() / 2).moment.addSecs(offset);

    (more ? form->rbMore : form->rbLess)->click();
    // The picker shows the machine's wall clock and a DATE is a wall clock
    // too: the same date and time, whatever the machine's time zone.
    form->dtpTimestamp->setDateTime(QDateTime(boundary.date(), boundary.time(), form->dtpTimestamp->timeSpec()));
    // The picker must keep the exact date and time, not a value shifted by a zone conversion.
    QCOMPARE(form->dtpTimestamp->date(), boundary.date());
    QCOMPARE(form->dtpTimestamp->time(), boundary.time());
    form->sbFilter->click();

    QList<LogRow> expected;
    // "At or after" keeps moment >= boundary and "at or before" keeps moment <= boundary; the
    // reference order is kept.
    for (const LogRow &r : all)
        if (r.moment.isValid() && (more ? r.moment >= boundary : r.moment <= boundary))
            expected << r;
    // No error prompt may appear for any boundary.
    QCOMPARE(ListRows(form->lvAvail), AsTexts(expected));
    QVERIFY(m_prompts->errors.isEmpty());
}

void TestLogExplorer::otherKindDropsTheFilter()
{
    TDBItem *item = m_main->Databases->FindItem(m_ten);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    // A boundary a year ahead leaves no redo log at or after it.
    form->dtpTimestamp->setDateTime(QDateTime::currentDateTime().addYears(1));
    form->sbFilter->click();
    QCOMPARE(form->lvAvail->topLevelItemCount(), 0);
    // Changing the log kind reloads the list without the filter, even though the picker still
    // holds that boundary.
    form->rbArch->click();
    const QList<LogRow> expected =
        Reference(item, QStringLiteral("select name, first_time, first_change# from v$archived_log"));
    QCOMPARE(ListRows(form->lvAvail), AsTexts(expected));
    form->sbFilter->click();
    QCOMPARE(form->lvAvail->topLevelItemCount(), 0);
    // Reset brings back the full archived list after filtering emptied it again.
    form->sbReset->click();
    QCOMPARE(ListRows(form->lvAvail), AsTexts(expected));
}

void TestLogExplorer::failingReloadKeepsRows()
{
    TDBItem *item = m_main->Databases->FindItem(m_ten);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    const QList<QStringList> before = ListRows(form->lvAvail);
    QVERIFY(!before.isEmpty());
    // A chosen log made by hand, which the failing reload must not touch.
    AddRow(form->lvExplore, QStringLiteral("/chosen/log.arc"), QString(), QString());
    // A disconnected session makes the reload's query fail.
    item->Session->Disconnect();
    form->rbArch->click();
    // Reconnected before the checks, so a failing check cannot leave later tests without a
    // session.
    item->Session->setConnected(true);
    // The failure shows exactly one error prompt.
    QCOMPARE(m_prompts->errors.size(), 1);
    // The available rows stay as they were before the failed reload.
    QCOMPARE(ListRows(form->lvAvail), before);
    QCOMPARE(ListNames(form->lvExplore), QStringList{QStringLiteral("/chosen/log.arc")});
}

void TestLogExplorer::addSelectedAddsOnce()
{
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    form->rbArch->click();
    QVERIFY(form->lvAvail->topLevelItemCount() >= 2);
    const QStringList available = ListNames(form->lvAvail);
    const QList<QStringList> availableRows = ListRows(form->lvAvail);

    // The move buttons act only on the selection.
    form->SpeedButton2->click(); // nothing selected
    QCOMPARE(form->lvExplore->topLevelItemCount(), 0);
    Select(form->lvAvail, 1);
    form->SpeedButton2->click();
    // The second click, with the same row still selected, adds nothing new.
    form->SpeedButton2->click();
    QCOMPARE(ListRows(form->lvExplore), QList<QStringList>{availableRows.at(1)});
    QCOMPARE(ListPictures(form->lvExplore), QList<int>{TfmLogminer::ArchivedLogPicture});
    // Adding copies: the available list keeps every row.
    QCOMPARE(ListNames(form->lvAvail), available);

    Select(form->lvExplore, 0);
    // Removing takes the row out of the explore list without putting anything into the available
    // list.
    form->SpeedButton1->click();
    QCOMPARE(form->lvExplore->topLevelItemCount(), 0);
    QCOMPARE(ListNames(form->lvAvail), available);
}

void TestLogExplorer::enterAndDoubleClickMove()
{
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    // Key and mouse events need the window shown and exposed.
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
    QVERIFY(form->lvAvail->isVisible());
    QVERIFY(form->lvAvail->topLevelItemCount() >= 2);
    const QStringList available = ListNames(form->lvAvail);

    Select(form->lvAvail, 0);
    // Return and keypad Enter each add the current row; Space adds nothing.
    QTest::keyClick(form->lvAvail, Qt::Key_Return);
    Select(form->lvAvail, 1);
    QTest::keyClick(form->lvAvail, Qt::Key_Enter);
    QTest::keyClick(form->lvAvail, Qt::Key_Space); // any other key: nothing
    QCOMPARE(ListNames(form->lvExplore), available.mid(0, 2));

    Select(form->lvExplore, 0);
    // Return on the explore list removes the row.
    QTest::keyClick(form->lvExplore, Qt::Key_Return);
    QCOMPARE(ListNames(form->lvExplore), available.mid(1, 1));

    // Row geometry in viewport coordinates, which the viewport's mouse events expect.
    const QRect first = form->lvAvail->visualItemRect(form->lvAvail->topLevelItem(0));
    // A double click is a click followed by the double-click event.
    QTest::mouseClick(form->lvAvail->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(form->lvAvail->viewport(), Qt::LeftButton, {}, first.center());
    // The added row goes to the end: available 1, then available 0.
    QCOMPARE(ListNames(form->lvExplore), (QStringList{available.at(1), available.at(0)}));

    // Row 1 of the explore list is now available 0; double-clicking it removes it.
    const QRect explored = form->lvExplore->visualItemRect(form->lvExplore->topLevelItem(1));
    QTest::mouseClick(form->lvExplore->viewport(), Qt::LeftButton, {}, explored.center());
    QTest::mouseDClick(form->lvExplore->viewport(), Qt::LeftButton, {}, explored.center());
    QCOMPARE(ListNames(form->lvExplore), available.mid(1, 1));
    QVERIFY(m_prompts->errors.isEmpty());
}

void TestLogExplorer::addAllAppendsMissingRowsInOrder()
{
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    form->rbArch->click();
    const QStringList available = ListNames(form->lvAvail);
    QVERIFY(available.size() >= 3);
    // Rows 2 and 0 are chosen first, in that order.
    Select(form->lvAvail, 2);
    form->SpeedButton2->click();
    Select(form->lvAvail, 0);
    form->SpeedButton2->click();
    form->buAllDown->click();
    // With available a, b, c, d the expected list is c, a, b, d: the chosen rows stay first and
    // the rest follow in list order.
    QStringList expected{available.at(2), available.at(0)};
    for (const QString &name : available)
        if (!expected.contains(name))
            expected << name;
    QCOMPARE(ListNames(form->lvExplore), expected);
    // A second "Add all" finds nothing missing.
    form->buAllDown->click();
    QCOMPARE(ListNames(form->lvExplore), expected);

    // A reload never takes a chosen log away.
    form->rbRedo->click();
    // Reloading with the other kind keeps every chosen log.
    QCOMPARE(ListNames(form->lvExplore), expected);
    form->buAllUp->click();
    QCOMPARE(form->lvExplore->topLevelItemCount(), 0);
    // "Remove all" empties only the explore list.
    QCOMPARE(form->lvAvail->topLevelItemCount() > 0, true);
}

void TestLogExplorer::letterCaseKeepsNamesApart()
{
    // Names compare with case: the lower-case name is a different file and is added, while the
    // repeated upper-case one is not, and its first row keeps t1 and 100.
    TfmLogminer form;
    AddRow(form.lvAvail, QStringLiteral("/arch/ARC_1_7.arc"), QStringLiteral("t1"), QStringLiteral("100"));
    AddRow(form.lvAvail, QStringLiteral("/arch/arc_1_7.arc"), QStringLiteral("t2"), QStringLiteral("200"));
    AddRow(form.lvAvail, QStringLiteral("/arch/ARC_1_7.arc"), QStringLiteral("t3"), QStringLiteral("300"));
    form.buAllDown->click();
    QCOMPARE(ListRows(form.lvExplore),
             (QList<QStringList>{{QStringLiteral("/arch/ARC_1_7.arc"), QStringLiteral("t1"), QStringLiteral("100")},
                                 {QStringLiteral("/arch/arc_1_7.arc"), QStringLiteral("t2"), QStringLiteral("200")}}));
}

void TestLogExplorer::removeWithoutSelectionChangesNothing()
{
    TfmLogminer form;
    // Shown, so the key and mouse events below reach the list.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    AddRow(form.lvAvail, QStringLiteral("/a"), QString(), QString());
    AddRow(form.lvAvail, QStringLiteral("/b"), QString(), QString());
    form.buAllDown->click();
    // With no selection, the button, Return and a double click on empty space near the viewport's
    // bottom all leave both rows.
    form.lvExplore->clearSelection();
    form.SpeedButton1->click();
    QTest::keyClick(form.lvExplore, Qt::Key_Return);
    QTest::mouseDClick(form.lvExplore->viewport(), Qt::LeftButton, {},
                       QPoint(5, form.lvExplore->viewport()->height() - 5));
    QCOMPARE(ListNames(form.lvExplore), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    // Removing the selected row leaves no other row selected behind it.
    Select(form.lvExplore, 0);
    // The second click finds no selection left, so only /a goes.
    form.SpeedButton1->click();
    form.SpeedButton1->click();
    QCOMPARE(ListNames(form.lvExplore), QStringList{QStringLiteral("/b")});
}

void TestLogExplorer::optionsFollowServerVersion_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("shown");
    // The option box is shown only for the 10.2 instance; either way no option starts ticked.
    QTest::newRow("9.2 hides the options") << m_nine << false;
    QTest::newRow("10.2 shows them") << m_ten << true;
}

void TestLogExplorer::optionsFollowServerVersion()
{
    QFETCH(QString, database);
    QFETCH(bool, shown);
    TfmLogminer *form = Open(database);
    QVERIFY(form);
    QCOMPARE(!form->gbOptions->isHidden(), shown);
    for (QCheckBox *box : form->gbOptions->findChildren<QCheckBox *>())
        QVERIFY(!box->isChecked());
}

void TestLogExplorer::createDictSettingAndDictFile()
{
    // No remembered file: the instance's own utl_file_dir, where the server
    // can write.
    const QString expectedFile = m_env->dataHome() + QStringLiteral("/tarnwick-embedded/") + m_ten
        + QStringLiteral("/utl_file_dir/qk_dict.txt");
    // CreateDict stored false: the box starts clear and the dictionary label and field disabled,
    // yet the field is still filled.
    WriteRegBool(ResStrs::sLogminerOptionsKey, QStringLiteral("CreateDict"), false);
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    QVERIFY(!form->cbDict->isChecked());
    QVERIFY(!form->laDict->isEnabled());
    QVERIFY(!form->edDictFile->isEnabled());
    QCOMPARE(form->edDictFile->text(), expectedFile);
    // Ticking and clearing the box switches the label and the field together.
    form->cbDict->click();
    QVERIFY(form->laDict->isEnabled() && form->edDictFile->isEnabled());
    form->cbDict->click();
    QVERIFY(!form->laDict->isEnabled() && !form->edDictFile->isEnabled());
    // Closing makes the next Open build a window that reads the settings again.
    CloseAll();

    // Neither a remembered file nor a utl_file_dir: the program folder.
    form = Open(m_nine);
    QVERIFY(form);
    // m_nine was made with an empty utl_file_dir.
    QCOMPARE(form->edDictFile->text(), ProgramFolder() + QStringLiteral("qk_dict.txt"));
    CloseAll();

    // A value of the wrong type reads as absent: ticked.
    WriteRegString(ResStrs::sLogminerOptionsKey, QStringLiteral("CreateDict"), QStringLiteral("no"));
    // The same key holding text instead of a bool.
    form = Open(m_ten);
    QVERIFY(form);
    QVERIFY(form->cbDict->isChecked());
    QVERIFY(form->edDictFile->isEnabled());
}

void TestLogExplorer::dictFileStoredOnClose()
{
    // The catalogue entry's settings key, used below to read what was written.
    const QString key = ResStrs::sDatabasesKey + QLatin1Char('\\') + m_nine;
    TDBItem *item = m_main->Databases->FindItem(m_nine);
    QVERIFY(item);
    TfmLogminer *form = Open(m_nine);
    QVERIFY(form);
    // Goes null once the window is deleted, which happens after close returns.
    QPointer<TfmLogminer> alive(form);
    // The apostrophe must come back exactly as typed.
    form->edDictFile->setText(QStringLiteral("/srv/dict/it's.txt"));
    QVERIFY(form->close());
    // Deletion waits for the event loop, so the check is retried.
    QTRY_VERIFY(alive.isNull());
    // The entry keeps it, and the next window proposes it.
    QCOMPARE(item->DictFile, QStringLiteral("/srv/dict/it's.txt"));
    // A new window proposes the kept file.
    form = Open(m_nine);
    QVERIFY(form);
    QCOMPARE(form->edDictFile->text(), QStringLiteral("/srv/dict/it's.txt"));

    // Kept also when unchanged and with "Create dictionary" clear, and
    // written with the catalogue.
    form->cbDict->setChecked(false);
    QVERIFY(form->close());
    // Kept although "Create dictionary" was cleared and the text was not changed.
    QCOMPARE(item->DictFile, QStringLiteral("/srv/dict/it's.txt"));
    m_main->Databases->SaveToRegistry();
    // SaveToRegistry writes the entry's file into the settings.
    QCOMPARE(ReadRegString(key, QStringLiteral("DictFile")), QStringLiteral("/srv/dict/it's.txt"));
    // Both the entry and the stored value return to empty, so later windows start with no
    // remembered file.
    m_main->Databases->SetDictFile(item, QString());
    WriteRegString(key, QStringLiteral("DictFile"), QString());
}

void TestLogExplorer::dictFileNotStoredWithoutEntry()
{
    const QString name = QStringLiteral("LXGONE");
    const QString key = ResStrs::sDatabasesKey + QLatin1Char('\\') + name;
    TDBItem *item = m_main->Databases->AddItem(QStringLiteral("/"), QString(), name, 1,
                                               ResStrs::sEmbeddedHome);
    // Built directly, tied to the catalogue only through DatabaseName.
    auto *form = new TfmLogminer;
    form->DatabaseName = name;
    // Looked up by name while the entry exists.
    QCOMPARE(form->GetDBItem(), item);
    // After the entry is deleted the same lookup finds nothing.
    delete item;
    QVERIFY(!form->GetDBItem());
    form->edDictFile->setText(QStringLiteral("/srv/dict/qk_dict.txt"));
    form->close();
    // Closing without an entry writes no dictionary file.
    QVERIFY(ReadRegString(key, QStringLiteral("DictFile")).isEmpty());
    QString group;
    QVERIFY(SettingsGroup(key, &group));
    // The raw settings are checked as well, because an empty read cannot tell an empty value from
    // an absent key.
    QVERIFY(!OpenSettings()->contains(group + QStringLiteral("/DictFile")));
    delete form;
}

void TestLogExplorer::initFormStopsAtFailingQuery()
{
    // CreateDict cleared before opening, to show later whether the window got as far as reading
    // it.
    WriteRegBool(ResStrs::sLogminerOptionsKey, QStringLiteral("CreateDict"), false);
    TDBItem *item = m_main->Databases->FindItem(m_nine);
    // A disconnected session makes the window's first query fail while it sets itself up.
    item->Session->Disconnect();
    bool failed = false;
    // That failure reaches the caller as an exception.
    try {
        Open(m_nine);
    } catch (const std::exception &) {
        failed = true;
    }
    // Session and setting are restored before any assertion, so a failing check leaves no state to
    // later tests.
    item->Session->setConnected(true);
    WriteRegBool(ResStrs::sLogminerOptionsKey, QStringLiteral("CreateDict"), true);
    QVERIFY(failed);
    // The window stays registered under its caption and database.
    auto *form = qobject_cast<TfmLogminer *>(FindChildForm(TfmLogminer::FormCaption(), m_nine));
    QVERIFY2(form, "the window stays open");
    // Its controls keep their starting state: no rows, box ticked, empty file and options shown.
    QCOMPARE(form->lvAvail->topLevelItemCount(), 0);
    QVERIFY(form->cbDict->isChecked());
    QVERIFY(form->edDictFile->text().isEmpty());
    QVERIFY(!form->gbOptions->isHidden());
}

void TestLogExplorer::columnWidthsFollowTheList()
{
    TfmLogminer form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A sample time formatted by the program; column 1 must be wider than its text.
    const QString widestTime = FormatDateTime(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)));
    // Widths going up and down, including an odd one.
    for (int width : {700, 1000, 643, 1400}) {
        form.resize(width, 600);
        // Retried until the layout has given the list a width.
        QTRY_COMPARE(form.lvAvail->width() > 0, true);
        QCoreApplication::processEvents();
        for (QTreeWidget *list : {form.lvAvail, form.lvExplore}) {
            // The columns fill the list up to the room of its vertical scroll
            // bar, shown or not: rows added later bring no horizontal one.
            const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                       list->verticalScrollBar());
            // The room for columns leaves out a vertical bar's width whether or not the bar shows.
            const int room = list->contentsRect().width() - bar;
            // Viewport width plus the bar when hidden equals the room.
            QCOMPARE(list->viewport()->width() - (list->verticalScrollBar()->isVisible() ? 0 : bar), room);
            // The three columns fill the room exactly: with 600 of room they sum to 600.
            QCOMPARE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), room);
            QVERIFY(list->columnWidth(1) > list->fontMetrics().horizontalAdvance(widestTime));
            // The name column gets at least a third of the room.
            QVERIFY(list->columnWidth(0) >= room / 3);
        }
    }
}

void TestLogExplorer::runningRunHoldsMovesAndClose()
{
    TfmLogminer *form = Open(m_ten);
    QVERIFY(form);
    QPointer<TfmLogminer> alive(form);
    QVERIFY(form->lvAvail->topLevelItemCount() > 0);
    Select(form->lvAvail, 0);
    // While running, every move button and Start are disabled.
    form->SetRunning(true);
    for (QWidget *w : std::initializer_list<QWidget *>{form->buStart, form->SpeedButton1,
                                                       form->SpeedButton2, form->buAllUp,
                                                       form->buAllDown})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // Return and a direct call of buAllDownClick, which skips the disabled button, both leave the
    // explore list empty.
    QTest::keyClick(form->lvAvail, Qt::Key_Return);
    form->buAllDownClick();
    QCOMPARE(form->lvExplore->topLevelItemCount(), 0);

    // Closing the frame is refused while running, and the window stays registered.
    QVERIFY(!form->SubWindow()->close());
    QCoreApplication::processEvents();
    QVERIFY(!alive.isNull());
    QCOMPARE(FindChildForm(TfmLogminer::FormCaption(), m_ten), form);

    // Ending the run carries out the refused close: the window is still alive right after, and
    // deleted once events run.
    form->SetRunning(false);
    QVERIFY(!alive.isNull());
    QTRY_VERIFY(alive.isNull());
    // Once it is gone, the lookup finds no window for m_ten.
    QVERIFY(!FindChildForm(TfmLogminer::FormCaption(), m_ten));
}

void TestLogExplorer::oneExplorerPerDatabase()
{
    TfmLogminer *ten = Open(m_ten);
    TfmLogminer *nine = Open(m_nine);
    // Each database gets its own window.
    QVERIFY(ten && nine && ten != nine);
    QCOMPARE(ten->DatabaseName, m_ten);
    QCOMPARE(nine->DatabaseName, m_nine);
    // Opening again with the name in lower case returns the existing window.
    QCOMPARE(Open(m_ten.toLower()), ten);
    // The window's title carries its database's name.
    QVERIFY(ten->windowTitle().contains(m_ten));
}

QTEST_MAIN(TestLogExplorer)
#include "tst_logexplorer.moc"
