// The script view through the real window over a mined result: which rows
// give which lines in which order, what "Run script" sends and what it
// changes, and what a save writes.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/ScriptStatements.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"

#include "FileSizeLimit.h"
#include "LockedFolder.h"
#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// Drives a real logminer window against one database started once for the whole class. init opens
// a fresh window over the mined workload log and empties scott.runlog, so each case starts from
// the undo script of the same result. Cases then change seLogSQL, the undo/redo choice, the editor
// text or the queued prompt answers, and check the message area, the editor lines, runlog rows or
// snapshots of the mined tables. The database is shared, so the two cases that undo the mined
// tables replay the redo before they end. The scripted prompts record every confirm and error and
// hand out queued answers, and cleanup clears those records so counts start at zero in each case.
const QString kSid = QStringLiteral("SCRIPTS");

// Splits the editor's whole text into lines with TextLines, so the scripts can be compared line by
// line with a QStringList.
QStringList ScriptLines(const TfmLogminer *form)
{
    return TextLines(form->seScript->text());
}


// A result of chosen rows through the advanced select, one row a text of
// "sql_undo|sql_redo|xid|rollback|operation|row_id|csf" ("~" for NULL).
QString MinedRowsSelect(const QStringList &rows)
{
    // Order matters: index 3 (rollback) and index 6 (csf) are written bare as numbers, and every
    // other cell is quoted. For example, "d1;|i1|X1|0|INSERT|R1|0" becomes select 'd1;' sql_undo,
    // 'i1' sql_redo, 'X1' xid, 0 rollback, 'INSERT' operation, 'R1' row_id, 0 csf from dual.
    const QStringList names{"sql_undo", "sql_redo", "xid", "rollback", "operation", "row_id", "csf"};
    QStringList selects;
    for (const QString &row : rows) {
        const QStringList cells = row.split(QLatin1Char('|'));
        QStringList values;
        for (int c = 0; c < names.size(); ++c) {
            // A row with fewer cells than names gets an empty value for the missing ones, because
            // QStringList::value returns a default string past the end.
            const QString v = cells.value(c);
            // Single quotes inside a value are doubled, so the piece "update t set x = 'ab" stays
            // one SQL literal.
            QString value = v == QLatin1String("~") ? QStringLiteral("NULL")
                : (c == 3 || c == 6) ? v
                : QLatin1Char('\'') + QString(v).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            // Column aliases go only on the first select, while selects is still empty; a union
            // takes its column names from its first branch.
            if (selects.isEmpty())
                value += QLatin1Char(' ') + names[c];
            values << value;
        }
        selects << QStringLiteral("select ") + values.join(QStringLiteral(", ")) + QStringLiteral(" from dual");
    }
    // The branches are joined with union all, so duplicate rows are kept and stay in the order
    // given.
    return selects.join(QStringLiteral(" union all "));
}

} // namespace

// Every case runs against the one fixture started in initTestCase, so a case that changes the
// mined tables must leave them as it found them.
class TestResultScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scriptFollowsTheChoice();
    void valuesBecomeLines();
    void rolledBackTransactionsAreNotUndone();
    void undoThenRedoRestoreTheTables();
    void scriptOfRollbacksAndPieces_data();
    void scriptOfRollbacksAndPieces();
    void runStopsOnARowChangedSince_data();
    void runStopsOnARowChangedSince();
    void longScriptRunsInBlocks();
    void runLeavesOutWhatItCannotCheck();
    void valuesKeepTheirLineBreaks();
    void scriptIsMadeWhenNeeded_data();
    void scriptIsMadeWhenNeeded();
    void closingGivesTheResultBack();
    void exploreClearsThePreviousResult_data();
    void exploreClearsThePreviousResult();
    void runSendsTheChosenLines_data();
    void runSendsTheChosenLines();
    void noAnswerOrBlankScriptSendsNothing();
    void failingBlockChangesNothing();
    void missingColumnAndClosedResult();
    void saveWritesTheWholeScript();
    void failedSaveKeepsTheOldFile();
    void fullDiskSaveKeepsTheOldFile();

private:
    // Reads scott.runlog sorted by n, so a run's inserts compare with a list in the same order
    // whatever order the server returns.
    QStringList RunLog();

    // The started database, its test environment, the mined log files, the before and after
    // snapshots, and the scripted prompts. Started once in initTestCase and stopped in
    // cleanupTestCase.
    MinedInstance::Fixture m_db;
    // The window under test. Null between cases; it is set again by init.
    TfmLogminer *m_form = nullptr;
};

