// The widget-free pieces of the mining run, the filters and the script view:
// the statements sent, the lines of the session log, the filter select, the
// script lines chosen, sent and saved, and the SQL log file.

#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "logminer/LogminerSql.h"
#include "logminer/ScriptStatements.h"
#include "logminer/ScriptText.h"
#include "logminer/RunSqlLog.h"
#include "platform/ErrorGuard.h"
#include "platform/ProgramFolder.h"

#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest/QtTest>

#include <sys/stat.h>

// Most slots compare one builder's output with an expected string and need neither widgets nor a
// database; sqlLogFile also writes settings and files under a TestEnv root.
class TestMinerStatements : public QObject
{
    Q_OBJECT

private slots:
    void addLogfile_data();
    void addLogfile();
    void dictBuild_data();
    void dictBuild();
    void startStatement_data();
    void startStatement();
    void optionsInTableOrder();
    void errorLines_data();
    void errorLines();
    void sessionHeader();
    void filterLines();
    void filterClauses_data();
    void filterClauses();
    void scriptLines_data();
    void scriptLines();
    void scriptStatements_data();
    void scriptStatements();
    void runPlan();
    void checkedBlock();
    void savedBytes_data();
    void savedBytes();
    void sqlLogFile();
};

// The position picks the option: position 0 gives NEW and 1 or 2 give ADDFILE. So the list index
// decides whether a file starts a fresh LogMiner list or joins the current one.
void TestMinerStatements::addLogfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("sql");
    QTest::newRow("first starts a new list")
        << "/u01/arch/1_7.arc" << 0
        << "begin sys.dbms_logmnr.add_logfile(LogFileName => '/u01/arch/1_7.arc' , "
           "Options => sys.dbms_logmnr.NEW); end;";
    QTest::newRow("second adds")
        << "/u01/arch/1_8.arc" << 1
        << "begin sys.dbms_logmnr.add_logfile(LogFileName => '/u01/arch/1_8.arc' , "
           "Options => sys.dbms_logmnr.ADDFILE); end;";
    // A quote in a name can never end the literal and change the statement.
    QTest::newRow("quote doubled")
        << "/u01/it's'); drop table x; --" << 2
        << "begin sys.dbms_logmnr.add_logfile(LogFileName => '/u01/it''s''); drop table x; --' , "
           "Options => sys.dbms_logmnr.ADDFILE); end;";
}

void TestMinerStatements::addLogfile()
{
    QFETCH(QString, name);
    QFETCH(int, position);
    QFETCH(QString, sql);
    // The name is copied into the literal with each single quote doubled. The position is used
    // only to choose NEW or ADDFILE.
    QCOMPARE(AddLogfileSql(name, position), sql);
}

// The path is cut after its last separator, whether '/' or '\\'. The directory keeps that
// separator and everything before it. For example, "C:\\a/b\\c/d.txt" gives directory
// "C:\\a/b\\c/" and file "d.txt". A drive prefix with no separator is cut after the colon. A bare
// name gives an empty directory, which still appears in the statement as ''.
void TestMinerStatements::dictBuild_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("sql");
    QTest::newRow("Windows path") << "D:\\dict\\qk_dict.txt" << "qk_dict.txt" << "D:\\dict\\"
                                  << "begin sys.dbms_logmnr_d.build('qk_dict.txt','D:\\dict\\'); end;";
    QTest::newRow("POSIX path") << "/u01/dict/qk_dict.txt" << "qk_dict.txt" << "/u01/dict/"
                                << "begin sys.dbms_logmnr_d.build('qk_dict.txt','/u01/dict/'); end;";
    QTest::newRow("bare name") << "qk_dict.txt" << "qk_dict.txt" << ""
                               << "begin sys.dbms_logmnr_d.build('qk_dict.txt',''); end;";
    QTest::newRow("drive only") << "D:dict.txt" << "dict.txt" << "D:"
                                << "begin sys.dbms_logmnr_d.build('dict.txt','D:'); end;";
    QTest::newRow("the last separator counts") << "C:\\a/b\\c/d.txt" << "d.txt" << "C:\\a/b\\c/"
                                               << "begin sys.dbms_logmnr_d.build('d.txt','C:\\a/b\\c/'); end;";
    QTest::newRow("quotes doubled") << "/u01/o'dir/it's.txt" << "it's.txt" << "/u01/o'dir/"
                                    << "begin sys.dbms_logmnr_d.build('it''s.txt','/u01/o''dir/'); end;";
}

