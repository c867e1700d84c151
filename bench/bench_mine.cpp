// Mines a large redo stream and prints changes per second and peak memory.
//
//   bench_mine [changes]      (default 1000000)
//
// The changes are made once by the workload generator on a fresh instance in
// a temporary folder; only start_logmnr and the first query of
// v$logmnr_contents, which decodes every file, are timed.

#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include "PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sqlite3.h>

using namespace emb;

namespace {

// Returns the first column of the first row converted with toInt, or -1 when the query yields no
// row.
qint64 scalar(Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    return st->fetch() ? st->value(0).toInt() : -1;
}

// Executed in order, since the user must exist before its tables and the tables before their rows.
// They run in one SYSDBA session with a single commit at the end.
const char *const kSchema[] = {
    "create user scott identified by tiger",
    "create table scott.dept (deptno number(2) primary key, dname varchar2(14), loc varchar2(13))",
    "create table scott.emp (empno number(4) primary key, ename varchar2(10), job varchar2(9), mgr number(4), "
    "hiredate date, sal number(7,2), comm number(7,2), deptno number(2))",
    "create table scott.bonus (ename varchar2(10), job varchar2(9), sal number, comm number)",
    "create table scott.salgrade (grade number, losal number, hisal number)",
    "insert into scott.dept values (10, 'ACCOUNTING', 'NEW YORK')",
    "insert into scott.dept values (20, 'RESEARCH', 'DALLAS')",
    "insert into scott.dept values (30, 'SALES', 'CHICAGO')",
    "insert into scott.dept values (40, 'OPERATIONS', 'BOSTON')",
    "insert into scott.salgrade values (1, 700, 1200)",
    "insert into scott.salgrade values (2, 1201, 1400)",
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 wanted = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));

    try {
        InstanceOptions o;
        o.sid = QStringLiteral("BENCH");
        o.logSizeBytes = 64 * 1024 * 1024;
        {
            auto inst = Instance::create(o);
            auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
            for (const char *sql : kSchema)
                s->execute(QString::fromLatin1(sql));
            s->commit();
        }

        std::printf("generating %lld changes with the workload generator...\n", static_cast<long long>(wanted));
        std::fflush(stdout);
        qint64 changes = 0;
        QElapsedTimer gen;
        gen.start();
        quint32 seed = 1;
        while (changes < wanted) {
            redo::WorkloadOptions w;
            // A new seed each round, so no two rounds replay the same traffic.
            w.seed = seed++;
            // Asks for about a quarter of the changes still missing, capped at 50000, plus one so
            // a round is never empty. At 1000000 wanted the first round asks min(50000, 250001) =
            // 50000, and with 10 missing it asks 3. The loop stops once changes reaches wanted, so
            // the total can overshoot.
            w.transactions = int(std::min<qint64>(50000, (wanted - changes) / 4 + 1));
            // Some transactions roll back. The later count of changes keeps only rows whose
            // rollback column is 0.
            w.rollbackShare = 0.05;
            const redo::WorkloadResult r = redo::runWorkload(QStringLiteral("BENCH"), w);
            if (!r.ok) {
                std::fprintf(stderr, "workload failed: %s\n", qPrintable(r.error));
                return 1;
            }
            changes += r.changes;
        }
        std::printf("generated %lld changes in %.1f s\n", static_cast<long long>(changes), gen.elapsed() / 1000.0);

        auto inst = Instance::open(QStringLiteral("BENCH"));
        auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
        s->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
        // After the switch, only logs that are no longer online and still exist on disk are added,
        // each one's size counted into the MiB figure.
        redo::switchLogfile(*s);
        int files = 0;
        qint64 bytes = 0;
        for (const auto &log : redo::listLogFiles(*s)) {
            if (log.online || !log.existsOnDisk)
                continue;
            QString name = log.path;
            // Doubling each single quote keeps a path that contains one inside the SQL string
            // literal.
            name.replace(QLatin1Char('\''), QLatin1String("''"));
            // The first file passes 1 and every later one 3, so the first add starts a new list
            // and the rest extend it.
            s->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(name).arg(files == 0 ? 1 : 3));
            bytes += QFile(log.path).size();
            ++files;
        }

        // Clears the peak so VmHWM afterwards reflects mining, not the generation and setup before
        // it.
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;"));
        // The first query of the contents decodes every added file, so secs covers start_logmnr
        // plus the whole decode.
        const qint64 rows = scalar(*s, QStringLiteral("select count(*) from v$logmnr_contents"));
        const double secs = t.nsecsElapsed() / 1e9;
        const long peak = PeakRssKb();
        // The first query that names a filter column builds the indexes on those columns; this
        // one reads a single row, so its time is the index build.
        QElapsedTimer f;
        f.start();
        scalar(*s, QStringLiteral("select scn from v$logmnr_contents where username = 'SYS' and rownum = 1"));
        const double indexMs = f.nsecsElapsed() / 1e6;
        const long peakIndex = PeakRssKb();
        f.restart();
        // Only data changes that were not rolled back count as mined. This is the figure the
        // changes/s lines divide by secs.
        const qint64 mined = scalar(*s, QStringLiteral("select count(*) from v$logmnr_contents where operation in "
                                                       "('INSERT', 'UPDATE', 'DELETE') and rollback = 0"));
        const double countMs = f.nsecsElapsed() / 1e6;
        const QString filter = QStringLiteral("select count(*) from v$logmnr_contents where username = 'SYS' "
                                              "and operation = 'UPDATE'");
        // The first run gives the row count and the peak memory, and the second identical run is
        // the one timed, as a requery.
        const qint64 filtered = scalar(*s, filter);
        const long peakFilter = PeakRssKb();
        f.restart();
        scalar(*s, filter);
        const double filterMs = f.nsecsElapsed() / 1e6;
        // What an undo script is built from: a filtered query that returns its rows in the view's order.
        f.restart();
        qint64 undoRows = 0, undoBytes = 0;
        {
            auto st = s->prepare(QStringLiteral("select sql_undo from v$logmnr_contents where 1=1 and username in "
                                                "('SYS') and operation in ('UPDATE','DELETE')"));
            st->execute();
            while (st->fetch()) {
                ++undoRows;
                // text(0).size() counts UTF-16 units, which is why the printed MiB multiplies
                // undoBytes by 2.
                undoBytes += st->text(0).size();
            }
        }
        const double undoMs = f.nsecsElapsed() / 1e6;
        const long peakAll = PeakRssKb();
        int indexes = 0;
        // Reads the count straight through the session's SQLite handle from the attached logmnr
        // schema's catalogue. If preparing fails, indexes stays 0.
        if (sqlite3_stmt *st = nullptr; sqlite3_prepare_v2(s->sqlite(), "SELECT count(*) FROM logmnr.sqlite_master "
                                                                       "WHERE type = 'index' AND name LIKE 'LOGMNR$IX%'",
                                                           -1, &st, nullptr) == SQLITE_OK) {
            if (sqlite3_step(st) == SQLITE_ROW)
                indexes = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }

        std::printf("files: %d (%.1f MiB of redo)\n", files, bytes / 1048576.0);
        std::printf("rows in v$logmnr_contents: %lld (changes: %lld)\n", static_cast<long long>(rows),
                    static_cast<long long>(mined));
        std::printf("mining time: %.2f s\n", secs);
        std::printf("changes/s: %.0f\n", mined / secs);
        std::printf("rows/s: %.0f\n", rows / secs);
        std::printf("peak RSS while mining: %.1f MiB\n", peak / 1024.0);
        std::printf("first filter on a user (builds the filter indexes): %.1f ms, peak RSS %.1f MiB\n", indexMs,
                    peakIndex / 1024.0);
        std::printf("count of the changes (OPERATION IN list, rows read in order): %.1f ms\n", countMs);
        std::printf("filter by username and operation: %lld rows in %.1f ms (filter indexes: %d), peak RSS %.1f MiB\n",
                    static_cast<long long>(filtered), filterMs, indexes, peakFilter / 1024.0);
        std::printf("filtered rows fetched in view order: %lld rows (%.1f MiB of SQL_UNDO) in %.1f ms\n",
                    static_cast<long long>(undoRows), undoBytes * 2 / 1048576.0, undoMs);
        // Adds the index build's time to the mining time, so this rate is lower than the changes/s
        // printed above.
        std::printf("mining + indexes: %.2f s = %.0f changes/s; peak RSS %.1f MiB\n", secs + indexMs / 1000,
                    mined / (secs + indexMs / 1000), peakAll / 1024.0);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
