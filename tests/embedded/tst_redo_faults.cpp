// The redo stream under damage and misuse: logs cut short, instances copied
// to another folder, files that are no logs, two workloads on one instance.

#include "ServerQueries.h"
#include "TestEnv.h"

#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest/QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace emb;
using namespace emb::redo;

namespace {

// Puts the redo reader and the server's log handling through damaged or misplaced files. The cases
// are archived logs cut short, copied instance folders, a stored member path outside the folder,
// non-file paths given to dbms_logmnr.add_logfile, and two workload processes on one instance.
// fillLogs writes enough rows into 64 KiB logs to produce archived logs. readStatuses and
// recordOffsets read one log with RedoLogReader to find where its records start and how reading
// ends. The mining checks run through a SYSDBA session and compare the error lines from
// DbError::lines().
const QString kPassword = QStringLiteral("Faults_1");

// 64 KiB logs switch often, so a few hundred padded rows are enough to produce archived logs.
std::shared_ptr<Instance> createInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    o.logSizeBytes = 64 * 1024;
    o.systemPassword = kPassword;
    return Instance::create(o);
}

std::unique_ptr<Session> logonSystem(Instance &inst)
{
    return inst.logon(QStringLiteral("SYSTEM"), kPassword);
}

// Quotes text as an SQL string literal by doubling embedded single quotes, for paths spliced into
// statements.
QString q(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Fetches every row of a query so that errors raised while fetching are caught as well. Returns
// the error lines, or an empty list when the statement succeeded.
QStringList errorOf(Session &s, const QString &sql)
{
    try {
        auto st = s.prepare(sql);
        st->execute();
        while (st->isQuery() && st->fetch()) {
        }
    } catch (const DbError &e) {
        return e.lines();
    }
    return {};
}

// Returns an empty array when the file cannot be opened, which is why callers check for a
// non-empty result.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Statuses the reader gives for a file, in order, Record runs folded into one.
QStringList readStatuses(const QString &path)
{
    RedoLogReader r(path);
    if (!r.open())
        return {QStringLiteral("open failed")};
    QStringList out;
    Record rec;
    for (;;) {
        const ReadStatus st = r.next(rec);
        // Any status other than Record, Corrupt or End is named error.
        const QString name = st == ReadStatus::Record ? QStringLiteral("records")
            : st == ReadStatus::Corrupt ? QStringLiteral("corrupt") : st == ReadStatus::End ? QStringLiteral("end")
                                                                                            : QStringLiteral("error");
        // Consecutive Record statuses fold into one records entry, while every other status is
        // added each time it occurs, giving lists such as records, corrupt, end.
        if (out.isEmpty() || out.last() != name || st != ReadStatus::Record)
            out << name;
        // Corrupt does not stop the loop; reading continues until End or Error.
        if (st == ReadStatus::End || st == ReadStatus::Error)
            return out;
    }
}

// Offsets of the records of a log, and of its end.
QList<quint64> recordOffsets(const QString &path)
{
    RedoLogReader r(path);
    QList<quint64> out;
    Record rec;
    if (r.open())
        while (r.next(rec) == ReadStatus::Record)
            out << rec.position.fileOffset;
    // The reader's goodEnd is appended after the record offsets, as the last entry.
    out << r.goodEnd();
    return out;
}

// Returns the first log in listLogFiles order that is not online and is still on disk, or an empty
// string.
QString firstArchivedLog(Session &s)
{
    for (const LogFileInfo &f : listLogFiles(s))
        if (!f.online && f.existsOnDisk)
            return f.path;
    return {};
}

// Each row commits on its own, one transaction per row, so the logs fill up and switch.
void fillLogs(Session &s, int rows)
{
    s.execute(QStringLiteral("create table t (id number primary key, pad varchar2(200))"));
    for (int i = 0; i < rows; ++i) {
        s.execute(QStringLiteral("insert into t values (%1, rpad('p', 200, 'p'))").arg(i));
        s.commit();
    }
}

} // namespace

class TestRedoFaults : public QObject
{
    Q_OBJECT

private slots:
    void closedLogCutShortIsCorrupt_data();
    void closedLogCutShortIsCorrupt();
    void minedCutLogGivesOraclesErrorOrTheCorruptionRow();
    void copiedInstanceWritesItsOwnLogs();
    void copiedInstanceUsesItsOwnFiles_data();
    void copiedInstanceUsesItsOwnFiles();
    void memberOutsideTheFolderIsRefused();
    void addLogfileRefusesWhatIsNoFile();
    void twoWorkloadsOnOneInstance();
};