void TestMinerStatements::dictBuild()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, directory);
    QFETCH(QString, sql);
    // The split parts and the statement come from the same path. This shows that DictBuildSql uses
    // exactly the parts that SplitDictPath returns, with quotes doubled in both.
    const DictPathParts parts = SplitDictPath(path);
    QCOMPARE(parts.fileName, fileName);
    QCOMPARE(parts.directory, directory);
    QCOMPARE(DictBuildSql(path), sql);
}

// DictFileName and Options each appear only when their argument is non-empty. The comma appears
// only when both are present. With neither, the call has no parentheses at all.
void TestMinerStatements::startStatement_data()
{
    QTest::addColumn<QString>("dictFile");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("sql");
    const QString opts = QStringLiteral("sys.dbms_logmnr.COMMITTED_DATA_ONLY");
    QTest::newRow("file and options")
        << "D:\\dict\\qk_dict.txt" << opts
        << "begin sys.dbms_logmnr.start_logmnr(DictFileName => 'D:\\dict\\qk_dict.txt', "
           "Options => sys.dbms_logmnr.COMMITTED_DATA_ONLY); end;";
    QTest::newRow("file alone") << "/d/x.txt" << ""
                                << "begin sys.dbms_logmnr.start_logmnr(DictFileName => '/d/x.txt'); end;";
    QTest::newRow("options alone") << "" << opts
                                   << "begin sys.dbms_logmnr.start_logmnr(Options => "
                                      "sys.dbms_logmnr.COMMITTED_DATA_ONLY); end;";
    QTest::newRow("neither") << "" << "" << "begin sys.dbms_logmnr.start_logmnr; end;";
    QTest::newRow("quote in the file doubled")
        << "/d/it's.txt" << "" << "begin sys.dbms_logmnr.start_logmnr(DictFileName => '/d/it''s.txt'); end;";
}

void TestMinerStatements::startStatement()
{
    QFETCH(QString, dictFile);
    QFETCH(QString, options);
    QFETCH(QString, sql);
    QCOMPARE(StartLogminerSql(dictFile, options), sql);
}

// The joined text follows a fixed order, not the order in which flags were set.
// dictFromOnlineCatalog is set before committedDataOnly here, yet COMMITTED_DATA_ONLY still comes
// first. Names are joined with '+' and no blanks. All flags off gives an empty string, which
// StartLogminerSql treats as having no Options clause.
void TestMinerStatements::optionsInTableOrder()
{
    LogminerOptionFlags flags;
    QCOMPARE(LogminerOptionsText(flags), QString());
    flags.dictFromOnlineCatalog = true;
    flags.committedDataOnly = true;
    QCOMPARE(LogminerOptionsText(flags),
             QStringLiteral("sys.dbms_logmnr.COMMITTED_DATA_ONLY+sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG"));
    // Six true values in the brace list turn on all six flags. The expected text names six options
    // in the fixed order.
    flags = LogminerOptionFlags{true, true, true, true, true, true};
    QCOMPARE(LogminerOptionsText(flags),
             QStringLiteral("sys.dbms_logmnr.COMMITTED_DATA_ONLY+sys.dbms_logmnr.SKIP_CORRUPTION+"
                            "sys.dbms_logmnr.DDL_DICT_TRACKING+sys.dbms_logmnr.NO_DICT_RESET_ONSELECT+"
                            "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG+sys.dbms_logmnr.DICT_FROM_REDO_LOGS"));
}

