// The script view through the real window over a mined result: which rows
// give which lines in which order, what "Run script" sends and what it
// changes, and what a save writes.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <sys/ioctl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <memory>

namespace {

const QString kSid = QStringLiteral("SCRIPTS");

QStringList ScriptLines(const TfmLogminer *form)
{
    return TextLines(form->seScript->text());
}

// Makes a folder refuse new files, for root too; false where the file
// system cannot.
bool LockFolder(const QString &folder, bool lock)
{
    if (geteuid() != 0)
        return QFile::setPermissions(folder, lock ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                  : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = lock ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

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
    void runSendsTheChosenLines_data();
    void runSendsTheChosenLines();
    void noAnswerOrBlankScriptSendsNothing();
    void failingBlockChangesNothing();
    void missingColumnAndClosedResult();
    void saveWritesTheWholeScript();
    void failedSaveKeepsTheOldFile();

private:
    QStringList RunLog();

    MinedInstance::Fixture m_db;
    TfmLogminer *m_form = nullptr;
};

void TestResultScript::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestResultScript::cleanupTestCase()
{
    m_db.Stop();
}

void TestResultScript::init()
{
    m_form = MinedInstance::Explore(kSid, {m_db.logs.workload});
    QVERIFY(m_form);
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    ExecStatement(m_db.item, QStringLiteral("delete from scott.runlog"));
}

void TestResultScript::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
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
    m_form->rbRedoScript->click();
    QCOMPARE(m_form->seScript->text(), QStringLiteral("edited"));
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
    QCOMPARE(ScriptLines(m_form), (QStringList{"  last;  ", "Unsupported ", "unsupported", "--Unsupported", "first;"}));
    m_form->rbRedoScript->click();
    QCOMPARE(ScriptLines(m_form), (QStringList{"r1", "r2", "r4", "--Unsupported", "x", "y", "z"}));
}

void TestResultScript::rolledBackTransactionsAreNotUndone()
{
    m_form->seLogSQL->setText(QStringLiteral(
        "select 'a;' sql_undo, 'ra' sql_redo, 'X1' xid, 0 rollback, 'UPDATE' operation from dual "
        "union all select 'b;', 'rb', 'X2', 0, 'UPDATE' from dual "
        "union all select NULL, 'rc', 'X2', 1, 'UPDATE' from dual "
        "union all select NULL, 'rollback;', 'X2', 0, 'ROLLBACK' from dual "
        "union all select 'c;', 'rd', 'X3', 0, 'DELETE' from dual"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    QCOMPARE(ScriptLines(m_form), (QStringList{"c;", "a;"}));
    // Redo replays the change and its taking back alike.
    m_form->rbRedoScript->click();
    QCOMPARE(ScriptLines(m_form), (QStringList{"ra", "rb", "rc", "rollback;", "rd"}));
    // Without the columns that tell transactions apart, every row counts.
    m_form->rbUndoScript->click();
    m_form->seLogSQL->setText(QStringLiteral("select 'a;' sql_undo, 'X1' xid from dual "
                                             "union all select 'b;', 'X2' from dual"));
    m_form->spRunSelect->click();
    QCOMPARE(ScriptLines(m_form), (QStringList{"b;", "a;"}));
}

void TestResultScript::undoThenRedoRestoreTheTables()
{
    QVERIFY(m_db.logs.before != m_db.logs.after);
    QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.after);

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
    m_form->seLogSQL->setText(QStringLiteral(
        "select * from v$logmnr_contents where operation in ('INSERT', 'UPDATE', 'DELETE')"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    QCOMPARE(MinedInstance::SnapshotOf(*m_db.env, kSid), m_db.logs.after);
}

void TestResultScript::runSendsTheChosenLines_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("selection"); // line, index, line, index; empty: none
    QTest::addColumn<QStringList>("rows");
    const QString three = QStringLiteral("insert into scott.runlog (n) values (1);\n"
                                         "insert into scott.runlog (n) values (2);\n"
                                         "insert into scott.runlog (n) values (3);");
    QTest::newRow("no selection: the whole script") << three << QList<int>{} << QStringList{"1", "2", "3"};
    QTest::newRow("two lines") << three << QList<int>{1, 0, 2, 40} << QStringList{"2", "3"};
    QTest::newRow("part of one line")
        << "insert into scott.runlog (n) values (4); insert into scott.runlog (n) values (5);"
        << QList<int>{0, 0, 0, 40} << QStringList{"4"};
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
    QCOMPARE(m_db.prompts->confirms, QStringList{QStringLiteral("Do you really want run script?")});
    const QString message = m_form->meError->toPlainText();
    QVERIFY2(message.startsWith(QStringLiteral("Script executed (")) && message.endsWith(QStringLiteral(" ms)")),
             qPrintable(message));
    QVERIFY(!m_form->MessageIsFailure());
    QCOMPARE(RunLog(), rows);
    // The editor and its selection are as they were.
    QCOMPARE(m_form->seScript->text(), script);
}

void TestResultScript::noAnswerOrBlankScriptSendsNothing()
{
    m_form->seScript->setText(QStringLiteral("insert into scott.runlog (n) values (1);"));
    m_form->ShowMessage(QStringLiteral("before"), false);
    m_form->stRunScript->click(); // the scripted answer is No
    QCOMPARE(m_db.prompts->confirms.size(), 1);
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
    m_form->seScript->setText(QStringLiteral("insert into scott.runlog (n) values (7);\n"
                                             "insert into scott.nosuch values (1);"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScript->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("ORA-")),
             qPrintable(m_form->meError->toPlainText()));
    QVERIFY(RunLog().isEmpty());
    QVERIFY(m_db.prompts->errors.isEmpty());
}

void TestResultScript::missingColumnAndClosedResult()
{
    m_form->seLogSQL->setText(QStringLiteral("select operation from v$logmnr_contents"));
    m_form->spRunSelect->click();
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Field 'SQL_UNDO' not found"));
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY(m_form->seScript->text().isEmpty());
    QVERIFY(m_form->DataSource->rowCount() > 1);
    QVERIFY(m_form->seScript->isEnabled());

    // A failed requery closes the result; a change of choice then empties
    // the script.
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contents"));
    m_form->spRunSelect->click();
    QVERIFY(!m_form->seScript->text().isEmpty());
    m_form->seLogSQL->setText(QStringLiteral("select * from v$logmnr_contentz"));
    m_form->spRunSelect->click();
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY(!m_form->seScript->text().isEmpty());
    m_form->rbRedoScript->click();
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
    QCOMPARE(saved.readAll(), QByteArray("a;\r\nb;\r\nc;\r\n"));
    saved.close();

    // Cancel writes nothing; an empty script gives an empty file.
    m_form->seScript->setText(QString());
    m_form->spSave->click();
    QCOMPARE(QFileInfo(path).size(), 12);
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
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
        old.write("old script\r\n");
    }
    if (!LockFolder(folder, true))
        QSKIP("this file system cannot refuse new files in a folder");
    m_form->seScript->setText(QStringLiteral("new;"));
    m_db.prompts->fileAnswers = {path};
    m_form->spSave->click();
    LockFolder(folder, false);
    QCOMPARE(m_db.prompts->errors.size(), 1);
    QVERIFY2(m_db.prompts->errors[0].contains(path), qPrintable(m_db.prompts->errors[0]));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old script\r\n"));
}

QTEST_MAIN(TestResultScript)
#include "tst_resultscript.moc"
