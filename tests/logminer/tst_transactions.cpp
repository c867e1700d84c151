// The Transactions view through the real window, on the accident a DBA
// meets: one transaction raises every salary tenfold, a later one changes
// the commission of two of those rows, a third adds another row. The view
// lists the three; choosing the first shows the second as dependent; each
// way of undoing the choice leaves the table as a DBA expects.

#include "app/BaseFormU.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/results/TransactionDependencies.h"
#include "logminer/results/TransactionsView.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

namespace {

// The instance name given to the fixture's Start and to Archives and Explore, so the logs mined
// are this instance's own.
const QString kSid = QStringLiteral("TXNS");
// A null commission is read as -1 so every row has three values; the expected rows in
// undoOfAChoice_data join empno, sal and comm with '|', for example "4|2975|-1", and the order by
// empno keeps two snapshots comparable as lists.
const QString kSnapshot = QStringLiteral("select empno, sal, nvl(comm, -1) from scott.pay order by empno");

// Matches a header while ignoring case and returns -1 when none matches; listsTheTransactions
// checks for -1, while Choose passes it on as an invalid index, whose empty data matches no count.
int ColumnOf(const QAbstractItemModel *model, const QString &name)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

} // namespace

// Runs every test against one mined instance, rebuilding the table and re-mining the same three
// transactions for each test that needs a window.
class TestTransactions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void laterChangesOfTheSameRows();
    void listsTheTransactions();
    void undoOfAChoice_data();
    void undoOfAChoice();
    void rowHistory();
    void rowsScrolledAwayComeBack();
    void resultWithoutXid();

private:
    // Rebuilds the table, runs the three transactions between two log switches and opens a log
    // explorer on only the archives written in between, showing the Transactions tab; returns null
    // when Explore does.
    TfmLogminer *MineAccident();
    QStringList Snapshot() { return MinedInstance::Rows(m_db.item, kSnapshot); }
    // Chooses the transaction whose count in the column is the value.
    bool Choose(TfmLogminer *form, const QString &column, const QString &value);

    // Started once in initTestCase and stopped in cleanupTestCase, so every test shares the
    // instance; prompts holds the scripted confirm answers that cleanup empties.
    MinedInstance::Fixture m_db;
};

void TestTransactions::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestTransactions::cleanupTestCase()
{
    m_db.Stop();
}

// Runs after each test: leftover windows are closed and scripted answers cleared, so an answer one
// test did not use cannot answer the next test's prompt.
void TestTransactions::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_db.prompts->confirmAnswers.clear();
    m_db.prompts->confirms.clear();
}

TfmLogminer *TestTransactions::MineAccident()
{
    // Each call drops and recreates the table so every test starts from the same four rows; the
    // drop is allowed to fail when no table exists yet.
    try {
        ExecStatement(m_db.item, QStringLiteral("drop table scott.pay"));
    } catch (const std::exception &) {
        // the first case finds none
    }
    ExecStatement(m_db.item, QStringLiteral("create table scott.pay (empno number primary key, ename varchar2(10), "
                                            "sal number, comm number)"));
    for (const char *values : {"1, 'SMITH', 800, NULL", "2, 'ALLEN', 1600, 300", "3, 'WARD', 1250, 500",
                               "4, 'JONES', 2975, NULL"})
        ExecStatement(m_db.item, QStringLiteral("insert into scott.pay values (%1)").arg(QLatin1String(values)));
    // The inserts end up in an archive that is already listed in before, so they are left out of
    // what is mined.
    ExecStatement(m_db.item, QStringLiteral("alter system switch logfile"));
    const QStringList before = MinedInstance::Archives(*m_db.env, kSid);
    // The three statements run one after another: the raise touches all 4 rows, the commission
    // touches empno 1 and 2, and the insert adds row 9; the view later lists them as three
    // committed transactions.
    for (const char *sql : {"update scott.pay set sal = sal * 10", "update scott.pay set comm = 100 where empno <= 2",
                            "insert into scott.pay values (9, 'NEW', 50, NULL)"})
        ExecStatement(m_db.item, QString::fromLatin1(sql));
    // Archives the log that holds the three transactions so Archives lists it.
    ExecStatement(m_db.item, QStringLiteral("alter system switch logfile"));
    QStringList mined = MinedInstance::Archives(*m_db.env, kSid);
    // Dropping every archive that existed before the first switch leaves only the logs of the
    // accident.
    for (const QString &file : before)
        mined.removeAll(file);
    TfmLogminer *form = MinedInstance::Explore(kSid, mined);
    if (form)
        form->pcResult->setCurrentWidget(form->Transactions);
    return form;
}

