// The undo through the real window on redo of every shape a busy server
// writes: a ROLLBACK TO SAVEPOINT and a statement that failed half-way,
// both inside transactions that committed, a value longer than a
// SQL_UNDO row holds, line breaks of every kind inside values, and a
// transaction rolled back whole. "Run script" must bring the table back
// exactly, or, when a row was changed since, refuse and change nothing.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/ScriptStatements.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

const QString kSid = QStringLiteral("UNDOREAL");
const QString kSnapshot = QStringLiteral("select id, body, note from scott.doc order by id");

// Values that only survive when nothing on their way touches them.
const QString kLong = QString(3000, QLatin1Char('x')) + QStringLiteral("\r\nend");
const QString kLonger = QString(3500, QLatin1Char('y')) + QStringLiteral("\rcr only");
const QString kBreaks = QStringLiteral("crlf\r\ncr\rlf\n'quoted';");

QString Literal(const QString &value)
{
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

class TestUndoReal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void undoOfRealRedoRestoresTheTable();
    void rowChangedSinceStopsTheRun();
    void narrowSelectGivesTheWalkedScript();

private:
    // Runs the workload as SCOTT, switches the log and mines what it wrote
    // in a new log explorer.
    TfmLogminer *MineWorkload();
    TfmLogminer *Mine();
    QStringList Snapshot() { return MinedInstance::Rows(m_db.item, kSnapshot); }
    void RunUndo(TfmLogminer *form);

    MinedInstance::Fixture m_db;
    QStringList m_before;
};

void TestUndoReal::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestUndoReal::cleanupTestCase()
{
    m_db.Stop();
}

void TestUndoReal::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_db.prompts->confirms.clear();
    m_db.prompts->confirmAnswers.clear();
}

TfmLogminer *TestUndoReal::MineWorkload()
{
    try {
        return Mine();
    } catch (const std::exception &e) {
        qWarning("the workload failed: %s", e.what());
        return nullptr;
    }
}

TfmLogminer *TestUndoReal::Mine()
{
    try {
        ExecStatement(m_db.item, QStringLiteral("drop table scott.doc"));
    } catch (const std::exception &) {
        // the first test finds none
    }
    ExecStatement(m_db.item, QStringLiteral("create table scott.doc (id number primary key, body varchar2(4000), "
                                            "note varchar2(100))"));
    for (const QString &values : {QStringLiteral("1, 'one', 'n1'"), QStringLiteral("2, 'two', 'n2'"),
                                  QStringLiteral("3, 'three', 'n3'"), QStringLiteral("4, %1, 'n4'").arg(Literal(kLong)),
                                  QStringLiteral("5, 'five', 'n5'"), QStringLiteral("6, 'six', 'n6'"),
                                  QStringLiteral("103, 'in the way', 'n103'")})
        ExecStatement(m_db.item, QStringLiteral("insert into scott.doc values (%1)").arg(values));
    ExecStatement(m_db.item, QStringLiteral("alter system switch logfile"));
    m_before = Snapshot();
    const QStringList archivedBefore = MinedInstance::Archives(*m_db.env, kSid);

    OraSession scott;
    scott.Username = QStringLiteral("scott");
    scott.Password = QStringLiteral("tiger");
    scott.Server = kSid;
    scott.HomeName = ResStrs::sEmbeddedHome;
    scott.setConnected(true);
    const auto run = [&scott](const QString &sql) {
        OraQuery q(&scott);
        q.SQL().setText(sql);
        q.Execute(OraCommit::No);
    };
    // Work taken back to a savepoint: the second change of row 1, the new
    // row 10 and the removal of row 2 never happened; the rest commits.
    run(QStringLiteral("update doc set note = 'a1' where id = 1"));
    run(QStringLiteral("savepoint s1"));
    run(QStringLiteral("update doc set note = 'a2' where id = 1"));
    run(QStringLiteral("insert into doc values (10, 'ten', 'gone')"));
    run(QStringLiteral("delete from doc where id = 2"));
    run(QStringLiteral("rollback to savepoint s1"));
    run(QStringLiteral("update doc set note = 'a3' where id = 3"));
    scott.Commit();
    // A statement that fails after two of its rows (101, 102; 103 is in
    // the way) is taken back alone; a long value and line breaks commit.
    run(QStringLiteral("update doc set body = %1 where id = 4").arg(Literal(kLonger)));
    bool failed = false;
    try {
        run(QStringLiteral("insert into doc select id + 100, body, note from doc where id < 5"));
    } catch (const EOraError &e) {
        failed = e.ErrorCode() == 1;
    }
    if (!failed)
        return nullptr;
    run(QStringLiteral("update doc set note = %1 where id = 5").arg(Literal(kBreaks)));
    scott.Commit();
    // Rolled back whole.
    run(QStringLiteral("delete from doc where id = 6"));
    run(QStringLiteral("update doc set note = 'never' where id = 1"));
    scott.Rollback();
    run(QStringLiteral("delete from doc where id = 103"));
    scott.Commit();
    scott.Disconnect();
    ExecStatement(m_db.item, QStringLiteral("alter system switch logfile"));

    QStringList mined = MinedInstance::Archives(*m_db.env, kSid);
    for (const QString &file : archivedBefore)
        mined.removeAll(file);
    return MinedInstance::Explore(kSid, mined);
}

