// The workload generator: what it leaves in the redo stream and the views.

#include "TestEnv.h"

#include "redo/OracleValue.h"
#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QFileInfo>
#include <QtTest/QTest>

using namespace emb;
using namespace emb::redo;

namespace {

// The same password is used for SYSTEM and for scott, and runWorkload's logons pass it again.
const QString kPassword = QStringLiteral("Redo_Test_1");

// Counts and flags gathered from the redo after one run. Each bool becomes true once any counted
// record shows that shape.
struct Tally
{
    int commits = 0;
    int rollbacks = 0;
    int changes = 0;
    int corrupt = 0;
    QSet<QString> users;
    QSet<quint32> sessions;
    bool nullValue = false;
    bool quote = false;
    bool date = false;
    bool multiRowTxn = false;
    int compensations = 0;
    bool lineBreak = false;
    bool longValue = false;
    // Times of the first and last counted commit or rollback; 0 means none has been counted yet.
    qint64 firstTime = 0;
    qint64 lastTime = 0;
};

// Two members of 64 KiB per group, a scott user and the demo tables, which the workload writes to.
// The number of groups is left at its default.
std::shared_ptr<Instance> createDemoInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    o.logMembers = 2;
    o.logSizeBytes = 64 * 1024;
    o.systemPassword = kPassword;
    auto inst = Instance::create(o);
    auto sys = inst->logon(QStringLiteral("SYSTEM"), kPassword);
    sys->execute(QStringLiteral("create user scott identified by \"%1\"").arg(kPassword));
    sys->execute(QStringLiteral("grant connect, resource to scott"));
    createDemoTables(*sys);
    return inst;
}

Tally tally(Session &s, quint64 fromScn)
{
    Tally t;
    QMap<quint64, QString> bySequence;
    // One path per sequence: the first file listed, replaced by a copy that is not online when one
    // appears. Only files on disk with a sequence above 0 are kept. QMap iterates in ascending
    // sequence, so logs are read oldest first, and inTxn can follow a transaction across files.
    for (const LogFileInfo &f : listLogFiles(s))
        if (f.sequence > 0 && f.existsOnDisk && (!bySequence.contains(f.sequence) || !f.online))
            bySequence[f.sequence] = f.path;
    int inTxn = 0;
    for (const QString &path : bySequence) {
        RedoLogReader r(path);
        // A log that cannot be opened is skipped without counting anything.
        if (!r.open())
            continue;
        Record rec;
        // The loop stops on End or Error. A Corrupt record is counted and skipped, so the tests
        // can require zero.
        for (ReadStatus st; (st = r.next(rec)) != ReadStatus::End && st != ReadStatus::Error;) {
            if (st == ReadStatus::Corrupt) {
                ++t.corrupt;
                continue;
            }
            if (rec.scn < fromScn)
                continue;
            // Only SCOTT's row changes are counted. Start, Commit and Rollback pass whatever their
            // owner, so inTxn is reset and read for every transaction.
            if (rec.owner != QLatin1String("SCOTT") && rec.kind != RecordKind::Commit && rec.kind != RecordKind::Rollback
                && rec.kind != RecordKind::Start)
                continue;
            switch (rec.kind) {
            case RecordKind::Start:
                inTxn = 0;
                break;
            case RecordKind::Commit:
            case RecordKind::Rollback:
                if (inTxn == 0)
                    break; // DDL or set-up transactions
                (rec.kind == RecordKind::Commit ? t.commits : t.rollbacks)++;
                // A transaction with one change leaves multiRowTxn as it was; two or more changes
                // set it.
                t.multiRowTxn = t.multiRowTxn || inTxn > 1;
                if (!t.firstTime)
                    t.firstTime = rec.time;
                t.lastTime = rec.time;
                break;
            case RecordKind::Insert:
            case RecordKind::Update:
            case RecordKind::Delete:
                ++inTxn;
                ++t.changes;
                // A compensation also counts as a change, which is why oddShapesReachTheRedo
                // compares changes with r.changes + r.compensations.
                t.compensations += rec.compensation ? 1 : 0;
                t.users.insert(rec.session.username);
                t.sessions.insert(rec.session.sessionNo);
                for (const ColumnValue &c : rec.columns) {
                    t.nullValue = t.nullValue || (c.hasNew && c.newNull) || (c.hasOld && c.oldNull);
                    t.quote = t.quote || c.newValue.contains('\'');
                    const bool text = c.type == quint16(ColType::Varchar2) || c.type == quint16(ColType::Char);
                    // Line breaks count only in Varchar2 or Char columns. A Date counts only if
                    // its new value is present, not null, and decodes.
                    t.lineBreak = t.lineBreak || (text && (c.newValue.contains('\r') || c.newValue.contains('\n')));
                    t.longValue = t.longValue || c.newValue.size() > 3900;
                    t.date = t.date || (c.type == quint16(ColType::Date) && c.hasNew && !c.newNull && decodeDate(c.newValue));
                }
                break;
            default:
                break;
            }
        }
    }
    return t;
}

} // namespace

