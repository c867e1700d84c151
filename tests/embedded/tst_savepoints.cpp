// Savepoints and statement-level atomicity, in the data and in the redo. Work
// rolled back to a savepoint, or done by a statement or block that failed,
// stays in v$logmnr_contents followed by the changes that took it back
// (ROLLBACK = 1, same XID and ROW_ID, the operation turned round, last change
// first, no SQL_UNDO), where the rollback happened; the transaction goes on.

#include "ServerQueries.h"
#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QtTest>

using namespace emb;

namespace {

// Runs scripts of SCOTT statements against a fresh embedded instance, then checks both the ids
// left in scott.t and the redo mined from v$logmnr_contents. createInstance sets up supplemental
// logging, the user and the table, and switches the log file. Each test reads the current SCN
// before SCOTT works, and mine replays LogMiner from that SCN into MinedRow records, keeping only
// the transactions that touched a SCOTT object outside DDL. shape turns those rows into one
// comparable string, compensationsPair checks that every rollback record undoes an earlier change,
// and ids reads back the committed keys.
struct MinedRow
{
    // Text copies of the mined columns. redo is compared as exact SQL, and rsId and ssn are
    // compared between consecutive records.
    QString operation, rowId, redo, xid, rsId, ssn;
    // True only when the ROLLBACK column reads exactly "1". shape marks such rows with a star.
    bool rollback = false;
    // Taken from whether SQL_UNDO came back as a database NULL rather than as text. workAndRedo
    // requires it on every compensation record.
    bool undoNull = false;
};

std::unique_ptr<Session> sys(Instance &inst)
{
    // "/" with no password and SysDba logs on as SYS, as the logon cases in the server tests show.
    // It is used for setup, for reading back committed rows and for mining.
    return inst.logon(QStringLiteral("/"), QString(), Privilege::SysDba);
}

std::shared_ptr<Instance> createInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    auto inst = Instance::create(o);
    auto s = sys(*inst);
    // Supplemental logging is turned on before the user and table exist, so the table's changes
    // are logged with it from the first one.
    s->execute(QStringLiteral("alter database add supplemental log data"));
    s->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
    s->execute(QStringLiteral("create user scott identified by tiger"));
    s->execute(QStringLiteral("grant connect, resource to scott"));
    s->execute(QStringLiteral("create table scott.t (id number primary key, k number, v varchar2(20))"));
    // The switch comes after all setup DDL. Callers read their starting SCN only after this
    // function returns, so the setup falls before their mining window.
    redo::switchLogfile(*s);
    return inst;
}

// The rows of the transactions that changed SCOTT's tables since `from`, in view order.
QList<MinedRow> mine(Session &s, quint64 from)
{
    // Starts a LogMiner session from the given SCN on this session. The end_logmnr block below
    // closes it once every row has been fetched, so mine can be called again on the same session.
    StartLogMinerSince(s, from);
    auto st = s.prepare(QStringLiteral("select operation, rollback, row_id, sql_redo, sql_undo, xid, rs_id, ssn, seg_owner "
                                       "from v$logmnr_contents"));
    st->execute();
    QList<MinedRow> all;
    QSet<QString> scottXids;
    while (st->fetch()) {
        MinedRow r;
        r.operation = st->text(0);
        r.rollback = st->text(1) == QLatin1String("1");
        r.rowId = st->text(2);
        r.redo = st->text(3);
        r.undoNull = st->value(4).isNull();
        r.xid = st->text(5);
        r.rsId = st->text(6);
        r.ssn = st->text(7);
        // A transaction counts as SCOTT's when any non-DDL row of it names SCOTT as segment owner.
        // Its XID is noted so that the second pass also keeps its START, COMMIT and ROLLBACK rows,
        // which carry no owner.
        if (st->text(8) == QLatin1String("SCOTT") && r.operation != QLatin1String("DDL"))
            scottXids.insert(r.xid);
        // Every row is buffered first, because an XID is known to be SCOTT's only after its DML
        // row is seen, while its START row comes earlier.
        all << r;
    }
    s.execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    QList<MinedRow> out;
    // The filter keeps view order, which shape and compensationsPair depend on.
    for (const MinedRow &r : all)
        if (scottXids.contains(r.xid))
            out << r;
    return out;
}

