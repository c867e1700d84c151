// LogMiner through the server's own SQL: add_logfile, start_logmnr with each
// option and dictionary source, end_logmnr, dbms_logmnr_d.build, the two
// views, and the errors Oracle gives for each misuse.

#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace emb;

namespace {

// Wraps the text in single quotes and doubles every quote inside it, so any path or name stays one
// SQL string literal: O'Neil becomes 'O''Neil'.
QString q(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Prepares, runs and fetches every row of the query as strings, turning a NULL into "<null>" so a
// test can tell it apart from an empty string. Whatever prepare, execute or fetch throws reaches
// the caller unchanged, and queryErrorOf relies on that.
QList<QStringList> rows(Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    QList<QStringList> out;
    while (st->fetch()) {
        QStringList row;
        for (int i = 0; i < st->columnCount(); ++i)
            row << (st->value(i).isNull() ? QStringLiteral("<null>") : st->text(i));
        out << row;
    }
    return out;
}

// Keeps the first value of each row that rows returns; value(0) gives an empty string for a row
// with no columns instead of failing.
QStringList column(Session &s, const QString &sql)
{
    QStringList out;
    for (const QStringList &row : rows(s, sql))
        out << row.value(0);
    return out;
}

// The text of the error a statement raises, empty when it succeeds.
QString errorOf(Session &s, const QString &sql)
{
    try {
        s.execute(sql);
    } catch (const DbError &e) {
        return e.text();
    }
    return QString();
}

// Differs from errorOf by running the statement through rows, so an error raised while the rows
// are fetched is caught too, not only one raised while the statement runs.
QString queryErrorOf(Session &s, const QString &sql)
{
    try {
        rows(s, sql);
    } catch (const DbError &e) {
        return e.text();
    }
    return QString();
}

// Keeps the paths, in the order listLogFiles gives them, of logs that are not online and whose
// file still exists. logsView expects the first of them to be the log with the lowest SCN.
QStringList archivedLogs(Session &s)
{
    QStringList out;
    for (const auto &log : redo::listLogFiles(s))
        if (!log.online && log.existsOnDisk)
            out << log.path;
    return out;
}

// Names the first file with NEW, which starts the session's list over, and every later one with
// ADDFILE. An empty list issues no call and leaves any earlier list as it was.
void addLogs(Session &s, const QStringList &files)
{
    for (int i = 0; i < files.size(); ++i)
        s.execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(LogFileName => %1, Options => %2); end;")
                      .arg(q(files[i]), i == 0 ? QStringLiteral("sys.dbms_logmnr.NEW")
                                               : QStringLiteral("sys.dbms_logmnr.ADDFILE")));
}

} // namespace

// All cases share one instance, LMT, and its SYSDBA session, both built once in initTestCase; init
// clears the LogMiner state of that session before each case, so no case sees the one before it.
class TestLogmnr : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the first case, init before every case and
    // cleanupTestCase once after the last.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void contentsColumnsAreOracles();
    void addLogfileErrors();
    void addLogfilePositionalAndRemove();
    void logsView();
    void endWithoutSession();
    void contentsNeedsStartInThisSession();
    void contentsFileLivesWithTheSession();
    void startErrors_data();
    void startErrors();
    void onlineCatalog();
    void noDictionary();
    void flatFileDictionary();
    void buildErrors_data();
    void buildErrors();
    void dictionaryFromRedoLogs();
    void committedDataOnly();
    void rollbackRowsWithoutCommittedOnly();
    void scnAndTimeRange();
    void skipCorruption();
    void gapBetweenFiles();

private:
    // Sessions get the date format DD-MON-YYYY HH24:MI:SS, and onlineCatalog expects that format
    // inside the TO_DATE text of SQL_REDO.
    std::unique_ptr<Session> sysSession();

    // Owns the test environment. cleanupTestCase releases it last, after the instance and session
    // made inside it.
    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<Instance> m_inst;
    std::unique_ptr<Session> m_sys;
    // Given to the instance as utl_file_dir, the only folder dbms_logmnr_d.build may write a flat
    // file dictionary into.
    QString m_dictDir;
    QStringList m_logs;       // archived logs holding the fixture's changes
    // The SCN just after the first log switch. It lies past the first log's changes, including the
    // CREATE TABLE, and scnAndTimeRange uses it as its lower bound.
    quint64 m_scnAfterFirst = 0;
};

std::unique_ptr<Session> TestLogmnr::sysSession()
{
    auto s = m_inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->setNlsDateFormat(QStringLiteral("DD-MON-YYYY HH24:MI:SS"));
    return s;
}

