// SQL_UNDO and SQL_REDO must do what they say when the server runs them:
// undo in reverse row order brings the data back to what it was, and redo
// replays the changes on a copy of the data. As on Oracle, the rows of a
// rolled-back transaction are left out of an undo script (its changes are
// gone already; the rollback's own rows have no SQL_UNDO). Inside a committed
// transaction, a compensation (ROLLBACK = 1, from a rollback to a savepoint or
// of a failed statement) gives no undo and cancels the latest earlier change
// of its XID and ROW_ID that it turns round; the cancelled change gives none
// either.

#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QtTest>

using namespace emb;

namespace {

const char *const kScottSchema[] = {
    "create table scott.dept (deptno number(2) primary key, dname varchar2(14), loc varchar2(13))",
    "create table scott.emp (empno number(4) primary key, ename varchar2(10), job varchar2(9), mgr number(4), "
    "hiredate date, sal number(7,2), comm number(7,2), deptno number(2))",
    "create table scott.bonus (ename varchar2(10), job varchar2(9), sal number, comm number)",
    "create table scott.salgrade (grade number, losal number, hisal number)",
    "insert into scott.dept values (10, 'ACCOUNTING', 'NEW YORK')",
    "insert into scott.dept values (20, 'RESEARCH', 'DALLAS')",
    "insert into scott.dept values (30, 'SALES', 'CHICAGO')",
    "insert into scott.dept values (40, 'OPERATIONS', 'BOSTON')",
    "insert into scott.emp values (7369, 'SMITH', 'CLERK', 7902, to_date('17-12-1980', 'DD-MM-YYYY'), 800, NULL, 20)",
    "insert into scott.emp values (7499, 'ALLEN', 'SALESMAN', 7698, to_date('20-02-1981', 'DD-MM-YYYY'), 1600, 300, 30)",
    "insert into scott.emp values (7521, 'WARD', 'SALESMAN', 7698, to_date('22-02-1981', 'DD-MM-YYYY'), 1250, 500, 30)",
    "insert into scott.emp values (7566, 'JONES', 'MANAGER', 7839, to_date('02-04-1981', 'DD-MM-YYYY'), 2975, NULL, 20)",
    "insert into scott.emp values (7839, 'KING', 'PRESIDENT', NULL, to_date('17-11-1981', 'DD-MM-YYYY'), 5000, NULL, 10)",
    "insert into scott.salgrade values (1, 700, 1200)",
    "insert into scott.salgrade values (2, 1201, 1400)",
    "insert into scott.salgrade values (3, 1401, 2000)",
    "insert into scott.salgrade values (4, 2001, 3000)",
    "insert into scott.salgrade values (5, 3001, 9999)",
    "create table scott.codes (code char(4), label varchar2(10))",
    "insert into scott.codes values ('A', 'first')",
    "insert into scott.codes values ('BB', NULL)",
    "create table scott.workload_notes (id number primary key, note varchar2(4000))",
    "insert into scott.workload_notes values (1, 'first note')",
};

const char *const kTables[] = {"scott.dept", "scott.emp", "scott.bonus", "scott.salgrade", "scott.codes",
                               "scott.workload_notes"};

std::unique_ptr<Session> sys(Instance &inst)
{
    auto s = inst.logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    // With Oracle's default DD-MON-RR, dates in SQL_UNDO would lose their time and century.
    s->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
    return s;
}

std::shared_ptr<Instance> createScott(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    auto inst = Instance::create(o);
    auto s = sys(*inst);
    // Updates log the key beside what they assign, so rows are found by value too.
    s->execute(QStringLiteral("alter database add supplemental log data"));
    s->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
    s->execute(QStringLiteral("create user scott identified by tiger"));
    for (const char *sql : kScottSchema)
        s->execute(QString::fromLatin1(sql));
    s->commit();
    redo::switchLogfile(*s);
    return inst;
}

// Every table's rows as sorted text, ROWIDs left out: what "the same data" means.
QStringList snapshot(Session &s)
{
    QStringList out;
    for (const char *table : kTables) {
        auto st = s.prepare(QStringLiteral("select * from %1").arg(QLatin1String(table)));
        st->execute();
        QStringList rows;
        while (st->fetch()) {
            QStringList cells;
            for (int i = 0; i < st->columnCount(); ++i)
                cells << (st->value(i).isNull() ? QStringLiteral("<null>") : st->value(i).toText());
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        for (const QString &r : rows)
            out << QLatin1String(table) + QLatin1Char(':') + r;
    }
    return out;
}

QStringList logsAfter(Session &s, quint64 scn)
{
    QStringList out;
    for (const auto &log : redo::listLogFiles(s))
        if (!log.online && log.existsOnDisk && log.nextScn > scn)
            out << log.path;
    return out;
}

QString inverse(const QString &operation)
{
    if (operation == QLatin1String("INSERT"))
        return QStringLiteral("DELETE");
    if (operation == QLatin1String("DELETE"))
        return QStringLiteral("INSERT");
    return operation;
}

// The statements of one column of v$logmnr_contents, in row order, continuation
// rows joined, without the transactions that rolled back. For SQL_UNDO, the
// compensations and the changes they cancel are left out too.
QStringList mined(Session &s, const QStringList &logs, quint64 startScn, const QString &options,
                  const QString &columnName)
{
    for (int i = 0; i < logs.size(); ++i) {
        QString name = logs[i];
        name.replace(QLatin1Char('\''), QLatin1String("''"));
        s.execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(name).arg(i == 0 ? 1 : 3));
    }
    s.execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startScn => %1, Options => %2); end;")
                  .arg(startScn)
                  .arg(options));
    // No WHERE clause: the rows come in the view's own order, as the log explorer reads them.
    auto st = s.prepare(
        QStringLiteral("select seg_owner, operation, %1, xid, csf, rollback, row_id from v$logmnr_contents").arg(columnName));
    st->execute();
    struct Row
    {
        QString operation, xid, rowId, text;
        bool compensation = false;
    };
    QList<Row> rows;
    QSet<QString> rolledBack;
    Row current;
    bool continued = false;
    const QStringList dml{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
    while (st->fetch()) {
        if (st->value(1).toText() == QLatin1String("ROLLBACK"))
            rolledBack << st->value(3).toText();
        if (st->value(0).toText() != QLatin1String("SCOTT") || !dml.contains(st->value(1).toText()))
            continue;
        if (!continued) {
            current = Row{st->value(1).toText(), st->value(3).toText(), st->value(6).toText(), QString(),
                          st->value(5).toText() == QLatin1String("1")};
        }
        current.text += st->value(2).toText();
        continued = st->value(4).toText() == QLatin1String("1");
        if (!continued)
            rows << current;
    }
    const bool undo = columnName.compare(QLatin1String("sql_undo"), Qt::CaseInsensitive) == 0;
    QList<bool> cancelled(rows.size(), false);
    for (qsizetype i = 0; undo && i < rows.size(); ++i) {
        if (!rows[i].compensation)
            continue;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const Row &o = rows[j];
            if (!o.compensation && !cancelled[j] && o.xid == rows[i].xid && o.rowId == rows[i].rowId
                && o.operation == inverse(rows[i].operation)) {
                cancelled[j] = true;
                break;
            }
        }
    }
    QStringList out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        if (rolledBack.contains(row.xid) || (undo && (row.compensation || cancelled[i])) || row.text.isEmpty())
            continue;
        out << row.text;
    }
    s.execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    return out;
}