void TestRedoFaults::closedLogCutShortIsCorrupt_data()
{
    // One row cuts seven bytes into a record; the other cuts exactly at a record's start.
    QTest::addColumn<bool>("midRecord");
    QTest::newRow("in the middle of a record") << true;
    QTest::newRow("between two records") << false;
}

// A closed log (archived, or an online log after its switch) knows where its
// records end; the CURRENT log may end in a torn record, it may not.
void TestRedoFaults::closedLogCutShortIsCorrupt()
{
    QFETCH(bool, midRecord);
    TestEnv env;
    auto inst = createInstance(QStringLiteral("CUT"));
    auto s = logonSystem(*inst);
    // 400 padded rows fill several 64 KiB logs, so at least one of them is archived.
    fillLogs(*s, 400);
    const QString archived = firstArchivedLog(*s);
    QVERIFY(!archived.isEmpty());
    // Before the cut, the archived log reads as records followed by end.
    QCOMPARE(readStatuses(archived), QStringList({"records", "end"}));

    const QList<quint64> offsets = recordOffsets(archived);
    QVERIFY(offsets.size() > 10);
    // With more than ten entries, index size/2 is always a record offset and never the goodEnd at
    // the tail. The cut lands on that offset or 7 bytes past it.
    const quint64 middle = offsets[offsets.size() / 2];
    const quint64 cut = midRecord ? middle + 7 : middle;
    QFile f(archived);
    QVERIFY(f.resize(qint64(cut)));
    // Even the cut on a record boundary reads as corrupt before end.
    QCOMPARE(readStatuses(archived), QStringList({"records", "corrupt", "end"}));
}

// Cuts an archived log 5 bytes into its middle record and mines it. Without options the query
// fails with a three-line error naming the file; with skip_corruption, a single CORRUPTED_BLOCKS
// row stands for the damage.
void TestRedoFaults::minedCutLogGivesOraclesErrorOrTheCorruptionRow()
{
    TestEnv env;
    auto inst = createInstance(QStringLiteral("MINECUT"));
    auto s = logonSystem(*inst);
    fillLogs(*s, 400);
    const QString archived = firstArchivedLog(*s);
    const QList<quint64> offsets = recordOffsets(archived);
    QFile f(archived);
    QVERIFY(f.resize(qint64(offsets[offsets.size() / 2] + 5)));

    // Logs on as '/' with an empty password and SYSDBA privilege; the dbms_logmnr calls run in
    // this session.
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1); end;").arg(q(archived)));
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    const QStringList lines = errorOf(*sys, QStringLiteral("select count(*) from v$logmnr_contents"));
    QCOMPARE(lines.value(0), QStringLiteral("ORA-00368: checksum error in redo log block"));
    QVERIFY(lines.value(1).startsWith(QLatin1String("ORA-00353: log corruption near block")));
    QCOMPARE(lines.value(2), QStringLiteral("ORA-00334: archived log: '%1'").arg(archived));

    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.skip_corruption); end;"));
    auto st = sys->prepare(QStringLiteral("select status, info from v$logmnr_contents where operation = 'CORRUPTED_BLOCKS'"));
    st->execute();
    QVERIFY(st->fetch());
    // The status is compared as text, and exactly one such row must exist.
    QCOMPARE(st->text(0), QStringLiteral("1343"));
    QVERIFY(st->text(1).startsWith(QLatin1String("corrupt blocks ")));
    QVERIFY(!st->fetch());
}

// Copies an instance folder into a second TestEnv and checks that the copy appends to its own
// current member while the original's bytes stay unchanged.
void TestRedoFaults::copiedInstanceWritesItsOwnLogs()
{
    TestEnv original;
    QString originalMember;
    QByteArray before;
    {
        auto inst = createInstance(QStringLiteral("COPY"));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table t (id number)"));
        s->commit();
        for (const LogFileInfo &f : listLogFiles(*s))
            if (f.online && f.nextScn == 0 && f.sequence > 0)
                originalMember = f.path;
    }
    before = contents(originalMember);
    QVERIFY(!before.isEmpty());
    const QString from = Instance::folderOf(QStringLiteral("COPY"));

    TestEnv copy;
    // folderOf is called for the same sid before and after the second TestEnv is made, and the
    // copy below relies on the two calls giving different folders.
    const QString to = Instance::folderOf(QStringLiteral("COPY"));
    QVERIFY(QDir().mkpath(to));
    // With from/. as the source, cp -a copies the folder's contents, hidden entries included, and
    // keeps their attributes.
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0);
    auto inst = Instance::open(QStringLiteral("COPY"));
    auto s = logonSystem(*inst);
    s->execute(QStringLiteral("insert into t values (1)"));
    s->commit();
    QCOMPARE(contents(originalMember), before);
    QString member;
    for (const LogFileInfo &f : listLogFiles(*s))
        if (f.online && f.nextScn == 0 && f.sequence > 0)
            member = f.path;
    // The copy's current member lies under the copy's folder and has grown beyond the original
    // member's size.
    QVERIFY2(member.startsWith(to), qPrintable(member));
    QVERIFY(contents(member).size() > before.size());
}

