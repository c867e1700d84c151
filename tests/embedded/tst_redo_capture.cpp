// What the redo writer puts into the log files for the changes made through
// the embedded server: records per change, transaction boundaries, failed
// statements, and the recovery of a log left torn or damaged.

#include "TestEnv.h"

#include "redo/OracleValue.h"
#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "server/Rowid.h"
#include "server/Server.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <sqlite3.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace emb;
using namespace emb::redo;

namespace {

// Drives an embedded instance through SQL sessions, then reads its redo log files back with
// RedoLogReader to check what the redo writer recorded. Each test slot makes its own TestEnv and
// instance and runs statements. It then inspects the records that allRecords gathers in
// log-sequence order. userRecords removes DDL and the transaction frames around it, so the first
// row change's START sits at index 0. Several tests append to, overwrite or delete log members on
// disk, then reopen the instance with Instance::open to check what recovery does at open and how a
// commit fails. The helpers kinds, column and queryText turn records and query results into
// strings and pointers that are easy to compare.
const QString kPassword = QStringLiteral("Redo_Test_1");

// Each instance gets three log groups of two members, with 1 MiB per log by default. The tests
// that tamper with logs derive the second member's path by replacing a.log with b.log in the
// current member's path.
std::shared_ptr<Instance> createInstance(const QString &sid, qint64 logSize = 1024 * 1024)
{
    InstanceOptions o;
    o.sid = sid;
    o.logGroups = 3;
    o.logMembers = 2;
    o.logSizeBytes = logSize;
    o.systemPassword = kPassword;
    return Instance::create(o);
}

// Logs on as SYSTEM with fixed client details; rowChangesBecomeRecords expects the program and
// machine strings to reappear in each record's session info.
std::unique_ptr<Session> logonSystem(Instance &inst)
{
    ClientInfo ci;
    ci.osUser = QStringLiteral("tester");
    ci.machine = QStringLiteral("bench-host");
    ci.program = QStringLiteral("tst_redo_capture");
    ci.terminal = QStringLiteral("pts/7");
    return inst.logon(QStringLiteral("SYSTEM"), kPassword, Privilege::None, ci);
}

// Every record of the instance's logs, oldest log first.
QList<Record> allRecords(Session &s, int *corrupt = nullptr)
{
    // Collects one path per log sequence, skipping sequence 0 and any member that is not on disk.
    QList<LogFileInfo> files = listLogFiles(s);
    QMap<quint64, QString> bySequence;
    for (const LogFileInfo &f : files) {
        if (f.sequence == 0 || !f.existsOnDisk)
            continue;
        // When a sequence has both an online member and an archived copy, the non-online path
        // overwrites any earlier entry and so wins. Between two online members of one group, the
        // first one listed is kept.
        if (!bySequence.contains(f.sequence) || !f.online)
            bySequence[f.sequence] = f.path;
    }
    QList<Record> out;
    // QMap iterates in ascending key order, so logs are read by sequence and records come out
    // oldest first.
    for (const QString &path : bySequence) {
        RedoLogReader r(path);
        // A file the reader cannot open is skipped without a count.
        if (!r.open())
            continue;
        Record rec;
        // Reading goes on past a Corrupt status, which is counted only when the caller passed a
        // counter; any status other than Record or Corrupt ends this file.
        for (;;) {
            const ReadStatus st = r.next(rec);
            if (st == ReadStatus::Record)
                out << rec;
            else if (st == ReadStatus::Corrupt && corrupt)
                ++*corrupt;
            else if (st != ReadStatus::Corrupt)
                break;
        }
    }
    return out;
}

QList<Record> userRecords(Session &s)
{
    QList<Record> out;
    // DDL records are dropped first, which leaves the START and COMMIT/ROLLBACK of each DDL
    // transaction next to each other for the loop below.
    for (const Record &r : allRecords(s))
        if (r.kind != RecordKind::Ddl)
            out << r;
    // Drop the START/COMMIT pairs of DDL transactions: keep from the first
    // row change's START on.
    while (!out.isEmpty() && out.size() > 1 && out[0].kind == RecordKind::Start
           && (out[1].kind == RecordKind::Commit || out[1].kind == RecordKind::Rollback))
        out.remove(0, 2);
    return out;
}

QString kinds(const QList<Record> &recs)
{
    // Indexed by int(r.kind), so the order of these names has to follow the RecordKind values.
    static const char *names[] = {"?", "START", "INSERT", "UPDATE", "DELETE", "COMMIT", "ROLLBACK", "DDL",
                                  "DICT_BEGIN", "DICT_OBJECT", "DICT_END"};
    QStringList out;
    for (const Record &r : recs)
        out << QString::fromLatin1(names[int(r.kind)]);
    return out.join(QLatin1Char(' '));
}

// Returns the first entry with that column number, or nullptr when the record did not log that
// column; the update check uses the null result to show that an untouched column was left out.
const ColumnValue *column(const Record &r, int colNo)
{
    for (const ColumnValue &c : r.columns)
        if (c.colNo == colNo)
            return &c;
    return nullptr;
}

// Returns the first column of the first row as text, or the marker string when the query gives no
// row; callers compare counts and statuses as strings.
QString queryText(Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    return st->fetch() ? st->value(0).toText() : QStringLiteral("<no row>");
}

// The current member is taken to be an online member with a positive sequence whose nextScn is
// still 0; the first such entry is returned, or an empty string when none matches.
QString currentMember(Session &s)
{
    for (const LogFileInfo &f : listLogFiles(s))
        if (f.online && f.nextScn == 0 && f.sequence > 0)
            return f.path;
    return {};
}

} // namespace

