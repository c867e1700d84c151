// Runs the workload generator until 100,000 row changes have gone through
// the embedded server into the redo stream, then prints changes per second
// and the peak resident memory. Works in a private temporary data folder.
//
//   bench_redo_workload [changes]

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
    const qint64 target = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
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
        std::printf("redo workload: %lld row changes in %.2f s = %.0f changes/s (CPU %.2f s = %.0f changes per CPU second),"
                    " %d log switches, peak RSS %lld kB\n",
                    static_cast<long long>(changes), double(ms) / 1000.0, ms > 0 ? double(changes) * 1000.0 / double(ms) : 0.0,
                    cpu, cpu > 0 ? double(changes) / cpu : 0.0, switches, static_cast<long long>(PeakRssKb()));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