QString shape(const QList<MinedRow> &rows)
{
    // Example: an insert undone by a savepoint rollback and then committed gives "START INSERT
    // DELETE* COMMIT".
    QStringList out;
    for (const MinedRow &r : rows)
        out << r.operation + (r.rollback ? QStringLiteral("*") : QString());
    return out.join(QLatin1Char(' '));
}

QString inverse(const QString &op)
{
    // INSERT and DELETE swap. UPDATE and every other operation map to themselves, since a
    // rolled-back UPDATE is taken back by another UPDATE.
    if (op == QLatin1String("INSERT"))
        return QStringLiteral("DELETE");
    if (op == QLatin1String("DELETE"))
        return QStringLiteral("INSERT");
    return op;
}

// Each compensation pairs with the latest earlier change of its XID and ROW_ID,
// the operation turned round, that nothing took back yet; false when one has none.
bool compensationsPair(const QList<MinedRow> &rows)
{
    // Marks originals already claimed, so two compensations of the same row each need their own
    // earlier change. Example: insert R, update R, rollback gives UPDATE* R then DELETE* R; the
    // UPDATE* claims the UPDATE and the DELETE* claims the INSERT.
    QList<bool> cancelled(rows.size(), false);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const MinedRow &c = rows[i];
        // Plain changes are skipped, and so is any compensation carrying that literal ROW_ID. A
        // ROLLBACK* record must be among those: inverse leaves ROLLBACK unchanged, and no
        // non-rollback ROLLBACK row exists to pair with.
        if (!c.rollback || c.rowId == QLatin1String("AAAAAAAAAAAAAAAAAA"))
            continue;
        bool found = false;
        // The scan goes backwards, so the nearest unclaimed match wins, fitting the
        // last-change-first order. In the nested case, INSERT 1, INSERT 2, DELETE* 2, INSERT 3,
        // DELETE* 3, DELETE* 1 pairs each DELETE* with its own row's INSERT.
        for (qsizetype j = i - 1; j >= 0 && !found; --j) {
            const MinedRow &o = rows[j];
            if (!o.rollback && !cancelled[j] && o.xid == c.xid && o.rowId == c.rowId && o.operation == inverse(c.operation)) {
                cancelled[j] = true;
                found = true;
            }
        }
        // One compensation without a partner fails the whole check at once.
        if (!found)
            return false;
    }
    return true;
}

QStringList ids(Session &s)
{
    // Called with the SYS session, so it sees SCOTT's work only after it is committed.
    auto st = s.prepare(QStringLiteral("select id from scott.t order by id"));
    st->execute();
    QStringList out;
    while (st->fetch())
        out << st->text(0);
    return out;
}

} // namespace

class TestSavepoints : public QObject
{
    Q_OBJECT

private slots:
    void workAndRedo_data();
    void workAndRedo();
    void unknownSavepoint_data();
    void unknownSavepoint();
    void compensationText();
};

