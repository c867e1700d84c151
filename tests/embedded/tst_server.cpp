// The embedded server's core through its library API: instances, logons,
// privileges, round trips, ROWIDs, atomicity, blocks, change capture.

#include "TestEnv.h"
#include "server/Change.h"
#include "server/Extension.h"
#include "server/Rowid.h"
#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

#include <sqlite3.h>

#include <limits>

using namespace emb;

namespace {

// Exercises the embedded server through its library API: instance creation and opening, logons,
// value round trips, column descriptions, ROWIDs, statement and block atomicity, registered
// procedures, privileges, the redo sink, wide numbers from extension views, locking and cursors.
// makeInstance creates each instance with known SYS and SYSTEM passwords, a fixed utl_file_dir and
// a SCOTT user. errorOf turns a thrown DbError into its lines, so whole error stacks compare as
// lists. rows flattens a query into pipe-joined strings. RecordingSink and FailingSink implement
// RedoSink and keep the Transaction objects the core hands over, and extension registrations go to
// the process-wide Extensions object.
std::shared_ptr<Instance> makeInstance(const QString &sid, const QString &version = QStringLiteral("19.0.0.0.0"))
{
    InstanceOptions o;
    o.sid = sid;
    o.version = version;
    o.sysPassword = QStringLiteral("sysPw");
    o.systemPassword = QStringLiteral("systemPw");
    o.utlFileDir = QStringLiteral("/u01/a;/u01/b");
    auto inst = Instance::create(o);
    auto system = inst->logon(QStringLiteral("system"), QStringLiteral("systemPw"));
    system->execute(QStringLiteral("create user scott identified by tiger"));
    system->execute(QStringLiteral("grant connect, resource to scott"));
    return inst;
}

QStringList errorOf(const std::function<void()> &f)
{
    // An empty list means the call raised no error. Exceptions other than DbError are not caught
    // here.
    try {
        f();
    } catch (const DbError &e) {
        return e.lines();
    }
    return {};
}

QStringList rows(Session &s, const QString &sql)
{
    // Each row becomes one string with its fields joined by '|'. A NULL field shows as empty text.
    auto st = s.prepare(sql);
    st->execute();
    QStringList out;
    while (st->fetch()) {
        QStringList fields;
        for (int i = 0; i < st->columnCount(); ++i)
            fields << st->text(i);
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// Records what the core hands to the redo sink.
class RecordingSink : public RedoSink
{
public:
    // Copies of each Transaction received, in call order.
    QList<Transaction> committed, rolledBack;
    // Overwritten on every commit call. It is true only when a second connection got SQLITE_BUSY,
    // meaning the core still held the write lock while calling the sink.
    bool lockHeldAtCommit = false;
    QString dbPath;
    void commit(Session &, const Transaction &txn) override
    {
        committed << txn;
        // Another connection must not get the write lock while the sink runs.
        sqlite3 *other = nullptr;
        // A separate SQLite handle on the same file. BEGIN IMMEDIATE asks for the write lock at
        // once, and with no busy timeout set on this handle SQLite returns SQLITE_BUSY instead of
        // waiting.
        sqlite3_open(QFile::encodeName(dbPath).constData(), &other);
        lockHeldAtCommit = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
        sqlite3_close(other);
    }
    void rollback(Session &, const Transaction &txn) override { rolledBack << txn; }
};

// Fails as told: the commit's error and then the rollback's, which must not hide it.
class FailingSink : public RecordingSink
{
public:
    // Drives both overrides. When false, the sink records like RecordingSink and only counts
    // commitFailed calls.
    bool failCommit = true;
    int commitFailedCalls = 0;
    void commit(Session &session, const Transaction &txn) override
    {
        if (failCommit)
            throw DbError(QStringList{QStringLiteral("ORA-00345: redo log write error block 9 count 1"),
                                      QStringLiteral("ORA-00312: online log 1 thread 1: 'redo01a.log'")});
        RecordingSink::commit(session, txn);
    }
    void rollback(Session &session, const Transaction &txn) override
    {
        if (failCommit)
            throw DbError(313, QStringLiteral("open failed for members of log group 1 of thread 1"));
        RecordingSink::rollback(session, txn);
    }
    // Counts the core's reports that the database commit failed after the sink had accepted it.
    void commitFailed(Session &, const Transaction &) override { ++commitFailedCalls; }
};

// Makes the database's own COMMIT fail: a deferred foreign key broken inside
// the session's open transaction, through tables of SQLite's own.
void breakDeferredForeignKey(Session &s)
{
    sqlite3 *db = s.sqlite();
    // The parent table has no row 42. With the key deferred, the insert succeeds and the violation
    // surfaces only at COMMIT. It goes through the session's own handle, so it joins that
    // session's open transaction.
    QCOMPARE(sqlite3_exec(db, "INSERT INTO fk_child VALUES (42)", nullptr, nullptr, nullptr), SQLITE_OK);
}

void prepareDeferredForeignKey(Session &s)
{
    sqlite3 *db = s.sqlite();
    // foreign_keys is set on this connection only. IF NOT EXISTS lets the setup run on a database
    // that already has the tables.
    QCOMPARE(sqlite3_exec(db,
                          "PRAGMA foreign_keys = ON;"
                          "CREATE TABLE IF NOT EXISTS fk_parent(id INTEGER PRIMARY KEY);"
                          "CREATE TABLE IF NOT EXISTS fk_child(p INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void logon_data();
    void logon();
    void instanceFolderErrors();
    void passwordsAreHashed();
    void versionText_data();
    void versionText();
    void roundTripWithNullsQuotesAndDates();
    void describeColumns();
    void rowidLiterals();
    void statementAtomicity();
    void blockAtomicityAndErrorStack();
    void blockCompileErrors_data();
    void blockCompileErrors();
    void procedureArguments();
    void privileges_data();
    void privileges();
    void changeCapture();
    void failedRedoWriteReportsItsOwnError();
    void failedDatabaseCommitIsHandedBack();
    void wideIntegersThroughViews();
    void lockedDatabase();
    void lazyFetch();
};

void TestServer::logon_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("privilege");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sessionUser");
    // Privilege is carried as int through the data table. code 0 means the logon must succeed.
    const int none = int(Privilege::None), dba = int(Privilege::SysDba);
    QTest::newRow("scott") << "scott" << "tiger" << none << 0 << "SCOTT";
    // The user name is folded to upper case, so Scott logs on as SCOTT.
    QTest::newRow("scott mixed case name") << "Scott" << "tiger" << none << 0 << "SCOTT";
    QTest::newRow("password is case-sensitive") << "scott" << "TIGER" << none << 1017 << "";
    QTest::newRow("wrong password") << "scott" << "lion" << none << 1017 << "";
    QTest::newRow("unknown user") << "nobody" << "x" << none << 1017 << "";
    QTest::newRow("sys without sysdba") << "sys" << "sysPw" << none << 28009 << "";
    QTest::newRow("sys as sysdba") << "sys" << "sysPw" << dba << 0 << "SYS";
    QTest::newRow("sys wrong password") << "sys" << "nope" << dba << 1017 << "";
    QTest::newRow("scott as sysdba") << "scott" << "tiger" << dba << 1031 << "";
    // "/" with no privilege is refused like a bad password, while with SysDba it becomes SYS.
    QTest::newRow("os auth without sysdba") << "/" << "" << none << 1017 << "";
    QTest::newRow("os auth as sysdba") << "/" << "" << dba << 0 << "SYS";
    QTest::newRow("system") << "system" << "systemPw" << none << 0 << "SYSTEM";
}

void TestServer::logon()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, privilege);
    QFETCH(int, code);
    QFETCH(QString, sessionUser);
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("LOGON"));
    try {
        auto s = inst->logon(user, password, Privilege(privilege));
        QCOMPARE(code, 0);
        QCOMPARE(s->username(), sessionUser);
        // A successful logon must have a positive session number.
        QVERIFY(s->sessionNumber() > 0);
    } catch (const DbError &e) {
        QCOMPARE(e.code(), code);
        if (code == 1017)
            QCOMPARE(e.text(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
        if (code == 28009)
            QCOMPARE(e.text(), QStringLiteral("ORA-28009: connection as SYS should be as SYSDBA or SYSOPER"));
    }
}

void TestServer::instanceFolderErrors()
{
    TestEnv env;
    // Opening a SID that was never created gives ORA-12154 as the whole error.
    QCOMPARE(errorOf([] { Instance::open(QStringLiteral("NOPE")); }),
             QStringList{QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified")});
    makeInstance(QStringLiteral("BROKEN"));
    // A SID differing only in case clashes with the existing BROKEN instance.
    QCOMPARE(errorOf([] { makeInstance(QStringLiteral("broken")); }).value(0), QStringLiteral("ORA-01501: CREATE DATABASE failed"));
    const QString folder = Instance::folderOf(QStringLiteral("BROKEN"));
    QVERIFY(QDir(folder).exists());
    // A database file that is not a database.
    {
        // The real database file is moved aside first (ORA-01157 when missing), then replaced by
        // 8192 bytes of 'x' (ORA-01115 when unreadable).
        QFile::rename(folder + QStringLiteral("/database.db"), folder + QStringLiteral("/database.keep"));
        QCOMPARE(errorOf([] { Instance::open(QStringLiteral("BROKEN")); }).value(0).left(9), QStringLiteral("ORA-01157"));
        QFile junk(folder + QStringLiteral("/database.db"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, 'x'));
        junk.close();
        QCOMPARE(errorOf([] { Instance::open(QStringLiteral("BROKEN")); }).value(0).left(9), QStringLiteral("ORA-01115"));
    }
    // A damaged instance.json.
    QFile config(folder + QStringLiteral("/instance.json"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("{ not json");
    config.close();
    // A broken instance.json gives ORA-00227, and the second line names the file.
    const QStringList lines = errorOf([] { Instance::open(QStringLiteral("BROKEN")); });
    QCOMPARE(lines.value(0).left(9), QStringLiteral("ORA-00227"));
    QVERIFY(lines.value(1).contains(QStringLiteral("instance.json")));

    // A module that cannot set a new instance up leaves no instance behind.
    Extensions::instance().addInstanceInit([](Instance &inst, Session &) {
        if (inst.sid() == QLatin1String("FAILINIT"))
            throw DbError(1119, QStringLiteral("error in creating database file"));
    });
    // The init error sits under the outer ORA-01501, and afterwards neither the instance nor its
    // folder exists.
    QCOMPARE(errorOf([] { makeInstance(QStringLiteral("FAILINIT")); }),
             (QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                          QStringLiteral("ORA-01119: error in creating database file")}));
    QVERIFY(!Instance::exists(QStringLiteral("FAILINIT")));
    QVERIFY(!QDir(Instance::folderOf(QStringLiteral("FAILINIT"))).exists());
}

void TestServer::passwordsAreHashed()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("HASHED"));
    // The instance is released before its files are read.
    inst.reset();
    for (const QString &name : QDir(Instance::folderOf(QStringLiteral("HASHED"))).entryList(QDir::Files)) {
        QFile f(Instance::folderOf(QStringLiteral("HASHED")) + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Only files directly in the instance folder are checked, and none may hold any of the
        // three passwords as raw bytes.
        QVERIFY2(!bytes.contains("tiger") && !bytes.contains("systemPw") && !bytes.contains("sysPw"), qPrintable(name));
    }
}

void TestServer::versionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("major");
    QTest::newRow("9.2") << "9.2.0.1.0" << "9";
    QTest::newRow("10.2") << "10.2.0.5.0" << "10";
    QTest::newRow("11.2") << "11.2.0.4.0" << "11";
    QTest::newRow("19") << "19.0.0.0.0" << "19";
}

void TestServer::versionText()
{
    QFETCH(QString, version);
    QFETCH(QString, major);
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("V"), version);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    // The major version is the number before the first dot, so "9.2.0.1.0" gives 9.
    QCOMPARE(rows(*s, QStringLiteral("select to_number(substr(version, 1, instr(version,'.')-1)) from v$instance")),
             QStringList{major});
    // utl_file_dir comes back exactly as given in InstanceOptions.
    QCOMPARE(rows(*s, QStringLiteral("select value from v$parameter where name = 'utl_file_dir'")),
             QStringList{QStringLiteral("/u01/a;/u01/b")});
    QVERIFY(rows(*s, QStringLiteral("select banner from v$version")).value(0).contains(version));
}

void TestServer::roundTripWithNullsQuotesAndDates()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("RT"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number(5) primary key, name varchar2(20), d date, amount number(7,2), ts timestamp)"));
    // The doubled quote stores O'Brien. ts gets an explicit NULL.
    s->execute(QStringLiteral("insert into t values (1, 'O''Brien', to_date('05.03.2024 14:07:09', 'DD.MM.YYYY HH24:MI:SS'), 12.5, null)"));
    // An empty string literal is stored as NULL, as the second fetched row shows.
    s->execute(QStringLiteral("insert into t (id, name) values (2, '')"));
    auto ins = s->prepare(QStringLiteral("insert into t (id, name, d) values (:id, :name, :d)"));
    // Names are bound without the colon the SQL uses.
    ins->bind(QStringLiteral("id"), Value::integer(3));
    ins->bind(QStringLiteral("name"), Value::text(QStringLiteral("line\nbreak \"q\"")));
    ins->bind(QStringLiteral("d"), Value::dateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))));
    ins->execute();
    QCOMPARE(ins->rowCount(), 1);
    s->commit();

    auto q = s->prepare(QStringLiteral("select id, name, d, amount from t order by id"));
    q->execute();
    QVERIFY(q->fetch());
    QCOMPARE(q->value(1).toText(), QStringLiteral("O'Brien"));
    QCOMPARE(q->value(2).kind(), Value::Kind::DateTime);
    QCOMPARE(q->value(2).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    // The default text of a DATE is DD-MON-YY, while value(2) keeps the full date and time.
    QCOMPARE(q->text(2), QStringLiteral("05-MAR-24"));
    QCOMPARE(q->value(3).toDouble(), 12.5);
    QVERIFY(q->fetch());
    QVERIFY(q->value(1).isNull()); // '' is NULL
    QVERIFY(q->value(2).isNull());
    QCOMPARE(q->text(2), QString());
    QVERIFY(q->fetch());
    QCOMPARE(q->value(1).toText(), QStringLiteral("line\nbreak \"q\""));
    QVERIFY(!q->fetch());

    // After this, DATE text uses the new format, and strings assigned to DATE columns are parsed
    // with it.
    s->execute(QStringLiteral("alter session set nls_date_format = 'DD.MM.YYYY HH24:MI:SS'"));
    QCOMPARE(rows(*s, QStringLiteral("select d from t where id = 1")), QStringList{QStringLiteral("05.03.2024 14:07:09")});
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t where name is null")), QStringList{QStringLiteral("1")});
    // A string put into a DATE column is read with the session's format.
    s->execute(QStringLiteral("update t set d = '01.02.2026 10:00:00' where id = 2"));
    QCOMPARE(rows(*s, QStringLiteral("select id from t where d >= to_date('01.02.2026 10:00:00', 'DD.MM.YYYY HH24:MI:SS')")),
             QStringList{QStringLiteral("2")});
}