// Builds two archived logs that the cases read. The first holds the table's creation and two
// committed inserts. The second holds a committed update and delete, then an insert that is rolled
// back. onlineCatalog relies on this order: INSERT, INSERT, UPDATE, DELETE, INSERT, and then the
// DELETE that undoes the rolled-back insert.
void TestLogmnr::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    m_dictDir = m_env->root() + QStringLiteral("/dict");
    QVERIFY(QDir().mkpath(m_dictDir));
    InstanceOptions o;
    o.sid = QStringLiteral("LMT");
    o.utlFileDir = m_dictDir;
    m_inst = Instance::create(o);
    m_sys = sysSession();
    Session &s = *m_sys;
    s.execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
    s.execute(QStringLiteral("create table lm_t (id number(6) primary key, name varchar2(30), amount number(10,2), "
                             "born date)"));
    // The doubled quote and the date with a time of day are what onlineCatalog later finds in the
    // rendered SQL_REDO.
    s.execute(QStringLiteral("insert into lm_t values (1, 'O''Neil', 12.5, to_date('10-01-2012 13:34:43', "
                             "'DD-MM-YYYY HH24:MI:SS'))"));
    // A NULL name and date and an amount below one test how NULL and '.05' are rendered in the
    // redo and undo text.
    s.execute(QStringLiteral("insert into lm_t values (2, NULL, .05, NULL)"));
    s.commit();
    // The switch archives the first log before the SCN is read, so m_scnAfterFirst falls after
    // every change in that log.
    redo::switchLogfile(s);
    m_scnAfterFirst = redo::currentScn(s);
    s.execute(QStringLiteral("update lm_t set name = 'KING', amount = NULL where id = 2"));
    s.execute(QStringLiteral("delete from lm_t where id = 1"));
    s.commit();
    // This insert is never committed. It shows up as an INSERT followed by a rollback DELETE in
    // unfiltered mining, and COMMITTED_DATA_ONLY must hide it.
    s.execute(QStringLiteral("insert into lm_t values (3, 'rolled back', 1, NULL)"));
    s.rollback();
    redo::switchLogfile(s);
    m_logs = archivedLogs(s);
    // Several cases index m_logs[0] and m_logs[1], so fewer than two logs would make them index
    // out of range.
    QVERIFY2(m_logs.size() >= 2, qPrintable(m_logs.join(QLatin1Char(','))));
}

// Releases the objects in reverse order of creation: the session, then the instance it is logged
// onto, then the environment that holds both.
void TestLogmnr::cleanupTestCase()
{
    m_sys.reset();
    m_inst.reset();
    m_env.reset();
}

// When no LogMiner session is active, end_logmnr raises ORA-01307 (see endWithoutSession). errorOf
// swallows that error, so this step works both after a case that started mining and after one that
// did not.
void TestLogmnr::init()
{
    // Every case starts without a LogMiner session.
    errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
}

// Checks the view's column names in order, plus three column types by position. Index 3 is
// TIMESTAMP (a DATE), 9 is XID (a RAW) and 47 is SQL_REDO, which is 4000 bytes wide.
void TestLogmnr::contentsColumnsAreOracles()
{
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    auto st = m_sys->prepare(QStringLiteral("select * from v$logmnr_contents"));
    st->execute();
    QStringList names;
    for (int i = 0; i < st->columnCount(); ++i)
        names << st->column(i).name;
    // The list is split on single spaces, so a doubled space would add an empty name and the
    // comparison would fail.
    const QStringList expected = QStringLiteral(
        "SCN START_SCN COMMIT_SCN TIMESTAMP START_TIMESTAMP COMMIT_TIMESTAMP XIDUSN XIDSLT XIDSQN XID PXIDUSN "
        "PXIDSLT PXIDSQN PXID TX_NAME OPERATION OPERATION_CODE ROLLBACK SEG_OWNER SEG_NAME TABLE_NAME SEG_TYPE "
        "SEG_TYPE_NAME TABLE_SPACE ROW_ID USERNAME OS_USERNAME MACHINE_NAME AUDIT_SESSIONID SESSION# SERIAL# "
        "SESSION_INFO THREAD# SEQUENCE# RBASQN RBABLK RBABYTE UBAFIL UBABLK UBAREC UBASQN ABS_FILE# REL_FILE# "
        "DATA_BLK# DATA_OBJ# DATA_OBJV# DATA_OBJD# SQL_REDO SQL_UNDO RS_ID SSN CSF INFO STATUS REDO_VALUE "
        "UNDO_VALUE SAFE_RESUME_SCN CSCN OBJECT_ID EDITION_NAME CLIENT_ID SRC_CON_NAME SRC_CON_ID SRC_CON_UID "
        "SRC_CON_DBID SRC_CON_GUID CON_ID").split(QLatin1Char(' '));
    QCOMPARE(names, expected);
    QCOMPARE(st->column(3).type, OraType::Date);
    QCOMPARE(st->column(9).type, OraType::Raw);
    QCOMPARE(st->column(47).byteSize, 4000);
}