class TestRedoWorkload : public QObject
{
    Q_OBJECT

private slots:
    void workloadFillsTheLogs()
    {
        TestEnv env;
        auto inst = createDemoInstance(QStringLiteral("RWRK"));
        WorkloadOptions w;
        w.transactions = 600;
        // The start is three days back at 08:00, with a three-day span. The checks below want more
        // than 2.5 days between the first and last commit, and the first commit within an hour of
        // the start.
        const QDateTime start = QDateTime(QDate::currentDate().addDays(-3), QTime(8, 0));
        w.startTime = start;
        w.spanSeconds = 3 * 24 * 3600;
        w.sessions = 4;
        w.rollbackShare = 0.15;
        w.seed = 7;
        // Three days at 12-hour intervals leave room for six switches; the test asks for at least
        // five.
        w.switchIntervalSeconds = 12 * 3600;
        w.logons = {{QStringLiteral("SCOTT"), kPassword}, {QStringLiteral("SYSTEM"), kPassword}};
        int progressCalls = 0;
        w.progress = [&](int, int) { ++progressCalls; };
        const WorkloadResult r = runWorkload(inst->sid(), w);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.committed + r.rolledBack, 600);
        // A 0.15 share of 600 is 90 rollbacks on average; the test asks only for more than 30.
        QVERIFY(r.rolledBack > 30);
        QVERIFY(r.logSwitches >= 5);
        QVERIFY(r.lastScn > r.firstScn);
        QVERIFY(progressCalls > 0);

        auto s = inst->logon(QStringLiteral("SYSTEM"), kPassword);
        const Tally t = tally(*s, r.firstScn);
        QCOMPARE(t.corrupt, 0);
        QCOMPARE(t.commits, r.committed);
        QCOMPARE(t.rollbacks, r.rolledBack);
        QCOMPARE(qint64(t.changes), r.changes);
        QCOMPARE(t.users, QSet<QString>({QStringLiteral("SCOTT"), QStringLiteral("SYSTEM")}));
        QCOMPARE(t.sessions.size(), 4);
        QVERIFY(t.nullValue);
        QVERIFY(t.quote);
        QVERIFY(t.date);
        QVERIFY(t.multiRowTxn);
        // Simulated time: the history spans the days asked for, not the seconds it took.
        const qint64 spanMs = t.lastTime - t.firstTime;
        QVERIFY2(spanMs > qint64(2.5 * 24 * 3600 * 1000), qPrintable(QString::number(spanMs)));
        // Both sides are in milliseconds, as the 3600 * 1000 bound shows.
        QVERIFY(qAbs(t.firstTime - timeFromDateTime(start)) < 3600 * 1000);

