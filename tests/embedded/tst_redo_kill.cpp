// Commit and redo agree after the processes that write them are killed:
// two workloads and a script of one-row commits run against one instance and
// are killed (SIGKILL) at varying moments, again and again; afterwards every
// transaction LogMiner shows as committed is in the data, and every row of
// the data came from a committed transaction in the redo.

#include "ServerQueries.h"
#include "TestEnv.h"

#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QtTest/QTest>

#include <sqlite3.h>

using namespace emb;

namespace {

// 20 rounds kill the three writers. 40 switch rounds give each of the four switch steps at each of
// the first three switches at least three times.
constexpr int kRounds = 20;
constexpr int kSwitchRounds = 40;

// Quotes text as an SQL string literal, doubling inner quotes: O'Brien becomes 'O''Brien'.
QString q(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Bytes of the current log past the end the committed state names: the
// trace of a kill between the redo write and the database commit.
qint64 uncommittedTail(const QString &folder)
{
    sqlite3 *db = nullptr;
    // Stays 0 if the database cannot be opened or the query finds no row, so such a failure counts
    // as no tail.
    qint64 tail = 0;
    if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/database.db")).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        // The state row gives the committed end offset of the current group. The lowest-numbered
        // member of that group stands for its file.
        if (sqlite3_prepare_v2(db, "SELECT s.end_offset, m.path FROM tw_redo_state s JOIN tw_redo_member m"
                                   " ON m.group_no = s.cur_group ORDER BY m.member_no LIMIT 1", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW) {
            const QString path = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            // A relative member path is taken from the instance folder.
            const QFileInfo member(QFileInfo(path).isAbsolute() ? path : folder + QLatin1Char('/') + path);
            // File size minus committed end. It is positive when redo was written past what the
            // database committed: a 9000-byte file with end 8192 gives 808.
            tail = member.size() - sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return tail;
}

// Online members whose file header disagrees with what v$log says of their
// group (sequence, or open against closed).
QStringList headersAgainstControl(Session &sys)
{
    QStringList out;
    for (const redo::LogFileInfo &f : redo::listLogFiles(sys)) {
        // Only online members present on disk are checked. A header that cannot be read is
        // reported, as is one whose sequence or next SCN differs from the group's row.
        if (!f.online || !f.existsOnDisk)
            continue;
        redo::LogHeader h;
        redo::ReadError e;
        if (!redo::RedoLogReader::readHeader(f.path, &h, &e))
            out << QStringLiteral("%1: unreadable").arg(f.path);
        else if (h.sequence != f.sequence || h.nextScn != f.nextScn)
            out << QStringLiteral("%1: header sequence %2 next %3, v$log %4 next %5")
                       .arg(f.path).arg(h.sequence).arg(h.nextScn).arg(f.sequence).arg(f.nextScn);
    }
    return out;
}

} // namespace

class TestRedoKill : public QObject
{
    Q_OBJECT

private slots:
    void killedWritersLeaveRedoAndDataAgreeing();
    void killedAtALogSwitchLeavesFilesAndStateAgreeing();
};

void TestRedoKill::killedWritersLeaveRedoAndDataAgreeing()
{
    TestEnv env;
    QString err;
    // Sets up the DEMO instance, then creates table k for the commit scripts.
    QCOMPARE(env.runEmbedded({QStringLiteral("demo"), QStringLiteral("--no-history")}, nullptr, &err), 0);
    QCOMPARE(env.runEmbedded({QStringLiteral("sql"), QStringLiteral("DEMO"), QStringLiteral("scott/tiger"),
                              QStringLiteral("create table k (id number primary key)")}, nullptr, &err), 0);
    const QString folder = Instance::folderOf(QStringLiteral("DEMO"));
    const QString program = TestEnv::binPath(QStringLiteral("tarnwick-embedded"));

    int tornOrUncommitted = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new script each round. Ids are round * 10000 + i with i below 3000, so no two rounds
        // insert the same key.
        const QString script = env.root() + QStringLiteral("/commits%1.sql").arg(round);
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 3000; ++i)
                f.write(QStringLiteral("insert into k values (%1);\ncommit;\n").arg(round * 10000 + i).toUtf8());
        }
        // Two workloads with seeds that change each round, plus the commit script, all run against
        // DEMO at the same time.
        QList<QStringList> commands{
            {QStringLiteral("workload"), QStringLiteral("DEMO"), QStringLiteral("--transactions"), QStringLiteral("5000"),
             QStringLiteral("--seed"), QString::number(round + 1)},
            {QStringLiteral("workload"), QStringLiteral("DEMO"), QStringLiteral("--transactions"), QStringLiteral("5000"),
             QStringLiteral("--seed"), QString::number(round + 101)},
            {QStringLiteral("sql"), QStringLiteral("DEMO"), QStringLiteral("scott/tiger"), QStringLiteral("-f"), script},
        };
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QStringList &args : commands) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(program, args);
            QVERIFY(runs.back()->waitForStarted());
        }
        // Different moments each round: at start-up, early and well into the work.
        QTest::qWait(150 + (round * 137) % 900);
        // kill() sends SIGKILL, so no writer gets to finish the step it is in.
        for (auto &p : runs)
            p->kill();
        // Every process must have exited before the tail is measured and the next round starts.
        for (auto &p : runs)
            QVERIFY(p->waitForFinished(30000));
        // Counted for the report only. Redo past the committed end is allowed; the mining checks
        // below decide.
        if (uncommittedTail(folder) > 0)
            ++tornOrUncommitted;
    }
    qInfo("%d rounds of 3 killed writers; %d left redo past the committed end", kRounds, tornOrUncommitted);

    auto inst = Instance::open(QStringLiteral("DEMO"));
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    QMap<quint64, QString> bySequence;
    for (const redo::LogFileInfo &f : redo::listLogFiles(*sys)) {
        // Sequence 0 and files missing from disk are left out. One path is kept per sequence, an
        // archived copy winning over an online member, and QMap yields them in ascending sequence.
        if (f.sequence == 0 || !f.existsOnDisk)
            continue;
        if (!bySequence.contains(f.sequence) || !f.online)
            bySequence[f.sequence] = f.path;
    }
    bool first = true;
    // The first file starts a new LogMiner list; every later file is added to it.
    for (const QString &path : bySequence) {
        sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, %2); end;")
                         .arg(q(path), first ? QStringLiteral("sys.dbms_logmnr.new") : QStringLiteral("sys.dbms_logmnr.addfile")));
        first = false;
    }
    // committed_data_only keeps changes of transactions that never committed out of
    // v$logmnr_contents.
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.dict_from_online_catalog"
                                " + sys.dbms_logmnr.committed_data_only); end;"));

    for (const QString &table : {QStringLiteral("K"), QStringLiteral("EMP")}) {
        // Replaying the committed inserts and deletes gives exactly the rows the table holds.
        auto st = sys->prepare(QStringLiteral("select operation, row_id from v$logmnr_contents"
                                              " where seg_owner = 'SCOTT' and seg_name = %1 and operation in ('INSERT', 'DELETE')")
                                   .arg(q(table)));
        st->execute();
        QSet<QString> replayed;
        int committed = 0;
        // An insert adds a row id and a delete must remove one already inserted. An id inserted
        // twice, or deleted without an insert, fails at once.
        while (st->fetch()) {
            ++committed;
            if (st->text(0) == QLatin1String("INSERT")) {
                QVERIFY2(!replayed.contains(st->text(1)), qPrintable(table + QStringLiteral(" inserted twice: ") + st->text(1)));
                replayed.insert(st->text(1));
            } else {
                QVERIFY2(replayed.remove(st->text(1)), qPrintable(table + QStringLiteral(" deleted unknown: ") + st->text(1)));
            }
        }
        const QStringList data = column(*sys, QStringLiteral("select rowid from scott.%1").arg(table));
        const QSet<QString> present(data.begin(), data.end());
        qInfo("%s: %d committed inserts and deletes mined, %lld rows in the data", qPrintable(table), committed,
              qint64(present.size()));
        QVERIFY(committed > 0);
        // Both differences must be empty: no committed row is missing from the data, and no row in
        // the data lacks a committed insert.
        QCOMPARE(replayed - present, QSet<QString>());
        QCOMPARE(present - replayed, QSet<QString>());
    }
}

