#pragma once

// The data of the mining benchmarks: a fresh embedded instance with SCOTT's
// tables, a redo history of a given number of row changes made by the
// workload generator, and the archived logs that hold it. Header only; the
// programs that include it link the embedded server.

#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace bench {

inline const QString kStartLogmnr = QStringLiteral(
    "begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;");
inline const QString kContents = QStringLiteral("select * from v$logmnr_contents");

inline double Ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// The statement that adds one archived log: the first starts a new list.
inline QString AddFileSql(const QString &name, int position)
{
    return QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;")
        .arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''")))
        .arg(position == 0 ? 1 : 3);
}

struct History
{
    QStringList files; // archived logs, oldest first
    qint64 changes = 0;
    double seconds = 0; // time the generator took
};

// Creates the instance `sid` (under XDG_DATA_HOME) and at least `wanted`
// row changes in its redo, made as SCOTT; every log is archived at the end.
inline History MakeHistory(const QString &sid, qint64 wanted)
{
    std::printf("generating %lld changes for %s...\n", static_cast<long long>(wanted), qPrintable(sid));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    emb::InstanceOptions o;
    o.sid = sid;
    o.logSizeBytes = 64 * 1024 * 1024;
    // As the command line makes an instance: the log explorer's default
    // dictionary is a file the server writes there.
    o.utlFileDir = emb::Instance::folderOf(sid) + QStringLiteral("/utl_file_dir");
    auto inst = emb::Instance::create(o);
    QDir().mkpath(o.utlFileDir);
    {
        auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
        for (const char *sql : {"create user scott identified by tiger", "grant connect, resource to scott",
                                "create table scott.dept (deptno number(2) primary key, dname varchar2(14), "
                                "loc varchar2(13))",
                                "create table scott.emp (empno number(4) primary key, ename varchar2(10), "
                                "job varchar2(9), mgr number(4), hiredate date, sal number(7,2), "
                                "comm number(7,2), deptno number(2))",
                                "create table scott.bonus (ename varchar2(10), job varchar2(9), sal number, "
                                "comm number)",
                                "create table scott.salgrade (grade number, losal number, hisal number)",
                                "insert into scott.dept values (10, 'ACCOUNTING', 'NEW YORK')",
                                "insert into scott.dept values (20, 'RESEARCH', 'DALLAS')"})
            s->execute(QString::fromLatin1(sql));
        s->commit();
    }
    History h;
    for (quint32 seed = 1; h.changes < wanted; ++seed) {
        emb::redo::WorkloadOptions w;
        w.seed = seed;
        w.transactions = int(std::min<qint64>(50000, (wanted - h.changes) / 4 + 1));
        w.logons = {{QStringLiteral("SCOTT"), QStringLiteral("tiger")}};
        const emb::redo::WorkloadResult r = emb::redo::runWorkload(sid, w);
        if (!r.ok)
            throw emb::DbError(1, r.error);
        h.changes += r.changes;
    }
    auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
    emb::redo::switchLogfile(*s);
    for (const auto &log : emb::redo::listLogFiles(*s)) {
        if (!log.online && log.existsOnDisk)
            h.files << log.path;
    }
    h.seconds = t.nsecsElapsed() / 1e9;
    std::printf("generated %lld changes in %.1f s (%d archived logs)\n", static_cast<long long>(h.changes),
                h.seconds, int(h.files.size()));
    std::fflush(stdout);
    return h;
}

// Where a program prints its verdict: one line per benchmark.
inline void Verdict(const char *name, const QString &figures, double ratio, const char *target, bool met)
{
    std::printf("%s %s | ratio %.2f (target %s): %s\n", name, qPrintable(figures), ratio, target,
                met ? "met" : "NOT met");
    std::fflush(stdout);
}

// A session of the server in this process that has added the files and
// started LogMiner; the caller's first query mines.
inline std::unique_ptr<emb::Session> StartedSession(const QString &sid, const QStringList &files)
{
    auto inst = emb::Instance::open(sid);
    auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
    s->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
    for (int i = 0; i < files.size(); ++i)
        s->execute(AddFileSql(files[i], i));
    s->execute(kStartLogmnr);
    return s;
}

} // namespace bench
