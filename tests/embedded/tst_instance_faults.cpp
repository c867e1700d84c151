// An instance's folder and files under misuse: names that leave the root,
// folders that are not instances, copies, permissions, full disks, files
// that are no regular files.

#include "FileSizeLimit.h"
#include "ServerQueries.h"
#include "TestEnv.h"

#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QtTest/QtTest>

#include <sqlite3.h>

#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace emb;

namespace {

QStringList errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const DbError &e) {
        return e.lines();
    }
    return {};
}

std::shared_ptr<Instance> makeInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    return Instance::create(o);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every folder and file below (and at) the path whose mode is not the private one.
QStringList notPrivate(const QString &folder)
{
    QStringList out;
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &p : paths) {
        const int wanted = QFileInfo(p).isDir() ? 0700 : 0600;
        if (modeOf(p) != wanted)
            out << QStringLiteral("%1 %2").arg(modeOf(p), 0, 8).arg(p);
    }
    return out;
}

qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// While it lives, watches a named pipe: if anything opens it for reading
// (and would wait there for a writer), it is opened for writing and closed,
// so the reader gets an end of file instead of hanging; then the test fails.
class PipeWatch
{
public:
    explicit PipeWatch(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_readerSeen = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool readerSeen() const { return m_readerSeen; }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_readerSeen{false};
    std::thread m_thread;
};

} // namespace

class TestInstanceFaults : public QObject
{
    Q_OBJECT

private slots:
    void sidStaysInsideTheRoot_data();
    void sidStaysInsideTheRoot();
    void createLeavesForeignFoldersAlone();
    void filesAreTheOwnersOnly();
    void dictionaryIsARegularFile_data();
    void dictionaryIsARegularFile();
    void fullDiskKeepsTheOldFile();
    void fullDiskLeavesNoShortArchive();
    void logonNeverWaitsForATransaction();
};

void TestInstanceFaults::sidStaysInsideTheRoot_data()
{
    QTest::addColumn<QString>("sid");
    QTest::newRow("parent") << "../OTHER/VICTIM";
    QTest::newRow("parent of the root") << "../tarnwick-embedded/VICTIM";
    QTest::newRow("absolute") << "/tmp/VICTIM";
    QTest::newRow("dot") << "VICTIM/.";
    QTest::newRow("empty") << "";
}