void TestServer::describeColumns()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("DESC"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    // n is NUMBER with no precision, which describes with scale -127 below.
    s->execute(QStringLiteral("create table t (id number(5) primary key, name varchar2(20) not null, d date, amount number(7,2), n number)"));
    auto q2 = s->prepare(QStringLiteral("select id, name, d, amount, n, sysdate, to_char(d) x, rowid, 1+1 from t"));
    q2->execute();
    QCOMPARE(q2->columnCount(), 9);
    QCOMPARE(q2->column(0).name, QStringLiteral("ID"));
    QCOMPARE(q2->column(0).type, OraType::Number);
    QCOMPARE(q2->column(0).precision, 5);
    QCOMPARE(q2->column(0).scale, 0);
    QCOMPARE(q2->column(1).type, OraType::Varchar2);
    QCOMPARE(q2->column(1).byteSize, 20);
    QVERIFY(!q2->column(1).nullable);
    QCOMPARE(q2->column(2).type, OraType::Date);
    QCOMPARE(q2->column(2).typeCode(), 12);
    QCOMPARE(q2->column(3).precision, 7);
    QCOMPARE(q2->column(3).scale, 2);
    QCOMPARE(q2->column(4).scale, -127);
    QCOMPARE(q2->column(5).type, OraType::Date);
    // The alias x is reported upper-cased, and the unaliased 1+1 keeps its expression text as its
    // name.
    QCOMPARE(q2->column(6).name, QStringLiteral("X"));
    QCOMPARE(q2->column(6).type, OraType::Varchar2);
    QCOMPARE(q2->column(7).type, OraType::Rowid);
    QCOMPARE(q2->column(8).name, QStringLiteral("1+1"));
    QCOMPARE(q2->column(8).type, OraType::Number);
    // RAW keeps its hex text as written, leading zeros included.
    s->execute(QStringLiteral("create table r (x raw(8))"));
    // The leading zeros in the hex literal must survive the round trip.
    s->execute(QStringLiteral("insert into r values ('0100000001000000')"));
    auto raw = s->prepare(QStringLiteral("select x from r"));
    raw->execute();
    QCOMPARE(raw->column(0).type, OraType::Raw);
    QCOMPARE(raw->column(0).byteSize, 8);
    QVERIFY(raw->fetch());
    QCOMPARE(raw->text(0), QStringLiteral("0100000001000000"));
    QCOMPARE(s->prepare(QStringLiteral("begin null; end;"))->type(), StatementType::Begin);
    QCOMPARE(s->prepare(QStringLiteral("delete from t"))->type(), StatementType::Delete);
    QCOMPARE(int(s->prepare(QStringLiteral("commit"))->type()), 21);
    QCOMPARE(int(s->prepare(QStringLiteral("alter session set nls_date_format = 'DD'"))->type()), 7);
}

