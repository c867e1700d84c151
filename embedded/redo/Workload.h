#pragma once

// The workload generator: realistic traffic on an instance's demo schema
// (EMP, DEPT, BONUS, SALGRADE and the volume table WORKLOAD_ORDERS), written
// through the server so that every change reaches the redo stream.
//
// Calls, for the command line and the demo seeding:
//
//   #include "redo/Workload.h"
//   using namespace emb::redo;
//
//   WorkloadOptions o;                 // or WorkloadOptions::demoWeek()
//   o.transactions = 5000;
//   WorkloadResult r = runWorkload(QStringLiteral("DEMO"), o);
//   if (!r.ok) { print r.error (ORA- lines); exit 1 }
//   print r.summary();
//
//   // `demo`, after the instance and the SCOTT schema exist:
//   WorkloadResult r = seedDemoHistory(QStringLiteral("DEMO"));
//
// Both open the instance by SID themselves, run as the instance's SCOTT user
// (and the other users listed), and leave the instance closed.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace emb::redo {

struct WorkloadOptions
{
    int transactions = 1000;
    // Simulated clock: the first transaction happens at startTime, the last
    // one spanSeconds later, the others spread between (with jitter). An
    // invalid startTime means "now minus spanSeconds"; spanSeconds 0 uses the
    // real clock.
    QDateTime startTime;
    qint64 spanSeconds = 0;
    quint32 seed = 1;
    int sessions = 4;                 // simulated sessions (SESSION#, SERIAL#, machine)
    QStringList users = {QStringLiteral("SCOTT")}; // each must exist with the demo schema reachable
    double rollbackShare = 0.1;       // share of transactions that end in ROLLBACK
    int maxChangesPerTransaction = 8; // multi-row transactions up to this many changes
    // Progress: called now and then with transactions done and the total.
    std::function<void(int done, int total)> progress;

    // A week of history ending now: a few thousand changes, several log
    // switches and archived logs, every online group used.
    static WorkloadOptions demoWeek();
};

struct WorkloadResult
{
    bool ok = false;
    QString error; // Oracle-style lines when !ok
    int committed = 0;
    int rolledBack = 0;
    qint64 changes = 0; // row changes written to redo (rolled-back ones included)
    int logSwitches = 0;
    quint64 firstScn = 0;
    quint64 lastScn = 0;
    qint64 elapsedMs = 0;

    QString summary() const;
};

WorkloadResult runWorkload(const QString &sid, const WorkloadOptions &options);
WorkloadResult seedDemoHistory(const QString &sid);

} // namespace emb::redo
