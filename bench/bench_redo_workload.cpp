// Runs the workload generator until 100,000 row changes have gone through
// the embedded server into the redo stream, then prints changes per second
// and the peak resident memory. Works in a private temporary data folder.
// With --odd-shapes the traffic also rolls back to savepoints, fails
// statements inside transactions, writes line breaks and notes of nearly
// 4,000 characters (the generator's options for them, off by default).
//
//   bench_redo_workload [changes] [--odd-shapes]

#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include "PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

using namespace emb;
using namespace emb::redo;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool oddShapes = args.removeAll(QStringLiteral("--odd-shapes")) > 0;
    const qint64 target = !args.isEmpty() ? args.first().toLongLong() : 100000;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const QString password = QStringLiteral("Bench_%1").arg(QCoreApplication::applicationPid());
    try {
        InstanceOptions o;
        o.sid = QStringLiteral("BENCH");
        o.logGroups = 3;
        o.logMembers = 2;
        o.logSizeBytes = 8 * 1024 * 1024;
        o.systemPassword = password;
        auto inst = Instance::create(o);
        {
            auto sys = inst->logon(QStringLiteral("SYSTEM"), password);
            sys->execute(QStringLiteral("create user scott identified by \"%1\"").arg(password));
            sys->execute(QStringLiteral("grant connect, resource to scott"));
            createDemoTables(*sys);
        }
        WorkloadOptions w;
        w.transactions = 5000;
        w.spanSeconds = 24 * 3600;
        w.sessions = 6;
        w.logons = {{QStringLiteral("SCOTT"), password}, {QStringLiteral("SYSTEM"), password}};
        if (oddShapes) {
            w.savepointShare = 0.1;
            w.failedStatementShare = 0.05;
            w.lineBreakShare = 0.1;
            w.longValueShare = 0.05;
        }
        const double cpuBefore = cpuSeconds();
        qint64 changes = 0;
        qint64 ms = 0;
        int switches = 0;
        int round = 0;
        while (changes < target) {
            w.seed = quint32(1000 + round);
            w.startTime = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addDays(round++);
            const WorkloadResult r = runWorkload(o.sid, w);
            if (!r.ok) {
                std::fprintf(stderr, "workload failed:\n%s\n", qPrintable(r.error));
                return 1;
            }
            changes += r.changes;
            ms += r.elapsedMs;
            switches += r.logSwitches;
        }
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("redo workload%s: %lld row changes in %.2f s = %.0f changes/s (CPU %.2f s = %.0f changes per CPU second),"
                    " %d log switches, peak RSS %lld kB\n",
                    oddShapes ? " (odd shapes)" : "", static_cast<long long>(changes), double(ms) / 1000.0, ms > 0 ? double(changes) * 1000.0 / double(ms) : 0.0,
                    cpu, cpu > 0 ? double(changes) / cpu : 0.0, switches, static_cast<long long>(PeakRssKb()));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