void TestRedoFaults::copiedInstanceUsesItsOwnFiles_data()
{
    QTest::addColumn<bool>("absolute");
    // In the first row the folder stays as created; in the second, the stored archive and member
    // paths and utl_file_dir are rewritten as absolute paths into the original folder.
    QTest::newRow("made now") << false;
    QTest::newRow("made when paths were absolute") << true;
}

// A copy of an instance's folder names its own archives and utl_file_dir,
// and builds its dictionary files there: never into the original.
void TestRedoFaults::copiedInstanceUsesItsOwnFiles()
{
    QFETCH(bool, absolute);
    TestEnv env;
    const QString from = Instance::folderOf(QStringLiteral("ORIG"));
    {
        InstanceOptions o;
        o.sid = QStringLiteral("ORIG");
        o.logSizeBytes = 64 * 1024;
        o.systemPassword = kPassword;
        o.utlFileDir = from + QStringLiteral("/utl_file_dir");
        auto inst = Instance::create(o);
        QVERIFY(QDir().mkpath(o.utlFileDir));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table t (id number)"));
        s->execute(QStringLiteral("insert into t values (1)"));
        s->commit();
        switchLogfile(*s);
    }
    if (absolute) {
        // As instances made before kept them: absolute paths into the folder.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(from + QStringLiteral("/database.db")), &db), SQLITE_OK);
        // Prefixes every archive name and every member path with the original folder.
        const QByteArray sql = QStringLiteral("UPDATE tw_redo_archive SET name = %1 || '/' || name;"
                                              " UPDATE tw_redo_member SET path = %1 || '/' || path")
                                   .arg(q(from)).toUtf8();
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
        QFile config(from + QStringLiteral("/instance.json"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QByteArray json = config.readAll();
        config.close();
        json.replace("\"utl_file_dir\"", QStringLiteral("\"%1/utl_file_dir\"").arg(from).toUtf8());
        // This check fails if the JSON held no quoted utl_file_dir text to replace.
        QVERIFY(json.contains(from.toUtf8()));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(json);
    }
    const QString to = Instance::folderOf(QStringLiteral("COPIED"));
    QVERIFY(QDir().mkpath(to));
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to}) == 0);
    // Taken now so that later archiving in the copy can be shown to add no files to the original.
    const QStringList originalArchives = QDir(from + QStringLiteral("/archivelog")).entryList(QDir::Files);

    auto inst = Instance::open(QStringLiteral("COPIED"));
    auto s = logonSystem(*inst);
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    // The copy resolves utl_file_dir under its own folder, both through the instance and through
    // v$parameter.
    QCOMPARE(inst->utlFileDir(), to + QStringLiteral("/utl_file_dir"));
    QCOMPARE(column(*sys, QStringLiteral("select value from v$parameter where name = 'utl_file_dir'")),
             QStringList{to + QStringLiteral("/utl_file_dir")});
    s->execute(QStringLiteral("insert into t values (2)"));
    s->commit();
    switchLogfile(*s);
    const QStringList names = column(*sys, QStringLiteral("select name from v$archived_log"));
    // Two archived logs are expected, each under the copy's folder and present on disk.
    QCOMPARE(names.size(), 2);
    for (const QString &name : names) {
        QVERIFY2(name.startsWith(to + QLatin1Char('/')), qPrintable(name));
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    }
    for (const LogFileInfo &f : listLogFiles(*s))
        QVERIFY2(f.path.startsWith(to + QLatin1Char('/')), qPrintable(f.path));
    // Builds a dictionary file with dbms_logmnr_d.build into the copy's utl_file_dir; nothing may
    // appear in the original's.
    sys->execute(QStringLiteral("begin sys.dbms_logmnr_d.build('dict.ora', %1); end;").arg(q(to + QStringLiteral("/utl_file_dir"))));
    QVERIFY(QFileInfo::exists(to + QStringLiteral("/utl_file_dir/dict.ora")));
    QVERIFY(!QFileInfo::exists(from + QStringLiteral("/utl_file_dir/dict.ora")));
    QCOMPARE(QDir(from + QStringLiteral("/archivelog")).entryList(QDir::Files), originalArchives);
}

