// The tarnwick-embedded command line: output form, exit codes, logon
// forms, scripts in SQL*Plus form, demo idempotence, broken instances.

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest/QtTest>

// Runs the tarnwick-embedded program as a separate process through TestEnv::runEmbedded and checks
// its standard output, standard error and exit code. One environment, holding instance CLI with
// scott's emp table, is built once in initTestCase and shared by all slots. For this reason the
// other slots create their own table or SID names.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void queryOutput_data();
    void queryOutput();
    void errorsGoToStderr();
    void logonForms_data();
    void logonForms();
    void script();
    void scriptSplitsAsSqlPlus_data();
    void scriptSplitsAsSqlPlus();
    void createOptionsAndErrors();
    void brokenInstance();
    void demo();
    void membersPerGroup_data();
    void membersPerGroup();
    void demoHistoryRunsForward();

private:
    // Runs the "sql" command; args are the SID, the logon words, and then either one statement or
    // "-f" with a script path.
    int sql(const QStringList &args, QString *out, QString *err);
    std::unique_ptr<TestEnv> m_env;
};

int TestCli::sql(const QStringList &args, QString *out, QString *err)
{
    return m_env->runEmbedded(QStringList{QStringLiteral("sql")} + args, out, err);
}

void TestCli::initTestCase()
{
    // The sys and system passwords set at creation are the ones later logons use, such as
    // "sys/s3cret" and "system/mgr".
    m_env = std::make_unique<TestEnv>();
    QString out, err;
    QCOMPARE(m_env->runEmbedded({"create", "CLI", "--sys-password", "s3cret", "--system-password", "mgr"}, &out, &err), 0);
    QVERIFY(out.contains(QStringLiteral("CLI")));
    // system creates scott through execute immediate inside one PL/SQL block, so both statements
    // fit in the single statement argument.
    QCOMPARE(sql({"CLI", "system/mgr",
                  "begin\nexecute immediate 'create user scott identified by tiger';\n"
                  "execute immediate 'grant connect, resource to scott';\nend;"},
                 &out, &err),
             0);
    QCOMPARE(sql({"CLI", "scott/tiger", "create table emp (empno number(4) primary key, ename varchar2(10), comm number(7,2))"}, &out, &err), 0);
    // The three rows give a NULL comm (SMITH), 300 (ALLEN) and 0 (O'NEIL, with its quote doubled
    // in the literal), which queryOutput relies on.
    QCOMPARE(sql({"CLI", "scott/tiger",
                  "begin insert into emp values (7369, 'SMITH', null); insert into emp values (7499, 'ALLEN', 300); "
                  "insert into emp values (7521, 'O''NEIL', 0); end;"},
                 &out, &err),
             0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

void TestCli::cleanupTestCase()
{
    m_env.reset();
}

void TestCli::queryOutput_data()
{
    // Output is a header of column names, then one line per row with fields separated by tabs;
    // NULL prints as an empty field and every line ends with a newline.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("header and tab-separated rows, NULL empty")
        << "select ename, comm from emp where empno in (7369, 7499) order by empno" << "ENAME\tCOMM\nSMITH\t\nALLEN\t300\n";
    // A single statement may end with a semicolon, and the quote in O'NEIL is printed undoubled.
    QTest::newRow("trailing semicolon") << "select ename from emp where comm = 0;" << "ENAME\nO'NEIL\n";
    QTest::newRow("no rows prints the header") << "select ename from emp where 1 = 0" << "ENAME\n";
    // A DML statement prints nothing, not even a row count.
    QTest::newRow("dml prints nothing") << "update emp set comm = comm where 1 = 0" << "";
}

void TestCli::queryOutput()
{
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    QString out, err;
    QCOMPARE(sql({"CLI", "scott/tiger", statement}, &out, &err), 0);
    QCOMPARE(out, expected);
    QCOMPARE(err, QString());
}

void TestCli::errorsGoToStderr()
{
    QString out, err;
    // A failure exits with 1, leaves standard output empty and puts the ORA message on standard
    // error.
    QCOMPARE(sql({"CLI", "scott/tiger", "select nosuch from emp"}, &out, &err), 1);
    QCOMPARE(out, QString());
    QCOMPARE(err, QStringLiteral("ORA-00904: \"NOSUCH\": invalid identifier\n"));
    QCOMPARE(sql({"CLI", "scott/tiger", "begin no_such_proc; end;"}, &out, &err), 1);
    // Only the start is compared, since a PL/SQL error may carry further lines after these.
    QVERIFY(err.startsWith(QStringLiteral("ORA-06550: line 1, column 7:\nPLS-00201: identifier 'NO_SUCH_PROC' must be declared\n")));
    // An unknown SID fails with ORA-12154 before any logon takes place.
    QCOMPARE(sql({"NOSID", "scott/tiger", "select 1 from dual"}, &out, &err), 1);
    QCOMPARE(err, QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified\n"));
}

void TestCli::logonForms_data()
{
    QTest::addColumn<QStringList>("logon");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The logon may be one argument or split into words, and "as SYSDBA" is accepted in upper
    // case. sys needs sysdba, a bare "/" is refused, and text without a slash is malformed.
    QTest::newRow("user/password") << QStringList{"scott/tiger"} << 0 << "SCOTT";
    QTest::newRow("as sysdba in one word") << QStringList{"sys/s3cret as sysdba"} << 0 << "SYS";
    QTest::newRow("as sysdba as separate words") << QStringList{"sys/s3cret", "as", "SYSDBA"} << 0 << "SYS";
    QTest::newRow("os authentication") << QStringList{"/ as sysdba"} << 0 << "SYS";
    QTest::newRow("sys without sysdba") << QStringList{"sys/s3cret"} << 1 << "ORA-28009: connection as SYS should be as SYSDBA or SYSOPER";
    QTest::newRow("wrong password") << QStringList{"scott/lion"} << 1 << "ORA-01017: invalid username/password; logon denied";
    QTest::newRow("slash without sysdba") << QStringList{"/"} << 1 << "ORA-01017: invalid username/password; logon denied";
    QTest::newRow("malformed") << QStringList{"scott"} << 1 << "malformed logon";
}

void TestCli::logonForms()
{
    QFETCH(QStringList, logon);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QString out, err;
    // The logon words sit between the SID and the statement, so the number of arguments varies
    // from row to row.
    QCOMPARE(sql(QStringList{"CLI"} + logon + QStringList{"select user from dual"}, &out, &err), exitCode);
    if (exitCode == 0)
        QCOMPARE(out, QStringLiteral("USER\n") + output + QLatin1Char('\n'));
    else
        QVERIFY2(err.startsWith(output), qPrintable(err));
}

void TestCli::script()
{
    const QString path = m_env->root() + QStringLiteral("/script.sql");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The comment line and "set echo on" print nothing. A semicolon inside a literal does not end
    // a statement, and "/" runs the statement buffered before it. The duplicate insert and the
    // missing table fail, but the script goes on running after each failure.
    file.write("-- a comment line\n"
               "set echo on\n"
               "create table items (id number primary key,\n"
               "                    name varchar2(20));\n"
               "insert into items values (1, 'semi;colon');\n"
               "insert into items values (1, 'duplicate');\n"
               "begin\n"
               "  insert into items values (2, 'two');\n"
               "  insert into items values (3, 'three');\n"
               "end;\n"
               "/\n"
               "select id, name\n"
               "  from items\n"
               " order by id\n"
               "/\n"
               "select count(*) from nosuch;\n"
               "select max(id) from items;\n");
    file.close();
    QString out, err;
    // Exit code 1 reports that at least one statement failed, even though the later statements
    // ran.
    QCOMPARE(sql({"CLI", "scott/tiger", "-f", path}, &out, &err), 1);
    QCOMPARE(out, QStringLiteral("ID\tNAME\n1\tsemi;colon\n2\ttwo\n3\tthree\nMAX(ID)\n3\n"));
    // The number after SYS_C is not known beforehand, so it is cut out of err and put back, which
    // keeps the rest of the comparison exact.
    QCOMPARE(err, QStringLiteral("ORA-00001: unique constraint (SCOTT.SYS_C%1) violated\nORA-00942: table or view does not exist\n")
                      .arg(err.section(QStringLiteral("SYS_C"), 1).section(QLatin1Char(')'), 0, 0)));
    // The script's work was committed when the session ended.
    QCOMPARE(sql({"CLI", "scott/tiger", "select count(*) from items"}, &out, &err), 0);
    // Three rows: ids 1, 2 and 3, because the duplicate id 1 was rejected.
    QCOMPARE(out, QStringLiteral("COUNT(*)\n3\n"));
    // A script path that does not exist exits with 1, and the error names the file.
    QCOMPARE(sql({"CLI", "scott/tiger", "-f", m_env->root() + QStringLiteral("/missing.sql")}, &out, &err), 1);
    QVERIFY(err.contains(QStringLiteral("missing.sql")));
}

void TestCli::scriptSplitsAsSqlPlus_data()
{
    // The same script runs from a file or from standard input, with LF or CR LF line ends.
    QTest::addColumn<bool>("fromStdin");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("file, LF") << false << QByteArray("\n");
    QTest::newRow("file, CR LF") << false << QByteArray("\r\n");
    QTest::newRow("standard input, LF") << true << QByteArray("\n");
    QTest::newRow("standard input, CR LF") << true << QByteArray("\r\n");
}

// A quote inside a comment is no quote: the statements after it stay apart.
// A CR inside a literal is part of the value, from a file as from standard
// input; only the line ends of a CR LF script go.
void TestCli::scriptSplitsAsSqlPlus()
{
    QFETCH(bool, fromStdin);
    QFETCH(QByteArray, lineEnd);
    QString out, err;
    // The table is created for each data row and dropped at the end of it.
    QCOMPARE(sql({"CLI", "scott/tiger", "create table split11 (id number, v varchar2(20))"}, &out, &err), 0);
    // The statements check four cases: an apostrophe inside a block comment, one inside a line
    // comment, a double quote inside a trailing comment, and a literal holding x, CR LF, y, CR, z.
    QByteArray script = "insert into split11 values (1, 'a') /* it's here */;\n"
                        "insert into split11 values (2, 'b');\n"
                        "-- don't stop\n"
                        "insert into split11 values (3, 'c'); /* \"half */\n"
                        "insert into split11 values (4, 'x\r\ny\rz');\n"
                        "commit;\n";
    // This also turns the literal's own "\r\n" into "\r\r\n" when lines end in CR LF, and the next
    // line undoes that.
    script.replace("\n", lineEnd);
    script.replace("x\r\r\ny", "x\r\ny"); // the literal keeps its own CR LF whatever the line ends
    QProcess p;
    const QString program = TestEnv::binPath(QStringLiteral("tarnwick-embedded"));
    if (fromStdin) {
        p.start(program, {"sql", "CLI", "scott/tiger"});
        QVERIFY(p.waitForStarted());
        p.write(script);
        // Closing the write channel gives the program end of input, which ends the script.
        p.closeWriteChannel();
    } else {
        const QString path = m_env->root() + QStringLiteral("/split.sql");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(script);
        f.close();
        p.start(program, {"sql", "CLI", "scott/tiger", "-f", path});
    }
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(sql({"CLI", "scott/tiger", "select id, length(v), instr(v, chr(13)), instr(v, chr(10)) from split11 order by id"},
                 &out, &err), 0);
    // Row 4 has length 6 (x, CR, LF, y, CR, z), with CR first at 2 and LF at 3. Rows 1 to 3 hold
    // one character each, which shows the quotes in comments did not merge statements.
    QCOMPARE(out, QStringLiteral("ID\tLENGTH(V)\tINSTR(V,CHR(13))\tINSTR(V,CHR(10))\n1\t1\t0\t0\n2\t1\t0\t0\n3\t1\t0\t0\n4\t6\t2\t3\n"));
    QCOMPARE(sql({"CLI", "scott/tiger", "drop table split11"}, &out, &err), 0);
}

void TestCli::createOptionsAndErrors()
{
    QString out, err;
    // The version and utl_file_dir given to create must show up in v$instance and v$parameter.
    QCOMPARE(m_env->runEmbedded({"create", "OLD", "--version", "10.2.0.5.0", "--utl-file-dir", "/u01/a;/u01/b"}, &out, &err), 0);
    // The major version is the part of the version string before its first dot: "10.2.0.5.0" gives
    // 10.
    QCOMPARE(sql({"OLD", "/ as sysdba",
                  "select to_number(substr(version, 1, instr(version,'.')-1)) v, (select value from v$parameter where name = 'utl_file_dir') d from v$instance"},
                 &out, &err),
             0);
    QCOMPARE(out, QStringLiteral("V\tD\n10\t/u01/a;/u01/b\n"));
    // Creating an existing SID again fails with ORA-01501.
    QCOMPARE(m_env->runEmbedded({"create", "OLD"}, &out, &err), 1);
    QVERIFY(err.startsWith(QStringLiteral("ORA-01501: CREATE DATABASE failed")));
    // A bad name or a version that cannot be parsed exits with 1.
    QCOMPARE(m_env->runEmbedded({"create", "bad name!"}, &out, &err), 1);
    QCOMPARE(m_env->runEmbedded({"create", "X1", "--version", "nineteen"}, &out, &err), 1);
    // Instances live under dataHome/tarnwick-embedded/<SID>; a failed create must leave no folder
    // behind.
    QVERIFY(!QDir(m_env->dataHome() + QStringLiteral("/tarnwick-embedded/X1")).exists());
    // An unknown command is a usage error, exit code 2.
    QCOMPARE(m_env->runEmbedded({"frobnicate"}, &out, &err), 2);
    QVERIFY(err.contains(QStringLiteral("usage")));
}

void TestCli::brokenInstance()
{
    QString out, err;
    QCOMPARE(m_env->runEmbedded({"create", "BRK"}, &out, &err), 0);
    const QString folder = m_env->dataHome() + QStringLiteral("/tarnwick-embedded/BRK");
    QFile config(folder + QStringLiteral("/instance.json"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With instance.json unreadable the instance fails to open with ORA-00227; once the folder is
    // removed, the SID is simply unknown.
    config.write("garbage");
    config.close();
    QCOMPARE(sql({"BRK", "/ as sysdba", "select 1 from dual"}, &out, &err), 1);
    QVERIFY2(err.startsWith(QStringLiteral("ORA-00227: corrupt block detected in control file")), qPrintable(err));
    QVERIFY(QDir(folder).removeRecursively());
    QCOMPARE(sql({"BRK", "/ as sysdba", "select 1 from dual"}, &out, &err), 1);
    QVERIFY(err.startsWith(QStringLiteral("ORA-12154")));
}

void TestCli::demo()
{
    QString out, err;
    // A scott password holding a double quote is refused with exit code 1.
    QCOMPARE(m_env->runEmbedded({"demo", "--scott-password", "Cat\"s"}, &out, &err), 1);
    QCOMPARE(m_env->runEmbedded({"demo", "--no-history", "--scott-password", "lion"}, &out, &err), 0);
    QCOMPARE(sql({"DEMO", "scott/lion", "select ename, sal from emp where rownum <= 3"}, &out, &err), 0);
    // Four newlines: the header plus three rows.
    QCOMPARE(out.count(QLatin1Char('\n')), 4);
    QVERIFY(out.startsWith(QStringLiteral("ENAME\tSAL\n")));
    QCOMPARE(sql({"DEMO", "scott/lion", "select count(*) from dept"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("COUNT(*)\n4\n"));
    // bonus is emptied and then given MARK, so the second demo run below can be shown to leave
    // DEMO as it is.
    QCOMPARE(sql({"DEMO", "scott/lion", "delete from bonus"}, &out, &err), 0);
    QCOMPARE(sql({"DEMO", "scott/lion", "insert into bonus (ename) values ('MARK')"}, &out, &err), 0);
    // A second demo leaves DEMO as it is.
    QCOMPARE(m_env->runEmbedded({"demo"}, &out, &err), 0);
    QCOMPARE(sql({"DEMO", "scott/lion", "select ename from bonus"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("ENAME\nMARK\n"));
    // DEMO also accepts system/manager, and scott.emp holds 14 rows.
    QCOMPARE(sql({"DEMO", "system/manager", "select count(*) from scott.emp"}, &out, &err), 0);
    QCOMPARE(out, QStringLiteral("COUNT(*)\n14\n"));

    // switch moves the current log group on by one sequence.
    const QStringList current{"DEMO", "/ as sysdba", "select sequence# from v$log where status = 'CURRENT'"};
    QCOMPARE(sql(current, &out, &err), 0);
    const int before = out.section(QLatin1Char('\n'), 1, 1).toInt();
    QCOMPARE(m_env->runEmbedded({"switch", "DEMO"}, &out, &err), 0);
    QCOMPARE(sql(current, &out, &err), 0);
    QCOMPARE(out.section(QLatin1Char('\n'), 1, 1).toInt(), before + 1);
    QCOMPARE(m_env->runEmbedded({"switch", "NOPE"}, &out, &err), 1);
    QVERIFY(err.startsWith(QStringLiteral("ORA-12154")));

    // workload writes transactions as the given user; bad options are a usage error.
    QCOMPARE(m_env->runEmbedded({"workload", "DEMO", "--transactions", "20", "--logon", "scott/lion"}, &out, &err), 0);
    // A transaction count that is not a number is a usage error, exit code 2.
    QCOMPARE(m_env->runEmbedded({"workload", "DEMO", "--transactions", "many"}, &out, &err), 2);
    QCOMPARE(m_env->runEmbedded({"workload", "DEMO", "--transactions", "20", "--savepoint-share", "1", "--failed-statement-share",
                                 "1", "--line-break-share", "0.5", "--long-value-share", "0.5"},
                                &out, &err),
             0);
    // With both shares at 1, each of the 20 transactions does one rollback to a savepoint and has
    // one failed statement, as the summary reports.
    QVERIFY2(out.contains(QStringLiteral(", 20 rollbacks to a savepoint, 20 failed statements")), qPrintable(out));
    // A share above 1 is a usage error, exit code 2.
    QCOMPARE(m_env->runEmbedded({"workload", "DEMO", "--long-value-share", "1.5"}, &out, &err), 2);
    QVERIFY(err.contains(QStringLiteral("--failed-statement-share")));
    // A failed logon is an ORA error with exit code 1, not a usage error.
    QCOMPARE(m_env->runEmbedded({"workload", "DEMO", "--transactions", "5", "--logon", "scott/wrong"}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("ORA-01017")), qPrintable(err));

    // DEMO is prepared for LogMiner, and the manuals' steps run as they are
    // written: EXECUTE with '-' continuation lines.
    QCOMPARE(sql({"DEMO", "/ as sysdba", "select supplemental_log_data_min, supplemental_log_data_pk from v$database"},
                 &out, &err), 0);
    QCOMPARE(out, QStringLiteral("SUPPLEMENTAL_LOG_DATA_MIN\tSUPPLEMENTAL_LOG_DATA_PK\nYES\tYES\n"));
    // The switch archives the current log, so the newest archived log holds the workload's
    // changes.
    QCOMPARE(m_env->runEmbedded({"switch", "DEMO"}, &out, &err), 0);
    QCOMPARE(sql({"DEMO", "/ as sysdba", "select name from v$archived_log where sequence# = "
                                         "(select max(sequence#) from v$archived_log)"}, &out, &err), 0);
    const QString log = out.section(QLatin1Char('\n'), 1, 1);
    QVERIFY(!log.isEmpty());
    const QString path = m_env->root() + QStringLiteral("/mine.sql");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // %1 is the archived log's path. The script ends with "exec" without a semicolon. The count
    // must be positive, because the workload inserted rows as scott.
    file.write(QStringLiteral("EXECUTE DBMS_LOGMNR.ADD_LOGFILE( -\n"
                              "   LOGFILENAME => '%1', -\n"
                              "   OPTIONS => DBMS_LOGMNR.NEW);\n"
                              "EXECUTE DBMS_LOGMNR.START_LOGMNR(-\n"
                              "   OPTIONS => DBMS_LOGMNR.DICT_FROM_ONLINE_CATALOG + -\n"
                              "              DBMS_LOGMNR.COMMITTED_DATA_ONLY + -\n"
                              "              DBMS_LOGMNR.PRINT_PRETTY_SQL);\n"
                              "SELECT count(*) FROM V$LOGMNR_CONTENTS WHERE operation = 'INSERT' and seg_owner = 'SCOTT';\n"
                              "exec DBMS_LOGMNR.END_LOGMNR\n")
                   .arg(log)
                   .toUtf8());
    file.close();
    QCOMPARE(sql({"DEMO", "/ as sysdba", "-f", path}, &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY2(out.startsWith(QStringLiteral("COUNT(*)\n")) && out.section(QLatin1Char('\n'), 1, 1).toInt() > 0, qPrintable(out));
}

void TestCli::membersPerGroup_data()
{
    QTest::addColumn<QString>("sid");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected"); // MEMBERS of each group, then files listed in v$logfile
    // Three log groups each time: the expected text is the MEMBERS value of each group, then the
    // file count, which is members × 3, so the default gives "2,2,2|6".
    QTest::newRow("default: mirrored") << "MEMDEF" << QStringList() << "2,2,2|6";
    QTest::newRow("one member") << "MEMONE" << QStringList{"--members", "1"} << "1,1,1|3";
    QTest::newRow("three members") << "MEMTRI" << QStringList{"--members", "3"} << "3,3,3|9";
}

void TestCli::membersPerGroup()
{
    QFETCH(QString, sid);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    QString out, err;
    QCOMPARE(m_env->runEmbedded(QStringList{"create", sid} + options, &out, &err), 0);
    // Two statements go in one argument, split by ";\n". The output is a header and three rows,
    // then a header and the count: six lines.
    QCOMPARE(sql({sid, "/ as sysdba", "select members from v$log order by group#;\nselect count(*) from v$logfile;"}, &out, &err), 0);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.mid(1, 3).join(QLatin1Char(',')) + QLatin1Char('|') + lines.at(5), expected);
}

// Everything the demo writes runs forward in time: the database is created
// first, every log starts where the one before it ended, and LogMiner sees
// no change older than the one before it.
void TestCli::demoHistoryRunsForward()
{
    // A separate local environment, so DEMO here comes from a plain demo run with its history, not
    // the --no-history instance from demo().
    TestEnv fresh;
    QString out, err;
    QCOMPARE(fresh.runEmbedded({"demo"}, &out, &err), 0);
    // With this fixed, zero-padded date format, comparing the date strings orders them by time.
    const QString dateFormat = QStringLiteral("alter session set nls_date_format = 'YYYY-MM-DD HH24:MI:SS';\n");
    QCOMPARE(fresh.runEmbedded({"sql", "DEMO", "/ as sysdba",
                                dateFormat + "select name, first_time, first_change#, next_time, resetlogs_time from v$archived_log "
                                             "order by first_change#;"},
                               &out, &err),
             0);
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header plus at least three archived logs.
    QVERIFY2(lines.size() >= 4, qPrintable(out));
    lines.removeFirst();
    QString previousNext;
    // Column 1 of the earliest log is its first_time, which is later compared with the database's
    // creation time.
    const QString firstLogStart = lines.first().section(QLatin1Char('\t'), 1, 1);
    for (const QString &line : std::as_const(lines)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 5);
        QVERIFY2(f[4] <= f[1], qPrintable(line)); // created before the log began
        // Within each log, first_time is not later than next_time.
        QVERIFY2(f[1] <= f[3], qPrintable(line));
        // Each log must begin exactly when the one before it ended.
        if (!previousNext.isEmpty())
            QCOMPARE(f[1], previousNext);
        previousNext = f[3];
    }
    QCOMPARE(fresh.runEmbedded({"sql", "DEMO", "/ as sysdba",
                                dateFormat + "select created from v$database;\n"
                                             "select count(*) from v$log where members = 2;"},
                               &out, &err),
             0);
    lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // alter session prints nothing, so the four lines are two headers and two values.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(1) <= firstLogStart, qPrintable(out));
    // All three log groups have two members.
    QCOMPARE(lines.at(3), QStringLiteral("3"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