        // Every online group has been used and the archived logs are on disk.
        auto st = s->prepare(QStringLiteral("select count(*) from v$log where status = 'UNUSED'"));
        st->execute();
        QVERIFY(st->fetch());
        QCOMPARE(st->value(0).toInt(), 0);
        auto arch = s->prepare(QStringLiteral("select name, first_time, next_time from v$archived_log order by sequence#"));
        arch->execute();
        int archived = 0;
        QDateTime previousNext;
        while (arch->fetch()) {
            QVERIFY(QFileInfo::exists(arch->value(0).toText()));
            // Times run forward from log to log, the demo tables' log included.
            const QDateTime first = arch->value(1).toDateTime();
            const QDateTime next = arch->value(2).toDateTime();
            QVERIFY2(first <= next, qPrintable(arch->value(0).toText()));
            // Each archive's first_time must equal the previous one's next_time, so simulated time
            // has no gaps or overlaps between logs.
            if (previousNext.isValid())
                QCOMPARE(first, previousNext);
            previousNext = next;
            ++archived;
        }
        QCOMPARE(archived, r.logSwitches);

        // The same seed makes the same traffic.
        createDemoInstance(QStringLiteral("RWR2"));
        const WorkloadResult again = runWorkload(QStringLiteral("RWR2"), w);
        QVERIFY(again.ok);
        QCOMPARE(again.rolledBack, r.rolledBack);
        QCOMPARE(again.changes, r.changes);
    }

    // The shapes real redo has besides: compensations inside committed
    // transactions, line breaks in values, notes of nearly 4,000 characters.
    void oddShapesReachTheRedo()
    {
        TestEnv env;
        auto inst = createDemoInstance(QStringLiteral("RODD"));
        WorkloadOptions w;
        w.transactions = 200;
        w.seed = 3;
        // With rollbackShare 0, all 200 transactions must commit. Savepoint rollbacks and failed
        // statements leave compensations inside the committed transactions.
        w.rollbackShare = 0;
        w.savepointShare = 0.25;
        w.failedStatementShare = 0.2;
        w.lineBreakShare = 0.3;
        w.longValueShare = 0.2;
        w.logons = {{QStringLiteral("SCOTT"), kPassword}};
        const WorkloadResult r = runWorkload(inst->sid(), w);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.savepointRollbacks > 20);
        QVERIFY(r.failedStatements > 10);
        QVERIFY(r.summary().contains(QStringLiteral("rollbacks to a savepoint")));

        auto s = inst->logon(QStringLiteral("SYSTEM"), kPassword);
        const Tally t = tally(*s, r.firstScn);
        QCOMPARE(t.rollbacks, 0);
        QCOMPARE(t.commits, 200);
        QCOMPARE(t.compensations, int(r.compensations));
        QCOMPARE(qint64(t.changes), r.changes + r.compensations);
        QVERIFY(t.lineBreak);
        QVERIFY(t.longValue);
        // Off by default: the same seed without them writes none of it.
        WorkloadOptions plain;
        plain.transactions = 50;
        plain.seed = 3;
        plain.logons = w.logons;
        const WorkloadResult p = runWorkload(inst->sid(), plain);
        QVERIFY2(p.ok, qPrintable(p.error));
        const Tally tp = tally(*s, p.firstScn);
        QCOMPARE(tp.compensations, 0);
        QVERIFY(!tp.lineBreak);
        QVERIFY(!tp.longValue);
        QVERIFY(!p.summary().contains(QStringLiteral("savepoint")));
    }

    void missingTablesAreAClearError()
    {
        TestEnv env;
        InstanceOptions o;
        o.sid = QStringLiteral("RNOT");
        o.systemPassword = kPassword;
        // This instance has no demo tables, so the workload's first statement must fail with the
        // code checked below.
        Instance::create(o);
        WorkloadOptions w;
        w.transactions = 5;
        w.logons = {{QStringLiteral("SYSTEM"), kPassword}};
        const WorkloadResult r = runWorkload(o.sid, w);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("ORA-00942")), qPrintable(r.error));
        // An sid that does not exist must give an error whose first nine characters are the
        // expected code.
        QCOMPARE(runWorkload(QStringLiteral("NOSUCH"), w).error.left(9), QStringLiteral("ORA-12154"));
    }
};

QTEST_GUILESS_MAIN(TestRedoWorkload)
#include "tst_redo_workload.moc"