void TestResultScript::initTestCase()
{
    QString error;
    // The error text from Start is shown if it fails, and the whole class then stops.
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestResultScript::cleanupTestCase()
{
    m_db.Stop();
}

void TestResultScript::init()
{
    // Every case begins with the undo script of the workload log already built, because the undo
    // radio is checked after Explore.
    m_form = MinedInstance::Explore(kSid, {m_db.logs.workload});
    QVERIFY(m_form);
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    // Cases that run scripts compare the whole of scott.runlog, so rows left by an earlier case
    // would break them.
    ExecStatement(m_db.item, QStringLiteral("delete from scott.runlog"));
}

void TestResultScript::cleanup()
{
    // The window and any others are closed first, so the next init opens the only window.
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
    // Clearing the answers makes any confirm a case does not queue answer No, which
    // noAnswerOrBlankScriptSendsNothing relies on.
    m_db.prompts->confirms.clear();
    m_db.prompts->confirmAnswers.clear();
    m_db.prompts->errors.clear();
}

QStringList TestResultScript::RunLog()
{
    return MinedInstance::Rows(m_db.item, QStringLiteral("select n from scott.runlog order by n"));
}

void TestResultScript::scriptFollowsTheChoice()
{
    // The last change first: undo runs backwards through the rows.
    QVERIFY(m_form->rbUndoScript->isChecked());
    // The expected undo is read straight from v$logmnr_contents, with true here and false for redo
    // below. At least 6 lines shows the workload gave a script worth comparing.
    const QStringList undo = MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true);
    QVERIFY(undo.size() >= 6);
    QCOMPARE(ScriptLines(m_form), undo);
    // The work that was rolled back is in the result, not in the undo script.
    QVERIFY(MinedInstance::Rows(m_db.item, QStringLiteral("select sql_undo from v$logmnr_contents"))
                .join(QLatin1Char('\n')).contains(QStringLiteral("never")));
    QVERIFY(!m_form->seScript->text().contains(QStringLiteral("never")));

    // Whichever row was current, a rebuild leaves the grid on the first.
    for (int i = 0; i < 3; ++i)
        m_form->ResultQuery->Next();
    QCOMPARE(m_form->ResultQuery->RecNo(), 3);
    m_form->rbRedoScript->click();
    QCOMPARE(ScriptLines(m_form), MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_redo"), false));
    QCOMPARE(m_form->ResultQuery->RecNo(), 0);
    QCOMPARE(m_form->Grid->currentIndex().row(), 0);
    QVERIFY(m_form->seScript->isEnabled());

    // A click on the choice already made rebuilds nothing.
    m_form->seScript->setText(QStringLiteral("edited"));
    // Clicking an auto-exclusive radio button that is already checked leaves it checked and emits
    // no toggle, so the edited text must survive.
    m_form->rbRedoScript->click();
    QCOMPARE(m_form->seScript->text(), QStringLiteral("edited"));
    // Switching back does rebuild, and it gives the same undo lines as at the start.
    m_form->rbUndoScript->click();
    QCOMPARE(ScriptLines(m_form), undo);
}

void TestResultScript::valuesBecomeLines()
{
    // Rows of every shape, through the advanced select.
    m_form->seLogSQL->setText(QStringLiteral(
        "select 'first;' sql_undo, 'r1' sql_redo from dual "
        "union all select NULL, 'r2' from dual "
        "union all select '', NULL from dual "
        "union all select '  ', 'r4' from dual "
        "union all select 'Unsupported', 'Unsupported' from dual "
        "union all select 'unsupported', 'x' from dual "
        "union all select 'Unsupported ', 'y' from dual "
        "union all select '  last;  ', 'z' from dual"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    // Reversed undo, traced: the padded value is kept as is, the two variants stay text, the exact
    // "Unsupported" becomes "--Unsupported", and the NULL, empty and blank rows give no line at
    // all.
    QCOMPARE(ScriptLines(m_form), (QStringList{"  last;  ", "Unsupported ", "unsupported", "--Unsupported", "first;"}));
    m_form->rbRedoScript->click();
    // Redo keeps the rows' own order. The third row's NULL redo gives no line, and the fifth row's
    // "Unsupported" gets the same comment prefix.
    QCOMPARE(ScriptLines(m_form), (QStringList{"r1", "r2", "r4", "--Unsupported", "x", "y", "z"}));
}

void TestResultScript::rolledBackTransactionsAreNotUndone()
{
    // X2 changes R2 with 'b;', and a rollback=1 row of X2 on R2 then takes it back. X2's ROLLBACK
    // row has no undo; X1 and X3 are untouched by any rollback.
    m_form->seLogSQL->setText(QStringLiteral(
        "select 'a;' sql_undo, 'ra' sql_redo, 'X1' xid, 0 rollback, 'UPDATE' operation, 'R1' row_id from dual "
        "union all select 'b;', 'rb', 'X2', 0, 'UPDATE', 'R2' from dual "
        "union all select NULL, 'rc', 'X2', 1, 'UPDATE', 'R2' from dual "
        "union all select NULL, 'rollback;', 'X2', 0, 'ROLLBACK', 'R0' from dual "
        "union all select 'c;', 'rd', 'X3', 0, 'DELETE', 'R3' from dual"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    // Traced: 'b;' is dropped as taken back, both NULL undo rows give nothing, and the rest is
    // reversed, giving c; then a;.
    QCOMPARE(ScriptLines(m_form), (QStringList{"c;", "a;"}));
    // Redo replays the change and its taking back alike.
    m_form->rbRedoScript->click();
    QCOMPARE(ScriptLines(m_form), (QStringList{"ra", "rb", "rc", "rollback;", "rd"}));
    // Without the columns that tell transactions apart, every row counts.
    m_form->rbUndoScript->click();
    // Only sql_undo and xid are selected here: with no rollback, operation or row_id columns,
    // nothing can be matched as taken back.
    m_form->seLogSQL->setText(QStringLiteral("select 'a;' sql_undo, 'X1' xid from dual "
                                             "union all select 'b;', 'X2' from dual"));
    m_form->spRunSelect->click();
    QCOMPARE(ScriptLines(m_form), (QStringList{"b;", "a;"}));
}

void TestResultScript::undoThenRedoRestoreTheTables()
{
    // Guards the check below: if the workload changed nothing, getting back to before would prove
    // nothing.
    QVERIFY(m_db.logs.before != m_db.logs.after);
    QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.after);

    // A single queued Yes for the one confirm that Run script asks.
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    // A row changed twice is back at its first value, the deleted row is
    // back, the inserted-and-deleted one is gone, and dates keep their time.
    QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.before);

    // Redo replays the changes. A transaction's start row gives "set
    // transaction read write;", which a block cannot hold: the changes
    // alone are replayed.
    m_form->rbRedoScript->click();
    // Only the DML rows are selected, so the transaction start and end rows never reach the redo
    // script.
    m_form->seLogSQL->setText(QStringLiteral(
        "select * from v$logmnr_contents where operation in ('INSERT', 'UPDATE', 'DELETE')"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    // Ends where the fixture started, so later cases see the tables as after the workload.
    QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.after);
}

void TestResultScript::runSendsTheChosenLines_data()
{
    QTest::addColumn<QString>("script");
    // The four numbers go in QsciScintilla::setSelection order: line from, index from, line to,
    // index to.
    QTest::addColumn<QList<int>>("selection"); // line, index, line, index; empty: none
    QTest::addColumn<QStringList>("rows");
    const QString three = QStringLiteral("insert into scott.runlog (n) values (1);\n"
                                         "insert into scott.runlog (n) values (2);\n"
                                         "insert into scott.runlog (n) values (3);");
    // Each of the three statements is 40 characters long, so index 40 is the end of a line.
    QTest::newRow("no selection: the whole script") << three << QList<int>{} << QStringList{"1", "2", "3"};
    QTest::newRow("two lines") << three << QList<int>{1, 0, 2, 40} << QStringList{"2", "3"};
    QTest::newRow("part of one line")
        << "insert into scott.runlog (n) values (4); insert into scott.runlog (n) values (5);"
        << QList<int>{0, 0, 0, 40} << QStringList{"4"};
    // Only 6 reaches runlog: the "--Unsupported" line before it is not sent as a statement.
    QTest::newRow("a comment line is a comment")
        << "--Unsupported\ninsert into scott.runlog (n) values (6);" << QList<int>{} << QStringList{"6"};
}

void TestResultScript::runSendsTheChosenLines()
{
    QFETCH(QString, script);
    QFETCH(QList<int>, selection);
    QFETCH(QStringList, rows);
    m_form->seScript->setText(script);
    if (!selection.isEmpty())
        m_form->seScript->setSelection(selection[0], selection[1], selection[2], selection[3]);
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    // Exactly one confirm, with this text, shows the question is asked once per run.
    QCOMPARE(m_db.prompts->confirms, QStringList{QStringLiteral("Do you really want run script?")});
    const QString message = m_form->meError->toPlainText();
    QVERIFY2(message.startsWith(QStringLiteral("Script executed (")), qPrintable(message));
    // The match stops at "statement", so it accepts both "1 statement" and "3 statements".
    QVERIFY2(message.contains(QStringLiteral(" ms): %1 statement").arg(rows.size())), qPrintable(message));
    QVERIFY(!m_form->MessageIsFailure());
    QCOMPARE(RunLog(), rows);
    // The editor and its selection are as they were.
    QCOMPARE(m_form->seScript->text(), script);
}

void TestResultScript::noAnswerOrBlankScriptSendsNothing()
{
    m_form->seScript->setText(QStringLiteral("insert into scott.runlog (n) values (1);"));
    m_form->ShowMessage(QStringLiteral("before"), false);
    // After cleanup no answer is queued, so the confirm is answered No.
    m_form->stRunScript->click(); // the scripted answer is No
    QCOMPARE(m_db.prompts->confirms.size(), 1);
    // A refused run leaves the earlier message alone instead of clearing it.
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("before"));
    QVERIFY(RunLog().isEmpty());

    // Blank lines only: nothing asked at all.
    m_form->seScript->setText(QStringLiteral("  \n\t\n "));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QCOMPARE(m_db.prompts->confirms.size(), 1);
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("before"));
}

void TestResultScript::failingBlockChangesNothing()
{
    // The first line is valid and the second names a table that does not exist, so the run fails
    // only after 7 has been sent.
    m_form->seScript->setText(QStringLiteral("insert into scott.runlog (n) values (7);\n"
                                             "insert into scott.nosuch values (1);"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY(m_form->MessageIsFailure());
    // The failing statement is named by its line, with the server's reason.
    const QString message = m_form->meError->toPlainText();
    // ORA-00942 is the server's error for a missing table or view. The line named is the editor's,
    // counted from 1.
    QVERIFY2(message.startsWith(QStringLiteral("Script stopped at line 2: ORA-00942")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("insert into scott.nosuch values (1);")), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("Nothing of the script was kept: its transaction was rolled back.")),
             qPrintable(message));
    // Row 7 is gone too, because the whole script runs as one transaction that is rolled back on
    // the error.
    QVERIFY(RunLog().isEmpty());
    // The failure goes to the message area only: no error prompt is raised.
    QVERIFY(m_db.prompts->errors.isEmpty());
}

void TestResultScript::missingColumnAndClosedResult()
{
    // This result has no SQL_UNDO column, so building the undo script fails while the grid still
    // shows the rows.
    m_form->seLogSQL->setText(QStringLiteral("select operation from v$logmnr_contents"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Field 'SQL_UNDO' not found"));
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY(m_form->seScript->text().isEmpty());
    QVERIFY(m_form->DataSource->rowCount() > 1);
    // The editor stays enabled even though no script could be built.
    QVERIFY(m_form->seScript->isEnabled());

    // A failed requery closes the result; a change of choice then empties
    // the script.
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents"));
    m_form->spRunSelect->click();
    QVERIFY(!m_form->seScript->text().isEmpty());
    // The misspelled view name makes the requery fail, which closes the result.
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contentz"));
    m_form->spRunSelect->click();
    QVERIFY(m_form->MessageIsFailure());
    // The failed requery does not clear the editor: the old script stays until something rebuilds
    // it.
    QVERIFY(!m_form->seScript->text().isEmpty());
    m_form->rbRedoScript->click();
    // The rebuild over the closed result has no rows, so the script is empty.
    QVERIFY(m_form->seScript->text().isEmpty());
}

void TestResultScript::saveWritesTheWholeScript()
{
    const QString path = m_db.env->root() + QStringLiteral("/saved.sql");
    m_form->seScript->setText(QStringLiteral("a;\nb;\nc;"));
    m_form->seScript->setSelection(1, 0, 1, 2);
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Each line ends in CR LF, the last one included: 3 lines of 2 characters plus 2 bytes each
    // give 12 bytes.
    QCOMPARE(saved.readAll(), QByteArray("a;\r\nb;\r\nc;\r\n"));
    saved.close();

    // Cancel writes nothing; an empty script gives an empty file.
    m_form->seScript->setText(QString());
    // The one queued file answer was used by the first save, so this dialog answers Cancel and the
    // 12-byte file stays.
    m_form->spSave->click();
    QCOMPARE(QFileInfo(path).size(), 12);
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
    // An empty script writes an empty file, with no lone CR LF.
    QCOMPARE(QFileInfo(path).size(), 0);
    // A save says nothing in the message area.
    QVERIFY(m_form->meError->toPlainText().isEmpty());
}

void TestResultScript::failedSaveKeepsTheOldFile()
{
    const QString folder = m_db.env->root() + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/old.sql");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content ends in CR LF like a saved script, so a partial overwrite would show as
        // different bytes.
        old.write("old script\r\n");
    }
    // Locking refuses new files in the folder, while old.sql itself is left in place.
    if (!LockFolder(folder, true))
        QSKIP("this file system cannot refuse new files in a folder");
    m_form->seScript->setText(QStringLiteral("new;"));
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
    // Unlocked right after the click and before any check, so a failed check cannot leave the
    // folder locked for later cases.
    LockFolder(folder, false);
    // Exactly one error, naming the chosen path, shows the failure reached the user once.
    QCOMPARE(m_db.prompts->errors.size(), 1);
    QVERIFY2(m_db.prompts->errors[0].contains(path), qPrintable(m_db.prompts->errors[0]));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old script\r\n"));
}

void TestResultScript::scriptOfRollbacksAndPieces_data()
{
    QTest::addColumn<QStringList>("rows");
    // A single expected line starting with "Row " or "The last row" means the result is refused
    // and that text starts the message.
    QTest::addColumn<QStringList>("undo"); // or the start of the refusal
    QTest::addColumn<QStringList>("redo");
    // A statement failed inside a committed transaction: it had inserted
    // R2 and R3 before its error, and the server took both back.
    QTest::newRow("failed statement")
        << QStringList{"d1;|i1|X1|0|INSERT|R1|0", "d2;|i2|X1|0|INSERT|R2|0", "d3;|i3|X1|0|INSERT|R3|0",
                       "~|c3|X1|1|DELETE|R3|0", "~|c2|X1|1|DELETE|R2|0", "u4;|r4|X1|0|UPDATE|R4|0",
                       "~|commit;|X1|0|COMMIT|R0|0"}
        << QStringList{"u4;", "d1;"} << QStringList{"i1", "i2", "i3", "c3", "c2", "r4", "commit;"};
    // ROLLBACK TO SAVEPOINT after a second change of a row and a delete:
    // the first change stands and is undone.
    QTest::newRow("savepoint")
        << QStringList{"u1;|r1|X1|0|UPDATE|R1|0", "u2;|r2|X1|0|UPDATE|R1|0", "i3;|r3|X1|0|DELETE|R3|0",
                       "~|c3|X1|1|INSERT|R3|0", "~|c2|X1|1|UPDATE|R1|0", "u5;|r5|X1|0|UPDATE|R5|0"}
        << QStringList{"u5;", "u1;"} << QStringList{"r1", "r2", "r3", "c3", "c2", "r5"};
    // Another transaction's change of the same row is not what a rollback
    // took back; a taking back whose change is not in the result cancels nothing.
    QTest::newRow("other transaction, change before the result")
        << QStringList{"u1;|r1|X1|0|UPDATE|R1|0", "u2;|r2|X2|0|UPDATE|R1|0", "~|c1|X1|1|UPDATE|R1|0",
                       "~|c9|X2|1|DELETE|R9|0", "u3;|r3|X2|0|UPDATE|R1|0"}
        << QStringList{"u3;", "u2;"} << QStringList{"r1", "r2", "c1", "c9", "r3"};
    // c1 takes back d1. The ROLLBACK row has no undo, so only X2's u2; is left.
    QTest::newRow("rolled back whole")
        << QStringList{"d1;|i1|X1|0|INSERT|R1|0", "~|c1|X1|1|DELETE|R1|0", "~|rollback;|X1|1|ROLLBACK|R0|0",
                       "u2;|r2|X2|0|UPDATE|R2|0"}
        << QStringList{"u2;"} << QStringList{"i1", "c1", "rollback;", "r2"};
    // A statement over the column's size comes in pieces, joined before
    // the statements are placed; the undo's pieces may end sooner.
    QTest::newRow("continued statements")
        << QStringList{"update t set x = 'ab|insert into t values ('lo|X1|0|INSERT|R1|1",
                       "cd' where y = 1;|ng');|X1|0|INSERT|R1|0", "d2;|i2|X1|0|INSERT|R2|1", "~|i2b|X1|0|INSERT|R2|0"}
        << QStringList{"d2;", "update t set x = 'abcd' where y = 1;"}
        << QStringList{"insert into t values ('long');", "i2i2b"};
    // Row 1 says it continues, but the next row is another transaction on another row, so nothing
    // can be joined to it.
    QTest::newRow("a piece of another change") << QStringList{"u1|r1|X1|0|UPDATE|R1|1", "u2;|r2|X2|0|UPDATE|R2|0"}
                                               << QStringList{"Row 1 of the result continues in the next row"}
                                               << QStringList{"Row 1 of the result continues in the next row"};
    // The final row says it continues, but no row follows.
    QTest::newRow("the last piece missing") << QStringList{"u0;|r0|X1|0|UPDATE|R1|0", "u1|r1|X1|0|UPDATE|R1|1"}
                                            << QStringList{"The last row of the result continues"}
                                            << QStringList{"The last row of the result continues"};
}

void TestResultScript::scriptOfRollbacksAndPieces()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, undo);
    QFETCH(QStringList, redo);
    // Each data row is checked under both choices, so undo and redo are built from the same
    // result.
    for (const bool redoScript : {false, true}) {
        const QStringList &expected = redoScript ? redo : undo;
        (redoScript ? m_form->rbRedoScript : m_form->rbUndoScript)->setChecked(true);
        m_form->seLogSQL->setText(MinedRowsSelect(rows));
        m_form->spRunSelect->click();
        const bool refused = expected.size() == 1
            && (expected[0].startsWith(QLatin1String("Row ")) || expected[0].startsWith(QLatin1String("The last row")));
        if (refused) {
            QVERIFY(m_form->MessageIsFailure());
            QVERIFY2(m_form->meError->toPlainText().startsWith(expected[0]), qPrintable(m_form->meError->toPlainText()));
            // A refused result leaves the editor empty rather than showing part of a script.
            QVERIFY(m_form->seScript->text().isEmpty());
            continue;
        }
        QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
        QCOMPARE(ScriptLines(m_form), expected);
    }

    // Without ROW_ID the changes a rollback took back cannot be told: no
    // undo rather than a wrong one.
    m_form->rbUndoScript->setChecked(true);
    // Without row_id, the rollback=1 row cannot be matched to the change it took back, so the
    // whole undo is refused at row 2.
    m_form->seLogSQL->setText(QStringLiteral("select 'a;' sql_undo, 'X1' xid, 0 rollback, 'UPDATE' operation from dual "
                                             "union all select NULL, 'X1', 1, 'UPDATE' from dual"));
    m_form->spRunSelect->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("Row 2 of the result is a change that a rollback made")),
             qPrintable(m_form->meError->toPlainText()));
}