// Another user's instance (here: one in a folder beside the root) is never
// reached through a SID that holds a path.
void TestInstanceFaults::sidStaysInsideTheRoot()
{
    QFETCH(QString, sid);
    TestEnv env;
    makeInstance(QStringLiteral("VICTIM"));
    QVERIFY(QDir().mkpath(env.dataHome() + QStringLiteral("/OTHER")));
    QVERIFY(QFile::link(Instance::folderOf(QStringLiteral("VICTIM")), env.dataHome() + QStringLiteral("/OTHER/VICTIM")));
    QCOMPARE(errorOf([&] { Instance::open(sid); }),
             QStringList{QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified")});
    QVERIFY(!Instance::exists(sid));
    QVERIFY(Instance::folderOf(sid).isEmpty());
    QCOMPARE(errorOf([&] { makeInstance(sid); }).value(1).left(9), QStringLiteral("ORA-02778"));
    QVERIFY(Instance::open(QStringLiteral("victim")));
}

// Creating an instance deletes nothing it did not make: not the files of a
// folder of that name, nor those a link of that name points to.
void TestInstanceFaults::createLeavesForeignFoldersAlone()
{
    TestEnv env;
    const QString root = Instance::rootFolder();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/MINE")));
    QVERIFY(writeFile(root + QStringLiteral("/MINE/notes.txt"), "keep me"));
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/precious.txt"), "keep me too"));
    QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/LINKED")));
    QVERIFY(QFile::link(env.root() + QStringLiteral("/nowhere"), root + QStringLiteral("/DANGLING")));

    for (const char *sid : {"MINE", "mine", "LINKED", "DANGLING"}) {
        const QStringList e = errorOf([&] { makeInstance(QLatin1String(sid)); });
        QCOMPARE(e.value(0), QStringLiteral("ORA-01501: CREATE DATABASE failed"));
        QVERIFY2(e.value(1).startsWith(QLatin1String("ORA-27038: created file already exists")), qPrintable(e.join('\n')));
    }
    QCOMPARE(contents(root + QStringLiteral("/MINE/notes.txt")), QByteArray("keep me"));
    QCOMPARE(contents(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep me too"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("precious.txt")});

    QString out, err;
    QCOMPARE(env.runEmbedded({"create", "MINE"}, &out, &err), 1);
    QVERIFY2(err.contains(QLatin1String("ORA-27038")), qPrintable(err));
    QCOMPARE(contents(root + QStringLiteral("/MINE/notes.txt")), QByteArray("keep me"));

    // An empty folder is taken, as is a name never used.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/EMPTY")));
    QVERIFY(makeInstance(QStringLiteral("EMPTY")));
    QVERIFY(makeInstance(QStringLiteral("FRESH")));
}

// The folder, the database (password hashes, every row), the logs and the
// mining scratch file are readable by their owner alone, whatever the umask.
void TestInstanceFaults::filesAreTheOwnersOnly()
{
    TestEnv env;
    const mode_t saved = ::umask(022);
    auto restore = qScopeGuard([saved] { ::umask(saved); });
    InstanceOptions o;
    o.sid = QStringLiteral("PRIV");
    o.logSizeBytes = 64 * 1024;
    auto inst = Instance::create(o);
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("create table t (id number, v varchar2(20))"));
    sys->execute(QStringLiteral("insert into t values (1, 'secret')"));
    sys->commit();
    redo::switchLogfile(*sys);
    const QStringList archived = column(*sys, QStringLiteral("select name from v$archived_log"));
    QVERIFY(!archived.isEmpty());
    QVERIFY(QFileInfo::exists(inst->databasePath() + QStringLiteral("-wal")));
    QCOMPARE(notPrivate(inst->folder()), QStringList());
    QCOMPARE(modeOf(Instance::rootFolder()), 0700);

    sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1'); end;").arg(archived.first()));
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.dict_from_online_catalog); end;"));
    QVERIFY(!column(*sys, QStringLiteral("select sql_redo from v$logmnr_contents")).isEmpty());
    const QStringList scratch = QDir(inst->folder() + QStringLiteral("/temp")).entryList(QDir::Files);
    QCOMPARE(scratch.size(), 1);
    QCOMPARE(notPrivate(inst->folder()), QStringList());
    QVERIFY(QDir(QDir::tempPath()).entryList({QStringLiteral("tarnwick-logmnr-%1-*").arg(::getpid())}).isEmpty());

    // An instance made while files were world-readable is tightened when it
    // opens; what a killed process left in its scratch folder goes, what a
    // running one uses stays.
    QVERIFY(QFile::setPermissions(inst->databasePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(inst->folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString left = inst->folder() + QStringLiteral("/temp/logmnr-%1-0.db").arg(deadPid());
    QVERIFY(writeFile(left, QByteArray(4096, 'x')));
    auto again = Instance::open(QStringLiteral("PRIV"));
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(QDir(inst->folder() + QStringLiteral("/temp")).entryList(QDir::Files), scratch);
    QCOMPARE(notPrivate(inst->folder()), QStringList());
    sys.reset();
    QVERIFY(QDir(inst->folder() + QStringLiteral("/temp")).entryList(QDir::Files).isEmpty());
}

void TestInstanceFaults::dictionaryIsARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("link to a device") << "link";
    QTest::newRow("folder") << "dir";
}

// A dictionary file that is no regular file is refused at once: read, a pipe
// would hang the session and a device would fill its memory; written, the
// pipe or link would be replaced or followed.
void TestInstanceFaults::dictionaryIsARegularFile()
{
    QFETCH(QString, kind);
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("DICT");
    o.utlFileDir = env.root() + QStringLiteral("/utl");
    QVERIFY(QDir().mkpath(o.utlFileDir));
    auto inst = Instance::create(o);
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("create table t (id number)"));
    sys->execute(QStringLiteral("insert into t values (1)"));
    sys->commit();
    redo::switchLogfile(*sys);
    const QString archived = column(*sys, QStringLiteral("select name from v$archived_log")).value(0);
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1'); end;").arg(archived));

    const QString path = o.utlFileDir + QStringLiteral("/dict.ora");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    const QString dict = kind == QLatin1String("/dev/zero") ? kind : path;
    const QString expected = QStringLiteral("ORA-01336: specified dictionary file cannot be opened");
    {
        // Only a pipe tells whether anyone opened it to read: a device or a
        // link to one opens for writing whoever reads it.
        std::optional<PipeWatch> watch;
        if (kind == QLatin1String("fifo"))
            watch.emplace(dict);
        const QStringList start = errorOf([&] {
            sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(dictfilename => '%1'); end;").arg(dict));
        });
        QCOMPARE(start.value(0), expected);
        QVERIFY(!watch || !watch->readerSeen());
    }
    if (dict != path)
        return;
    const QStringList build = errorOf([&] {
        sys->execute(QStringLiteral("begin sys.dbms_logmnr_d.build('dict.ora', '%1'); end;").arg(o.utlFileDir));
    });
    QCOMPARE(build.value(0), expected);
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), kind == QLatin1String("link"));
    QCOMPARE(after.isDir(), kind == QLatin1String("dir"));
    QVERIFY(!after.isFile() || after.isSymLink());
}

// A write that fails (here: past a file size limit, as on a full disk) is an
// error, and the file it was to replace stays whole.
void TestInstanceFaults::fullDiskKeepsTheOldFile()
{
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("FULL");
    o.utlFileDir = env.root() + QStringLiteral("/utl");
    QVERIFY(QDir().mkpath(o.utlFileDir));
    auto inst = Instance::create(o);
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("begin sys.dbms_logmnr_d.build('dict.ora', '%1'); end;").arg(o.utlFileDir));
    const QString dictPath = o.utlFileDir + QStringLiteral("/dict.ora");
    const QString configPath = inst->folder() + QStringLiteral("/instance.json");
    const QByteArray dict = contents(dictPath), config = contents(configPath);
    QVERIFY(dict.size() > 64 && config.size() > 64);
    sys->execute(QStringLiteral("create table t (id number)"));
    {
        FileSizeLimit limit(64);
        QCOMPARE(errorOf([&] { inst->updateConfig({{QStringLiteral("note"), QString(4096, QLatin1Char('n'))}}); }).value(0),
                 QStringLiteral("ORA-00221: error on write to control file"));
        QCOMPARE(errorOf([&] {
                     sys->execute(QStringLiteral("begin sys.dbms_logmnr_d.build('dict.ora', '%1'); end;").arg(o.utlFileDir));
                 }).value(0),
                 QStringLiteral("ORA-01336: specified dictionary file cannot be opened"));
    }
    QCOMPARE(contents(configPath), config);
    QCOMPARE(contents(dictPath), dict);
    QCOMPARE(QDir(inst->folder()).entryList(QDir::Files).filter(QStringLiteral("instance.json")),
             QStringList{QStringLiteral("instance.json")});
    sys.reset();
    inst.reset();
    QVERIFY(Instance::open(QStringLiteral("FULL")));
}