// A message is cut only where a line feed is directly followed by upper-case "ORA-", and that line
// feed is dropped. Any other line feed stays inside its piece, as do a trailing feed and a
// lower-case "ora-". An empty message yields one empty line, not an empty list.
void TestMinerStatements::errorLines_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << "ORA-01291: missing logfile" << QStringList{"ORA-01291: missing logfile"};
    QTest::newRow("stack of three")
        << "ORA-01284: file x cannot be opened\nORA-06512: at \"SYS.DBMS_LOGMNR\", line 68\nORA-06512: at line 1"
        << QStringList{"ORA-01284: file x cannot be opened", "ORA-06512: at \"SYS.DBMS_LOGMNR\", line 68",
                       "ORA-06512: at line 1"};
    QTest::newRow("a line feed not before ORA stays")
        << "first\nsecond\nORA-1" << QStringList{"first\nsecond", "ORA-1"};
    QTest::newRow("ORA in lower case is no cut") << "a\nora-1" << QStringList{"a\nora-1"};
    QTest::newRow("trailing line feed") << "ORA-1\n" << QStringList{"ORA-1\n"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TestMinerStatements::errorLines()
{
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    QCOMPARE(ErrorLogLines(message), lines);
}

// The stamp argument is placed verbatim inside the parentheses and is not parsed. The header is a
// rule of 61 asterisks, the indented text, and then the same rule again.
void TestMinerStatements::sessionHeader()
{
    const QStringList header = SessionLogHeader(QStringLiteral("13.12.2026 10:00:00"));
    QCOMPARE(header.size(), 3);
    QCOMPARE(header[0], QString(61, QLatin1Char('*')));
    QCOMPARE(header[1], QStringLiteral("  New logminer session started (13.12.2026 10:00:00)"));
    QCOMPARE(header[2], header[0]);
}

// With every condition ticked, the base select ending in "where 1=1" is followed by one "and" line
// per condition. The order is user, operation, tablespace, segment, then time. The times are
// written in the same DD.MM.YYYY HH24:MI:SS shape as the TO_DATE mask, so QTime(11, 30) becomes
// "11:30:00".
void TestMinerStatements::filterLines()
{
    ResultFilter filter{true,  QStringLiteral("APP_OWNER"), true,  QStringLiteral("INSERT"),
                        true,  QStringLiteral("USERS"),     true,  QStringLiteral("EMP"),
                        true,  QDateTime(QDate(2024, 2, 1), QTime(10, 0)),
                        QDateTime(QDate(2024, 2, 1), QTime(11, 30))};
    const QStringList expected{
        "select * from v$logmnr_contents where 1=1",
        "and username = 'APP_OWNER'",
        "and operation = 'INSERT'",
        "and table_space = 'USERS'",
        "and seg_name = 'EMP'",
        "and timestamp between TO_DATE('01.02.2024 10:00:00', 'DD.MM.YYYY HH24:MI:SS') and "
        "TO_DATE('01.02.2024 11:30:00', 'DD.MM.YYYY HH24:MI:SS')"};
    QCOMPARE(FilterSqlLines(filter), expected);
}

// which is 0 for user, 1 for operation, 2 for tablespace and 3 for segment. The value goes in
// unchanged except that quotes are doubled, so empty text and surrounding blanks survive.
void TestMinerStatements::filterClauses_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("clause");
    QTest::newRow("quote doubled") << 0 << "X'Y" << "and username = 'X''Y'";
    QTest::newRow("empty text") << 1 << "" << "and operation = ''";
    QTest::newRow("untrimmed") << 2 << " USERS " << "and table_space = ' USERS '";
    QTest::newRow("segment") << 3 << "EMP" << "and seg_name = 'EMP'";
}

void TestMinerStatements::filterClauses()
{
    QFETCH(int, which);
    QFETCH(QString, value);
    QFETCH(QString, clause);
    ResultFilter filter;
    // which indexes both four-element arrays without a check, so it must stay within 0..3. The two
    // arrays must list their fields in the same order so that one index ticks a condition and sets
    // its matching value.
    bool *ticks[] = {&filter.user, &filter.operation, &filter.tablespace, &filter.segment};
    QString *values[] = {&filter.userName, &filter.operationName, &filter.tablespaceName, &filter.segmentName};
    *ticks[which] = true;
    *values[which] = value;
    // Only the base line and one clause may appear. This requires that a default ResultFilter
    // ticks nothing else, including the time range.
    QCOMPARE(FilterSqlLines(filter), (QStringList{ResStrs::sSqlContentsWhere, clause}));
}