// Selects the whole of the first row whose text in the column equals value, replacing any
// selection; returns false when no row matches.
bool TestTransactions::Choose(TfmLogminer *form, const QString &column, const QString &value)
{
    QAbstractItemModel *model = form->Transactions->tvTransactions->model();
    const int c = ColumnOf(model, column);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, c).data().toString() == value) {
            form->Transactions->tvTransactions->selectionModel()->select(
                model->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    return false;
}

void TestTransactions::laterChangesOfTheSameRows()
{
    const auto change = [](const char *xid, qint64 scn, const char *table, const char *rowId) {
        RowChange c;
        c.xid = QLatin1String(xid);
        c.scn = scn;
        c.owner = QStringLiteral("SCOTT");
        c.table = QLatin1String(table);
        c.rowId = QLatin1String(rowId);
        return c;
    };
    // Transaction A changes row R1 at SCN 10 and row R2 at SCN 11, both in EMP.
    const std::vector<RowChange> chosen{change("A", 10, "EMP", "R1"), change("A", 11, "EMP", "R2")};
    // Only a later change of the same row of the same table depends.
    const std::vector<RowChange> candidates{change("B", 20, "EMP", "R1"), change("C", 5, "EMP", "R2"),
                                            change("D", 30, "DEPT", "R2"), change("E", 12, "EMP", "R2")};
    QStringList found;
    for (const RowChange &c : LaterChanges(chosen, candidates))
        found << c.xid;
    // Traced: B changes R1 at 20, after 10, and depends; C changes R2 at 5, before 11, and does
    // not; D is in DEPT and does not; E changes R2 at 12, after 11, and depends. The expected E
    // before B is SCN order, 12 before 20, not the order of the candidates.
    QCOMPARE(found, (QStringList{"E", "B"}));
}

void TestTransactions::listsTheTransactions()
{
    TfmLogminer *form = MineAccident();
    QVERIFY(form && form->ResultQuery);
    TransactionsView *view = form->Transactions;
    QAbstractItemModel *model = view->tvTransactions->model();
    QCOMPARE(model->rowCount(), 3);
    // The label counts the listed transactions.
    QCOMPARE(view->laTransactions->text(), QStringLiteral("3 transactions"));
    const int updates = ColumnOf(model, QStringLiteral("UPDATES"));
    const int inserts = ColumnOf(model, QStringLiteral("INSERTS"));
    const int tables = ColumnOf(model, QStringLiteral("TABLES"));
    const int ended = ColumnOf(model, QStringLiteral("ENDED"));
    // All four columns must be found before their indexes are used below.
    QVERIFY(updates >= 0 && inserts >= 0 && tables >= 0 && ended >= 0);
    QStringList lines;
    for (int r = 0; r < 3; ++r)
        lines << QStringLiteral("%1/%2/%3/%4")
                     .arg(model->index(r, updates).data().toString(), model->index(r, inserts).data().toString(),
                          model->index(r, tables).data().toString(), model->index(r, ended).data().toString());
    // In the order they began.
    QCOMPARE(lines, (QStringList{"4/0/SCOTT.PAY/committed", "2/0/SCOTT.PAY/committed", "0/1/SCOTT.PAY/committed"}));

    // Sorted by a column's header, then the other way round: a requery.
    view->tvTransactions->horizontalHeader()->sectionClicked(updates);
    // Emitting the header signal directly sorts by UPDATES; ascending puts the insert's 0 first.
    QCOMPARE(model->index(0, updates).data().toString(), QStringLiteral("0"));
    view->tvTransactions->horizontalHeader()->sectionClicked(updates);
    // A second click reverses the order, so the raise's 4 comes first, and the requery still
    // returns all 3 rows.
    QCOMPARE(model->index(0, updates).data().toString(), QStringLiteral("4"));
    QCOMPARE(model->rowCount(), 3);
}

// way is the index set in cbUndoWay, statements is the expected line count of the script, and
// after is the expected snapshot.
void TestTransactions::undoOfAChoice_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("statements");
    QTest::addColumn<QStringList>("after");
    // The raise is taken back; the later commissions stay.
    QTest::newRow("the chosen only") << 0 << 4 << QStringList{"1|800|100", "2|1600|100", "3|1250|500",
                                                              "4|2975|-1", "9|50|-1"};
    // The commissions go first, then the raise.
    QTest::newRow("with the dependents") << 1 << 6 << QStringList{"1|800|-1", "2|1600|300", "3|1250|500",
                                                                  "4|2975|-1", "9|50|-1"};
    // The rows changed since keep what they have now.
    QTest::newRow("leaving rows changed since") << 2 << 2 << QStringList{"1|8000|100", "2|16000|100", "3|1250|500",
                                                                         "4|2975|-1", "9|50|-1"};
}

