// Online groups, log switches, archiving, and the views that list them
// against the files on disk.

#include "ServerQueries.h"
#include "TestEnv.h"

#include "redo/RedoFormat.h"
#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "redo/Workload.h"
#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include <limits>

using namespace emb;
using namespace emb::redo;

namespace {

// The one SYSTEM password for every instance in these tests; logonSystem works only because
// createInstance sets the same value.
const QString kPassword = QStringLiteral("Redo_Test_1");

// Three groups of two members each, at the size given. The tests below count on these numbers:
// v$log gives 3 rows and v$logfile gives 3 × 2 = 6.
std::shared_ptr<Instance> createInstance(const QString &sid, qint64 logSize)
{
    InstanceOptions o;
    o.sid = sid;
    o.logGroups = 3;
    o.logMembers = 2;
    o.logSizeBytes = logSize;
    o.systemPassword = kPassword;
    return Instance::create(o);
}

std::unique_ptr<Session> logonSystem(Instance &inst)
{
    return inst.logon(QStringLiteral("SYSTEM"), kPassword);
}

// Runs the query to its end and copies every column of every row, so callers index results as row,
// then column in select-list order. A query with no rows gives an empty list.
QList<QList<Value>> rows(Session &s, const QString &sql)
{
    QList<QList<Value>> out;
    auto st = s.prepare(sql);
    st->execute();
    while (st->fetch()) {
        QList<Value> row;
        for (int i = 0; i < st->columnCount(); ++i)
            row << st->value(i);
        out << row;
    }
    return out;
}

// Reads a whole file. A file that cannot be opened reads as an empty array, which is then what the
// member comparison sees.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Commits after each insert, so every row goes into the redo by itself. With 300 rows of 150 pad
// characters, about 45,000 characters go into 16 KiB groups, which forces several switches. The
// pad letter cycles with i % 26: row 1 pads with 'b' and row 26 with 'a'.
void fillLogs(Session &s, int rowsToInsert)
{
    s.execute(QStringLiteral("create table filler (id number primary key, pad varchar2(200))"));
    auto ins = s.prepare(QStringLiteral("insert into filler values (:1, :2)"));
    for (int i = 1; i <= rowsToInsert; ++i) {
        ins->bind(QStringLiteral("1"), Value::integer(i));
        ins->bind(QStringLiteral("2"), Value::text(QString(150, QLatin1Char('a' + i % 26))));
        ins->execute();
        s.commit();
    }
}

} // namespace