void TestServer::rowidLiterals()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("RID"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number primary key, v varchar2(10))"));
    // 300 rows, of which ids 1 and 299 are picked for the ROWID checks.
    for (int i = 1; i <= 300; ++i)
        s->execute(QStringLiteral("insert into t values (%1, 'v%1')").arg(i));
    const QStringList ids = rows(*s, QStringLiteral("select rowid, id from t where id in (1, 299)"));
    QCOMPARE(ids.size(), 2);
    for (const QString &row : ids) {
        const QString rowid = row.section(QLatin1Char('|'), 0, 0);
        // A ROWID is 18 characters long and must decode and re-encode to the same text.
        QCOMPARE(rowid.size(), 18);
        QVERIFY(decodeRowid(rowid).has_value());
        QCOMPARE(encodeRowid(*decodeRowid(rowid)), rowid);
        QCOMPARE(rows(*s, QStringLiteral("select id from t where rowid = '%1'").arg(rowid)), QStringList{row.section(QLatin1Char('|'), 1)});
        // The predicate uses upper-case ROWID, while the select above used lower case.
        auto upd = s->prepare(QStringLiteral("update t set v = 'changed' where ROWID = '%1'").arg(rowid));
        upd->execute();
        QCOMPARE(upd->rowCount(), 1);
    }
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t where v = 'changed'")), QStringList{QStringLiteral("2")});
    // A well-formed ROWID of another segment names no row; a malformed one is an error.
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t where rowid = 'AAAAAAAAEAAAACAAAA'")), QStringList{QStringLiteral("0")});
    // A malformed ROWID raises ORA-01410.
    QCOMPARE(errorOf([&] { rows(*s, QStringLiteral("select * from t where rowid = 'short'")); }).value(0).left(9),
             QStringLiteral("ORA-01410"));
}