// Empty text, or text made only of blanks and control characters, counts as blank. Non-blank text
// is added untrimmed. Only an exact "Unsupported" becomes the comment line "--Unsupported";
// another case or a trailing blank defeats the match.
void TestMinerStatements::scriptLines_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("line");
    QTest::newRow("statement") << "delete from \"SCOTT\".\"EMP\" where ROWID = 'x';" << false
                               << "delete from \"SCOTT\".\"EMP\" where ROWID = 'x';";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("blanks and control characters") << " \t\r\n " << true << "";
    QTest::newRow("Unsupported") << "Unsupported" << false << "--Unsupported";
    QTest::newRow("other case") << "unsupported" << false << "unsupported";
    QTest::newRow("trailing blank") << "Unsupported " << false << "Unsupported ";
    QTest::newRow("untrimmed") << "  update x;  " << false << "  update x;  ";
}

void TestMinerStatements::scriptLines()
{
    QFETCH(QString, value);
    QFETCH(bool, blank);
    QFETCH(QString, line);
    QCOMPARE(IsBlankScriptText(value), blank);
    // Blank rows have no expected line, so AddScriptLine is only exercised for non-blank values.
    if (blank)
        return;
    // Starting from "first" shows that the value is appended after a single "\n" and does not
    // replace the existing script.
    QString script = QStringLiteral("first");
    AddScriptLine(script, value);
    QCOMPARE(script, QStringLiteral("first\n") + line);
}

void TestMinerStatements::scriptStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<int>("unsupported");
    QTest::newRow("one a line") << "a;\nb;\r\nc;" << 1 << QStringList{"a;", "b;", "c;"} << QList<int>{1, 2, 3} << 0;
    QTest::newRow("line breaks inside values stay")
        << "update t set x = 'one\r\ntwo\rthree\nfour';\ndelete from t where x = 'a;b';"
        << 1 << QStringList{"update t set x = 'one\r\ntwo\rthree\nfour';", "delete from t where x = 'a;b';"}
        << QList<int>{1, 5} << 0;
    QTest::newRow("doubled quotes and quoted names")
        << "insert into \"A;B\"(\"C\") values ('it''s; \"x\"');" << 1
        << QStringList{"insert into \"A;B\"(\"C\") values ('it''s; \"x\"');"} << QList<int>{1} << 0;
    QTest::newRow("alternative quote") << "update t set x = q'[a'; b]';\nb;" << 1
                                       << QStringList{"update t set x = q'[a'; b]';", "b;"} << QList<int>{1, 2} << 0;
    QTest::newRow("unsupported and comments")
        << "--Unsupported\n-- a note; with a 'quote\n/* a; block\n */ a;\n--Unsupported" << 1 << QStringList{"a;"}
        << QList<int>{4} << 2;
    QTest::newRow("two on a line, one over three lines") << "a; b;\nupdate t\nset x = 1\nwhere y = 2;" << 1
                                                         << QStringList{"a;", "b;", "update t\nset x = 1\nwhere y = 2;"}
                                                         << QList<int>{1, 1, 2} << 0;
    QTest::newRow("last without its semicolon") << "a;\n  b  \n" << 1 << QStringList{"a;", "b  \n"}
                                                << QList<int>{1, 2} << 0;
    QTest::newRow("a selection further down") << "\na;" << 7 << QStringList{"a;"} << QList<int>{8} << 0;
    // Blanks and a bare semicolon make no statement, so the result is empty rather than holding
    // one empty text.
    QTest::newRow("blank") << " \n;\r\n" << 1 << QStringList{} << QList<int>{} << 0;
}

