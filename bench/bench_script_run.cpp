// "Run script" at scale: the undo script of 100,000 mined updates (one
// statement each) run through the access layer in checked blocks inside one
// transaction, against the same statements executed one by one by the
// server in this process, with no check and no round trip.
//
//   bench_script_run [statements]   (default 100000)

#include "logminer/ScriptRun.h"
#include "logminer/ScriptStatements.h"
#include "logminer/ScriptText.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include "BenchHistory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using bench::Ms;

// The one SID used to create the instance, to connect the access layer to it and to reopen it for
// the check and the server's own run.
const QString kSid = QStringLiteral("RUN");

// Count and balance sum joined by ':' as a fingerprint of the table, or an empty string if no row
// is fetched.
QString Sum(emb::Session &s)
{
    auto st = s.prepare(QStringLiteral("select count(*) || ':' || sum(bal) from scott.acct"));
    st->execute();
    return st->fetch() ? st->text(0) : QString();
}

// The table, then one transaction that changes every row once; returns the
// archived log that holds the changes.
QString MakeChanges(int rows, QString *before)
{
    emb::InstanceOptions o;
    o.sid = kSid;
    o.logSizeBytes = 256 * 1024 * 1024;
    auto inst = emb::Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
    s->execute(QStringLiteral("create table scott.acct (id number primary key, bal number, note varchar2(40))"));
    for (int i = 1; i <= rows; ++i)
        s->execute(QStringLiteral("insert into scott.acct values (%1, %2, 'account %1')").arg(i).arg(i % 977));
    s->commit();
    // The switch closes the log holding the inserts, so the update goes into a new log, and the
    // second switch archives that one.
    emb::redo::switchLogfile(*s);
    *before = Sum(*s);
    s->execute(QStringLiteral("update scott.acct set bal = bal + 1"));
    s->commit();
    emb::redo::switchLogfile(*s);
    QString newest;
    // Keeps the last archived log still on disk in list order, so the list is taken as oldest
    // first. The result is empty if there is none.
    for (const auto &log : emb::redo::listLogFiles(*s)) {
        if (!log.online && log.existsOnDisk)
            newest = log.path;
    }
    return newest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 from toInt.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    // Files the run writes under the XDG data folder land in the temporary folder, which is
    // removed when dir is destroyed.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    try {
        std::printf("making %d changes...\n", rows);
        std::fflush(stdout);
        QString before;
        const QString log = MakeChanges(rows, &before);

        OraSession session;
        session.Username = QStringLiteral("/");
        session.Server = kSid;
        session.HomeName = QStringLiteral("Embedded");
        session.ConnectMode = cmSysDBA;
        session.setConnected(true);
        OraQuery q(&session);
        for (const QString &sql : {bench::AddFileSql(log, 0), bench::kStartLogmnr}) {
            q.SQL().setText(sql);
            q.Execute();
        }
        q.SQL().setText(QStringLiteral("select * from v$logmnr_contents where operation = 'UPDATE'"));
        q.Open();
        const QString script = BuildScriptText(q, ScriptKind::Undo);
        q.Close();
        // The plan must hold exactly one statement per changed row and no refusal; otherwise the
        // timings would not compare the same work.
        const ScriptRunPlan plan = PlanScriptRun(SplitScript(script));
        if (int(plan.dml.size()) != rows || !plan.refusal.isEmpty())
            throw EOraError(QStringLiteral("the undo script holds %1 statements, not %2").arg(plan.dml.size()).arg(rows));

        QElapsedTimer t;
        t.start();
        std::size_t steps = 0;
        // steps counts the progress calls, and the report prints steps - 1 as the number of
        // blocks.
        RunScriptPlan(session, plan, [&steps](std::size_t, std::size_t) { ++steps; });
        const double runMs = Ms(t);
        // The session is disconnected before the instance is opened again by SID for the check.
        session.Disconnect();

        auto inst = emb::Instance::open(kSid);
        auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
        const QString after = Sum(*s);
        // Undo has to bring the count:sum back to its value from before the update.
        if (after != before)
            throw EOraError(QStringLiteral("the run did not restore the table: %1, not %2").arg(after, before));

        // The same statements, executed by the server itself one by one.
        s->execute(QStringLiteral("update scott.acct set bal = bal + 1"));
        s->commit();
        t.restart();
        for (const ScriptStatement &st : plan.dml)
            s->execute(StatementForCall(st.text));
        // The rollback falls inside the timing and leaves the table as committed just before.
        s->rollback();
        const double serverMs = Ms(t);

        // A ratio above 1 means the checked run through the access layer took longer than the
        // server alone.
        std::printf("Run script: %d undo statements in %zu blocks, %.0f ms (%.0f statements/s); the server alone "
                    "executing them one by one: %.0f ms; ratio %.2f\n",
                    rows, steps - 1, runMs, rows / (runMs / 1000.0), serverMs, runMs / serverMs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_script_run: %s\n", e.what());
        return 1;
    }
    return 0;
}