void TestResultScript::runStopsOnARowChangedSince_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");
    // scott.runlog holds 1 and 2 when the script runs.
    QTest::newRow("row changed since") << "insert into scott.runlog (n) values (5);\n"
                                          "update scott.runlog set n = 6 where n = 99;\n"
                                          "delete from scott.runlog where n = 1;"
                                       << "Script stopped at line 2: the row was changed or removed since it was "
                                          "mined, so the statement changed no row.\n"
                                          "update scott.runlog set n = 6 where n = 99;";
    // Line numbers count the two blank lines first. After the insert of 3, the table holds 1, 2
    // and 3, so an update with no where clause changes 3 rows.
    QTest::newRow("several rows") << "\n\ninsert into scott.runlog (n) values (3);\nupdate scott.runlog set txt = 'x';"
                                  << "Script stopped at line 4: the statement changed 3 rows, not one.\n"
                                     "update scott.runlog set txt = 'x';";
}

void TestResultScript::runStopsOnARowChangedSince()
{
    QFETCH(QString, script);
    QFETCH(QString, message);
    // These two rows are set up outside the run, so the checks can see that the run's own changes
    // were rolled back without touching them.
    ExecStatement(m_db.item, QStringLiteral("insert into scott.runlog (n) values (1)"));
    ExecStatement(m_db.item, QStringLiteral("insert into scott.runlog (n) values (2)"));
    m_form->seScript->setText(script);
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY(m_form->MessageIsFailure());
    QCOMPARE(m_form->meError->toPlainText(),
             message + QStringLiteral("\nNothing of the script was kept: its transaction was rolled back."));
    QCOMPARE(RunLog(), (QStringList{"1", "2"}));
    // No lock is left behind: another session changes the same rows at once.
    QString out, error;
    // A separate session updates row 1. It finishes with exit code 0 only if the failed run left
    // no row lock, and the row then shows its text.
    QCOMPARE(m_db.env->runEmbedded({QStringLiteral("sql"), kSid, QStringLiteral("/ as sysdba"),
                                    QStringLiteral("update scott.runlog set txt = 'other' where n = 1")},
                                   &out, &error),
             0);
    QCOMPARE(MinedInstance::Rows(m_db.item, QStringLiteral("select txt from scott.runlog where n = 1")),
             QStringList{QStringLiteral("other")});
}