void TestSavepoints::workAndRedo_data()
{
    // Each row gives a script, the ids left in scott.t afterwards, and the expected shape of the
    // single mined transaction.
    QTest::addColumn<QStringList>("statements"); // "!" first: the statement must fail
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("redo");

    QTest::newRow("rollback to savepoint, then commit")
        << QStringList{"insert into scott.t values (1, 1, 'a')", "savepoint a", "insert into scott.t values (2, 2, 'b')",
                       "update scott.t set v = 'c' where id = 1", "rollback to a", "insert into scott.t values (3, 3, 'd')",
                       "commit"}
        << QStringList{"1", "3"} << "START INSERT INSERT UPDATE UPDATE* DELETE* INSERT COMMIT";
    // Setting a again moves it past the insert of 2, so the rollback takes back only the delete of
    // 1. That gives one INSERT*, and ids 1 and 2 remain.
    QTest::newRow("a name set again moves the savepoint")
        << QStringList{"insert into scott.t values (1, 1, 'a')", "savepoint a", "insert into scott.t values (2, 2, 'b')",
                       "savepoint a", "delete from scott.t where id = 1", "rollback work to savepoint a", "commit"}
        << QStringList{"1", "2"} << "START INSERT INSERT DELETE INSERT* COMMIT";
    // Rollback to b undoes 2. Rollback to a then undoes 3 and 1, last change first. Only 4
    // survives the commit.
    QTest::newRow("nested savepoints, the outer one after the inner")
        << QStringList{"savepoint a", "insert into scott.t values (1, 1, 'a')", "savepoint b",
                       "insert into scott.t values (2, 2, 'b')", "rollback to b", "insert into scott.t values (3, 3, 'c')",
                       "rollback to a", "insert into scott.t values (4, 4, 'd')", "commit"}
        << QStringList{"4"} << "START INSERT INSERT DELETE* INSERT DELETE* DELETE* INSERT COMMIT";
    // The final rollback compensates 3 and then 1, and its own ROLLBACK record is marked as a
    // rollback too, so the table ends empty.
    QTest::newRow("whole rollback after a partial one")
        << QStringList{"insert into scott.t values (1, 1, 'a')", "savepoint a", "insert into scott.t values (2, 2, 'b')",
                       "rollback to a", "insert into scott.t values (3, 3, 'c')", "rollback"}
        << QStringList{} << "START INSERT INSERT DELETE* INSERT DELETE* DELETE* ROLLBACK*";
    // id = id + 1 moves 10 to 11 and 20 to 21, then 30 to 31 collides with the existing 31. The
    // two updates already done are taken back in reverse, and the four original ids remain.
    QTest::newRow("update failing on its third row")
        << QStringList{"insert into scott.t values (10, 1, 'a')", "insert into scott.t values (20, 2, 'b')",
                       "insert into scott.t values (30, 3, 'c')", "insert into scott.t values (31, 4, 'd')",
                       "!update scott.t set id = id + 1", "commit"}
        << QStringList{"10", "20", "30", "31"} << "START INSERT INSERT INSERT INSERT UPDATE UPDATE UPDATE* UPDATE* COMMIT";
    // 5 and 6 go in, then 1 collides with the committed-to-be row 1. The two inserts are deleted,
    // 6 before 5.
    QTest::newRow("insert select failing midway")
        << QStringList{"insert into scott.t values (1, 1, 'a')",
                       "!insert into scott.t select 5, 5, 'x' from dual union all select 6, 6, 'y' from dual "
                       "union all select 1, 7, 'z' from dual",
                       "commit"}
        << QStringList{"1"} << "START INSERT INSERT INSERT DELETE* DELETE* COMMIT";
    // The block's insert of 2 and its update of 1 are taken back, update first. The insert made
    // before the block stays.
    QTest::newRow("failing block, earlier work kept")
        << QStringList{"insert into scott.t values (1, 1, 'a')",
                       "!begin\n  insert into scott.t values (2, 2, 'b');\n  update scott.t set v = 'z' where id = 1;\n"
                       "  raise_application_error(-20001, 'stop');\nend;",
                       "commit"}
        << QStringList{"1"} << "START INSERT INSERT UPDATE UPDATE* DELETE* COMMIT";
    // A savepoint set inside a block outlives the block, and a later block can still roll back to
    // it.
    QTest::newRow("savepoint set in a block, rolled back to after it")
        << QStringList{"begin insert into scott.t values (1, 1, 'a'); savepoint s1; insert into scott.t values (2, 2, 'b'); end;",
                       "begin rollback to s1; end;", "insert into scott.t values (3, 3, 'c')", "commit"}
        << QStringList{"1", "3"} << "START INSERT INSERT DELETE* INSERT COMMIT";
}