// A missing file gives a stack of errors. ORA-01284 comes first, ORA-00308 names the path,
// ORA-27037 appears somewhere in it and ORA-06512 comes last.
void TestLogmnr::addLogfileErrors()
{
    const QString missing = m_env->root() + QStringLiteral("/no_such.arc");
    const QStringList lines = errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1); end;").arg(q(missing)))
                                  .split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("ORA-01284: file %1 cannot be opened").arg(missing));
    QVERIFY2(lines.value(1).startsWith(QLatin1String("ORA-00308: cannot open archived log '") + missing),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.join(QLatin1Char('\n')).contains(QLatin1String("ORA-27037")));
    QVERIFY(lines.last().startsWith(QLatin1String("ORA-06512: at line")));

    // Starts a list holding only the first log, so adding that same log again with ADDFILE is the
    // duplicate refused with ORA-01289.
    addLogs(*m_sys, {m_logs[0]});
    QVERIFY(errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, sys.dbms_logmnr.ADDFILE); end;")
                                .arg(q(m_logs[0])))
                .startsWith(QStringLiteral("ORA-01289: cannot add duplicate logfile %1").arg(m_logs[0])));

    // A log of another database.
    TestEnv other;
    // A second instance in its own environment gives a log of a different database, and
    // add_logfile refuses it with ORA-01287.
    InstanceOptions o;
    o.sid = QStringLiteral("OTHER");
    auto inst = Instance::create(o);
    auto os = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    os->execute(QStringLiteral("create table x (a number)"));
    os->execute(QStringLiteral("insert into x values (1)"));
    os->commit();
    redo::switchLogfile(*os);
    const QStringList foreign = archivedLogs(*os);
    QVERIFY(!foreign.isEmpty());
    QVERIFY(errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1); end;").arg(q(foreign[0])))
                .startsWith(QLatin1String("ORA-01287: ")));
}

// The options are given as numbers rather than package constants, and the second call names its
// arguments in reverse order. Both files must still end up in the list.
void TestLogmnr::addLogfilePositionalAndRemove()
{
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, 1); end;").arg(q(m_logs[0])));
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(options => 3, logfilename => %1); end;")
                       .arg(q(m_logs[1])));
    QCOMPARE(column(*m_sys, QStringLiteral("select filename from v$logmnr_logs order by log_id")).size(), 2);
    // REMOVEFILE leaves only the second log listed. Removing the same file again, now absent from
    // the list, fails with ORA-01290.
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, sys.dbms_logmnr.REMOVEFILE); end;")
                       .arg(q(m_logs[0])));
    QCOMPARE(column(*m_sys, QStringLiteral("select filename from v$logmnr_logs")), QStringList{m_logs[1]});
    QVERIFY(errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, sys.dbms_logmnr.REMOVEFILE); end;")
                                .arg(q(m_logs[0])))
                .startsWith(QLatin1String("ORA-01290: ")));
    // NEW starts the list over.
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile(%1, sys.dbms_logmnr.NEW); end;").arg(q(m_logs[0])));
    QCOMPARE(column(*m_sys, QStringLiteral("select filename from v$logmnr_logs")), QStringList{m_logs[0]});
}

// One row per added file. Ordered by low_scn, the first row is m_logs[0], its db_id is this
// instance's dbid and its type is ARCHIVED.
void TestLogmnr::logsView()
{
    addLogs(*m_sys, m_logs);
    const auto r = rows(*m_sys, QStringLiteral("select filename, db_id, type, status, info from v$logmnr_logs order by low_scn"));
    QCOMPARE(r.size(), m_logs.size());
    QCOMPARE(r[0][0], m_logs[0]);
    QCOMPARE(r[0][1], QString::number(m_inst->dbid()));
    QCOMPARE(r[0][2], QStringLiteral("ARCHIVED"));
}