// Stored paths that point out of the folder (as instances made before paths
// were relative carry them after a copy) would write into another instance.
void TestRedoFaults::memberOutsideTheFolderIsRefused()
{
    TestEnv env;
    {
        auto inst = createInstance(QStringLiteral("AWAY"));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table t (id number)"));
    }
    // A path under the test root but outside the instance's folder.
    const QString elsewhere = env.root() + QStringLiteral("/other/redo01a.log");
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(Instance::folderOf(QStringLiteral("AWAY")) + QStringLiteral("/database.db")), &db),
             SQLITE_OK);
    // Points member 1 of group 1 at that path by editing the SQLite file directly, around the
    // server.
    const QByteArray sql = QStringLiteral("UPDATE tw_redo_member SET path = %1 WHERE group_no = 1 AND member_no = 1").arg(q(elsewhere)).toUtf8();
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
    // Opening must fail with two lines naming group 1 and the stored path.
    try {
        Instance::open(QStringLiteral("AWAY"));
        QFAIL("opened");
    } catch (const DbError &e) {
        QCOMPARE(e.lines().value(0), QStringLiteral("ORA-00313: open failed for members of log group 1 of thread 1"));
        QCOMPARE(e.lines().value(1), QStringLiteral("ORA-00312: online log 1 thread 1: '%1'").arg(elsewhere));
    }
    // Nothing was created at the outside path.
    QVERIFY(!QFile::exists(elsewhere));
}

void TestRedoFaults::addLogfileRefusesWhatIsNoFile()
{
    TestEnv env;
    auto inst = createInstance(QStringLiteral("NOFILE"));
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    const QString pipe = env.root() + QStringLiteral("/pipe.arc");
    // A named pipe and a directory are paths that exist but are not regular files.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = env.root() + QStringLiteral("/folder.arc");
    QVERIFY(QDir().mkpath(folder));
    const QList<QPair<QString, QString>> cases = {{pipe, QStringLiteral("Linux-x86_64 Error: 22: Invalid argument")},
                                                 {folder, QStringLiteral("Linux-x86_64 Error: 21: Is a directory")}};
    for (const auto &[path, osLine] : cases) {
        const QStringList lines = errorOf(*sys, QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1); end;").arg(q(path)));
        // Each path must give the cannot-be-opened line first, then the unable to open file line
        // somewhere later.
        QCOMPARE(lines.value(0), QStringLiteral("ORA-01284: file %1 cannot be opened").arg(path));
        QVERIFY2(lines.contains(QStringLiteral("ORA-27041: unable to open file")), qPrintable(lines.join('\n')));
        // The OS error line and the additional-information line follow the unable to open file
        // line, in that order.
        const int at = int(lines.indexOf(QStringLiteral("ORA-27041: unable to open file")));
        QCOMPARE(lines.value(at + 1), osLine);
        QCOMPARE(lines.value(at + 2), QStringLiteral("Additional information: 3"));
    }
}

// Both runs draw new employee numbers from the same range; neither may fail
// on a number the other took.
void TestRedoFaults::twoWorkloadsOnOneInstance()
{
    TestEnv env;
    QString err;
    // Runs the binary's demo command with --no-history first and requires exit code 0; the
    // workloads below then target DEMO.
    QCOMPARE(env.runEmbedded({QStringLiteral("demo"), QStringLiteral("--no-history")}, nullptr, &err), 0);
    QList<QProcess *> runs;
    // Two workload processes with different seeds start together, so their transactions run
    // against the same instance at the same time.
    for (const char *seed : {"1", "2"}) {
        auto *p = new QProcess(this);
        p->setProgram(TestEnv::binPath(QStringLiteral("tarnwick-embedded")));
        p->setArguments({QStringLiteral("workload"), QStringLiteral("DEMO"), QStringLiteral("--transactions"),
                         QStringLiteral("400"), QStringLiteral("--seed"), QLatin1String(seed)});
        p->start();
        runs << p;
    }
    for (QProcess *p : runs) {
        // Each process gets up to five minutes, and a nonzero exit fails the test with that
        // process's stderr as the message.
        QVERIFY(p->waitForFinished(300000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        delete p;
    }
}

QTEST_GUILESS_MAIN(TestRedoFaults)
#include "tst_redo_faults.moc"