void TestSavepoints::workAndRedo()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, rows);
    QFETCH(QString, redo);
    TestEnv env;
    auto inst = createInstance(QStringLiteral("SPT"));
    auto s = sys(*inst);
    // The SCN is read after createInstance has returned and before SCOTT logs on, so the window
    // holds only the scripted work.
    const quint64 from = redo::currentScn(*s);
    auto scott = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    // sql is taken by value because the leading "!" is stripped from it.
    for (QString sql : statements) {
        const bool fails = sql.startsWith(QLatin1Char('!'));
        if (fails)
            sql = sql.mid(1);
        try {
            scott->execute(sql);
            // Reached only when the statement succeeded, which fails any row expected to raise an
            // error.
            QVERIFY2(!fails, qPrintable(sql));
        } catch (const DbError &e) {
            QVERIFY2(fails, e.what());
            // A failing statement or block must leave SCOTT's transaction open.
            QVERIFY(scott->inTransaction());
        }
    }
    QCOMPARE(ids(*s), rows);
    const QList<MinedRow> mined = mine(*s, from);
    QCOMPARE(shape(mined), redo);
    QVERIFY(compensationsPair(mined));
    for (const MinedRow &r : mined) {
        // The whole script, savepoint rollbacks included, must be one transaction.
        QCOMPARE(r.xid, mined.first().xid);
        // Compensations need SQL_REDO text and a NULL SQL_UNDO. The ROLLBACK record itself is
        // exempt.
        if (r.rollback && r.operation != QLatin1String("ROLLBACK"))
            QVERIFY2(r.undoNull && !r.redo.isEmpty(), qPrintable(r.redo));
    }
}

void TestSavepoints::unknownSavepoint_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("error");
    // %1 is filled with the name as it is looked up, folded to upper case when unquoted.
    const QString never = QStringLiteral("ORA-01086: savepoint '%1' never established in this session or is invalid");
    QTest::newRow("never set") << QStringList{"insert into scott.t values (1, 1, 'a')"} << "rollback to nope"
                               << never.arg(QLatin1String("NOPE"));
    // The commit ends the transaction that held savepoint a, so a is unknown to the later
    // transaction.
    QTest::newRow("gone with the commit") << QStringList{"savepoint a", "insert into scott.t values (1, 1, 'a')", "commit",
                                                         "insert into scott.t values (2, 2, 'b')"}
                                          << "rollback to savepoint a" << never.arg(QLatin1String("A"));
    // Rolling back to a erases b, which was set after a.
    QTest::newRow("erased by a rollback to an earlier one")
        << QStringList{"savepoint a", "insert into scott.t values (1, 1, 'a')", "savepoint b", "rollback to a"}
        << "rollback to b" << never.arg(QLatin1String("B"));
    // The quoted name is stored as Mixed, while the unquoted mixed folds to MIXED, so they do not
    // match.
    QTest::newRow("quoted name keeps its case") << QStringList{"savepoint \"Mixed\""} << "rollback to mixed"
                                                << never.arg(QLatin1String("MIXED"));
    // Raised inside a block, the same error gains an ORA-06512 line.
    QTest::newRow("in a block") << QStringList{"insert into scott.t values (1, 1, 'a')"} << "begin rollback to x; end;"
                                << never.arg(QLatin1String("X")) + QStringLiteral("\nORA-06512: at line 1");
    QTest::newRow("no name") << QStringList{} << "savepoint" << "ORA-00931: missing identifier";
}