// Because init has already ended any LogMiner session, this end_logmnr finds none to end.
void TestLogmnr::endWithoutSession()
{
    const QString e = errorOf(*m_sys, QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    QVERIFY2(e.startsWith(QLatin1String("ORA-01307: no LogMiner session is currently active")), qPrintable(e));
}

// The view can be read only after start_logmnr, and only in the session that called it. Listing
// files alone is not enough, another session of the same instance is refused while m_sys is
// mining, and end_logmnr makes the view unreadable again.
void TestLogmnr::contentsNeedsStartInThisSession()
{
    const QString expected = QStringLiteral(
        "ORA-01306: dbms_logmnr.start_logmnr() must be invoked before selecting from v$logmnr_contents");
    QVERIFY(queryErrorOf(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents")).startsWith(expected));
    addLogs(*m_sys, m_logs);
    QVERIFY(queryErrorOf(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents")).startsWith(expected));
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    QVERIFY(queryErrorOf(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents")).isEmpty());
    auto other = sysSession();
    QVERIFY(queryErrorOf(*other, QStringLiteral("select count(*) from v$logmnr_contents")).startsWith(expected));
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    QVERIFY(queryErrorOf(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents")).startsWith(expected));
}

// Mined rows go to a file named logmnr-<pid>-*.db in the instance's temp folder. The test counts
// the files first instead of assuming none exist, so only the difference that a single session
// makes is checked.
void TestLogmnr::contentsFileLivesWithTheSession()
{
    const QStringList pattern{QStringLiteral("logmnr-%1-*.db").arg(QCoreApplication::applicationPid())};
    const QDir tmp(m_sys->instance()->folder() + QStringLiteral("/temp"));
    const qsizetype before = tmp.entryList(pattern, QDir::Files).size();
    QString count;
    {
        auto s = sysSession();
        addLogs(*s, m_logs);
        s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
        count = column(*s, QStringLiteral("select count(*) from v$logmnr_contents")).value(0);
        QVERIFY(count.toInt() > 0);
        // While the inner session is mining there is exactly one more file, and it is gone once
        // that session is destroyed at the end of the block.
        QCOMPARE(tmp.entryList(pattern, QDir::Files).size(), before + 1);
    }
    QCOMPARE(tmp.entryList(pattern, QDir::Files).size(), before);

    // Inside an open transaction no file can be attached: the rows stay in the session's temp store.
    auto s = sysSession();
    // This uncommitted insert opens a transaction in the new session before any mining starts.
    s->execute(QStringLiteral("insert into lm_t values (99, 'pending', NULL, NULL)"));
    addLogs(*s, m_logs);
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    // The count matches the earlier run even though no file was made, so the result comes from the
    // session's temp store.
    QCOMPARE(column(*s, QStringLiteral("select count(*) from v$logmnr_contents")).value(0), count);
    QCOMPARE(tmp.entryList(pattern, QDir::Files).size(), before);
    // The rollback takes the rows in the temp store with it; the next query mines again, into a file now.
    s->rollback();
    QCOMPARE(column(*s, QStringLiteral("select count(*) from v$logmnr_contents")).value(0), count);
    QCOMPARE(tmp.entryList(pattern, QDir::Files).size(), before + 1);
}

// Each row gives whether to add the fixture's logs first, the argument text for start_logmnr (when
// empty, the procedure is called with no parentheses) and the leading text of the expected error.
// The two-dictionaries row checks only the error code.
void TestLogmnr::startErrors_data()
{
    QTest::addColumn<bool>("withLogs");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no files") << false << "" << "ORA-01292: no log file has been specified";
    QTest::newRow("continuous mine desupported")
        << true << "Options => sys.dbms_logmnr.CONTINUOUS_MINE" << "ORA-44609: CONTINOUS_MINE is desupported";
    QTest::newRow("two dictionaries")
        << true << "Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG+sys.dbms_logmnr.DICT_FROM_REDO_LOGS"
        << "ORA-01298: ";
    QTest::newRow("scn range") << true << "startScn => 50, endScn => 10" << "ORA-01281: SCN range specified is invalid";
    QTest::newRow("dictionary file missing") << true << "DictFileName => '/nonexistent/dict.ora'"
                                             << "ORA-01336: specified dictionary file cannot be opened";
    QTest::newRow("no dictionary in the logs") << true << "Options => sys.dbms_logmnr.DICT_FROM_REDO_LOGS"
                                               << "ORA-01371: Complete LogMiner dictionary not found";
}

// The "no files" row depends on the session having no listed file when the case begins. Every
// error must also carry an ORA-06512 line placing it in SYS.DBMS_LOGMNR.
void TestLogmnr::startErrors()
{
    QFETCH(bool, withLogs);
    QFETCH(QString, arguments);
    QFETCH(QString, error);
    if (withLogs)
        addLogs(*m_sys, m_logs);
    const QString sql = arguments.isEmpty() ? QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;")
                                            : QStringLiteral("begin sys.dbms_logmnr.start_logmnr(%1); end;").arg(arguments);
    const QString e = errorOf(*m_sys, sql);
    QVERIFY2(e.startsWith(error), qPrintable(e));
    QVERIFY2(e.contains(QLatin1String("ORA-06512: at \"SYS.DBMS_LOGMNR\"")), qPrintable(e));
}

// With the online catalog as dictionary, the LM_T rows come out in the order the fixture made
// them. Row indexes below follow the select list: 0 operation, 1 owner, 2 name, 3 sql_redo, 4
// sql_undo, 5 rs_id, 6 xid, 7 session_info, 8 scn, 9 to 11 the XID parts.
void TestLogmnr::onlineCatalog()
{
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;"));
    const auto r = rows(*m_sys, QStringLiteral("select operation, seg_owner, seg_name, sql_redo, sql_undo, rs_id, xid, "
                                               "session_info, scn, xidusn, xidslt, xidsqn from v$logmnr_contents "
                                               "where seg_name = 'LM_T' and operation <> 'DDL'"));
    QStringList ops;
    for (const auto &row : r)
        ops << row[0];
    QCOMPARE(ops, (QStringList{"INSERT", "INSERT", "UPDATE", "DELETE", "INSERT", "DELETE"}));
    // The update's where clause gives the row's values from before the change (NAME IS NULL,
    // AMOUNT '.05') and ends with its ROWID.
    QVERIFY2(r[2][3].startsWith(QLatin1String("update \"SYS\".\"LM_T\" set \"NAME\" = 'KING', \"AMOUNT\" = NULL where "
                                              "\"ID\" = '2' and \"NAME\" IS NULL and \"AMOUNT\" = '.05' and ROWID = '")),
             qPrintable(r[2][3]));
    QCOMPARE(r[0][1], QStringLiteral("SYS"));
    QCOMPARE(r[0][3], QStringLiteral("insert into \"SYS\".\"LM_T\"(\"ID\",\"NAME\",\"AMOUNT\",\"BORN\") values "
                                     "('1','O''Neil','12.5',TO_DATE('10-JAN-2012 13:34:43', 'DD-MON-YYYY HH24:MI:SS'));"));
    QVERIFY(r[1][3].contains(QLatin1String("values ('2',NULL,'.05',NULL);")));
    // The undo of the second insert is a delete that names every column, including BORN IS NULL,
    // followed by the ROWID.
    QVERIFY2(r[1][4].startsWith(QLatin1String("delete from \"SYS\".\"LM_T\" where \"ID\" = '2' and \"NAME\" IS NULL and "
                                              "\"AMOUNT\" = '.05' and \"BORN\" IS NULL and ROWID = '")),
             qPrintable(r[1][4]));
    // RS_ID has the form of a space, 0x, six hex digits, a dot, eight hex digits, a dot, four hex
    // digits and a closing space.
    QVERIFY2(QRegularExpression(QStringLiteral("^ 0x[0-9a-f]{6}\\.[0-9a-f]{8}\\.[0-9a-f]{4} $")).match(r[0][5]).hasMatch(),
             qPrintable(r[0][5]));
    // XID is RAW(8): undo segment, slot (2 bytes each) and sequence (4 bytes), little-endian.
    QByteArray xid(8, 0);
    // Rebuilds the XID from its three parts. For example, usn 10, slot 3 and sequence 500 give the
    // bytes 0A 00, 03 00 and F4 01 00 00, which print as 0A000300F4010000 after toUpper.
    qToLittleEndian<quint16>(quint16(r[0][9].toUInt()), xid.data());
    qToLittleEndian<quint16>(quint16(r[0][10].toUInt()), xid.data() + 2);
    qToLittleEndian<quint32>(r[0][11].toUInt(), xid.data() + 4);
    QCOMPARE(r[0][6], QString::fromLatin1(xid.toHex().toUpper()));
    // Requires the SYS login name followed by a space, so other key=value pairs may come after it.
    QVERIFY(r[0][7].startsWith(QLatin1String("login_username=SYS ")));
    // The rolled-back insert and its undoing by the rollback both show.
    QCOMPARE(r[4][3].left(11), QStringLiteral("insert into"));
    QCOMPARE(r[5][0], QStringLiteral("DELETE"));

    // Checks every row in the view, not just those of LM_T: each SCN must be at least as large as
    // the one before.
    const QStringList scns = column(*m_sys, QStringLiteral("select scn from v$logmnr_contents"));
    for (int i = 1; i < scns.size(); ++i)
        QVERIFY2(scns[i].toULongLong() >= scns[i - 1].toULongLong(), "rows not in SCN order");
    QCOMPARE(column(*m_sys, QStringLiteral("select sql_redo from v$logmnr_contents where operation = 'START' and rownum = 1")),
             QStringList{QStringLiteral("set transaction read write;")});
    // DISTINCT collapses the undo text of all COMMIT rows into one value, so a single "<null>"
    // means no COMMIT row has any undo text.
    QCOMPARE(column(*m_sys, QStringLiteral("select distinct sql_undo from v$logmnr_contents where operation = 'COMMIT'")),
             QStringList{QStringLiteral("<null>")});
    // Exactly one DDL row in the mined logs has a null SQL_UNDO and the info USER_DDL.
    QCOMPARE(column(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents where operation = 'DDL' and sql_undo is null "
                                           "and info = 'USER_DDL'")),
             QStringList{QStringLiteral("1")});
}

// Without a dictionary, names are unknown. The owner is UNKNOWN, the table is "OBJ# " plus
// DATA_OBJ#, the columns are COL 1 to COL 4, and each value is shown as HEXTORAW of its stored
// bytes.
void TestLogmnr::noDictionary()
{
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    const auto r = rows(*m_sys, QStringLiteral("select seg_owner, seg_name, sql_redo, data_obj# from v$logmnr_contents "
                                               "where operation = 'INSERT' and rownum = 1"));
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][0], QStringLiteral("UNKNOWN"));
    QCOMPARE(r[0][1], QStringLiteral("OBJ# ") + r[0][3]);
    QCOMPARE(r[0][2], QStringLiteral("insert into \"UNKNOWN\".\"OBJ# %1\"(\"COL 1\",\"COL 2\",\"COL 3\",\"COL 4\") values "
                                     "(HEXTORAW('c102'),HEXTORAW('4f274e65696c'),HEXTORAW('c10d33'),"
                                     "HEXTORAW('7870010a0e232c'));").arg(r[0][3]));
}

// build writes lm_dict.ora into the utl_file_dir folder; the location is given with a trailing
// slash. start_logmnr then reads it as the dictionary, so UPDATE rows are named SYS.LM_T.
void TestLogmnr::flatFileDictionary()
{
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr_d.build('lm_dict.ora', %1); end;").arg(q(m_dictDir + QLatin1Char('/'))));
    const QString dict = m_dictDir + QStringLiteral("/lm_dict.ora");
    QVERIFY(QFile::exists(dict));
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(DictFileName => %1, Options => "
                                  "sys.dbms_logmnr.NO_DICT_RESET_ONSELECT); end;").arg(q(dict)));
    QCOMPARE(column(*m_sys, QStringLiteral("select distinct seg_owner || '.' || seg_name from v$logmnr_contents "
                                           "where operation = 'UPDATE'")),
             QStringList{QStringLiteral("SYS.LM_T")});
}

// Columns are the instance's version, whether utl_file_dir is set, the file name, the location
// ("<dir>" means the test's own utl folder), and the expected leading error text. An empty error
// means the build must succeed and write the file.
void TestLogmnr::buildErrors_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("utlFileDir");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("error");
    QTest::newRow("utl_file_dir not set") << "19.0.0.0.0" << false << "d.ora" << "<dir>" << "ORA-01308: initialization parameter utl_file_dir is not set";
    QTest::newRow("folder not allowed") << "19.0.0.0.0" << true << "d.ora" << "/" << "ORA-01336: specified dictionary file cannot be opened";
    QTest::newRow("path in file name") << "19.0.0.0.0" << true << "../d.ora" << "<dir>" << "ORA-01336: ";
    QTest::newRow("21c desupport") << "21.0.0.0.0" << true << "d.ora" << "<dir>" << "ORA-44613: LogMiner flat file dictionary is de-supported.";
    QTest::newRow("12.2 still writes") << "12.2.0.1.0" << true << "d.ora" << "<dir>" << "";
}

// Each row gets a fresh instance, because the version and utl_file_dir are fixed when the instance
// is created.
void TestLogmnr::buildErrors()
{
    QFETCH(QString, version);
    QFETCH(bool, utlFileDir);
    QFETCH(QString, file);
    QFETCH(QString, location);
    QFETCH(QString, error);
    TestEnv env;
    const QString dir = env.root() + QStringLiteral("/utl");
    QVERIFY(QDir().mkpath(dir));
    InstanceOptions o;
    o.sid = QStringLiteral("B");
    o.version = version;
    o.utlFileDir = utlFileDir ? dir : QString();
    auto inst = Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    const QString e = errorOf(*s, QStringLiteral("begin sys.dbms_logmnr_d.build(%1, %2); end;")
                                      .arg(q(file), q(location == QLatin1String("<dir>") ? dir : location)));
    if (error.isEmpty()) {
        QVERIFY2(e.isEmpty(), qPrintable(e));
        QVERIFY(QFile::exists(dir + QLatin1Char('/') + file));
        return;
    }
    QVERIFY2(e.startsWith(error), qPrintable(e));
    QVERIFY2(e.contains(QLatin1String("ORA-06512: at \"SYS.DBMS_LOGMNR_D\"")), qPrintable(e));
    // A refused build must leave nothing behind. For example, with dir at root/utl, the name
    // ../d.ora would have landed at root/d.ora.
    QVERIFY(!QFile::exists(env.root() + QStringLiteral("/d.ora")));
}

// Writes the dictionary into the redo stream itself, then mines with DICT_FROM_REDO_LOGS. The
// check against a single "YESYES" row means one archived log holds both the start and the end of
// the dictionary.
void TestLogmnr::dictionaryFromRedoLogs()
{
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("R");
    auto inst = Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->execute(QStringLiteral("create table r_t (a number, b varchar2(5))"));
    s->commit();
    s->execute(QStringLiteral("begin sys.dbms_logmnr_d.build(options => sys.dbms_logmnr_d.STORE_IN_REDO_LOGS); end;"));
    s->execute(QStringLiteral("insert into r_t values (7, 'x')"));
    s->commit();
    redo::switchLogfile(*s);
    // addLogs starts with NEW, so the list is exactly the logs archived so far.
    addLogs(*s, archivedLogs(*s));
    QCOMPARE(column(*s, QStringLiteral("select dictionary_begin || dictionary_end from v$logmnr_logs")),
             QStringList{QStringLiteral("YESYES")});
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_REDO_LOGS); end;"));
    QCOMPARE(column(*s, QStringLiteral("select sql_redo from v$logmnr_contents where operation = 'INSERT'")),
             QStringList{QStringLiteral("insert into \"SYS\".\"R_T\"(\"A\",\"B\") values ('7','x');")});

    // A table created after the dictionary was written: known only when DDL is tracked.
    s->execute(QStringLiteral("create table r_u (c number)"));
    s->execute(QStringLiteral("insert into r_u values (9)"));
    s->commit();
    redo::switchLogfile(*s);
    // Lists every archived log again, now including the one holding r_u's creation and its insert.
    addLogs(*s, archivedLogs(*s));
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_REDO_LOGS); end;"));
    // The DDL row for r_u gives its object number, which the insert rows are then matched against.
    const QString objNo = column(*s, QStringLiteral("select data_obj# from v$logmnr_contents where operation = 'DDL' "
                                                    "and seg_name = 'R_U'")).value(0);
    QVERIFY(!objNo.isEmpty());
    QCOMPARE(column(*s, QStringLiteral("select sql_redo from v$logmnr_contents where operation = 'INSERT' and data_obj# = %1")
                            .arg(objNo)),
             QStringList{QStringLiteral("insert into \"UNKNOWN\".\"OBJ# %1\"(\"COL 1\") values (HEXTORAW('c10a'));").arg(objNo)});
    // A second start_logmnr in the same session replaces the options of the first. With
    // DDL_DICT_TRACKING, the CREATE TABLE in the logs makes r_u's insert fully named.
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_REDO_LOGS + "
                              "sys.dbms_logmnr.DDL_DICT_TRACKING); end;"));
    QCOMPARE(column(*s, QStringLiteral("select sql_redo from v$logmnr_contents where operation = 'INSERT' and data_obj# = %1")
                            .arg(objNo)),
             QStringList{QStringLiteral("insert into \"SYS\".\"R_U\"(\"C\") values ('9');")});
}