void TestServer::statementAtomicity()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("ATOM"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number primary key)"));
    s->execute(QStringLiteral("create table src (id number)"));
    s->execute(QStringLiteral("insert into src values (1)"));
    s->execute(QStringLiteral("insert into src values (2)"));
    s->execute(QStringLiteral("insert into src values (2)"));
    s->execute(QStringLiteral("insert into t values (10)"));
    // src holds 1, 2, 2. The insert adds 1 and 2, then the second 2 violates the key, and the
    // whole statement is undone.
    const QStringList err = errorOf([&] { s->execute(QStringLiteral("insert into t select id from src")); });
    QCOMPARE(err.value(0).left(9), QStringLiteral("ORA-00001"));
    // The primary key has no name, so the error names a system-generated SCOTT.SYS_C constraint.
    QVERIFY(err.value(0).contains(QStringLiteral("SCOTT.SYS_C")));
    // The failed statement left nothing; the earlier one stays in the transaction.
    QCOMPARE(rows(*s, QStringLiteral("select id from t order by id")), QStringList{QStringLiteral("10")});
    // 10 was never committed, so the rollback empties t.
    s->rollback();
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
}

void TestServer::blockAtomicityAndErrorStack()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("BLK"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number constraint pk_t primary key)"));
    s->execute(QStringLiteral("insert into t values (1)"));
    s->commit();
    const QStringList err = errorOf([&] {
        s->execute(QStringLiteral("begin \ninsert into t values (2);\nnull;\ninsert into t values (1);\nend; "));
    });
    QCOMPARE(err, (QStringList{QStringLiteral("ORA-00001: unique constraint (SCOTT.PK_T) violated"),
                               QStringLiteral("ORA-06512: at line 4")}));
    QCOMPARE(rows(*s, QStringLiteral("select id from t order by id")), QStringList{QStringLiteral("1")});
    // Work committed inside the block stays when a later statement fails.
    errorOf([&] { s->execute(QStringLiteral("begin insert into t values (3); commit; insert into t values (1); end;")); });
    s->rollback();
    QCOMPARE(rows(*s, QStringLiteral("select id from t order by id")), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    // Nested blocks, rollback and DML succeed together.
    s->execute(QStringLiteral("begin begin insert into t values (4); end; delete from t where id = 3; end;"));
    QCOMPARE(rows(*s, QStringLiteral("select id from t order by id")), (QStringList{QStringLiteral("1"), QStringLiteral("4")}));
}