class TestRedoCapture : public QObject
{
    Q_OBJECT

private slots:
    // Checks the records for one insert and for an update plus a delete in a second transaction:
    // table and session metadata, raw column encodings, which old and new images are present, SCN
    // order, XIDs, and the DDL record with its dictionary entry.
    void rowChangesBecomeRecords()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RCAP"));
        auto s = logonSystem(*inst);
        // With primary-key supplemental logging on, the update record below must carry the id
        // column as an old value only, even though the statement does not set it.
        s->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
        s->execute(QStringLiteral("create table rt (id number(6) primary key, name varchar2(20), born date, sal number(7,2))"));
        // The doubled quote is SQL escaping, so the logged value must come out with a single
        // quote. sal is inserted as NULL to exercise the null flags.
        s->execute(QStringLiteral("insert into rt (id, name, born, sal) values (1, 'O''Brien', "
                                  "to_date('2024-03-05 14:07:09', 'YYYY-MM-DD HH24:MI:SS'), NULL)"));
        s->commit();
        // Read after the commit so the insert and update records can be matched against the row's
        // ROWID text.
        const QString rowid = queryText(*s, QStringLiteral("select rowid from rt where id = 1"));
        s->execute(QStringLiteral("update rt set name = 'Smith', sal = 1250.5 where id = 1"));
        s->execute(QStringLiteral("delete from rt where id = 1"));
        s->commit();

        const QList<Record> recs = userRecords(*s);
        // Two commits give two transactions; the update and the delete share the second one.
        QCOMPARE(kinds(recs), QStringLiteral("START INSERT COMMIT START UPDATE DELETE COMMIT"));