void TestSavepoints::unknownSavepoint()
{
    QFETCH(QStringList, before);
    QFETCH(QString, statement);
    QFETCH(QString, error);
    TestEnv env;
    auto inst = createInstance(QStringLiteral("SPU"));
    auto scott = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    for (const QString &sql : before)
        scott->execute(sql);
    // Whether a transaction was open is recorded before the failing statement, so the check after
    // it shows that nothing changed.
    const bool open = scott->inTransaction();
    try {
        scott->execute(statement);
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), error);
    }
    // The failed rollback changes nothing: the transaction and its work go on.
    QCOMPARE(scott->inTransaction(), open);
    scott->commit();
    auto s = sys(*inst);
    // Each listed insert left one committed row, except in the "rollback to b" case: there
    // rollback to a had already removed the insert of 1, so 1 - 1 = 0 rows are expected.
    QCOMPARE(ids(*s).size(), before.count(QStringLiteral("insert into scott.t values (1, 1, 'a')"))
                                 + before.count(QStringLiteral("insert into scott.t values (2, 2, 'b')"))
                                 - (statement == QLatin1String("rollback to b") ? 1 : 0));
}

// The compensations' SQL_REDO is the statement that takes the change back,
// naming the row by ROWID, with the values the row had before.
void TestSavepoints::compensationText()
{
    TestEnv env;
    auto inst = createInstance(QStringLiteral("SPX"));
    auto s = sys(*inst);
    // Row 1 is committed by SYS before from is read, so its INSERT is outside the mined window,
    // and its quote appears in the restoring UPDATE.
    s->execute(QStringLiteral("insert into scott.t values (1, 1, 'it''s')"));
    s->commit();
    const quint64 from = redo::currentScn(*s);
    auto scott = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    scott->execute(QStringLiteral("savepoint a"));
    scott->execute(QStringLiteral("update scott.t set v = 'new' where id = 1"));
    scott->execute(QStringLiteral("delete from scott.t where id = 1"));
    scott->execute(QStringLiteral("insert into scott.t values (2, 2, 'two')"));
    scott->execute(QStringLiteral("rollback to a"));
    scott->commit();
    const QList<MinedRow> rows = mine(*s, from);
    // The three changes are followed by their compensations in reverse order.
    QCOMPARE(shape(rows), QStringLiteral("START UPDATE DELETE INSERT DELETE* INSERT* UPDATE* COMMIT"));
    // rows[1] is the UPDATE of row 1 and rows[3] is the INSERT of row 2, whose ROWIDs the
    // compensations must name.
    const QString rowid1 = rows[1].rowId, rowid2 = rows[3].rowId;
    QCOMPARE(rows[4].redo, QStringLiteral("delete from \"SCOTT\".\"T\" where ROWID = '%1';").arg(rowid2));
    // The re-insert carries every column as the row was when deleted, so v is 'new', not the
    // committed value. All values are quoted as text.
    QCOMPARE(rows[5].redo, QStringLiteral("insert into \"SCOTT\".\"T\"(\"ID\",\"K\",\"V\") values ('1','1','new');"));
    // The committed 'it''s' comes back with its quote doubled.
    QCOMPARE(rows[6].redo, QStringLiteral("update \"SCOTT\".\"T\" set \"V\" = 'it''s' where ROWID = '%1';").arg(rowid1));
    // The restoring INSERT reports the deleted row's own ROWID.
    QCOMPARE(rows[5].rowId, rowid1);
    // Each record its own RS_ID and SSN, in the order the server wrote them.
    for (int i = 1; i < rows.size(); ++i) {
        QVERIFY(rows[i].rsId != rows[i - 1].rsId);
        // SSN grows by exactly one per record, from START through COMMIT.
        QCOMPARE(rows[i].ssn.toInt(), rows[i - 1].ssn.toInt() + 1);
    }
    QCOMPARE(ids(*s), QStringList{QStringLiteral("1")});
}

QTEST_GUILESS_MAIN(TestSavepoints)
#include "tst_savepoints.moc"