void TestMinerStatements::scriptStatements()
{
    QFETCH(QString, script);
    QFETCH(int, firstLine);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, lines);
    QFETCH(int, unsupported);
    const ScriptStatements split = SplitScript(script, firstLine);
    QStringList gotTexts;
    QList<int> gotLines;
    for (const ScriptStatement &s : split.statements) {
        gotTexts << s.text;
        gotLines << s.line;
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotLines, lines);
    QCOMPARE(split.unsupported, unsupported);
}

void TestMinerStatements::runPlan()
{
    const ScriptRunPlan plan = PlanScriptRun(SplitScript(QStringLiteral(
        "set transaction read write;\ninsert into t values (1);\n--Unsupported\nUPDATE t set x = 2;\n"
        "  delete from t;\ncommit;\nsavepoint a;\nrollback;")));
    QVERIFY(plan.refusal.isEmpty());
    QCOMPARE(int(plan.dml.size()), 3);
    QCOMPARE(plan.dml[1].line, 4);
    QCOMPARE(plan.unsupported, 1);
    QCOMPARE(plan.transactionControl, 4);

    // Anything else is not run at all, and the refusal names its line.
    const ScriptRunPlan ddl = PlanScriptRun(SplitScript(QStringLiteral("delete from t;\n\ndrop table t;")));
    QVERIFY(ddl.refusal.startsWith(QStringLiteral("Line 3 is not an INSERT, UPDATE or DELETE statement")));
    QVERIFY(ddl.refusal.endsWith(QStringLiteral("drop table t;")));
}

// Starting at index 1, the call covers dml[1] and dml[2] inside one begin/end. Each statement is
// followed by a rowcount check that raises -20901 with its 1-based number and the actual count, so
// index 1 reports '2 ' and index 2 reports '3 '. A missing semicolon is added, as for the update,
// and an existing one is not doubled, as for the insert.
void TestMinerStatements::checkedBlock()
{
    std::vector<ScriptStatement> dml(3);
    dml[0].text = QStringLiteral("delete from t where x = 'a\r\nb';");
    dml[1].text = QStringLiteral("update t set x = 1");
    dml[2].text = QStringLiteral("insert into t values (3);");
    const QString block = CheckedBlockText(dml, 1, 2);
    QCOMPARE(block, QStringLiteral("begin\nupdate t set x = 1;\n"
                                   "if sql%rowcount <> 1 then raise_application_error(-20901, '2 ' || sql%rowcount); "
                                   "end if;\ninsert into t values (3);\n"
                                   "if sql%rowcount <> 1 then raise_application_error(-20901, '3 ' || sql%rowcount); "
                                   "end if;\nend;"));
    // A CR LF inside a quoted value passes into the block unchanged.
    QVERIFY(CheckedBlockText(dml, 0, 1).contains(QStringLiteral("'a\r\nb';")));
    // The statement is trimmed at both ends, and a final semicolon with the blanks before it is
    // removed. The semicolon inside the quoted value stays.
    QCOMPARE(StatementForCall(QStringLiteral("  delete from t where x = ';' ; \n")),
             QStringLiteral("delete from t where x = ';'"));

    // rows starts at -1, so the compare against 0 shows that the parser wrote it. "ORA-20901: 17
    // 0" is read back as statement 17 with 0 rows, matching the numbering that CheckedBlockText
    // writes. Any other error code, including -20902, is rejected.
    int statement = 0;
    qint64 rows = -1;
    QVERIFY(ParseCheckFailure(QStringLiteral("ORA-20901: 17 0\nORA-06512: at line 35"), &statement, &rows));
    QCOMPARE(statement, 17);
    QCOMPARE(rows, 0);
    QVERIFY(!ParseCheckFailure(QStringLiteral("ORA-00001: unique constraint (A.B) violated"), &statement, &rows));
    QVERIFY(!ParseCheckFailure(QStringLiteral("ORA-20902: 1 0"), &statement, &rows));
}