// With COMMITTED_DATA_ONLY, no row comes from rolled-back work, and every row has both a start SCN
// and a commit SCN.
void TestLogmnr::committedDataOnly()
{
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.COMMITTED_DATA_ONLY + "
                                  "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;"));
    const auto r = rows(*m_sys, QStringLiteral("select operation, xid, commit_scn, start_scn, rollback from v$logmnr_contents"));
    QVERIFY(!r.isEmpty());
    QStringList finishedXids;
    QString current;
    for (const auto &row : r) {
        QVERIFY2(row[0] != QLatin1String("ROLLBACK") && row[4] == QLatin1String("0"), "rolled-back work shown");
        QVERIFY(row[2] != QLatin1String("<null>") && row[3] != QLatin1String("<null>"));
        // Each transaction's rows must sit together. An xid already closed cannot come back: in A
        // A B A, the last A fails because A was closed when B began.
        if (row[1] != current) {
            QVERIFY2(!finishedXids.contains(row[1]), "a transaction's rows are not together");
            if (!current.isEmpty())
                finishedXids << current;
            current = row[1];
        }
    }
    // The rolled-back insert of id 3 must not appear in any SQL_REDO.
    QVERIFY(column(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents where sql_redo like '%rolled back%'"))
            == QStringList{QStringLiteral("0")});
}