void TestResultScript::longScriptRunsInBlocks()
{
    // Far more statements than one block holds; the failing one is in a
    // later block and is named by its own line.
    QStringList lines;
    // 250 statements, so the run has to span several blocks.
    for (int n = 1; n <= 250; ++n)
        lines << QStringLiteral("insert into scott.runlog (n) values (%1);").arg(n);
    lines[229] = QStringLiteral("delete from scott.runlog where n = 1000;");
    m_form->seScript->setText(lines.join(QLatin1Char('\n')));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("Script stopped at line 230: the row was changed")),
             qPrintable(m_form->meError->toPlainText()));
    // The inserts from the earlier blocks were taken back as well: the blocks share one
    // transaction.
    QVERIFY(RunLog().isEmpty());

    lines[229] = QStringLiteral("insert into scott.runlog (n) values (230);");
    m_form->seScript->setText(lines.join(QLatin1Char('\n')));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    QVERIFY2(m_form->meError->toPlainText().endsWith(QStringLiteral(" ms): 250 statements ran.")),
             qPrintable(m_form->meError->toPlainText()));
    // Rows joins each row's columns with '|'. 250 rows numbered 1 to 250 sum to 250 × 251 / 2 =
    // 31375.
    QCOMPARE(MinedInstance::Rows(m_db.item, QStringLiteral("select count(*), sum(n) from scott.runlog")),
             QStringList{QStringLiteral("250|31375")});
}