// Every line is ended with CR LF, including the last one, and empty text gives no bytes at all.
// Breaks outside quoted values (LF, a lone CR, or CR LF) become CR LF, and an existing CR LF is
// not doubled. Breaks inside values are kept byte for byte. A quote inside a -- comment opens no
// value, so the break after that comment is still converted.
void TestMinerStatements::savedBytes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("two lines") << "a;\nb;" << QByteArray("a;\r\nb;\r\n");
    QTest::newRow("blank line kept") << "a;\n\nb;" << QByteArray("a;\r\n\r\nb;\r\n");
    QTest::newRow("CR LF between lines") << "a;\r\nb;\r\n" << QByteArray("a;\r\nb;\r\n");
    QTest::newRow("breaks inside values kept")
        << "update t set x = 'a\nb\r\nc\rd';\rb;" << QByteArray("update t set x = 'a\nb\r\nc\rd';\r\nb;\r\n");
    QTest::newRow("quote in a comment opens no value") << "-- it's\na;" << QByteArray("-- it's\r\na;\r\n");
    // The text is written as UTF-8: u-umlaut becomes C3 BC and sharp s becomes C3 9F. The literal
    // is split before "e" so that the hex escape does not absorb that letter.
    QTest::newRow("UTF-8") << QString::fromUtf8("x = 'Gr\u00fc\u00dfe';") << QByteArray("x = 'Gr\xc3\xbc\xc3\x9f" "e';\r\n");
}

void TestMinerStatements::savedBytes()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ScriptFileBytes(script), bytes);
}

// The default path is ProgramFolder() with "SQLLog.sql" appended directly, so the folder text must
// already end with its separator.
void TestMinerStatements::sqlLogFile()
{
    TestEnv env;
    const QString key = ResStrs::sLogminerOptionsKey;
    // No setting: the default file in the program folder.
    QCOMPARE(RunSqlLog::FromSettings().Path(), ProgramFolder() + QStringLiteral("SQLLog.sql"));
    const QString path = env.root() + QStringLiteral("/log.sql");

    // Off: nothing is read or written, even with a file there.
    WriteRegBool(key, ResStrs::sUseSQLLogValue, false);
    WriteRegString(key, ResStrs::sSQLLogValue, path);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old 1\nold 2\n");
    }
    // The log is disabled here although its path names an existing file. Load returns nothing and
    // Save leaves the file's bytes untouched.
    RunSqlLog off = RunSqlLog::FromSettings();
    QVERIFY(!off.Enabled());
    QVERIFY(off.Load().isEmpty());
    off.Save({QStringLiteral("new")});
    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("old 1\nold 2\n"));
    check.close();

    // On: earlier lines come back and new ones follow them.
    WriteRegBool(key, ResStrs::sUseSQLLogValue, true);
    // Load returns the lines without their terminators. Saving the loaded lines plus two new ones
    // and loading again gives the same list back, so Save rewrites the whole list.
    const RunSqlLog on = RunSqlLog::FromSettings();
    QCOMPARE(on.Path(), path);
    QStringList lines = on.Load();
    QCOMPARE(lines, (QStringList{"old 1", "old 2"}));
    lines << ResStrs::sSqlLogSeparator << QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;");
    on.Save(lines);
    QCOMPARE(on.Load(), lines);

    // A file that cannot be written is an error, and the old one stays whole.
    const RunSqlLog blocked(true, env.root() + QStringLiteral("/no/such/folder/log.sql"));
    QVERIFY_THROWS_EXCEPTION(EAppError, blocked.Save(lines));
    QCOMPARE(on.Load(), lines);

    // A pipe as the log file is refused, never read (that would wait for a
    // writer forever) nor replaced.
    const QString pipe = env.root() + QStringLiteral("/pipe.sql");
    // mkfifo makes a named pipe at the path; it returns 0 on success. Both Load and Save must
    // throw, and the path must still not be a regular file, which shows that Save did not replace
    // the pipe.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const RunSqlLog piped(true, pipe);
    QVERIFY_THROWS_EXCEPTION(EAppError, piped.Load());
    QVERIFY_THROWS_EXCEPTION(EAppError, piped.Save(lines));
    QVERIFY(QFileInfo(pipe).isSymLink() || !QFileInfo(pipe).isFile());
}

// The GUI-less main is enough, because no test here creates a widget.
QTEST_GUILESS_MAIN(TestMinerStatements)
#include "tst_minerstatements.moc"