void TestServer::blockCompileErrors_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("expected");
    // Each stack repeats ORA-06550 with a 1-based position before each message. The call after
    // "begin " starts at column 7.
    QTest::newRow("unknown procedure") << "begin sys.no_such_pkg.run(1); end;"
        << QStringList{"ORA-06550: line 1, column 7:", "PLS-00201: identifier 'SYS.NO_SUCH_PKG.RUN' must be declared",
                       "ORA-06550: line 1, column 7:", "PL/SQL: Statement ignored"};
    QTest::newRow("unknown table") << "begin\n  insert into nosuch values (1);\nend;"
        << QStringList{"ORA-06550: line 2, column 3:", "PL/SQL: ORA-00942: table or view does not exist",
                       "ORA-06550: line 2, column 3:", "PL/SQL: SQL Statement ignored"};
    // "begin " is 6 characters, "sys.tst_pkg.proc(" adds 17 to reach 23, "p_text => 'x', " adds 15
    // to reach 38 and "p_num => " adds 9 to reach 47, so the bad constant starts at column 48.
    QTest::newRow("unknown constant") << "begin sys.tst_pkg.proc(p_text => 'x', p_num => sys.tst_pkg.NOPE); end;"
        << QStringList{"ORA-06550: line 1, column 48:", "PLS-00201: identifier 'SYS.TST_PKG.NOPE' must be declared",
                       "ORA-06550: line 1, column 48:", "PL/SQL: Statement ignored"};
    // p_text has no default, so leaving it out fails.
    QTest::newRow("missing argument") << "begin sys.tst_pkg.proc; end;"
        << QStringList{"ORA-06550: line 1, column 7:", "PLS-00306: wrong number or types of arguments in call to 'PROC'",
                       "ORA-06550: line 1, column 7:", "PL/SQL: Statement ignored"};
    QTest::newRow("unknown formal") << "begin sys.tst_pkg.proc(p_text => 'x', bogus => 1); end;"
        << QStringList{"ORA-06550: line 1, column 7:", "PLS-00306: wrong number or types of arguments in call to 'PROC'",
                       "ORA-06550: line 1, column 7:", "PL/SQL: Statement ignored"};
}

namespace {
// Holds the arguments of the latest call of sys.tst_pkg.proc. Tests read it right after each
// execute.
ProcArgs g_lastArgs;
void registerTestProcedure()
{
    // Extensions is process-wide and data-driven tests call this once per row, so the procedure
    // and constants are registered only on the first call.
    static bool done = false;
    if (done)
        return;
    done = true;
    Procedure p;
    p.name = QStringLiteral("sys.tst_pkg.proc");
    // Each parameter is name, type, default. nullopt makes the argument required, and p_date
    // defaults to a NULL typed as DATE.
    p.params = {{QStringLiteral("p_text"), OraType::Varchar2, std::nullopt},
                {QStringLiteral("p_num"), OraType::Number, Value::integer(7)},
                {QStringLiteral("p_date"), OraType::Date, Value::null(OraType::Date)}};
    p.access = Access::Public;
    // Records the arguments before checking them, so even a failing call leaves them in
    // g_lastArgs.
    p.run = [](Session &, const ProcArgs &args) {
        g_lastArgs = args;
        if (args.value(QStringLiteral("p_text")).toText() == QLatin1String("fail"))
            throw DbError(1291, QStringLiteral("missing logfile"));
    };
    Extensions::instance().addProcedure(p);
    Extensions::instance().addConstant(QStringLiteral("sys.tst_pkg.one"), Value::integer(1));
    Extensions::instance().addConstant(QStringLiteral("sys.tst_pkg.four"), Value::integer(4));
}
}