void TestUndoReal::RunUndo(TfmLogminer *form)
{
    form->rbUndoScript->setChecked(true);
    m_db.prompts->confirmAnswers = {true};
    form->stRunScript->click();
}

void TestUndoReal::undoOfRealRedoRestoresTheTable()
{
    TfmLogminer *form = MineWorkload();
    QVERIFY(form && form->ResultQuery && form->ResultQuery->Active());
    const QStringList after = Snapshot();
    QVERIFY(after != m_before);
    // The shapes are there: changes taken back inside committed work, and
    // statements in pieces.
    const QStringList shapes = MinedInstance::Rows(
        m_db.item, QStringLiteral("select sum(case when rollback = 1 and operation <> 'ROLLBACK' then 1 else 0 end), "
                                  "sum(csf) from v$logmnr_contents"));
    QCOMPARE(shapes.size(), 1);
    QVERIFY2(shapes[0].section(QLatin1Char('|'), 0, 0).toInt() >= 5, qPrintable(shapes[0]));
    QVERIFY2(shapes[0].section(QLatin1Char('|'), 1, 1).toInt() >= 1, qPrintable(shapes[0]));

    RunUndo(form);
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    QCOMPARE(Snapshot(), m_before);
}

void TestUndoReal::rowChangedSinceStopsTheRun()
{
    TfmLogminer *form = MineWorkload();
    QVERIFY(form && form->ResultQuery && form->ResultQuery->Active());
    // A later, legitimate change of a row the undo would take back.
    ExecStatement(m_db.item, QStringLiteral("update scott.doc set note = 'later' where id = 3"));
    const QStringList state = Snapshot();
    int line = 0;
    for (const ScriptStatement &s : SplitScript(form->seScript->text()).statements) {
        if (s.text.contains(QLatin1String("'a3'")))
            line = s.line;
    }
    QVERIFY(line > 0);

    RunUndo(form);
    QVERIFY(form->MessageIsFailure());
    const QString message = form->meError->toPlainText();
    QVERIFY2(message.startsWith(QStringLiteral("Script stopped at line %1: the row was changed or removed since it "
                                               "was mined")
                                    .arg(line)),
             qPrintable(message));
    QCOMPARE(Snapshot(), state);
}

void TestUndoReal::narrowSelectGivesTheWalkedScript()
{
    TfmLogminer *form = MineWorkload();
    QVERIFY(form && form->ResultQuery && form->ResultQuery->Active());
    // The script from the narrow select of the result is the one a walk of
    // the grid's own rows gives, rollbacks and continued statements alike.
    for (QRadioButton *choice : {form->rbUndoScript, form->rbRedoScript}) {
        choice->setChecked(true);
        form->BuildScript();
        const QString narrow = form->seScript->text();
        QVERIFY(!narrow.isEmpty());
        QCOMPARE(BuildScriptText(*form->ResultQuery, form->ChosenScript()), narrow);
    }
}

QTEST_MAIN(TestUndoReal)
#include "tst_undoreal.moc"