// Runs statements as the log explorer's "Run script" does: one block.
void runBlock(Session &s, const QStringList &statements)
{
    s.execute(QStringLiteral("begin \n") + statements.join(QLatin1Char('\n')) + QStringLiteral("\nend; "));
    s.commit();
}

void changeByHand(Session &s)
{
    s.execute(QStringLiteral("insert into scott.emp values (8001, 'O''NEIL', 'CLERK', NULL, "
                             "to_date('29-02-2000 23:59:58', 'DD-MM-YYYY HH24:MI:SS'), 1234.56, .05, 10)"));
    s.execute(QStringLiteral("update scott.emp set comm = NULL, sal = sal * 1.1 where empno = 7499"));
    s.execute(QStringLiteral("update scott.emp set ename = 'D''ARCY', hiredate = NULL where empno = 7566"));
    s.execute(QStringLiteral("update scott.emp set comm = 0.5 where empno = 7566"));
    s.execute(QStringLiteral("delete from scott.emp where empno = 7521"));
    s.execute(QStringLiteral("update scott.dept set loc = 'ST. JOHN''S' where deptno = 40"));
    // Assignments that keep the value, on a table with a key and on one without.
    s.execute(QStringLiteral("update scott.emp set job = job, sal = 999 where empno = 7369"));
    s.execute(QStringLiteral("update scott.salgrade set losal = losal where grade = 2"));
    s.execute(QStringLiteral("update scott.emp set comm = NULL where empno = 7839"));
    // CHAR values, blank-padded in the table and in the statements.
    s.execute(QStringLiteral("update scott.codes set code = 'C', label = 'third' where code = 'A'"));
    s.execute(QStringLiteral("delete from scott.codes where code = 'BB'"));
    s.execute(QStringLiteral("insert into scott.codes values ('DDDD', 'x')"));
    s.commit();
    s.execute(QStringLiteral("insert into scott.bonus values ('X', NULL, 1, NULL)"));
    s.execute(QStringLiteral("delete from scott.salgrade where grade = 5"));
    s.rollback();
}

} // namespace

class TestLogmnrUndo : public QObject
{
    Q_OBJECT

private slots:
    void undoRestoresHandChanges();
    void redoReplaysOnACopy();
    void undoOfRandomWorkload_data();
    void undoOfRandomWorkload();
};

