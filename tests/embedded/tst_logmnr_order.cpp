// v$logmnr_contents keeps its own row order (SCN order, or commit order with
// COMMITTED_DATA_ONLY) for every query without an ORDER BY, filtered or not:
// undo scripts are built from filtered rows in the order they come. A query's
// own ORDER BY still decides.

#include "TestEnv.h"
#include "logminer/ContentsTable.h"
#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QHash>

#include <sqlite3.h>
#include <QtTest>

using namespace emb;

namespace {

// Tests the order in which mined redo rows come back, using one shared instance for every slot.
// initTestCase creates a user and demo tables, runs a simulated workload, and collects the logs
// that are no longer online. Each test opens a SYSDBA session through sys(), which fixes the date
// format so TIMESTAMP text is stable. It then calls start() to register those logs and begin
// mining. The ordering tests first read the view unfiltered to record where each row sits, then
// check that filtered or ORDER BY queries match that order on two passes. The other tests check
// which SQL texts count as naming an indexed column, and that filter indexes appear only when such
// a query first runs.
std::unique_ptr<Session> sys(Instance &inst)
{
    auto s = inst.logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
    return s;
}

// One identity per row: the record (RS_ID, SSN) and whether a rollback made it.
QStringList keys(Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    QStringList out;
    // Joins the first four selected columns with '|', so any query passed here must select at
    // least four columns, in RS_ID, SSN, ROLLBACK, OPERATION order for the key to mean what the
    // tests assume.
    while (st->fetch())
        out << st->text(0) + QLatin1Char('|') + st->text(1) + QLatin1Char('|') + st->text(2) + QLatin1Char('|')
                + st->text(3);
    return out;
}

// The trailing space lets a WHERE clause or ORDER BY be appended directly.
const QString kKeyColumns = QStringLiteral("select rs_id, ssn, rollback, operation from v$logmnr_contents ");

} // namespace

class TestLogmnrOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filteredRowsKeepTheViewsOrder_data();
    void filteredRowsKeepTheViewsOrder();
    void explicitOrderByWins();
    void namesIndexedColumn_data();
    void namesIndexedColumn();
    void indexesComeWithTheFirstQueryThatNamesTheirColumns();

private:
    void start(Session &s, const QString &options);

    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<Instance> m_inst;
    // Paths of logs that are not online and exist on disk, in the order listLogFiles returns them;
    // start() registers them in that order.
    QStringList m_logs;
};

void TestLogmnrOrder::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    InstanceOptions o;
    o.sid = QStringLiteral("ORD");
    m_inst = Instance::create(o);
    {
        // The scope closes this first SYSDBA session before the workload logs on by SID.
        auto s = sys(*m_inst);
        s->execute(QStringLiteral("create user scott identified by tiger"));
        redo::createDemoTables(*s);
        // Switching here and again after the workload pushes the workload's redo into logs that
        // are no longer online, which are the only ones collected below.
        redo::switchLogfile(*s);
    }
    // Two users on several sessions over five simulated days around the
    // filter's date, some work rolled back: index order and view order differ.
    redo::WorkloadOptions w;
    w.transactions = 150;
    // A fixed seed keeps the generated transactions the same between runs, so a failing row key
    // can be reproduced.
    w.seed = 11;
    w.startTime = QDateTime(QDate(2026, 11, 28), QTime(0, 0));
    // 5 * 24 * 3600 = 432000 seconds, a span that starts before and ends after the dates the
    // filters name.
    w.spanSeconds = 5 * 24 * 3600;
    w.rollbackShare = 0.2;
    w.logons = {{QStringLiteral("SCOTT"), QStringLiteral("tiger")}, {QStringLiteral("/"), QString()}};
    const redo::WorkloadResult r = redo::runWorkload(QStringLiteral("ORD"), w);
    QVERIFY2(r.ok, qPrintable(r.error));
    auto s = sys(*m_inst);
    redo::switchLogfile(*s);
    for (const auto &log : redo::listLogFiles(*s))
        if (!log.online && log.existsOnDisk)
            m_logs << log.path;
    // Without at least one such log, start() would register nothing and every test would read an
    // empty view.
    QVERIFY(!m_logs.isEmpty());
}

void TestLogmnrOrder::cleanupTestCase()
{
    // Releases the instance before the environment, the reverse of the order they were created.
    m_inst.reset();
    m_env.reset();
}

void TestLogmnrOrder::start(Session &s, const QString &options)
{
    for (int i = 0; i < m_logs.size(); ++i) {
        QString name = m_logs[i];
        // Doubles single quotes so the path stays one SQL string literal; a path containing O'x is
        // sent as O''x.
        name.replace(QLatin1Char('\''), QLatin1String("''"));
        // The first log is added with a different option value than every later one.
        s.execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(name).arg(i == 0 ? 1 : 3));
    }
    // The options text is spliced in as a PL/SQL expression, so it can be a sum of constants such
    // as the committed-data case.
    s.execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => %1); end;").arg(options));
}