void TestResultScript::runLeavesOutWhatItCannotCheck()
{
    // Of five lines, one is a DML statement, two are "--Unsupported" comments, and two (set
    // transaction and commit) are transaction statements.
    m_form->seScript->setText(QStringLiteral("set transaction read write;\n--Unsupported\n"
                                             "insert into scott.runlog (n) values (1);\n--Unsupported\ncommit;"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    const QString message = m_form->meError->toPlainText();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(message));
    // The counts trace the five lines: 1 ran, 2 comment lines were not run, and 2 transaction
    // statements were left out.
    QVERIFY2(message.endsWith(QStringLiteral(
                 " ms): 1 statement ran, 2 \"--Unsupported\" lines not run (changes LogMiner could not write as SQL), "
                 "2 transaction statements (COMMIT, ROLLBACK, SAVEPOINT, SET TRANSACTION) left out: the script ran "
                 "as one transaction.")),
             qPrintable(message));
    QCOMPARE(RunLog(), QStringList{QStringLiteral("1")});

    // A statement the run cannot check is not run, nor anything beside it.
    m_form->seScript->setText(QStringLiteral("insert into scott.runlog (n) values (2);\ndrop table scott.runlog;"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("Line 2 is not an INSERT, UPDATE or DELETE")),
             qPrintable(m_form->meError->toPlainText()));
    // Runlog still holds only the 1 from the first run.
    QCOMPARE(RunLog(), QStringList{QStringLiteral("1")});
}

void TestResultScript::valuesKeepTheirLineBreaks()
{
    // The value mixes CR LF, a lone CR, a lone LF, a ';' followed by text, and quotes. Splitting
    // statements at any of these inside the literal would break the insert.
    const QString value = QStringLiteral("crlf\r\ncr\rlf\nend; 'quoted'");
    // Quotes are doubled so that the value is one SQL literal in the script.
    const QString literal = QString(value).replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString script = QStringLiteral("insert into scott.runlog (n, txt) values (1, '%1');\n"
                                          "insert into scott.runlog (n, txt) values (2, 'two');")
                               .arg(literal);
    m_form->seScript->setText(script);
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    const std::unique_ptr<OraQuery> q = OpenQuery(m_db.item, QStringLiteral("select txt from scott.runlog where n = 1"));
    QVERIFY(!q->Eof());
    // Reading the value back shows every break and quote reached the server unchanged.
    QCOMPARE(q->Fields(0).AsString(), value);

    // Saved, the value keeps its own breaks; the break between the
    // statements is the file's CR LF.
    const QString path = m_db.env->root() + QStringLiteral("/breaks.sql");
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Only the break between the two statements, and the one at the end, become CR LF; the breaks
    // inside the literal are written as they are.
    QCOMPARE(saved.readAll(),
             (QStringLiteral("insert into scott.runlog (n, txt) values (1, '%1');\r\n"
                             "insert into scott.runlog (n, txt) values (2, 'two');\r\n")
                  .arg(literal))
                 .toUtf8());
}

void TestResultScript::scriptIsMadeWhenNeeded_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("the script view shown") << "view";
    QTest::newRow("Save") << "save";
    QTest::newRow("Run script") << "run";
}