        // Following the kind string above, index 1 is the INSERT, 4 the UPDATE and 5 the DELETE.
        const Record &ins = recs[1];
        QCOMPARE(ins.owner, QStringLiteral("SYSTEM"));
        QCOMPARE(ins.table, QStringLiteral("RT"));
        QVERIFY(ins.objNo > 0);
        QCOMPARE(ins.rowId, rowid);
        // The logged rowid, together with the record's data object number, must map back to a
        // SQLite rowid.
        QVERIFY(sqliteRowidOf(ins.rowId, ins.dataObjNo).has_value());
        QCOMPARE(ins.session.username, QStringLiteral("SYSTEM"));
        QCOMPARE(ins.session.program, QStringLiteral("tst_redo_capture"));
        QCOMPARE(ins.session.machine, QStringLiteral("bench-host"));
        const ColumnValue *id = column(ins, 1);
        const ColumnValue *name = column(ins, 2);
        const ColumnValue *born = column(ins, 3);
        const ColumnValue *sal = column(ins, 4);
        QVERIFY(id && name && born && sal);
        // Numbers and dates are compared as their raw logged bytes in hex, not as decoded values.
        QCOMPARE(hexOf(id->newValue), QStringLiteral("c102"));
        QCOMPARE(id->type, quint16(ColType::Number));
        QCOMPARE(QString::fromUtf8(name->newValue), QStringLiteral("O'Brien"));
        QCOMPARE(born->type, quint16(ColType::Date));
        QCOMPARE(hexOf(born->newValue), QStringLiteral("787c03050f080a"));
        // A NULL is logged as present and flagged null (hasNew with newNull), not left out. An
        // insert carries no old images.
        QVERIFY(sal->hasNew && sal->newNull);
        QVERIFY(!id->hasOld);

        const Record &upd = recs[4];
        QCOMPARE(upd.rowId, rowid);
        const ColumnValue *uname = column(upd, 2);
        const ColumnValue *usal = column(upd, 4);
        const ColumnValue *ukey = column(upd, 1);
        QVERIFY(uname && usal && ukey);
        QVERIFY(!column(upd, 3)); // untouched column is not logged
        QCOMPARE(QString::fromUtf8(uname->oldValue), QStringLiteral("O'Brien"));
        QCOMPARE(QString::fromUtf8(uname->newValue), QStringLiteral("Smith"));
        // sal was NULL before the update, so its old image is present but flagged null; the new
        // number is decoded to its text form for the comparison.
        QVERIFY(usal->hasOld && usal->oldNull);
        QCOMPARE(decodeNumber(usal->newValue).value_or(QString()), QStringLiteral("1250.5"));
        QVERIFY(ukey->hasOld && !ukey->hasNew); // the key identifies the row; it is not assigned

        const Record &del = recs[5];
        // A delete carries old images only.
        QCOMPARE(QString::fromUtf8(column(del, 2)->oldValue), QStringLiteral("Smith"));
        QVERIFY(!column(del, 2)->hasNew);

        // SCNs increase by change; one XID per transaction.
        for (int i = 1; i < recs.size(); ++i)
            QVERIFY(recs[i].scn > recs[i - 1].scn);
        // Records 0 and 2 are the START and COMMIT of the first transaction and share one XID;
        // record 3 opens the second transaction.
        QVERIFY(recs[0].xid == recs[2].xid);
        QVERIFY(!(recs[0].xid == recs[3].xid));
        // The instance's current SCN equals the SCN of the last record, so no SCN was handed out
        // after the last commit.
        QCOMPARE(currentScn(*s), recs.last().scn);