void TestServer::blockCompileErrors()
{
    QFETCH(QString, block);
    QFETCH(QStringList, expected);
    registerTestProcedure();
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("PLS"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    QCOMPARE(errorOf([&] { s->execute(block); }), expected);
}

void TestServer::procedureArguments()
{
    registerTestProcedure();
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("PROC"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("begin sys.tst_pkg.proc('it''s'); end;"));
    // Argument names are looked up without regard to case, so P_TEXT finds p_text.
    QCOMPARE(g_lastArgs.value(QStringLiteral("P_TEXT")).toText(), QStringLiteral("it's"));
    QCOMPARE(g_lastArgs.value(QStringLiteral("p_num")).toInt(), 7);
    // p_num got its default of 7, but given() reports that the caller did not pass it.
    QVERIFY(!g_lastArgs.given(QStringLiteral("p_num")));
    // The call resolves without the sys. prefix. Named arguments may come in any order, and
    // constant names are case-insensitive, so ONE + four = 1 + 4 = 5.
    s->execute(QStringLiteral("begin tst_pkg.proc(P_NUM => sys.tst_pkg.ONE+sys.tst_pkg.four, p_text => 'a' || 'b',"
                              " p_date => to_date('01.02.2026 10:00:00', 'DD.MM.YYYY HH24:MI:SS')); end;"));
    QCOMPARE(g_lastArgs.value(QStringLiteral("p_num")).toInt(), 5);
    QVERIFY(g_lastArgs.given(QStringLiteral("p_num")));
    QCOMPARE(g_lastArgs.value(QStringLiteral("p_text")).toText(), QStringLiteral("ab"));
    QCOMPARE(g_lastArgs.value(QStringLiteral("p_date")).toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(10, 0)));
    s->execute(QStringLiteral("create table t (id number)"));
    const QStringList err = errorOf([&] {
        s->execute(QStringLiteral("begin\n insert into t values (1);\n sys.tst_pkg.proc('fail');\nend;"));
    });
    QCOMPARE(err, (QStringList{QStringLiteral("ORA-01291: missing logfile"), QStringLiteral("ORA-06512: at line 3")}));
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
}

void TestServer::privileges_data()
{
    // 942 for objects SCOTT may not see, 1031 for actions SCOTT may not take, 0 for success.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("code");
    QTest::newRow("v$instance") << "select version from v$instance" << 942;
    QTest::newRow("v$parameter") << "select value from v$parameter" << 942;
    QTest::newRow("sys.v_$database") << "select dbid from sys.v_$database" << 942;
    QTest::newRow("other schema") << "select * from system.secret" << 942;
    QTest::newRow("create user") << "create user x identified by y" << 1031;
    QTest::newRow("grant") << "grant dba to scott" << 1031;
    QTest::newRow("create in other schema") << "create table system.t2 (a number)" << 1031;
    QTest::newRow("v$version is public") << "select banner from v$version" << 0;
}

void TestServer::privileges()
{
    QFETCH(QString, sql);
    QFETCH(int, code);
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("PRIV"));
    // SYSTEM creates secret in its own schema, giving SCOTT another schema's table to be refused.
    inst->logon(QStringLiteral("system"), QStringLiteral("systemPw"))->execute(QStringLiteral("create table secret (a number)"));
    auto scott = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    const QStringList err = errorOf([&] { rows(*scott, sql); });
    // The error lines are rebuilt into a DbError to get their code.
    QCOMPARE(err.isEmpty() ? 0 : DbError(err).code(), code);
    // The same statement works for a DBA once the catalogue role is granted.
    if (code == 942 && sql.contains(QLatin1Char('$'))) {
        inst->logon(QStringLiteral("system"), QStringLiteral("systemPw"))->execute(QStringLiteral("grant select_catalog_role to scott"));
        auto again = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
        QCOMPARE(errorOf([&] { rows(*again, sql); }), QStringList());
    }
}

void TestServer::changeCapture()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("CAP"));
    // The early session logs on while no sink is set. Its work must still reach the sink installed
    // afterwards.
    inst->setRedoSink(nullptr);
    auto early = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    auto sink = std::make_shared<RecordingSink>();
    sink->dbPath = inst->databasePath();
    inst->setRedoSink(sink);
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number primary key, a varchar2(10), b number)"));
    // The CREATE TABLE is committed as a transaction of its own with one DDL change. Its key
    // column id is listed as 1, its first column.
    QCOMPARE(sink->committed.size(), 1);
    QCOMPARE(sink->committed[0].changes.value(0).op, ChangeOp::Ddl);
    QCOMPARE(sink->committed[0].changes.value(0).ddl.columns.size(), 3);
    QCOMPARE(sink->committed[0].changes.value(0).ddl.keyColumns, QList<int>{1});
    // The table's object number is kept to match against the later DML changes and the ROWID.
    const qint64 objNo = sink->committed[0].changes[0].objNo;

    s->execute(QStringLiteral("insert into t values (1, 'x', 10)"));
    s->execute(QStringLiteral("update t set b = 11 where id = 1"));
    // The failed duplicate insert must leave no change in the transaction.
    errorOf([&] { s->execute(QStringLiteral("insert into t values (1, 'dup', 0)")); });
    s->execute(QStringLiteral("delete from t where id = 1"));
    s->commit();
    QCOMPARE(sink->committed.size(), 2);
    // The write lock must still be held while the sink runs.
    QVERIFY(sink->lockHeldAtCommit);
    const Transaction &txn = sink->committed[1];
    QCOMPARE(txn.session.username, QStringLiteral("SCOTT"));
    QCOMPARE(txn.changes.size(), 3); // the failed insert is not there
    QCOMPARE(txn.changes[0].op, ChangeOp::Insert);
    QCOMPARE(txn.changes[0].objNo, objNo);
    QCOMPARE(txn.changes[0].columns.size(), 3);
    QCOMPARE(txn.changes[1].op, ChangeOp::Update);
    // Update: the assigned column only (the key comes with supplemental logging).
    QCOMPARE(txn.changes[1].columns.size(), 1);
    QCOMPARE(txn.changes[1].columns[0].name, QStringLiteral("B"));
    QCOMPARE(txn.changes[1].columns[0].oldValue.toInt(), 10);
    QCOMPARE(txn.changes[1].columns[0].newValue.toInt(), 11);
    QCOMPARE(txn.changes[2].op, ChangeOp::Delete);
    // The delete names the same ROWID as the insert, and that ROWID decodes to the table's object
    // number.
    QCOMPARE(txn.changes[2].rowid, txn.changes[0].rowid);
    QCOMPARE(decodeRowid(txn.changes[0].rowid)->dataObjNo, objNo);

    s->execute(QStringLiteral("insert into t values (2, 'y', 20)"));
    // The rollback hands over the one uncommitted insert with committed false.
    s->rollback();
    QCOMPARE(sink->rolledBack.size(), 1);
    QVERIFY(!sink->rolledBack[0].committed);
    QCOMPARE(sink->rolledBack[0].changes.size(), 1);

    // A session opened before the sink was set is captured as well.
    early->execute(QStringLiteral("insert into t values (5, 'early', 1)"));
    early->commit();
    QCOMPARE(sink->committed.size(), 3);
    QCOMPARE(sink->committed[2].changes.value(0).columns.value(1).newValue.toText(), QStringLiteral("early"));
}

