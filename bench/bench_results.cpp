// The log explorer's results at scale: the undo script of a large result, the
// hand-over of its text to the editor, and a filter requery, each through the
// access layer (OCI, the embedded server's library) and, for comparison, read
// straight from the embedded server in this process.
//
//   bench_results [changes]      (default 200000)
//
// Figures and the ratios they are judged by:
//   script build / bare walk of SQL_UNDO through the access layer   (target <= 2)
//   filter requery through the access layer / the same SQL direct   (target <= 1.5)

#include "logminer/ScriptText.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include "PeakMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <Qsci/qsciscintilla.h>

#include <cstdio>

namespace {

const QString kSid = QStringLiteral("RESULTS");
const QString kStart = QStringLiteral(
    "begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;");
const QString kFilter = QStringLiteral("select * from v$logmnr_contents where 1=1\nand username = 'SCOTT'");

double Ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// Makes the changes with the workload generator; returns the archived logs.
QStringList MakeHistory(qint64 wanted)
{
    emb::InstanceOptions o;
    o.sid = kSid;
    o.logSizeBytes = 64 * 1024 * 1024;
    auto inst = emb::Instance::create(o);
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
    qint64 changes = 0;
    for (quint32 seed = 1; changes < wanted; ++seed) {
        emb::redo::WorkloadOptions w;
        w.seed = seed;
        w.transactions = int(std::min<qint64>(50000, (wanted - changes) / 4 + 1));
        w.logons = {{QStringLiteral("SCOTT"), QStringLiteral("tiger")}};
        const emb::redo::WorkloadResult r = emb::redo::runWorkload(kSid, w);
        if (!r.ok)
            throw emb::DbError(1, r.error);
        changes += r.changes;
    }
    auto s = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
    emb::redo::switchLogfile(*s);
    QStringList files;
    for (const auto &log : emb::redo::listLogFiles(*s)) {
        if (!log.online && log.existsOnDisk)
            files << log.path;
    }
    return files;
}

QString AddFile(const QString &name, int position)
{
    return QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;")
        .arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''")))
        .arg(position == 0 ? 1 : 3);
}

// Every column of every row as text, straight from the server.
qint64 DirectWalk(emb::Session &s, const QString &sql, double *firstRowMs)
{
    QElapsedTimer t;
    t.start();
    auto st = s.prepare(sql);
    st->execute();
    qint64 rows = 0;
    qint64 chars = 0;
    while (st->fetch()) {
        if (rows++ == 0)
            *firstRowMs = Ms(t);
        for (int c = 0; c < st->columnCount(); ++c)
            chars += st->value(c).isNull() ? 0 : st->value(c).toText().size();
    }
    return rows + (chars < 0 ? 1 : 0);
}

// The same through the access layer, as the grid or a script walk reads it.
qint64 AccessWalk(OraQuery &q, double *firstBatchMs)
{
    QElapsedTimer t;
    t.start();
    q.Open();
    *firstBatchMs = Ms(t);
    qint64 rows = 0;
    qint64 chars = 0;
    for (; !q.Eof(); q.Next()) {
        ++rows;
        for (int c = 0; c < q.FieldCount(); ++c)
            chars += q.Fields(c).AsString().size();
    }
    return rows + (chars < 0 ? 1 : 0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 wanted = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200000;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    try {
        std::printf("generating %lld changes...\n", static_cast<long long>(wanted));
        std::fflush(stdout);
        const QStringList files = MakeHistory(wanted);

        OraSession session;
        session.Username = QStringLiteral("/");
        session.Server = kSid;
        session.HomeName = QStringLiteral("Embedded");
        session.ConnectMode = cmSysDBA;
        session.setConnected(true);
        const auto exec = [&session](const QString &sql) {
            OraQuery q(&session);
            q.SQL().setText(sql);
            q.Execute();
        };
        for (int i = 0; i < files.size(); ++i)
            exec(AddFile(files[i], i));
        exec(kStart);

        QElapsedTimer t;
        t.start();
        OraQuery result(&session);
        result.SQL().setText(QStringLiteral("select * from v$logmnr_contents"));
        result.Open();
        const double decodeMs = Ms(t);

        // A bare walk of the script's column, then the script itself.
        t.restart();
        qint64 rows = 0;
        {
            OraQuery walk(&session);
            walk.SQL().setText(QStringLiteral("select * from v$logmnr_contents"));
            walk.Open();
            const OraField &undo = walk.FieldByName(QStringLiteral("SQL_UNDO"));
            qint64 chars = 0;
            for (; !walk.Eof(); walk.Next()) {
                ++rows;
                chars += undo.AsString().size();
            }
            rows += chars < 0 ? 1 : 0;
        }
        const double walkMs = Ms(t);
        const long walkPeak = PeakRssKb();
        t.restart();
        QString script;
        {
            OraQuery build(&session);
            build.SQL().setText(QStringLiteral("select * from v$logmnr_contents"));
            build.Open();
            script = BuildScriptText(build, ScriptKind::Undo);
        }
        const double buildMs = Ms(t);
        t.restart();
        QsciScintilla editor;
        editor.setUtf8(true);
        editor.setText(script);
        const double editorMs = Ms(t);

        // A filter requery: through the access layer, then the same SQL direct.
        double accessFirst = 0;
        t.restart();
        OraQuery filtered(&session);
        filtered.SQL().setText(kFilter);
        const qint64 accessRows = AccessWalk(filtered, &accessFirst);
        const double accessMs = Ms(t);

        auto inst = emb::Instance::open(kSid);
        auto direct = inst->logon(QStringLiteral("/"), QString(), emb::Privilege::SysDba);
        direct->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
        for (int i = 0; i < files.size(); ++i)
            direct->execute(AddFile(files[i], i));
        direct->execute(kStart);
        double ignored = 0;
        DirectWalk(*direct, QStringLiteral("select * from v$logmnr_contents where rownum = 1"), &ignored);
        DirectWalk(*direct, QStringLiteral("select scn from v$logmnr_contents where rownum = 1"), &ignored);
        double directFirst = 0;
        t.restart();
        const qint64 directRows = DirectWalk(*direct, kFilter, &directFirst);
        const double directMs = Ms(t);

        std::printf("rows in v$logmnr_contents: %lld (%d files)\n", static_cast<long long>(rows), int(files.size()));
        std::printf("first query (decodes the files) to its first batch: %.0f ms\n", decodeMs);
        std::printf("bare walk of SQL_UNDO through the access layer: %.0f ms (%.0f rows/s), peak RSS %.0f MiB\n",
                    walkMs, rows / (walkMs / 1000), walkPeak / 1024.0);
        std::printf("undo script build: %.0f ms for %lld lines (%.1f MiB)\n", buildMs,
                    static_cast<long long>(script.count(QLatin1Char('\n')) + 1), script.size() * 2 / 1048576.0);
        std::printf("ratio script build / bare walk: %.2f (target <= 2)\n", buildMs / walkMs);
        std::printf("script handed to the editor once: %.0f ms\n", editorMs);
        std::printf("filter requery through the access layer: %lld rows, first batch %.0f ms, all %.0f ms (%.0f rows/s)\n",
                    static_cast<long long>(accessRows), accessFirst, accessMs, accessRows / (accessMs / 1000));
        std::printf("same SQL direct on the server: %lld rows, first row %.0f ms, all %.0f ms (%.0f rows/s)\n",
                    static_cast<long long>(directRows), directFirst, directMs, directRows / (directMs / 1000));
        std::printf("ratio filter requery access layer / direct: %.2f (target <= 1.5)\n", accessMs / directMs);
        std::printf("peak RSS: %.0f MiB\n", PeakRssKb() / 1024.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