void TestLogmnrUndo::undoRestoresHandChanges()
{
    TestEnv env;
    auto inst = createScott(QStringLiteral("U1"));
    auto s = sys(*inst);
    const quint64 from = redo::currentScn(*s);
    const QStringList before = snapshot(*s);
    changeByHand(*s);
    const QStringList after = snapshot(*s);
    QVERIFY(after != before);
    redo::switchLogfile(*s);

    QStringList undo = mined(*s, logsAfter(*s, from), from + 1, QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG"),
                             QStringLiteral("sql_undo"));
    QVERIFY(!undo.isEmpty());
    std::reverse(undo.begin(), undo.end());
    runBlock(*s, undo);
    QCOMPARE(snapshot(*s), before);
}

void TestLogmnrUndo::redoReplaysOnACopy()
{
    TestEnv env;
    auto source = createScott(QStringLiteral("SRC"));
    auto copy = createScott(QStringLiteral("CPY"));
    auto s = sys(*source);
    const quint64 from = redo::currentScn(*s);
    changeByHand(*s);
    redo::switchLogfile(*s);
    // The copy's rows have other ROWIDs, so the statements identify rows by their values alone.
    const QStringList redoSql = mined(*s, logsAfter(*s, from), from + 1,
                                      QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG + "
                                                     "sys.dbms_logmnr.NO_ROWID_IN_STMT + "
                                                     "sys.dbms_logmnr.COMMITTED_DATA_ONLY"),
                                      QStringLiteral("sql_redo"));
    auto c = sys(*copy);
    runBlock(*c, redoSql);
    QCOMPARE(snapshot(*c), snapshot(*s));
}

void TestLogmnrUndo::undoOfRandomWorkload_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("rowidInStatements");
    QTest::addColumn<bool>("committedOnly");
    QTest::addColumn<bool>("oddShapes"); // savepoints, failed statements, line breaks, long values
    QTest::newRow("seed 7, rows by value") << 7u << false << false << false;
    QTest::newRow("seed 2024, rows by value") << 2024u << false << false << false;
    QTest::newRow("seed 7, rows by ROWID") << 7u << true << false << false;
    QTest::newRow("seed 11, committed data only") << 11u << true << true << false;
    QTest::newRow("seed 5, odd shapes, rows by ROWID") << 5u << true << false << true;
    QTest::newRow("seed 13, odd shapes, rows by value") << 13u << false << false << true;
    QTest::newRow("seed 17, odd shapes, committed data only") << 17u << true << true << true;
}

void TestLogmnrUndo::undoOfRandomWorkload()
{
    QFETCH(quint32, seed);
    QFETCH(bool, rowidInStatements);
    QFETCH(bool, committedOnly);
    QFETCH(bool, oddShapes);
    TestEnv env;
    auto inst = createScott(QStringLiteral("W"));
    QStringList before;
    quint64 from = 0;
    {
        auto s = sys(*inst);
        before = snapshot(*s);
        from = redo::currentScn(*s);
    }
    // The generator opens the instance itself.
    inst.reset();
    redo::WorkloadOptions o;
    o.transactions = 150;
    o.seed = seed;
    o.sessions = 3;
    if (oddShapes) {
        o.savepointShare = 0.2;
        o.failedStatementShare = 0.15;
        o.lineBreakShare = 0.3;
        o.longValueShare = 0.2;
    }
    const redo::WorkloadResult r = redo::runWorkload(QStringLiteral("W"), o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.changes > 100);
    QCOMPARE(r.savepointRollbacks > 10, oddShapes);
    QCOMPARE(r.failedStatements > 5, oddShapes);
    QCOMPARE(r.compensations > 10, oddShapes);

    inst = Instance::open(QStringLiteral("W"));
    auto s = sys(*inst);
    redo::switchLogfile(*s);
    QVERIFY(snapshot(*s) != before);
    QString options = QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG");
    if (!rowidInStatements)
        options += QStringLiteral(" + sys.dbms_logmnr.NO_ROWID_IN_STMT");
    if (committedOnly)
        options += QStringLiteral(" + sys.dbms_logmnr.COMMITTED_DATA_ONLY");
    QStringList undo = mined(*s, logsAfter(*s, from), from + 1, options, QStringLiteral("sql_undo"));
    QVERIFY(r.rolledBack > 0);
    QVERIFY(undo.size() > r.changes / 2);
    if (oddShapes) {
        // The odd values made it into the script: statements past 4,000 bytes, line breaks inside quotes.
        QVERIFY(std::any_of(undo.cbegin(), undo.cend(), [](const QString &u) { return u.toUtf8().size() > 4000; }));
        QVERIFY(std::any_of(undo.cbegin(), undo.cend(), [](const QString &u) { return u.contains(QLatin1String("\r\n")); }));
        QVERIFY(std::any_of(undo.cbegin(), undo.cend(), [](const QString &u) { return u.contains(QLatin1Char('\r')) && !u.contains(QLatin1Char('\n')); }));
    }
    std::reverse(undo.begin(), undo.end());
    try {
        runBlock(*s, undo);
    } catch (const DbError &e) {
        QVERIFY2(false, e.what());
    }
    QCOMPARE(snapshot(*s), before);
}

QTEST_GUILESS_MAIN(TestLogmnrUndo)
#include "tst_logmnr_undo.moc"