void TestResultScript::scriptIsMadeWhenNeeded()
{
    QFETCH(QString, trigger);
    const QString expected = MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true)
                                 .join(QLatin1Char('\n'));
    // A requery while the grid is in view makes no script.
    m_form->pcResult->setCurrentWidget(m_form->tsGrid);
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents"));
    m_form->spRunSelect->click();
    QVERIFY(m_form->ScriptStale());
    QVERIFY(m_form->seScript->text().isEmpty());

    if (trigger == QLatin1String("view")) {
        m_form->pcResult->setCurrentWidget(m_form->tsScript);
        QCOMPARE(m_form->seScript->text(), expected);
    } else if (trigger == QLatin1String("save")) {
        const QString path = m_db.env->root() + QStringLiteral("/lazy.sql");
        m_db.prompts->fileAnswers = {path};
        m_form->spSave->click();
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved bytes match the undo script built at that moment, in file form, so Save built
        // it first.
        QCOMPARE(saved.readAll(), ScriptFileBytes(expected));
    } else {
        m_db.prompts->confirmAnswers = {true};
        m_form->stRunScript->click();
        QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
        // Running the undo changes the shared tables back to before.
        QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.before);
        // Put back for the cases that follow.
        m_form->rbRedoScript->setChecked(true);
        m_form->seLogSQL->setText(QStringLiteral(
            "select * from v$logmnr_contents where operation in ('INSERT', 'UPDATE', 'DELETE')"));
        m_form->spRunSelect->click();
        m_db.prompts->confirmAnswers = {true};
        m_form->stRunScript->click();
        QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
        QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.after);
        // Checking undo again rebuilds its script, which the two checks below compare.
        m_form->rbUndoScript->setChecked(true);
    }
    // Whatever the trigger, the script was built once and is no longer stale.
    QVERIFY(!m_form->ScriptStale());
    QCOMPARE(m_form->seScript->text(), expected);
}