// Without COMMITTED_DATA_ONLY, exactly two rows carry rollback = 1: the DELETE that undoes the
// insert of id 3, and the ROLLBACK row itself.
void TestLogmnr::rollbackRowsWithoutCommittedOnly()
{
    addLogs(*m_sys, m_logs);
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;"));
    const auto r = rows(*m_sys, QStringLiteral("select operation, rollback, sql_redo, sql_undo, row_id "
                                                "from v$logmnr_contents where rollback = 1"));
    QCOMPARE(r.size(), 2);
    // The rollback's own change names its row by ROWID and has no SQL_UNDO.
    QCOMPARE(r[0][0], QStringLiteral("DELETE"));
    QCOMPARE(r[0][2], QStringLiteral("delete from \"SYS\".\"LM_T\" where ROWID = '%1';").arg(r[0][4]));
    QCOMPARE(r[0][3], QStringLiteral("<null>"));
    QCOMPARE(r[1][0], QStringLiteral("ROLLBACK"));
    QCOMPARE(r[1][2], QStringLiteral("rollback;"));
}

void TestLogmnr::scnAndTimeRange()
{
    addLogs(*m_sys, m_logs);
    // The SCN bound wins over a time range that would exclude everything.
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startScn => %1, startTime => "
                                  "to_date('01-01-2100', 'DD-MM-YYYY'), Options => "
                                  "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;").arg(m_scnAfterFirst));
    // Rows exist, but none is DDL, since the CREATE TABLE lies in the first log, before the SCN
    // bound.
    const QStringList ops = column(*m_sys, QStringLiteral("select operation from v$logmnr_contents where seg_name = 'LM_T'"));
    QVERIFY2(!ops.isEmpty() && !ops.contains(QLatin1String("DDL")), qPrintable(ops.join(QLatin1Char(','))));
    const QStringList scns = column(*m_sys, QStringLiteral("select min(scn) from v$logmnr_contents"));
    QVERIFY(scns.value(0).toULongLong() >= m_scnAfterFirst);

    // Given alone, the start time of 2100 leaves no row at all.
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startTime => to_date('01-01-2100', 'DD-MM-YYYY')); end;"));
    QCOMPARE(column(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents")), QStringList{QStringLiteral("0")});
}

void TestLogmnr::skipCorruption()
{
    // A copy of the first log with one record's bytes damaged.
    const QString copy = m_env->root() + QStringLiteral("/damaged.arc");
    // QFile::copy does not overwrite an existing file, so a copy left from an earlier run is
    // removed first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_logs[0], copy));
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Picks a byte halfway through the part of the file after its first 512 bytes. For a
        // 4608-byte file, that is 512 + 4096 / 2 = 2560.
        const qint64 at = 512 + (f.size() - 512) / 2;
        f.seek(at);
        char c = 0;
        f.getChar(&c);
        f.seek(at);
        // XOR with a nonzero constant always changes the byte, so the copy surely differs from the
        // log.
        f.putChar(char(c ^ 0x5a));
    }
    addLogs(*m_sys, {copy});
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    // start_logmnr succeeds on the damaged copy, and the checksum error appears only when the
    // contents are read.
    const QString e = queryErrorOf(*m_sys, QStringLiteral("select count(*) from v$logmnr_contents"));
    QVERIFY2(e.startsWith(QLatin1String("ORA-00368: checksum error in redo log block")), qPrintable(e));

    // With SKIP_CORRUPTION, reading goes on, and the damage is reported as a single
    // CORRUPTED_BLOCKS row naming the block range it skipped.
    m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.SKIP_CORRUPTION); end;"));
    const auto r = rows(*m_sys, QStringLiteral("select status, info from v$logmnr_contents where operation = 'CORRUPTED_BLOCKS'"));
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][0], QStringLiteral("1343"));
    QVERIFY2(QRegularExpression(QStringLiteral("^corrupt blocks \\d+ to \\d+ skipped$")).match(r[0][1]).hasMatch(),
             qPrintable(r[0][1]));
}