void TestLogmnrOrder::filteredRowsKeepTheViewsOrder_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<QString>("filter");

    const QString scn = QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG");
    // Adding the two constants combines both options in one start call.
    const QString committed = QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG + "
                                             "sys.dbms_logmnr.COMMITTED_DATA_ONLY");
    const QStringList filters{
        QStringLiteral("where 1=1 and USERNAME in ('SCOTT') and OPERATION in ('UPDATE','DELETE')"),
        QStringLiteral("where operation in ('DELETE', 'INSERT', 'UPDATE')"),
        QStringLiteral("where 1=1 and TIMESTAMP >= TO_DATE('01.12.2026 00:00:00', 'DD.MM.YYYY HH24:MI:SS')"),
        QStringLiteral("where timestamp between to_date('29.11.2026', 'DD.MM.YYYY') and "
                       "to_date('02.12.2026', 'DD.MM.YYYY') and username = 'SYS'"),
        QStringLiteral("where seg_name like '%E%' and operation <> 'DDL'"),
        QStringLiteral("where seg_name in ('SALGRADE', 'EMP', 'DEPT') or operation = 'COMMIT'"),
        QStringLiteral("where table_space = 'USERS' and username in ('SYS', 'SCOTT') and rollback = 0"),
        QStringLiteral("where operation = 'UPDATE' and rownum <= 20"),
    };
    // Indexed in step with filters, so both lists must keep the same count (eight).
    const char *names[] = {"user and operation lists", "operation list", "from a date", "date range and user",
                           "like",                     "in or equal",    "three columns", "rownum"};
    // Eight filters in two orders give sixteen rows, plus the two in-transaction rows below for
    // eighteen.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        QTest::addRow("%s, scn order", names[i]) << scn << false << filters[i];
        QTest::addRow("%s, commit order", names[i]) << committed << false << filters[i];
    }
    // Inside an open transaction the rows live in the session's temp store.
    QTest::addRow("user and operation lists, in a transaction") << scn << true << filters[0];
    QTest::addRow("date range and user, in a transaction") << committed << true << filters[3];
}

void TestLogmnrOrder::filteredRowsKeepTheViewsOrder()
{
    QFETCH(QString, options);
    QFETCH(bool, inTransaction);
    QFETCH(QString, filter);
    auto s = sys(*m_inst);
    // Leaves an uncommitted insert pending while mining starts and the queries run; it is rolled
    // back at the end.
    if (inTransaction)
        s->execute(QStringLiteral("insert into scott.bonus values ('PENDING', 'CLERK', 1, NULL)"));
    start(*s, options);
    // The unfiltered read is the reference order every filtered row is checked against.
    const QStringList natural = keys(*s, kKeyColumns);
    QVERIFY(!natural.isEmpty());
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < natural.size(); ++i) {
        // A duplicate key would make a position ambiguous, so keys must be unique for the order
        // check to mean anything.
        QVERIFY2(!position.contains(natural[i]), qPrintable(natural[i]));
        position.insert(natural[i], i);
    }
    // Twice: the first filtering query builds the filter indexes before it runs, the second finds them.
    for (int pass = 0; pass < 2; ++pass) {
        const QStringList filtered = keys(*s, kKeyColumns + filter);
        // Two or more rows are needed, or there would be no pair to compare.
        QVERIFY2(filtered.size() >= 2, qPrintable(filter));
        // Each filter must drop some rows; only the filter containing " or " is exempt.
        QVERIFY(filtered.size() < natural.size() || filter.contains(QLatin1String(" or ")));
        // Positions must rise strictly. With natural [A, B, C], filtered [A, C] passes (0 < 2) and
        // [C, A] fails. A key missing from natural maps to -1, so it cannot follow a found one.
        for (qsizetype i = 1; i < filtered.size(); ++i)
            QVERIFY2(position.value(filtered[i], -1) > position.value(filtered[i - 1], -1),
                     qPrintable(QStringLiteral("pass %1: %2 came after %3").arg(pass).arg(filtered[i], filtered[i - 1])));
        if (filter.contains(QLatin1String("rownum"))) {
            // The first rows in the view's order, not any rows.
            const QStringList all = keys(*s, kKeyColumns + QStringLiteral("where operation = 'UPDATE'"));
            // rownum must cut the view's order. The 20 or fewer rows returned must equal the first
            // rows of the full UPDATE list.
            QCOMPARE(filtered, all.mid(0, filtered.size()));
        }
    }
    if (inTransaction)
        s->rollback();
}