void TestServer::failedRedoWriteReportsItsOwnError()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("RFE"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number)"));
    auto sink = std::make_shared<FailingSink>();
    sink->dbPath = inst->databasePath();
    // The sink is set after CREATE TABLE, so the DDL never reaches it.
    inst->setRedoSink(sink);
    s->execute(QStringLiteral("insert into t values (1)"));
    // Only the commit's own two lines come back. The ORA-00313 thrown by the sink's rollback does
    // not replace them.
    QCOMPARE(errorOf([&] { s->commit(); }),
             QStringList({QStringLiteral("ORA-00345: redo log write error block 9 count 1"),
                          QStringLiteral("ORA-00312: online log 1 thread 1: 'redo01a.log'")}));
    // After the failure no transaction is open and the insert is gone.
    QVERIFY(!s->inTransaction());
    QCOMPARE(sink->commitFailedCalls, 0); // nothing was written that could be taken back
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
    // The same error from a COMMIT statement and from a block's commit.
    s->execute(QStringLiteral("insert into t values (2)"));
    // A COMMIT statement and a commit inside a block raise the same error. Neither reaches
    // committed, since the sink throws before recording.
    QCOMPARE(errorOf([&] { s->execute(QStringLiteral("commit")); }).value(0).left(9), QStringLiteral("ORA-00345"));
    QCOMPARE(errorOf([&] { s->execute(QStringLiteral("begin insert into t values (3); commit; end;")); }).value(0).left(9),
             QStringLiteral("ORA-00345"));

    // The session and the instance go on once the redo can be written.
    sink->failCommit = false;
    s->execute(QStringLiteral("insert into t values (4)"));
    s->commit();
    QCOMPARE(rows(*s, QStringLiteral("select id from t")), QStringList{QStringLiteral("4")});
    // The only commit recorded is the insert of 4. Another session's commit is then captured as
    // well.
    QCOMPARE(sink->committed.size(), 1);
    auto other = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    other->execute(QStringLiteral("insert into t values (5)"));
    other->commit();
    QCOMPARE(sink->committed.size(), 2);
}

void TestServer::failedDatabaseCommitIsHandedBack()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("DCF"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number)"));
    // The foreign-key tables are created before the sink is set and before the failing transaction
    // starts.
    prepareDeferredForeignKey(*s);
    auto sink = std::make_shared<FailingSink>();
    sink->failCommit = false;
    sink->dbPath = inst->databasePath();
    inst->setRedoSink(sink);
    s->execute(QStringLiteral("insert into t values (1)"));
    // The child row goes in through raw SQLite, so the core's transaction holds only the insert of
    // 1, as rolledBack's single change shows.
    breakDeferredForeignKey(*s);
    const QStringList err = errorOf([&] { s->commit(); });
    QVERIFY(!err.isEmpty());
    QVERIFY2(err.first().startsWith(QLatin1String("ORA-")), qPrintable(err.join('\n')));
    // The sink wrote the commit, then learnt that the database did not, then got the work as rolled back.
    QCOMPARE(sink->committed.size(), 1);
    QCOMPARE(sink->commitFailedCalls, 1);
    QCOMPARE(sink->rolledBack.size(), 1);
    QVERIFY(!sink->rolledBack[0].committed);
    QCOMPARE(sink->rolledBack[0].changes.size(), 1);
    QVERIFY(!s->inTransaction());
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
    s->execute(QStringLiteral("insert into t values (2)"));
    s->commit();
    QCOMPARE(rows(*s, QStringLiteral("select id from t")), QStringList{QStringLiteral("2")});
    // The later successful commit does not call commitFailed again.
    QCOMPARE(sink->commitFailedCalls, 1);
}