// A writer killed at each step of a log switch, after the files are written
// and before the control state commits: when the instance opens again, every
// group file agrees with v$log, nothing that never committed is mined, and
// no SCN is handed out twice.
void TestRedoKill::killedAtALogSwitchLeavesFilesAndStateAgreeing()
{
    TestEnv env;
    {
        InstanceOptions o;
        o.sid = QStringLiteral("SWITCH");
        // Small 48 KiB logs, so each script's rows force several log switches.
        o.logSizeBytes = 48 * 1024;
        auto inst = Instance::create(o);
        auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
        sys->execute(QStringLiteral("create user scott identified by tiger"));
        sys->execute(QStringLiteral("grant connect, resource to scott"));
        sys->execute(QStringLiteral("create table scott.k (id number primary key, v varchar2(200))"));
        sys->commit();
    }
    const QString program = TestEnv::binPath(QStringLiteral("tarnwick-embedded"));
    // The step is passed to the writer through TARNWICK_REDO_KILL_AT. The test counts on the
    // writer dying when it reaches that step.
    const QStringList steps{QStringLiteral("switch-closed"), QStringLiteral("switch-archived"),
                            QStringLiteral("switch-formatted"), QStringLiteral("switch-written")};
    int killed = 0, disagreements = 0;
    for (int round = 0; round < kSwitchRounds; ++round) {
        const QString script = env.root() + QStringLiteral("/switch%1.sql").arg(round);
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A transaction of many rows, then small ones: three logs' worth.
            for (int i = 0; i < 40; ++i)
                f.write(QStringLiteral("insert into k values (%1, rpad('r', 150, 'r'));\n").arg(round * 10000 + i).toUtf8());
            f.write("commit;\n");
            for (int i = 40; i < 600; ++i)
                f.write(QStringLiteral("insert into k values (%1, rpad('r', 150, 'r'));\ncommit;\n").arg(round * 10000 + i).toUtf8());
        }
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        // At the first, second or third switch of the run.
        pe.insert(QStringLiteral("TARNWICK_REDO_KILL_AT"),
                  QStringLiteral("%1:%2").arg(steps[round % steps.size()]).arg(1 + round / steps.size() % 3));
        p.setProcessEnvironment(pe);
        p.start(program, {QStringLiteral("sql"), QStringLiteral("SWITCH"), QStringLiteral("scott/tiger"), QStringLiteral("-f"), script});
        QVERIFY(p.waitForStarted());
        QVERIFY(p.waitForFinished(120000));
        // A crash exit means the kill point was reached. A normal exit means the script finished
        // without reaching it.
        if (p.exitStatus() == QProcess::CrashExit)
            ++killed;

        // Each round reopens the instance and checks every online member's header against v$log
        // before the next kill.
        auto inst = Instance::open(QStringLiteral("SWITCH"));
        auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
        const QStringList wrong = headersAgainstControl(*sys);
        if (!wrong.isEmpty()) {
            ++disagreements;
            qWarning("round %d (%s): %s", round, qPrintable(steps[round % steps.size()]), qPrintable(wrong.join(QStringLiteral("; "))));
        }
    }
    qInfo("%d rounds killed at a log switch (%d of them died there); %d disagreed", kSwitchRounds, killed, disagreements);
    // Every round must have died at its kill point, and no round may leave a disagreement.
    QCOMPARE(killed, kSwitchRounds);
    QCOMPARE(disagreements, 0);

    auto inst = Instance::open(QStringLiteral("SWITCH"));
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    // Same choice of one file per sequence, ordered by sequence, as in the first test.
    QMap<quint64, QString> bySequence;
    for (const redo::LogFileInfo &f : redo::listLogFiles(*sys)) {
        if (f.sequence == 0 || !f.existsOnDisk)
            continue;
        if (!bySequence.contains(f.sequence) || !f.online)
            bySequence[f.sequence] = f.path;
    }
    bool first = true;
    for (const QString &path : bySequence) {
        sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, %2); end;")
                         .arg(q(path), first ? QStringLiteral("sys.dbms_logmnr.new") : QStringLiteral("sys.dbms_logmnr.addfile")));
        first = false;
    }
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.dict_from_online_catalog"
                                " + sys.dbms_logmnr.committed_data_only); end;"));
    const QStringList mined = column(*sys, QStringLiteral("select row_id from v$logmnr_contents"
                                                          " where seg_name = 'K' and operation = 'INSERT'"));
    const QStringList data = column(*sys, QStringLiteral("select rowid from scott.k"));
    // The mined K inserts and the table rows must be the same set. Equal sizes as well rule out an
    // insert mined twice.
    QCOMPARE(QSet<QString>(mined.begin(), mined.end()), QSet<QString>(data.begin(), data.end()));
    QCOMPARE(mined.size(), data.size());
    // A set as large as the list of START, INSERT and COMMIT SCNs means no SCN was given out twice
    // across the kills.
    const QStringList scns = column(*sys, QStringLiteral("select scn from v$logmnr_contents where operation in ('START', 'INSERT', 'COMMIT')"));
    QCOMPARE(QSet<QString>(scns.begin(), scns.end()).size(), scns.size());
    qInfo("%lld committed rows mined and present", qint64(data.size()));
}

QTEST_GUILESS_MAIN(TestRedoKill)
#include "tst_redo_kill.moc"