        // The DDL record: the statement as sent and the table it made.
        std::optional<Record> ddl;
        // Scans every record with DDL included and keeps the last DDL record whose table is RT.
        for (const Record &r : allRecords(*s))
            if (r.kind == RecordKind::Ddl && r.table == QLatin1String("RT"))
                ddl = r;
        QVERIFY(ddl.has_value());
        QVERIFY(ddl->ddlText.startsWith(QStringLiteral("create table rt (id number(6) primary key")));
        QCOMPARE(ddl->objNo, ins.objNo);
        // Exactly one dictionary object, with four columns; index 3 is sal, whose scale of 2 comes
        // from number(7,2).
        QCOMPARE(int(ddl->dict.size()), 1);
        QCOMPARE(int(ddl->dict[0].columns.size()), 4);
        QCOMPARE(ddl->dict[0].columns[1].name, QStringLiteral("NAME"));
        QCOMPARE(ddl->dict[0].columns[2].type, quint16(ColType::Date));
        QCOMPARE(ddl->dict[0].columns[3].scale, qint16(2));
        // The DDL record comes before the first insert in SCN order.
        QVERIFY(ddl->scn < ins.scn);
    }

    // Checks a rolled-back transaction, then two statements that fail inside a transaction that
    // commits anyway.
    void rollbackAndFailedStatements()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RROL"));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table rb (id number primary key, v varchar2(10))"));
        s->execute(QStringLiteral("insert into rb values (1, 'kept')"));
        s->commit();
        s->execute(QStringLiteral("insert into rb values (2, 'gone')"));
        s->rollback();
        s->execute(QStringLiteral("insert into rb values (3, 'three')"));
        // The duplicate of id 1 throws DbError and leaves no record.
        QVERIFY_THROWS_EXCEPTION(DbError, s->execute(QStringLiteral("insert into rb values (1, 'dup')")));
        // A two-row insert whose second row collides, exercising a statement that fails after it
        // has already changed a row.
        QVERIFY_THROWS_EXCEPTION(DbError, s->execute(QStringLiteral("insert into rb select 4, 'x' from dual union all select 1, 'y' from dual")));
        s->commit();

        // The duplicate key stops the first failed insert before it changes a row; the
        // second one had inserted 4, which stays in the redo followed by its compensation.
        const QList<Record> recs = userRecords(*s);
        // Index 4 is the rolled-back insert of 2. Indexes 7 and 8 are the inserts of 3 and 4, and
        // 9 is the delete that undoes 4, all inside the transaction that commits.
        QCOMPARE(kinds(recs), QStringLiteral("START INSERT COMMIT START INSERT ROLLBACK START INSERT INSERT DELETE COMMIT"));
        QCOMPARE(decodeNumber(column(recs[4], 1)->newValue).value_or(QString()), QStringLiteral("2"));
        QCOMPARE(decodeNumber(column(recs[7], 1)->newValue).value_or(QString()), QStringLiteral("3"));
        QCOMPARE(decodeNumber(column(recs[8], 1)->newValue).value_or(QString()), QStringLiteral("4"));
        // The compensation flag marks the undo of the failed statement as distinct from an
        // ordinary delete. That undo must point at the same rowid and carry the inserted value as
        // its old image.
        QVERIFY(!recs[8].compensation);
        QVERIFY(recs[9].compensation);
        QCOMPARE(recs[9].rowId, recs[8].rowId);
        QCOMPARE(decodeNumber(column(recs[9], 1)->oldValue).value_or(QString()), QStringLiteral("4"));
    }

    // Opens the instance a second time after the first session is gone, then checks that the SCN
    // keeps rising and that no two records in all the logs share an SCN.
    void scnContinuesInAnotherProcessView()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RSCN"));
        quint64 first = 0;
        {
            auto s = logonSystem(*inst);
            s->execute(QStringLiteral("create table sc (id number)"));
            s->execute(QStringLiteral("insert into sc values (1)"));
            s->commit();
            first = currentScn(*s);
        }
        // A second opening of the instance stands for another process.
        auto other = Instance::open(QStringLiteral("RSCN"));
        auto s2 = logonSystem(*other);
        s2->execute(QStringLiteral("insert into sc values (2)"));
        s2->commit();
        QVERIFY(currentScn(*s2) > first);
        int corrupt = 0;
        const QList<Record> recs = allRecords(*s2, &corrupt);
        // The second opening continued the same logs without leaving any frame the reader calls
        // corrupt.
        QCOMPARE(corrupt, 0);
        QSet<quint64> scns;
        for (const Record &r : recs)
            scns.insert(r.scn);
        // A set as large as the record list means every SCN is distinct.
        QCOMPARE(scns.size(), recs.size());
    }

    // Appends a partial frame to both members of the current log, as a crash during a write would
    // leave them, then checks that the reopened instance removes it before writing new records.
    void tornTailIsCutBeforeTheNextWrite()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RTRN"));
        QString member;
        {
            auto s = logonSystem(*inst);
            s->execute(QStringLiteral("create table tt (id number)"));
            s->execute(QStringLiteral("insert into tt values (1)"));
            s->commit();
            member = currentMember(*s);
        }
        QVERIFY(!member.isEmpty());
        // A crash in the middle of a write: a frame header and half a payload.
        const QByteArray half = encodeRecord(Record()).left(20);
        // Both members of the group are damaged the same way.
        for (const QString &path : {member, QString(member).replace(QLatin1String("a.log"), QLatin1String("b.log"))}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(half);
        }
        auto again = Instance::open(QStringLiteral("RTRN"));
        auto s = logonSystem(*again);
        s->execute(QStringLiteral("insert into tt values (2)"));
        s->commit();
        int corrupt = 0;
        const QList<Record> recs = allRecords(*s, &corrupt);
        // No corrupt frame is found, so the half record was cut away rather than left in front of
        // the new records.
        QCOMPARE(corrupt, 0);
        QCOMPARE(recs.last().kind, RecordKind::Commit);
        // The second-to-last record is the insert of 2, just before its COMMIT.
        QCOMPARE(decodeNumber(column(recs[recs.size() - 2], 1)->newValue).value_or(QString()), QStringLiteral("2"));
    }

    // Whole records past the committed end (written by a process that died
    // before its database commit) go when the instance opens, since the data
    // never got them; their SCNs stay used: none is handed out twice.
    void recordsPastTheCommittedEndGoButKeepTheirScnsUsed()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RORP"));
        QString member;
        quint64 scn = 0;
        {
            auto s = logonSystem(*inst);
            s->execute(QStringLiteral("create table op (id number)"));
            s->execute(QStringLiteral("insert into op values (1)"));
            s->commit();
            member = currentMember(*s);
            scn = currentScn(*s);
        }
        // A complete, well-formed COMMIT with an XID that no real transaction uses and an SCN 100
        // past the current one, appended to both members.
        Record orphan;
        orphan.kind = RecordKind::Commit;
        orphan.scn = scn + 100;
        orphan.xid = Xid{3, 4, 5};
        for (const QString &path : {member, QString(member).replace(QLatin1String("a.log"), QLatin1String("b.log"))}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(encodeRecord(orphan));
        }
        auto again = Instance::open(QStringLiteral("RORP"));
        auto s = logonSystem(*again);
        s->execute(QStringLiteral("insert into op values (2)"));
        s->commit();
        const QList<Record> recs = allRecords(*s);
        // The orphan must be gone from every log.
        for (const Record &r : recs)
            QVERIFY(!(r.xid == orphan.xid));
        // The last three records are START, INSERT and COMMIT for row 2, so index size-4 is the
        // commit of row 1. The new START's SCN lies above scn + 100, which shows the orphan's SCN
        // was not handed out again.
        QCOMPARE(recs[recs.size() - 4].kind, RecordKind::Commit);
        QVERIFY(recs[recs.size() - 4].scn <= scn);
        QCOMPARE(recs[recs.size() - 3].kind, RecordKind::Start);
        QVERIFY(recs[recs.size() - 3].scn > scn + 100);
    }

    // Removes one member and checks that the instance marks it INVALID and keeps writing to the
    // other. It then removes the other member and checks that a commit with no writable member
    // fails and leaves no row, and that a log switch lets commits succeed again.
    void commitFailsWhenNoMemberCanBeWritten()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RFAI"));
        QString member;
        {
            auto s = logonSystem(*inst);
            s->execute(QStringLiteral("create table cf (id number)"));
            member = currentMember(*s);
        }
        // Both paths belong to the current group as it was when the first session closed.
        const QString second = QString(member).replace(QLatin1String("a.log"), QLatin1String("b.log"));
        // One member gone: the other carries the stream, the lost one is INVALID.
        QVERIFY(QFile::remove(second));
        {
            auto other = Instance::open(QStringLiteral("RFAI"));
            auto s = logonSystem(*other);
            s->execute(QStringLiteral("insert into cf values (0)"));
            s->commit();
            QCOMPARE(queryText(*s, QStringLiteral("select status from v$logfile where member = '%1'").arg(second)),
                     QStringLiteral("INVALID"));
            // The member that is still present reads with a NULL status in v$logfile.
            QCOMPARE(queryText(*s, QStringLiteral("select count(*) from v$logfile where member = '%1' and status is null")
                                       .arg(member)),
                     QStringLiteral("1"));
            // Emptying the table here lets the later count of 0 show that the failed commit kept
            // nothing.
            s->execute(QStringLiteral("delete from cf"));
            s->commit();
        }
        // Neither member of this group exists any more.
        QVERIFY(QFile::remove(member));
        auto again = Instance::open(QStringLiteral("RFAI"));
        auto s = logonSystem(*again);
        s->execute(QStringLiteral("insert into cf values (1)"));
        try {
            s->commit();
            QFAIL("commit succeeded without redo");
        } catch (const DbError &e) {
            // The test pins down the error code and checks that the message names the missing
            // member's path.
            QCOMPARE(e.code(), 313);
            QVERIFY(e.text().contains(member));
        }
        QCOMPARE(queryText(*s, QStringLiteral("select count(*) from cf")), QStringLiteral("0"));
        // The instance goes on once the logs move to a group that is whole.
        s->execute(QStringLiteral("alter system switch logfile"));
        s->execute(QStringLiteral("insert into cf values (2)"));
        s->commit();
        // Only row 2 is present; row 1 from the failed commit never came back.
        QCOMPARE(queryText(*s, QStringLiteral("select count(*) from cf")), QStringLiteral("1"));
    }

    // A full disk, played by a file size limit just above the current log:
    // the commit fails, nothing of it stays, and the instance goes on once
    // there is room again.
    void fullDiskFailsTheCommit()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RFUL"));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table fd (id number, pad varchar2(100))"));
        s->execute(QStringLiteral("insert into fd values (1, 'before')"));
        s->commit();
        const QString member = currentMember(*s);
        const qint64 sizeBefore = QFileInfo(member).size();

        // With SIGXFSZ ignored, going past the file size limit makes the write fail instead of
        // killing the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tight = saved;
        // The limit leaves 40 bytes of headroom, too little for an insert record carrying a
        // 100-character pad, so the commit's write runs out of room.
        tight.rlim_cur = rlim_t(sizeBefore + 40);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        s->execute(QStringLiteral("insert into fd values (2, rpad('x', 100, 'x'))"));
        int code = 0;
        try {
            s->commit();
        } catch (const DbError &e) {
            code = e.code();
        }
        // The limit is restored before any assertion, because a failed QCOMPARE returns early and
        // would otherwise leave the process limited.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        QCOMPARE(code, 345);
        // The member is back at its earlier size, so whatever part of the write reached disk was
        // taken off again.
        QCOMPARE(QFileInfo(member).size(), sizeBefore);
        QCOMPARE(queryText(*s, QStringLiteral("select count(*) from fd")), QStringLiteral("1"));

        s->execute(QStringLiteral("insert into fd values (3, 'after')"));
        s->commit();
        int corrupt = 0;
        const QList<Record> recs = allRecords(*s, &corrupt);
        QCOMPARE(corrupt, 0);
        QStringList ids;
        for (const Record &r : recs)
            if (r.kind == RecordKind::Insert && r.table == QLatin1String("FD"))
                ids << decodeNumber(column(r, 1)->newValue).value_or(QString());
        // Only rows 1 and 3 reached the redo as inserts into FD; row 2 left nothing.
        QCOMPARE(ids, QStringList({QStringLiteral("1"), QStringLiteral("3")}));
    }

    // The redo is written before the database commits. When the database's
    // COMMIT fails (here a deferred foreign key of SQLite's own tables), the
    // log must not keep a COMMIT the database does not hold.
    void failedDatabaseCommitLeavesNoCommitInTheRedo()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RDBC"));
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table dc (id number)"));
        // Uses the session's SQLite handle directly to create tables that the server's own SQL
        // layer does not see.
        sqlite3 *db = s->sqlite();
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA foreign_keys = ON;"
                              "CREATE TABLE fk_parent(id INTEGER PRIMARY KEY);"
                              "CREATE TABLE fk_child(p INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        s->execute(QStringLiteral("insert into dc values (1)"));
        // The child row references a parent that does not exist. Because the key is deferred, the
        // check fails only at COMMIT, after the transaction's redo has been written.
        QCOMPARE(sqlite3_exec(db, "INSERT INTO fk_child VALUES (42)", nullptr, nullptr, nullptr), SQLITE_OK);
        bool failed = false;
        try {
            s->commit();
        } catch (const DbError &) {
            failed = true;
        }
        QVERIFY(failed);
        // The dc insert was undone along with the rest of the transaction.
        QCOMPARE(queryText(*s, QStringLiteral("select count(*) from dc")), QStringLiteral("0"));
        s->execute(QStringLiteral("insert into dc values (2)"));
        s->commit();

        int corrupt = 0;
        const QList<Record> recs = allRecords(*s, &corrupt);
        QCOMPARE(corrupt, 0);
        // Row 1 is there once, in a transaction that ends in ROLLBACK; row 2 is committed.
        QStringList outcome;
        // Remembers the XID of the latest dc insert and pairs it with the next COMMIT or ROLLBACK
        // whose XID matches field by field.
        Xid open;
        QString id;
        for (const Record &r : recs) {
            if (r.kind == RecordKind::Insert && r.table == QLatin1String("DC")) {
                open = r.xid;
                id = decodeNumber(column(r, 1)->newValue).value_or(QString());
            } else if ((r.kind == RecordKind::Commit || r.kind == RecordKind::Rollback) && !id.isEmpty()
                       && r.xid.usn == open.usn && r.xid.slot == open.slot && r.xid.sqn == open.sqn) {
                outcome << id + (r.kind == RecordKind::Commit ? QStringLiteral(" COMMIT") : QStringLiteral(" ROLLBACK"));
                // Cleared so that a later transaction's end is not attributed to this row.
                id.clear();
            }
        }
        QCOMPARE(outcome, QStringList({QStringLiteral("1 ROLLBACK"), QStringLiteral("2 COMMIT")}));
        // SCNs still only rise.
        for (int i = 1; i < recs.size(); ++i)
            QVERIFY(recs[i].scn > recs[i - 1].scn);
    }

    // Overwrites both members of the current log with a header carrying dbid 4242 and sequence 1.
    // It then checks that the reopened instance refuses to commit into that log and that the row
    // stays out of the table.
    void foreignLogInPlaceOfTheCurrentOne()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RFOR"));
        QString member;
        {
            auto s = logonSystem(*inst);
            s->execute(QStringLiteral("create table fo (id number)"));
            s->execute(QStringLiteral("insert into fo values (1)"));
            s->commit();
            member = currentMember(*s);
        }
        LogHeader h;
        h.dbid = 4242;
        h.sequence = 1;
        for (const QString &path : {member, QString(member).replace(QLatin1String("a.log"), QLatin1String("b.log"))}) {
            QFile f(path);
            // Truncating leaves each file holding only the written header and one empty record.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(encodeHeader(h));
            f.write(encodeRecord(Record()));
        }
        auto again = Instance::open(QStringLiteral("RFOR"));
        auto s = logonSystem(*again);
        s->execute(QStringLiteral("insert into fo values (2)"));
        try {
            s->commit();
            QFAIL("commit wrote into another database's log");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), 305);
        }
        // Only row 1 remains, so the refused commit left nothing in the table.
        QCOMPARE(queryText(*s, QStringLiteral("select count(*) from fo")), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestRedoCapture)
#include "tst_redo_capture.moc"