// An archive cut short by a full disk must not be listed as the log: the
// group stays unarchived, is archived whole once there is room, and every
// committed change can be mined.
void TestInstanceFaults::fullDiskLeavesNoShortArchive()
{
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("ARCH");
    o.logSizeBytes = 8 * 1024 * 1024;
    auto inst = Instance::create(o);
    auto sys = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("create table t (id number, v varchar2(4000))"));
    const int rows = 100;
    for (int i = 1; i <= rows; ++i)
        sys->execute(QStringLiteral("insert into t values (%1, rpad('v', 4000, 'v'))").arg(i));
    sys->commit();
    sys->execute(QStringLiteral("delete from t"));
    sys->commit();
    // The database's own writes stay below the limit (the write-ahead log
    // starts again from its beginning); the log to archive is far larger.
    QCOMPARE(sqlite3_wal_checkpoint_v2(sys->sqlite(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
    const qint64 dbSize = QFileInfo(inst->databasePath()).size();
    const qint64 logSize = QFileInfo(inst->folder() + QStringLiteral("/onlinelog/redo01a.log")).size();
    QVERIFY2(logSize > dbSize + 256 * 1024, qPrintable(QStringLiteral("%1 %2").arg(logSize).arg(dbSize)));
    {
        FileSizeLimit limit(rlim_t(dbSize + 128 * 1024));
        redo::switchLogfile(*sys);
    }
    QCOMPARE(column(*sys, QStringLiteral("select count(*) from v$archived_log")), QStringList{QStringLiteral("0")});
    QCOMPARE(QDir(inst->folder() + QStringLiteral("/archivelog")).entryList(QDir::Files), QStringList());
    QCOMPARE(column(*sys, QStringLiteral("select archived from v$log where sequence# = 1")), QStringList{QStringLiteral("NO")});

    redo::switchLogfile(*sys);
    redo::switchLogfile(*sys);
    const QStringList archived = column(*sys, QStringLiteral("select name from v$archived_log order by sequence#"));
    QVERIFY(archived.size() >= 2);
    for (int i = 0; i < archived.size(); ++i)
        sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;").arg(archived[i]).arg(i ? 3 : 1));
    sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.dict_from_online_catalog); end;"));
    QCOMPARE(column(*sys, QStringLiteral("select count(*) from v$logmnr_contents where seg_name = 'T' and operation = 'INSERT' and csf = 0")),
             QStringList{QString::number(rows)});
    QCOMPARE(column(*sys, QStringLiteral("select count(*) from v$logmnr_contents where seg_name = 'T' and operation = 'DELETE' and csf = 0")),
             QStringList{QString::number(rows)});
}

// A session with uncommitted work holds the database's write lock: a new
// logon and its reads go on regardless, each with a SESSION# of its own, and
// the redo names the session that made a change.
void TestInstanceFaults::logonNeverWaitsForATransaction()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("BUSY"));
    auto writer = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    writer->execute(QStringLiteral("create table t (id number)"));
    writer->commit();
    writer->execute(QStringLiteral("insert into t values (1)"));
    QVERIFY(writer->inTransaction());
    QSet<int> numbers{writer->sessionNumber()};
    std::vector<std::unique_ptr<Session>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba));
        QVERIFY(others.back()->sessionNumber() > 0);
        numbers.insert(others.back()->sessionNumber());
        QCOMPARE(column(*others.back(), QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
    }
    QCOMPARE(numbers.size(), 4);
    writer->commit();
    others.front()->execute(QStringLiteral("insert into t values (2)"));
    others.front()->commit();
    redo::switchLogfile(*writer);
    const QStringList archived = column(*writer, QStringLiteral("select name from v$archived_log"));
    writer->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1'); end;").arg(archived.value(0)));
    writer->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(options => sys.dbms_logmnr.dict_from_online_catalog); end;"));
    QCOMPARE(column(*writer, QStringLiteral("select session# from v$logmnr_contents where seg_name = 'T' and operation = 'INSERT'"
                                            " order by scn")),
             (QStringList{QString::number(writer->sessionNumber()), QString::number(others.front()->sessionNumber())}));
}

QTEST_GUILESS_MAIN(TestInstanceFaults)
#include "tst_instance_faults.moc"