// For each undo way: choose the raise, show it with its dependent, run the script it gives,
// compare the table, then return to all transactions.
void TestTransactions::undoOfAChoice()
{
    QFETCH(int, way);
    QFETCH(int, statements);
    QFETCH(QStringList, after);
    TfmLogminer *form = MineAccident();
    QVERIFY(form && form->ResultQuery);
    // Kept to check that Show all restores the unnarrowed select.
    const QString base = form->seLogSQL->text();
    TransactionsView *view = form->Transactions;
    // Among the counts 4, 2 and 0, the raise is the only transaction with 4 updates.
    QVERIFY(Choose(form, QStringLiteral("UPDATES"), QStringLiteral("4")));
    view->cbUndoWay->setCurrentIndex(way);
    view->buShowChosen->click();
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    // The later commission is what depends on the raise.
    QCOMPARE(view->Dependencies().dependents.size(), 1);
    // Two items for one dependent transaction, matching the two rows the commission transaction
    // changed, empno 1 and 2; column 5 of the first holds its redo text.
    QCOMPARE(view->tvDependents->topLevelItemCount(), 2);
    QVERIFY(view->tvDependents->topLevelItem(0)->text(5).contains(QLatin1String("\"COMM\" = '100'")));
    // The narrowing select is the grid's, in the advanced editor.
    QVERIFY(form->seLogSQL->text().startsWith(QStringLiteral("select * from (")));
    form->pcResult->setCurrentWidget(form->tsScript);
    const QStringList script = TextLines(form->seScript->text());
    // Worked counts: the chosen only gives 4, one per raised row; with the dependents gives 2
    // commission undos plus 4, so 6; leaving rows changed since gives 2, for rows 3 and 4, which
    // the commission did not touch.
    QCOMPARE(script.size(), statements);

    // Running the script asks one confirmation, answered yes here; cleanup clears any answer left
    // over.
    m_db.prompts->confirmAnswers = {true};
    form->stRunScript->click();
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    QCOMPARE(Snapshot(), after);

    // And back to every transaction.
    view->buShowAll->click();
    // Show all must restore the select exactly as it was before the choice, and the view must list
    // all 3 transactions again.
    QCOMPARE(form->seLogSQL->text(), base);
    QCOMPARE(view->tvTransactions->model()->rowCount(), 3);
}

void TestTransactions::rowHistory()
{
    TfmLogminer *form = MineAccident();
    QVERIFY(form && form->ResultQuery);
    form->pcResult->setCurrentWidget(form->tsGrid);
    // The grid row of SMITH's raise.
    const int redo = form->ResultQuery->FieldByName(QStringLiteral("SQL_REDO")).Index();
    // The loop stops at the first grid row whose redo sets SAL to 8000, which is empno 1's raise
    // from 800.
    int row = -1;
    for (int r = 0; r < form->DataSource->rowCount() && row < 0; ++r) {
        const QString text = form->DataSource->index(r, redo).data().toString();
        if (text.contains(QLatin1String("\"SAL\" = '8000'")))
            row = r;
    }
    QVERIFY(row >= 0);
    form->Grid->setCurrentIndex(form->DataSource->index(row, 0));
    form->buRowHistory->click();
    QCOMPARE(form->pcResult->currentWidget(), form->tsRowHistory);
    const QAbstractItemModel *history = form->tvRowHistory->model();
    // Empno 1 was changed twice after its insert was archived, by the raise and by the commission,
    // hence 2 history rows.
    QCOMPARE(history->rowCount(), 2);
    const int redoColumn = ColumnOf(history, QStringLiteral("SQL_REDO"));
    const int undoColumn = ColumnOf(history, QStringLiteral("SQL_UNDO"));
    // Oldest first, each with its values before (in the undo) and after.
    QVERIFY(history->index(0, redoColumn).data().toString().contains(QLatin1String("\"SAL\" = '8000'")));
    // The undo of the raise carries the value from before it, 800.
    QVERIFY(history->index(0, undoColumn).data().toString().contains(QLatin1String("\"SAL\" = '800'")));
    QVERIFY(history->index(1, redoColumn).data().toString().contains(QLatin1String("\"COMM\" = '100'")));
}