class TestRedoLogs : public QObject
{
    Q_OBJECT

private slots:
    void newInstanceHasItsGroupsOnDisk()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RNEW"), 64 * 1024);
        auto s = logonSystem(*inst);
        // Column positions used below: 2 sequence#, 3 bytes, 4 members, 5 archived, 6 status.
        // Group 1 is the current one at sequence 1, and group 2 has not been used yet.
        const auto log = rows(*s, QStringLiteral("select group#, thread#, sequence#, bytes, members, archived, status,"
                                                 " first_change# from v$log order by group#"));
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0][2].toInt(), 1);
        QCOMPARE(log[0][6].toText(), QStringLiteral("CURRENT"));
        QCOMPARE(log[0][3].toInt(), 64 * 1024);
        QCOMPARE(log[0][4].toInt(), 2);
        QCOMPARE(log[0][5].toText(), QStringLiteral("NO"));
        QCOMPARE(log[1][6].toText(), QStringLiteral("UNUSED"));
        const auto members = rows(*s, QStringLiteral("select group#, member, type from v$logfile order by group#, member"));
        QCOMPARE(members.size(), 6);
        for (const auto &m : members) {
            QVERIFY2(QFileInfo::exists(m[1].toText()), qPrintable(m[1].toText()));
            QCOMPARE(m[2].toText(), QStringLiteral("ONLINE"));
        }
        // The first member in group order belongs to group 1. Its header must carry the instance's
        // dbid and sequence 1, which ties the file on disk to the view row.
        LogHeader h;
        QVERIFY(RedoLogReader::readHeader(members[0][1].toText(), &h, nullptr));
        QCOMPARE(qint64(h.dbid), inst->dbid());
        QCOMPARE(h.sequence, quint64(1));
        QVERIFY(rows(*s, QStringLiteral("select name from v$archived_log")).isEmpty());
        // The app's list: groups not used yet have no first time and come last.
        const auto listed = rows(*s, QStringLiteral("select f.member, l.first_time, l.first_change# from v$logfile f, v$log l"
                                                    " where l.group# = f.group# order by first_time"));
        QCOMPARE(listed.size(), 6);
        // Only the current group has a first_time, so its two members, a then b, sort ahead of the
        // four null rows.
        QCOMPARE(QFileInfo(listed[0][0].toText()).fileName(), QStringLiteral("redo01a.log"));
        QCOMPARE(QFileInfo(listed[1][0].toText()).fileName(), QStringLiteral("redo01b.log"));
        QVERIFY(!listed[0][1].isNull());
        for (int i = 2; i < listed.size(); ++i)
            QVERIFY2(listed[i][1].isNull(), qPrintable(listed[i][0].toText()));
    }

    // Group count, member count and size are left at their defaults here. The test expects three
    // groups mirrored twice, with every file present.
    void defaultLayoutMirrorsEveryGroup()
    {
        TestEnv env;
        InstanceOptions o;
        o.sid = QStringLiteral("RDEF");
        o.systemPassword = kPassword;
        auto inst = Instance::create(o);
        auto s = logonSystem(*inst);
        const auto log = rows(*s, QStringLiteral("select group#, members from v$log order by group#"));
        QCOMPARE(log.size(), 3);
        for (const auto &g : log)
            QCOMPARE(g[1].toInt(), 2);
        const auto files = rows(*s, QStringLiteral("select group#, member from v$logfile order by group#, member"));
        QCOMPARE(files.size(), 6);
        for (const auto &f : files)
            QVERIFY2(QFileInfo::exists(f[1].toText()), qPrintable(f[1].toText()));
    }

    // Each row pairs a version string with the exact next_change# text expected for the current
    // group. Versions that share a value are listed one by one so that each is checked.
    void nextChangeOfTheCurrentGroup_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("highest");
        QTest::newRow("10g") << "10.2.0.5.0" << "281474976710655";
        QTest::newRow("11g") << "11.2.0.4.0" << "281474976710655";
        QTest::newRow("12.1") << "12.1.0.2.0" << "18446744073709551615";
        QTest::newRow("12.2") << "12.2.0.1.0" << "18446744073709551615";
        QTest::newRow("19, base release") << "19.0.0.0.0" << "18446744073709551615";
        QTest::newRow("19.4") << "19.4.0.0.0" << "18446744073709551615";
        QTest::newRow("19.5") << "19.5.0.0.0" << "9295429630892703743";
        QTest::newRow("19.18") << "19.18.0.0.0" << "9295429630892703743";
    }

    // The digits stay exact through the view, as text and as a value.
    void nextChangeOfTheCurrentGroup()
    {
        QFETCH(QString, version);
        QFETCH(QString, highest);
        TestEnv env;
        InstanceOptions o;
        o.sid = QStringLiteral("RNXT");
        o.version = version;
        o.systemPassword = kPassword;
        auto inst = Instance::create(o);
        auto s = logonSystem(*inst);
        // Exactly one group is current, so there must be one row; the second fetch must fail.
        auto st = s->prepare(QStringLiteral("select next_change#, first_change# from v$log where status = 'CURRENT'"));
        st->execute();
        QVERIFY(st->fetch());
        QCOMPARE(st->text(0), highest);
        QCOMPARE(st->value(0).toText(), highest);
        // For 10g and 11g the text parses into a qint64, and toInt must return it exactly. From
        // 12.1 on, the value is above 9223372036854775807, so toLongLong sets fits to false and
        // toInt is expected to clamp to that maximum.
        bool fits = false;
        const qint64 asInt = highest.toLongLong(&fits);
        QCOMPARE(st->value(0).toInt(), fits ? asInt : std::numeric_limits<qint64>::max());
        QVERIFY(!st->fetch());
        // Still the highest when compared and sorted with the others.
        QCOMPARE(rows(*s, QStringLiteral("select status from v$log where next_change# > 1000000 order by next_change# desc")).value(0).value(0).toText(),
                 QStringLiteral("CURRENT"));
    }

    void currentScnFollowsTheRedo()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RSCN"), 1024 * 1024);
        auto s = logonSystem(*inst);
        // The lambda runs the query again on each call, so each use sees the SCN at that moment.
        auto scn = [&] { return rows(*s, QStringLiteral("select current_scn from v$database")).value(0).value(0); };
        QVERIFY(!scn().isNull());
        s->execute(QStringLiteral("create table t (id number)"));
        s->execute(QStringLiteral("insert into t values (1)"));
        s->commit();
        const Value after = scn();
        // The view and the currentScn helper must agree right after a commit. After the table and
        // row creation, the SCN must also be above 1.
        QCOMPARE(quint64(after.toInt()), currentScn(*s));
        QVERIFY(after.toInt() > 1);
        s->execute(QStringLiteral("insert into t values (2)"));
        s->commit();
        QVERIFY(scn().toInt() > after.toInt());
        // No SCN is handed out beyond it.
        const auto highest = rows(*s, QStringLiteral("select max(first_change#) from v$log"));
        // The largest first_change# over all groups must not be above the current SCN.
        QVERIFY(highest.value(0).value(0).toInt() <= scn().toInt());
    }

    void fullGroupsSwitchAndArchive()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RSWI"), 16 * 1024);
        auto s = logonSystem(*inst);
        fillLogs(*s, 300); // several times the size of one group

        const auto log = rows(*s, QStringLiteral("select group#, sequence#, status, archived, first_change#,"
                                                 " next_change# from v$log order by sequence#"));
        // Every row having a sequence above 1 shows that group 1 has been reused. Exactly one row
        // may be CURRENT, and every other group must already be archived.
        int current = 0;
        for (const auto &r : log) {
            QVERIFY(r[1].toInt() > 1);
            if (r[2].toText() == QLatin1String("CURRENT"))
                ++current;
            else
                QCOMPARE(r[3].toText(), QStringLiteral("YES"));
        }
        QCOMPARE(current, 1);
        // Consecutive online logs meet without a gap.
        QCOMPARE(log[0][5].toInt(), log[1][4].toInt());

        const auto arch = rows(*s, QStringLiteral("select name, sequence#, first_change#, next_change#, blocks, block_size,"
                                                  " thread#, resetlogs_id from v$archived_log order by sequence#"));
        QVERIFY(arch.size() >= 3);
        // Archived sequences start at 1 and go up one per row with no gaps, so the first log is
        // archived as well.
        qint64 expectSeq = 1;
        for (int i = 0; i < arch.size(); ++i) {
            const QString name = arch[i][0].toText();
            QCOMPARE(arch[i][1].toInt(), expectSeq++);
            // The name is built as 1_<sequence>_<resetlogs_id>.arc; sequence 4 with resetlogs id 1
            // would be 1_4_1.arc.
            QCOMPARE(QFileInfo(name).fileName(),
                     QStringLiteral("1_%1_%2.arc").arg(arch[i][1].toInt()).arg(arch[i][7].toInt()));
            QVERIFY(QFileInfo::exists(name));
            LogHeader h;
            QVERIFY(RedoLogReader::readHeader(name, &h, nullptr));
            QCOMPARE(qint64(h.sequence), arch[i][1].toInt());
            QCOMPARE(qint64(h.firstScn), arch[i][2].toInt());
            QCOMPARE(qint64(h.nextScn), arch[i][3].toInt());
            // blocks is the file size in 512-byte blocks, rounded up: a 16,900-byte file gives
            // (16900 + 511) / 512 = 34.
            QCOMPARE(arch[i][4].toInt(), (QFileInfo(name).size() + 511) / 512);
            QCOMPARE(arch[i][5].toInt(), 512);
            if (i > 0)
                QCOMPARE(arch[i][2].toInt(), arch[i - 1][3].toInt());
            // An archive may exceed the 16 KiB group by at most 2,048 bytes.
            QVERIFY(QFileInfo(name).size() <= 16 * 1024 + 2048);
        }
        // Every member of a group holds the same bytes.
        const auto members = rows(*s, QStringLiteral("select group#, member from v$logfile order by group#, member"));
        // Ordered by group and then member, rows 2k and 2k+1 are the two members of one group.
        // This pairing holds because logMembers is 2.
        for (int i = 0; i + 1 < members.size(); i += 2) {
            QCOMPARE(members[i][0].toInt(), members[i + 1][0].toInt());
            QCOMPARE(contents(members[i][1].toText()), contents(members[i + 1][1].toText()));
        }
        // The app's own statements list real files.
        const auto online = rows(*s, QStringLiteral("select f.member, l.first_time, l.first_change# from v$logfile f, v$log l"
                                                    " where l.group# = f.group# order by first_time"));
        // The join gives one row per member, six in all, and each must name an existing file.
        QCOMPARE(online.size(), 6);
        for (const auto &r : online)
            QVERIFY(QFileInfo::exists(r[0].toText()));
    }

    void switchCommandAndDeletedArchive()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RCMD"), 1024 * 1024);
        auto s = logonSystem(*inst);
        s->execute(QStringLiteral("create table t (id number)"));
        s->execute(QStringLiteral("insert into t values (1)"));
        s->commit();
        // Two switches archive sequences 1 and 2 and leave sequence 3 current. The earlier commit
        // puts some redo into the first log.
        s->execute(QStringLiteral("alter system switch logfile"));
        s->execute(QStringLiteral("alter system switch logfile"));
        auto arch = rows(*s, QStringLiteral("select name, sequence#, status, deleted from v$archived_log order by sequence#"));
        QCOMPARE(arch.size(), 2);
        QCOMPARE(arch[1][1].toInt(), 2);
        const auto cur = rows(*s, QStringLiteral("select sequence# from v$log where status = 'CURRENT'"));
        QCOMPARE(cur.size(), 1);
        QCOMPARE(cur[0][0].toInt(), 3);

        // Deleted by hand: still listed, as the control file still knows it,
        // and EXPIRED as a crosscheck marks it (name kept, not DELETED); the
        // archive beside it stays available.
        QVERIFY(QFile::remove(arch[0][0].toText()));
        arch = rows(*s, QStringLiteral("select name, sequence#, status, deleted from v$archived_log order by sequence#"));
        QCOMPARE(arch.size(), 2);
        QCOMPARE(arch[0][2].toText(), QStringLiteral("X"));
        QCOMPARE(arch[0][3].toText(), QStringLiteral("NO"));
        QVERIFY(!arch[0][0].toText().isEmpty());
        QCOMPARE(arch[1][2].toText(), QStringLiteral("A"));
        LogHeader h;
        ReadError e;
        // Given a ReadError, readHeader fills it in on failure. The error text for the removed
        // file must begin with the expected code.
        QVERIFY(!RedoLogReader::readHeader(arch[0][0].toText(), &h, &e));
        QVERIFY(e.oracleText(arch[0][0].toText(), true).startsWith(QStringLiteral("ORA-00308")));

        // A plain user may not switch logs.
        s->execute(QStringLiteral("create user plain identified by Plain_1"));
        s->execute(QStringLiteral("grant create session to plain"));
        auto plain = inst->logon(QStringLiteral("PLAIN"), QStringLiteral("Plain_1"));
        // execute must throw DbError. Reaching QFAIL means the plain user was allowed to switch.
        try {
            plain->execute(QStringLiteral("alter system switch logfile"));
            QFAIL("a plain user switched logs");
        } catch (const DbError &e2) {
            QCOMPARE(e2.code(), 1031);
        }
    }

    // NOARCHIVELOG: the views say so, nothing is archived, and the groups are
    // reused in turn all the same.
    void noArchiveLogMode()
    {
        TestEnv env;
        InstanceOptions o;
        o.sid = QStringLiteral("RNOARCH");
        o.systemPassword = kPassword;
        // Turning archiving off is the only change from the default options.
        o.archiveLogMode = false;
        auto inst = Instance::create(o);
        auto s = logonSystem(*inst);
        QCOMPARE(column(*s, QStringLiteral("select log_mode from v$database")), QStringList{QStringLiteral("NOARCHIVELOG")});
        QCOMPARE(column(*s, QStringLiteral("select archiver from v$instance")), QStringList{QStringLiteral("STOPPED")});
        // Four switches take the current sequence from 1 to 5. With three groups, groups 1 and 2
        // are overwritten even though nothing was archived.
        for (int i = 0; i < 4; ++i)
            s->execute(QStringLiteral("alter system switch logfile"));
        QVERIFY(rows(*s, QStringLiteral("select name from v$archived_log")).isEmpty());
        QCOMPARE(column(*s, QStringLiteral("select sequence# from v$log where status = 'CURRENT'")), QStringList{QStringLiteral("5")});
        QCOMPARE(column(*s, QStringLiteral("select count(*) from v$log where archived = 'YES'")), QStringList{QStringLiteral("0")});
        // The archive folder has no files; a folder that does not exist gives an empty list too.
        QVERIFY(QDir(inst->folder() + QStringLiteral("/archivelog")).entryList(QDir::Files).isEmpty());

        // The instance made by default archives, as every instance did before.
        auto archiving = createInstance(QStringLiteral("RARCH"), 1024 * 1024);
        auto a = logonSystem(*archiving);
        QCOMPARE(column(*a, QStringLiteral("select log_mode from v$database")), QStringList{QStringLiteral("ARCHIVELOG")});
    }

    void dictionaryInTheRedoStream()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RDIC"), 1024 * 1024);
        auto s = logonSystem(*inst);
        // dept copies emp and changes only the object number and name, so both carry the same
        // single column.
        DictObject emp;
        emp.objNo = 73001;
        emp.dataObjNo = 73001;
        emp.owner = QStringLiteral("SCOTT");
        emp.name = QStringLiteral("EMP");
        emp.columns.push_back(DictColumn{1, QStringLiteral("EMPNO"), quint16(ColType::Number), 22, 4, 0, false});
        DictObject dept = emp;
        dept.objNo = 73002;
        dept.name = QStringLiteral("DEPT");
        // writeDictionary returns an SCN, and the DictBegin record found in the log must carry
        // that same SCN.
        const quint64 scn = writeDictionary(*s, {emp, dept});
        QVERIFY(scn > 0);
        // One switch archives the log holding the dictionary, so v$archived_log has exactly that
        // one row.
        s->execute(QStringLiteral("alter system switch logfile"));

        const auto arch = rows(*s, QStringLiteral("select name, dictionary_begin, dictionary_end from v$archived_log"));
        QCOMPARE(arch.size(), 1);
        QCOMPARE(arch[0][1].toText(), QStringLiteral("YES"));
        QCOMPARE(arch[0][2].toText(), QStringLiteral("YES"));
        RedoLogReader reader(arch[0][0].toText());
        QVERIFY(reader.open());
        QVERIFY(reader.header().dictBegin && reader.header().dictEnd);
        QStringList seen;
        Record r;
        // The loop stops on any status other than Record. The collected names must come out as
        // EMP, DEPT, then the end marker, in the order they were written.
        while (reader.next(r) == ReadStatus::Record) {
            if (r.kind == RecordKind::DictBegin)
                QCOMPARE(r.scn, scn);
            if (r.kind == RecordKind::DictObject)
                seen << r.dict.at(0).name;
            else if (r.kind == RecordKind::DictEnd)
                seen << QStringLiteral("end");
        }
        QCOMPARE(seen, QStringList({QStringLiteral("EMP"), QStringLiteral("DEPT"), QStringLiteral("end")}));
    }

    void missingArchiveFolderIsMadeAgain()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RARC"), 1024 * 1024);
        auto s = logonSystem(*inst);
        // Removing the folder first means the switch must create it again before the archive file
        // can exist.
        QVERIFY(QDir(inst->folder() + QStringLiteral("/archivelog")).removeRecursively());
        s->execute(QStringLiteral("alter system switch logfile"));
        const auto arch = rows(*s, QStringLiteral("select name from v$archived_log"));
        QCOMPARE(arch.size(), 1);
        QVERIFY(QFileInfo::exists(arch[0][0].toText()));
    }

    void unarchivableGroupStopsReuse()
    {
        TestEnv env;
        auto inst = createInstance(QStringLiteral("RSTP"), 1024 * 1024);
        // The archive destination is a file: the archiver cannot write there.
        const QString blocker = inst->folder() + QStringLiteral("/blocker");
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        // archive_dest points inside a plain file, so no directory can be made there. The instance
        // is then opened again by sid, and the session comes from that handle.
        inst->updateConfig({{QStringLiteral("redo"), QJsonObject{{QStringLiteral("archive_dest"), blocker + QStringLiteral("/arch")}}}});
        auto again = Instance::open(QStringLiteral("RSTP"));
        auto s = logonSystem(*again);
        s->execute(QStringLiteral("alter system switch logfile")); // 1 -> 2, seq 1 stays unarchived
        s->execute(QStringLiteral("alter system switch logfile")); // 2 -> 3
        try {
            s->execute(QStringLiteral("alter system switch logfile")); // would overwrite seq 1
            QFAIL("an unarchived log was overwritten");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), 257);
        }
        // Group 1 still holds sequence 1, unarchived, so the refused switch left it as it was.
        const auto log = rows(*s, QStringLiteral("select sequence#, archived from v$log where group# = 1"));
        QCOMPARE(log[0][0].toInt(), 1);
        QCOMPARE(log[0][1].toText(), QStringLiteral("NO"));
    }
};

QTEST_GUILESS_MAIN(TestRedoLogs)
#include "tst_redo_logs.moc"