void TestResultScript::closingGivesTheResultBack()
{
    // Confirms that the session's view can be queried while the window is open, so the failure
    // below comes from closing it.
    QVERIFY(!MinedInstance::Rows(m_db.item, QStringLiteral("select count(*) from v$logmnr_contents")).isEmpty());
    // A QPointer becomes null when the window is deleted, which shows the close really freed it.
    QPointer<TfmLogminer> form = m_form;
    m_form->SubWindow()->close();
    // Runs the queued deleteLater now instead of waiting for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);
    m_form = nullptr;
    // The server's LogMiner session, which held every mined row, is over.
    bool ended = false;
    try {
        MinedInstance::Rows(m_db.item, QStringLiteral("select count(*) from v$logmnr_contents"));
    } catch (const EOraError &e) {
        // Only this one server error code counts as the ended session; any other error, or no
        // error at all, fails the check.
        ended = e.ErrorCode() == 1306;
    }
    QVERIFY(ended);
}

void TestResultScript::exploreClearsThePreviousResult_data()
{
    QTest::addColumn<bool>("missing");
    QTest::newRow("a run that finds nothing") << false;
    QTest::newRow("a run that fails") << true;
}

void TestResultScript::exploreClearsThePreviousResult()
{
    QFETCH(bool, missing);
    QVERIFY(!m_form->seScript->text().isEmpty());
    // Nothing of the previous result may stay to be run.
    const QString file = missing ? m_db.env->root() + QStringLiteral("/no-such.arc") : m_db.logs.empty;
    m_form->lvExplore->clear();
    // The list is cleared first so the new file is the only one explored.
    m_form->lvExplore->addTopLevelItem(new QTreeWidgetItem(QStringList{file, QString(), QString()}));
    m_form->buStartClick();
    QVERIFY(m_form->seScript->text().isEmpty());
    // Either no result query is left, or it has at most one row.
    QVERIFY(!m_form->ResultQuery || m_form->DataSource->rowCount() <= 1);
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    // Run script asks no confirm, because nothing of the old script is left to run.
    QVERIFY(m_db.prompts->confirms.isEmpty());
}

void TestResultScript::fullDiskSaveKeepsTheOldFile()
{
    const QString path = m_db.env->root() + QStringLiteral("/full.sql");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content ends in CR LF like a saved file, so any partial write would change the
        // bytes compared below.
        old.write("old script\r\n");
    }
    // 201 characters plus CR LF make 203 bytes, well past the 64-byte limit set below.
    m_form->seScript->setText(QString(200, QLatin1Char('x')) + QLatin1Char(';'));
    m_db.prompts->fileAnswers = {path};
    {
        // The limit is scoped to this block, so it is lifted before the checks and before later
        // cases.
        FileSizeLimit full(64);
        m_form->spSave->click();
    }
    // Exactly one error, naming the path, and the old bytes untouched show that the failed write
    // kept the previous file.
    QCOMPARE(m_db.prompts->errors.size(), 1);
    QVERIFY2(m_db.prompts->errors[0].contains(path), qPrintable(m_db.prompts->errors[0]));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old script\r\n"));
}

QTEST_MAIN(TestResultScript)
#include "tst_resultscript.moc"