void TestLogmnrOrder::explicitOrderByWins()
{
    auto s = sys(*m_inst);
    start(*s, QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG"));
    // Reads the view unfiltered once before the ordered passes, as the ordering test does.
    keys(*s, kKeyColumns);
    // The first pass runs while the filter indexes are built, the second runs once they exist;
    // ORDER BY must hold in both.
    for (int pass = 0; pass < 2; ++pass) {
        auto st = s->prepare(QStringLiteral("select scn, username from v$logmnr_contents where username in ('SYS', 'SCOTT') "
                                            "and operation in ('INSERT', 'UPDATE', 'DELETE') order by username, scn desc"));
        st->execute();
        QList<QPair<QString, quint64>> rows;
        while (st->fetch())
            rows << qMakePair(st->text(1), st->text(0).toULongLong());
        QVERIFY(rows.size() >= 2);
        // Both users must appear, and "SCOTT" sorts before "SYS" because 'C' < 'Y'.
        QVERIFY(rows.first().first == QLatin1String("SCOTT") && rows.last().first == QLatin1String("SYS"));
        // Each row must have a greater username, or the same username with an SCN no larger than
        // the one before (descending within a user).
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i].first > rows[i - 1].first
                    || (rows[i].first == rows[i - 1].first && rows[i].second <= rows[i - 1].second));
    }
}

void TestLogmnrOrder::namesIndexedColumn_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("names");
    QTest::newRow("all rows") << QStringLiteral("select * from v$logmnr_contents") << false;
    // A filter on OPERATION alone does not count as naming an indexed column.
    QTest::newRow("operation only") << QStringLiteral("select * from v$logmnr_contents where operation = 'UPDATE'")
                                    << false;
    QTest::newRow("user filter") << QStringLiteral("select * from v$logmnr_contents where 1=1\nand username = 'SCOTT'")
                                 << true;
    QTest::newRow("any case, quoted") << QStringLiteral("select * from v$logmnr_contents where \"Seg_Name\" = 'EMP'")
                                      << true;
    // A column named only in the select list, here under DISTINCT, still counts.
    QTest::newRow("value list") << QStringLiteral("select distinct table_space from v$logmnr_contents") << true;
    QTest::newRow("time range") << QStringLiteral("select * from v$logmnr_contents where timestamp between :a and :b")
                                << true;
    // Identifiers that merely contain an indexed name (commit_timestamp, username$x, seg_name#)
    // must not match.
    QTest::newRow("longer names") << QStringLiteral("select commit_timestamp, username$x, seg_name# from t") << false;
}

void TestLogmnrOrder::namesIndexedColumn()
{
    QFETCH(QString, sql);
    QFETCH(bool, names);
    QCOMPARE(tarnwick::logminer::namesIndexedColumn(sql), names);
}

void TestLogmnrOrder::indexesComeWithTheFirstQueryThatNamesTheirColumns()
{
    auto s = sys(*m_inst);
    start(*s, QStringLiteral("sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG"));
    const auto indexes = [&s] {
        sqlite3_stmt *q = nullptr;
        // -1 marks a failed prepare or step, so a broken query cannot pass as zero indexes.
        int n = -1;
        if (sqlite3_prepare_v2(s->sqlite(), "SELECT count(*) FROM logmnr.sqlite_master WHERE type = 'index' "
                                            "AND name LIKE 'LOGMNR$IX%'", -1, &q, nullptr) == SQLITE_OK
            && sqlite3_step(q) == SQLITE_ROW)
            n = sqlite3_column_int(q, 0);
        // sqlite3_finalize on a null statement is a no-op, so this is fine even when prepare
        // failed.
        sqlite3_finalize(q);
        return n;
    };
    const QStringList natural = keys(*s, kKeyColumns);
    QVERIFY(!natural.isEmpty());
    // Reading in order, even filtered by a column without an index, opens
    // at once; the first filter on an indexed column pays for the indexes.
    QCOMPARE(keys(*s, kKeyColumns), natural);
    QVERIFY(!keys(*s, kKeyColumns + QStringLiteral("where operation = 'UPDATE'")).isEmpty());
    // An unfiltered read and an OPERATION filter leave the attached logmnr schema with no
    // LOGMNR$IX indexes.
    QCOMPARE(indexes(), 0);
    QVERIFY(!keys(*s, kKeyColumns + QStringLiteral("where username = 'SCOTT'")).isEmpty());
    // The first USERNAME filter builds the whole set of four indexes at once.
    QCOMPARE(indexes(), 4);
}

QTEST_GUILESS_MAIN(TestLogmnrOrder)
#include "tst_logmnr_order.moc"