void TestServer::wideIntegersThroughViews()
{
    // The view is registered in the process-wide Extensions before the instance exists. refresh
    // clears and refills its rows.
    ViewProvider view;
    view.name = QStringLiteral("v$test_numbers");
    ColumnDesc name;
    name.name = QStringLiteral("NAME");
    name.byteSize = name.charSize = 20;
    ColumnDesc value;
    value.name = QStringLiteral("VALUE");
    value.type = OraType::Number;
    value.byteSize = 22;
    // Scale -127 matches how a NUMBER with no precision describes in describeColumns.
    value.scale = -127;
    view.columns = {name, value};
    view.access = Access::Public;
    view.refresh = [](Session &, ViewRows &rows) {
        rows.clear();
        // 2^53+1 cannot be held exactly by a double, so reading back exactly 9007199254740993
        // shows that no double conversion took place.
        rows.add({Value::text(QStringLiteral("2^53+1")), Value::integer(9007199254740993LL)});
        rows.add({Value::text(QStringLiteral("2^63-1")), Value::integer(std::numeric_limits<qint64>::max())});
        // 2^64-1 is beyond qint64, so it is given as NUMBER text.
        rows.add({Value::text(QStringLiteral("2^64-1")), Value::text(QStringLiteral("18446744073709551615"), OraType::Number)});
        rows.add({Value::text(QStringLiteral("2^48-1")), Value::integer(281474976710655LL)});
        // A NUMBER given as text must sort among the integers by value.
        rows.add({Value::text(QStringLiteral("text 2^53+3")), Value::text(QStringLiteral("9007199254740995"), OraType::Number)});
    };
    Extensions::instance().addView(view);

    TestEnv env;
    auto inst = makeInstance(QStringLiteral("WIDE"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    auto st = s->prepare(QStringLiteral("select name, value from v$test_numbers order by value"));
    st->execute();
    QStringList texts, values, names;
    QList<qint64> ints;
    while (st->fetch()) {
        names << st->text(0);
        texts << st->text(1);
        values << st->value(1).toText();
        ints << st->value(1).toInt();
    }
    const QStringList expected{QStringLiteral("281474976710655"), QStringLiteral("9007199254740993"),
                               QStringLiteral("9007199254740995"), QStringLiteral("9223372036854775807"),
                               QStringLiteral("18446744073709551615")};
    // Sorted as numbers, the wide ones above every 64-bit one.
    QCOMPARE(texts, expected);
    QCOMPARE(values, expected);
    QCOMPARE(ints.mid(0, 4), QList<qint64>({281474976710655LL, 9007199254740993LL, 9007199254740995LL,
                                              std::numeric_limits<qint64>::max()}));
    // Beyond 64 bits an integer fetch saturates rather than wrapping.
    QCOMPARE(ints.value(4), std::numeric_limits<qint64>::max());
    // 9223372036854775000 lies below 2^63-1, so only the two widest rows pass the filter.
    QCOMPARE(rows(*s, QStringLiteral("select name from v$test_numbers where value > 9223372036854775000 order by value")),
             QStringList({QStringLiteral("2^63-1"), QStringLiteral("2^64-1")}));
    QCOMPARE(rows(*s, QStringLiteral("select to_char(value) from v$test_numbers where name = '2^64-1'")),
             QStringList{QStringLiteral("18446744073709551615")});
}

void TestServer::lockedDatabase()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("LOCK"));
    // With a 300 ms busy timeout, a blocked writer gives up quickly.
    inst->updateConfig({{QStringLiteral("busyTimeoutMs"), 300}});
    auto a = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    auto b = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    a->execute(QStringLiteral("create table t (id number)"));
    a->execute(QStringLiteral("insert into t values (1)"));
    // a's uncommitted insert holds the write lock, so b's insert fails with ORA-00054 once the
    // timeout expires.
    const QStringList err = errorOf([&] { b->execute(QStringLiteral("insert into t values (2)")); });
    QCOMPARE(err, QStringList{QStringLiteral("ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired")});
    // Readers are not blocked and see committed data only.
    QCOMPARE(rows(*b, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("0")});
    a->commit();
    b->execute(QStringLiteral("insert into t values (2)"));
    b->commit();
    QCOMPARE(rows(*a, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("2")});
}

void TestServer::lazyFetch()
{
    TestEnv env;
    auto inst = makeInstance(QStringLiteral("LAZY"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("create table t (id number)"));
    s->execute(QStringLiteral("begin insert into t values (1); insert into t values (2); insert into t values (3); end;"));
    auto q = s->prepare(QStringLiteral("select id from t order by id"));
    q->execute();
    // rowCount counts the rows fetched so far, so it is 0 right after execute.
    QCOMPARE(q->rowCount(), 0);
    QVERIFY(q->fetch());
    QCOMPARE(q->rowCount(), 1);
    // Work committed while the cursor is open does not disturb it.
    s->execute(QStringLiteral("insert into t values (0)"));
    s->commit();
    QCOMPARE(q->value(0).toInt(), 1);
    QVERIFY(q->fetch());
    QVERIFY(q->fetch());
    QCOMPARE(q->value(0).toInt(), 3);
    QVERIFY(!q->fetch());
    QCOMPARE(q->rowCount(), 3);
    // Once fetch has returned false, reading a value gives ORA-01002.
    QCOMPARE(errorOf([&] { q->value(0); }).value(0).left(9), QStringLiteral("ORA-01002"));
    q->close();
    // After close, execute runs the query again and now sees the committed 0 first.
    q->execute();
    QVERIFY(q->fetch());
    QCOMPARE(q->value(0).toInt(), 0);
    // The session may end first; the statement then reports the lost connection.
    s.reset();
    QCOMPARE(errorOf([&] { q->fetch(); }), QStringList{QStringLiteral("ORA-03114: not connected to ORACLE")});
    QCOMPARE(errorOf([&] { q->execute(); }).value(0).left(9), QStringLiteral("ORA-03114"));
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