// The grid keeps a window of the result's rows: a row scrolled away from
// comes back, the same, for the grid and for the row history.
void TestTransactions::rowsScrolledAwayComeBack()
{
    TfmLogminer *form = MineAccident();
    QVERIFY(form && form->ResultQuery);
    form->pcResult->setCurrentWidget(form->tsGrid);
    OraQuery &result = *form->ResultQuery;
    const int redo = result.FieldByName(QStringLiteral("SQL_REDO")).Index();
    QStringList before;
    // Records every row's redo text while the whole result is still held, to compare against the
    // rows after they come back.
    const int total = result.RecordCount();
    for (int r = 0; r < total; ++r)
        before << result.Text(r, redo);
    const int raise = int(before.indexOf(QRegularExpression(QStringLiteral(".*\"SAL\" = '8000'.*"))));
    QVERIFY(raise >= 0);

    // Small batches and a small window, as a million rows would be kept.
    result.setFetchRows(3);
    result.setKeptRows(6);
    form->spRunSelect->click();
    QCOMPARE(result.RecordCount(), total);
    // The raise must be more than 9 rows from the end so that, once the result is counted to its
    // end, the window of 6 no longer holds it; the message shows the distance when this fails.
    QVERIFY2(total - raise > 9, qPrintable(QString::number(total - raise)));
    QVERIFY(!result.Held(raise));
    // A row not held reads as invalid data from the grid's model at first; this read is also what
    // asks for it again.
    QVERIFY(!form->DataSource->index(raise, redo).data().isValid());
    // QTRY polls for up to 10 seconds until the raise is held again, and every held row must then
    // match the text recorded before.
    QTRY_VERIFY_WITH_TIMEOUT(result.Held(raise), 10000);
    for (int r = 0; r < total; ++r)
        if (result.Held(r))
            QCOMPARE(form->DataSource->index(r, redo).data().toString(), before[r]);

    form->spRunSelect->click();
    // The rerun is counted to the end again, so the raise falls out of the window before the
    // history is asked for.
    result.RecordCount();
    QVERIFY(!result.Held(raise));
    form->Grid->setCurrentIndex(form->DataSource->index(raise, 0));
    form->buRowHistory->click();
    QCOMPARE(form->pcResult->currentWidget(), form->tsRowHistory);
    // The row history works for a row that is not held and still finds both changes of empno 1.
    QCOMPARE(form->tvRowHistory->model()->rowCount(), 2);
}

void TestTransactions::resultWithoutXid()
{
    TfmLogminer *form = MineAccident();
    QVERIFY(form && form->ResultQuery);
    form->pcResult->setCurrentWidget(form->tsGrid);
    // A select without XID gives the view nothing to group by.
    form->seLogSQL->setText(QStringLiteral("select scn, sql_undo, row_id from v$logmnr_contents"));
    form->spRunSelect->click();
    form->pcResult->setCurrentWidget(form->Transactions);
    QVERIFY(form->MessageIsFailure());
    QCOMPARE(form->meError->toPlainText(),
             QStringLiteral("The Transactions view needs the column XID in the result: add it to the select."));
    // The failure leaves the view empty instead of showing stale rows.
    QCOMPARE(form->Transactions->tvTransactions->model()->rowCount(), 0);
}

QTEST_MAIN(TestTransactions)
#include "tst_transactions.moc"