void TestLogmnr::gapBetweenFiles()
{
    // Three logs with the middle one left out.
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("G");
    auto inst = Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->execute(QStringLiteral("create table g_t (a number)"));
    s->commit();
    // Each pass commits one insert and switches, so every insert ends up in its own archived log.
    for (int i = 0; i < 3; ++i) {
        s->execute(QStringLiteral("insert into g_t values (%1)").arg(i));
        s->commit();
        redo::switchLogfile(*s);
    }
    QStringList logs = archivedLogs(*s);
    QVERIFY(logs.size() >= 3);
    // Lists only the first and last archived logs, leaving a gap in the SCNs between them.
    addLogs(*s, {logs.first(), logs.last()});
    // With DDL_DICT_TRACKING, the gap is refused when mining starts. Without it, mining goes on
    // and reports the gap as a single MISSING_SCN row, plus a MISSING_LOGFILE row in
    // v$logmnr_logs.
    const QString e = errorOf(*s, QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => sys.dbms_logmnr.DDL_DICT_TRACKING); end;"));
    QVERIFY2(e.startsWith(QLatin1String("ORA-01291: missing logfile")), qPrintable(e));
    s->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr; end;"));
    const auto r = rows(*s, QStringLiteral("select status, info from v$logmnr_contents where operation = 'MISSING_SCN'"));
    QCOMPARE(r.size(), 1);
    QCOMPARE(r[0][0], QStringLiteral("1291"));
    QVERIFY2(r[0][1].startsWith(QLatin1String("Missing SCN ")), qPrintable(r[0][1]));
    QCOMPARE(column(*s, QStringLiteral("select status from v$logmnr_logs where info = 'MISSING_LOGFILE'")),
             QStringList{QStringLiteral("4")});
}

// Runs the cases without a GUI application. The moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestLogmnr)
#include "tst_logmnr.moc"
