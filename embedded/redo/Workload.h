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
//   o.logons = {{"SCOTT", scottPassword}, {"SYSTEM", systemPassword}};
//   WorkloadResult r = runWorkload(QStringLiteral("DEMO"), o);
//   if (!r.ok) { print r.error (ORA- lines); exit 1 }
//   print r.summary();
//
//   // `demo`, after the instance and the SCOTT schema (SCOTT.EMP, DEPT,
//   // BONUS, SALGRADE) exist:
//   WorkloadResult r = seedDemoHistory(QStringLiteral("DEMO"), logons);
//
// Both open the instance by SID themselves and log on with the given users
// (no logon given: OS authentication, "/" as SYSDBA). The tables are named
// with their owner (SCOTT.EMP), so any user allowed to change them will do.
// The simulated clock is the instance's own for the run and is restored at
// its end; redo is flushed in order at each commit and synced at the end.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace emb {
class Session;
}

namespace emb::redo {

struct WorkloadLogon
{
    QString user;
    QString password;
};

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
    int sessions = 4;                 // sessions, spread over the logons (each its own machine and program)
    QList<WorkloadLogon> logons;      // empty: "/" as SYSDBA
    double rollbackShare = 0.1;       // share of transactions that end in ROLLBACK
    int maxChangesPerTransaction = 8; // multi-row transactions up to this many changes
    // Switch logs at least this often in simulated time, as ARCHIVE_LAG_TARGET
    // does (0: only when a log is full).
    qint64 switchIntervalSeconds = 0;
    // Shapes of real redo, all off by default so figures stay comparable:
    // transactions that set a SAVEPOINT after their first change and roll back
    // to it before they end (the later work stays in the redo, compensated);
    double savepointShare = 0;
    // committed transactions in which an INSERT ... SELECT of two rows fails on
    // the primary key after its first row (statement rollback, compensated);
    double failedStatementShare = 0;
    // names written with a CR, an LF or a CR LF inside;
    double lineBreakShare = 0;
    // transactions that also insert, update or delete a note of nearly 4,000
    // characters in SCOTT.WORKLOAD_NOTES (created when missing), so that their
    // SQL_REDO and SQL_UNDO pass 4,000 bytes and go on in continuation rows.
    double longValueShare = 0;
    // Progress: called now and then with transactions done and the total.
    std::function<void(int done, int total)> progress;

    // A week of history ending now: a few thousand changes, several log
    // switches and archived logs, every online group used.
    static WorkloadOptions demoWeek(const QList<WorkloadLogon> &logons);
};

struct WorkloadResult
{
    bool ok = false;
    QString error; // Oracle-style lines when !ok
    int committed = 0;
    int rolledBack = 0;
    qint64 changes = 0; // row changes written to redo (rolled-back ones included, compensations not)
    int savepointRollbacks = 0; // ROLLBACK TO SAVEPOINT done
    int failedStatements = 0;   // statements that failed and were rolled back alone
    qint64 compensations = 0;   // changes those rollbacks wrote to take work back
    int logSwitches = 0;
    quint64 firstScn = 0;
    quint64 lastScn = 0;
    qint64 elapsedMs = 0;

    QString summary() const;
};

WorkloadResult runWorkload(const QString &sid, const WorkloadOptions &options);

// Creates the classic demo tables SCOTT.DEPT, SCOTT.EMP, SCOTT.BONUS and
// SCOTT.SALGRADE with their rows, through a session allowed to create
// tables in SCOTT's schema (the user SCOTT must exist); commits. The work is
// dated a week and an hour back on the instance clock (which is then left
// on the system clock), so a demo history that follows runs forward from it.
// Throws emb::DbError.
void createDemoTables(emb::Session &dba);
WorkloadResult seedDemoHistory(const QString &sid, const QList<WorkloadLogon> &logons);

} // namespace emb::redo
