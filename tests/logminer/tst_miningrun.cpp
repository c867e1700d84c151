// "Explore" through the real window on an embedded instance: the session log,
// the statements sent and kept in the SQL log file, the dictionary, the
// results, and a run that must not be entered twice or lose its database.

#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "logminer/LogminerU.h"
#include "logminer/RunSqlLog.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

// The same instance name starts the fixture, opens the window, labels the explorer node and
// appears in the busy message.
const QString kSid = QStringLiteral("MINE");

// Only the first of the three columns holds the file name. The tests rely on the run registering
// files in list order, so the first item is added with NEW and later ones with ADDFILE.
void SetExploreList(TfmLogminer *form, const QStringList &files)
{
    form->lvExplore->clear();
    for (const QString &name : files)
        form->lvExplore->addTopLevelItem(new QTreeWidgetItem(QStringList{name, QString(), QString()}));
}

// Only these three check boxes are set. Any other option keeps the state the form gave it.
void SetOptions(TfmLogminer *form, bool dict, bool committedOnly, bool onlineCatalog)
{
    form->cbDict->setChecked(dict);
    form->cbCommitedData->setChecked(committedOnly);
    form->cbDictFromOnlineCatalog->setChecked(onlineCatalog);
}

// Text mode turns CR LF into LF, and the bytes are decoded as UTF-8. The empty piece after the
// final line feed is dropped so that the result matches the lines that were written. A missing or
// unreadable file gives an empty list.
QStringList FileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Each statement is preceded by the separator line, so n statements produce 2n lines. Five
// statements make the ten lines expected after a dictionary run.
QStringList Logged(const QStringList &statements)
{
    QStringList lines;
    for (const QString &sql : statements)
        lines << ResStrs::sSqlLogSeparator << sql;
    return lines;
}

} // namespace

// The tests drive TfmLogminer through its Start button against one embedded instance, which is
// started once for the whole class. Each test function gets a SQL log file of its own.
class TestMiningRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void emptyListSendsNothing();
    void failingFirstFileAndTheSqlLog();
    void defaultDictionaryRunAddsTenLines();
    void startShapes_data();
    void startShapes();
    void failedBuildGivesOneLinePerError();
    void emptyResultStaysOnLog();
    void secondPressAndDisconnectWait();
    void lostDatabaseIsLoggedPerStep();
    void warningsStandUnderTheirStep();

private:
    TfmLogminer *Open();
    void UseSqlLog(const QString &path);

    MinedInstance::Fixture m_db;
    QString m_sqlLog;
};

void TestMiningRun::initTestCase()
{
    QString error;
    // If the instance fails to start, every test stops here and the fixture's error text is
    // reported.
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestMiningRun::cleanupTestCase()
{
    m_db.Stop();
}

// The file name is taken from the current test function, so runs from different tests never share
// a log. It is removed first because some tests check that a run creates the file, or that it
// never appears.
void TestMiningRun::init()
{
    m_sqlLog = m_db.env->root() + QStringLiteral("/sqllog-") + QString::fromLatin1(QTest::currentTestFunction())
        + QStringLiteral(".sql");
    QFile::remove(m_sqlLog);
    UseSqlLog(m_sqlLog);
}

// The prompt records are cleared so that the next test counts messages from zero. The session is
// reconnected because lostDatabaseIsLoggedPerStep leaves it disconnected.
void TestMiningRun::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_db.prompts->messages.clear();
    m_db.prompts->errors.clear();
    if (!m_db.item->Session->Connected())
        m_db.item->Session->setConnected(true);
}

// An empty path also turns logging off. Both values go under the key that RunSqlLog::FromSettings
// reads.
void TestMiningRun::UseSqlLog(const QString &path)
{
    WriteRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, !path.isEmpty());
    WriteRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue, path);
}

// Open may return null, so each caller checks the pointer, and the resize is applied only when a
// form came back.
TfmLogminer *TestMiningRun::Open()
{
    TfmLogminer *form = OpenLogExplorer(kSid);
    if (form)
        form->resize(1000, 700);
    return form;
}

// The empty list is refused before anything reaches the server. No query is opened, the log tab
// stays hidden, and the SQL log file is not even created, so no end statement is written either.
void TestMiningRun::emptyListSendsNothing()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    form->buStart->click();
    QCOMPARE(m_db.prompts->messages, QStringList{QStringLiteral("No logs for explore")});
    QVERIFY(!form->pcLogminer->isTabVisible(form->pcLogminer->indexOf(form->tsLog)));
    QVERIFY(!form->ResultQuery);
    QVERIFY(!QFile::exists(m_sqlLog));
}

// The log file is seeded with two lines so that the run must append to it rather than replace it.
// The first file lies in a folder that does not exist and its name holds a quote.
void TestMiningRun::failingFirstFileAndTheSqlLog()
{
    {
        QFile earlier(m_sqlLog);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier 1\nearlier 2\n");
    }
    TfmLogminer *form = Open();
    QVERIFY(form);
    // A quote in the name must reach the server inside its literal.
    const QString bogus = m_db.env->root() + QStringLiteral("/no such/it's.arc");
    SetExploreList(form, {bogus, m_db.logs.setup, m_db.logs.workload});
    SetOptions(form, false, false, true);
    form->buStart->click();

    const QStringList log = form->SessionLogLines();
    QVERIFY(log.size() > 12);
    QCOMPARE(log[0], QString(61, QLatin1Char('*')));
    QVERIFY2(log[1].startsWith(QStringLiteral("  New logminer session started (")) && log[1].endsWith(QLatin1Char(')')),
             qPrintable(log[1]));
    QCOMPARE(log[2], log[0]);
    QCOMPARE(log[3], QStringLiteral("Adding logfiles for explore..."));
    QCOMPARE(log[4], QStringLiteral("Add file ") + bogus + QStringLiteral("..."));
    // The server's error, one line per Oracle error (the operating system's
    // lines stay with the error they explain).
    QVERIFY2(log[5].startsWith(QStringLiteral("ORA-01284")), qPrintable(log[5]));
    // The scan moves forward from the line after the first error to the next "Add file" line.
    // Everything between them belongs to the failed file. At least one more ORA- line must be
    // there, so the stack gives at least two lines.
    int at = 6;
    while (at < log.size() && !log[at].startsWith(QStringLiteral("Add file ")))
        ++at;
    QVERIFY2(log.mid(6, at - 6).filter(QRegularExpression(QStringLiteral("^ORA-"))).size() >= 1,
             "an Oracle error stack gives a line per error");
    const QStringList rest = log.mid(at);
    // The last of the six lines holds a varying time. It is compared to itself here and checked
    // only by its prefix below.
    QCOMPARE(rest.mid(0, 6),
             (QStringList{QStringLiteral("Add file ") + m_db.logs.setup + QStringLiteral("..."),
                          QStringLiteral("Successfully added."),
                          QStringLiteral("Add file ") + m_db.logs.workload + QStringLiteral("..."),
                          QStringLiteral("Successfully added."), QStringLiteral("Start logminer...")}
              << rest.value(5)));
    QVERIFY2(rest.value(5).startsWith(QStringLiteral("Logminer data is successfully obtained at ")),
             qPrintable(rest.value(5)));
    QCOMPARE(rest.size(), 6);

    // Earlier lines stay; the new statements follow, the failed one too,
    // with positions deciding NEW and ADDFILE.
    QCOMPARE(FileLines(m_sqlLog),
             QStringList({QStringLiteral("earlier 1"), QStringLiteral("earlier 2")})
                 + Logged({ResStrs::sSqlEndLogmnr, AddLogfileSql(bogus, 0), AddLogfileSql(m_db.logs.setup, 1),
                           AddLogfileSql(m_db.logs.workload, 2),
                           QStringLiteral("begin sys.dbms_logmnr.start_logmnr(Options => "
                                          "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG); end;")}));
    // The NEW statement is spelled out by hand here, with the quotes doubled, so the check does
    // not depend on AddLogfileSql alone.
    QVERIFY(FileLines(m_sqlLog).contains(
        QStringLiteral("begin sys.dbms_logmnr.add_logfile(LogFileName => '") + QString(bogus).replace(
            QStringLiteral("'"), QStringLiteral("''"))
        + QStringLiteral("' , Options => sys.dbms_logmnr.NEW); end;")));

    // The results: the grid on the rows, the editor on the select, the script built.
    QCOMPARE(form->pcLogminer->currentWidget(), form->tsResults);
    QVERIFY(form->ResultQuery && form->ResultQuery->Active());
    QCOMPARE(form->DataSource->DataSet(), form->ResultQuery.get());
    QVERIFY(form->DataSource->rowCount() > 1);
    QCOMPARE(form->seLogSQL->text(), QStringLiteral("select * from v$logmnr_contents"));
    QVERIFY(form->meError->toPlainText().isEmpty());
    // The script is made when the script view is shown.
    QVERIFY(form->ScriptStale() && form->seScript->text().isEmpty());
    form->pcResult->setCurrentWidget(form->tsScript);
    QVERIFY(!form->ScriptStale());
    QVERIFY(form->seScript->text().contains(QStringLiteral("\"SCOTT\".\"T\"")));
    QVERIFY(m_db.prompts->errors.isEmpty());
}

// The dictionary box starts checked and the proposed path is the instance's utl_file_dir followed
// by "/qk_dict.txt", so a run needs no setup beyond the file list.
void TestMiningRun::defaultDictionaryRunAddsTenLines()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    // Out of the box: the proposal names the instance's own utl_file_dir.
    QVERIFY(form->cbDict->isChecked());
    const QString dictFile = form->edDictFile->text();
    QCOMPARE(dictFile, UtlFileDir(m_db.item) + QStringLiteral("/qk_dict.txt"));
    SetExploreList(form, {m_db.logs.setup, m_db.logs.workload});
    form->buStart->click();

    const QStringList log = form->SessionLogLines();
    // Seven lines follow the three-line header. When the dictionary step succeeds, its message and
    // the start message share one line.
    QCOMPARE(log.mid(3, 7),
             (QStringList{QStringLiteral("Adding logfiles for explore..."),
                          QStringLiteral("Add file ") + m_db.logs.setup + QStringLiteral("..."),
                          QStringLiteral("Successfully added."),
                          QStringLiteral("Add file ") + m_db.logs.workload + QStringLiteral("..."),
                          QStringLiteral("Successfully added."), QStringLiteral("Creating dictionary..."),
                          QStringLiteral("Dictionary created. Start logminer...")}));
    QVERIFY2(log.value(10).startsWith(QStringLiteral("Logminer data is successfully obtained at ")),
             qPrintable(log.join(QLatin1Char('\n'))));
    // The dictionary must exist on disk at the proposed path after the build.
    QVERIFY(QFile::exists(dictFile));
    // A missing file is created; one run with two files and a dictionary
    // writes ten lines.
    QCOMPARE(FileLines(m_sqlLog),
             Logged({ResStrs::sSqlEndLogmnr, AddLogfileSql(m_db.logs.setup, 0), AddLogfileSql(m_db.logs.workload, 1),
                     DictBuildSql(dictFile), StartLogminerSql(dictFile, QString())}));
    QCOMPARE(FileLines(m_sqlLog).size(), 10);
    // The dictionary gives names, not object numbers.
    form->pcResult->setCurrentWidget(form->tsScript);
    QVERIFY(!form->seScript->text().isEmpty());
    QVERIFY(!form->seScript->text().contains(QStringLiteral("OBJ#")));
}

// The %s in each start statement is filled with the dictionary path by FormatRes in startShapes.
// "option" stands for COMMITTED_DATA_ONLY alone.
void TestMiningRun::startShapes_data()
{
    QTest::addColumn<bool>("dict");
    QTest::addColumn<bool>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("dictionary and option")
        << true << true << "begin sys.dbms_logmnr.start_logmnr(DictFileName => '%s', "
                           "Options => sys.dbms_logmnr.COMMITTED_DATA_ONLY); end;";
    QTest::newRow("dictionary alone") << true << false
                                      << "begin sys.dbms_logmnr.start_logmnr(DictFileName => '%s'); end;";
    QTest::newRow("option alone") << false << true
                                  << "begin sys.dbms_logmnr.start_logmnr(Options => "
                                     "sys.dbms_logmnr.COMMITTED_DATA_ONLY); end;";
    QTest::newRow("neither") << false << false << "begin sys.dbms_logmnr.start_logmnr; end;";
}

void TestMiningRun::startShapes()
{
    QFETCH(bool, dict);
    QFETCH(bool, option);
    QFETCH(QString, start);
    TfmLogminer *form = Open();
    QVERIFY(form);
    // The server writes dictionaries only into its utl_file_dir.
    const QString folder = UtlFileDir(m_db.item);
    const QString dictFile = folder + QStringLiteral("/shape.txt");
    form->edDictFile->setText(dictFile);
    SetExploreList(form, {m_db.logs.workload});
    SetOptions(form, dict, option, false);
    form->buStart->click();

    // One file gives an end and an add, which is four lines. A dictionary adds the build and the
    // start, making eight lines; without it only the start is added, making six. With a
    // dictionary, the build statement sits two lines above the last, because the start and its
    // separator come after it.
    const QStringList lines = FileLines(m_sqlLog);
    QCOMPARE(lines.constLast(), FormatRes(start, {dictFile}));
    if (dict)
        QCOMPARE(lines.at(lines.size() - 3),
                 QStringLiteral("begin sys.dbms_logmnr_d.build('shape.txt','") + folder + QStringLiteral("/'); end;"));
    QCOMPARE(lines.size(), dict ? 8 : 6);
    // Every shape must run without a server error and end on the results tab.
    for (const QString &line : form->SessionLogLines())
        QVERIFY2(!line.startsWith(QStringLiteral("ORA-")), qPrintable(line));
    QCOMPARE(form->pcLogminer->currentWidget(), form->tsResults);
}

void TestMiningRun::failedBuildGivesOneLinePerError()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    // A quote in the path stays inside the literals: the server answers
    // about the folder, not about the statement's syntax.
    const QString dictFile = m_db.env->root() + QStringLiteral("/no/such/it's folder/qk_dict.txt");
    form->edDictFile->setText(dictFile);
    SetExploreList(form, {m_db.logs.workload});
    SetOptions(form, true, false, false);

    // The server's own words for the build, and for a query without LogMiner.
    QString buildError;
    try {
        ExecStatement(m_db.item, DictBuildSql(dictFile));
    } catch (const std::exception &e) {
        buildError = ErrorMessage(e);
    }
    QVERIFY2(buildError.count(QStringLiteral("\nORA-")) >= 1, qPrintable(buildError));
    QVERIFY2(!buildError.contains(QStringLiteral("ORA-00933")) && !buildError.contains(QStringLiteral("ORA-06550")),
             qPrintable(buildError));

    form->buStart->click();
    const QStringList log = form->SessionLogLines();
    const int at = int(log.indexOf(QStringLiteral("Creating dictionary...")));
    QVERIFY(at > 0);
    // The same text is split with ErrorLogLines, so the form must write exactly these pieces right
    // after "Creating dictionary...". Because the stack holds a "\nORA-", there are at least two
    // pieces.
    const QStringList pieces = ErrorLogLines(buildError);
    QVERIFY(pieces.size() >= 2);
    QCOMPARE(log.mid(at + 1, pieces.size()), pieces);
    // The start is skipped, the fetch still runs and fails on its own.
    QVERIFY(!log.contains(QStringLiteral("Dictionary created. Start logminer...")));
    // Every line after the build errors must be a server error from the fetch. No result query is
    // kept, the results tab stays hidden and the log tab stays current.
    const QStringList after = log.mid(at + 1 + int(pieces.size()));
    QVERIFY(!after.isEmpty());
    for (const QString &line : after)
        QVERIFY2(line.startsWith(QStringLiteral("ORA-")), qPrintable(line));
    QVERIFY(!form->ResultQuery);
    QVERIFY(!form->pcLogminer->isTabVisible(form->pcLogminer->indexOf(form->tsResults)));
    QCOMPARE(form->pcLogminer->currentWidget(), form->tsLog);
}

// This archive yields no rows. The log ends at "Start logminer..." with no success line, and the
// query is kept as the data set even so. Because HasRows(2) is false, the form stays on the log
// tab and builds no script.
void TestMiningRun::emptyResultStaysOnLog()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    SetExploreList(form, {m_db.logs.empty});
    SetOptions(form, false, false, true);
    form->buStart->click();
    const QStringList log = form->SessionLogLines();
    QCOMPARE(log.constLast(), QStringLiteral("Start logminer..."));
    QVERIFY(form->ResultQuery);
    QVERIFY(!form->ResultQuery->HasRows(2));
    QCOMPARE(form->DataSource->DataSet(), form->ResultQuery.get());
    QCOMPARE(form->pcLogminer->currentWidget(), form->tsLog);
    QVERIFY(!form->pcLogminer->isTabVisible(form->pcLogminer->indexOf(form->tsResults)));
    QVERIFY(form->seScript->text().isEmpty());
}

// The QPointer becomes null once the window is deleted. The explorer node is made current so that
// Disconnect and Delete act on this database. Every confirmation would be accepted, so an empty
// confirms list shows that both actions were refused before anyone was asked.
void TestMiningRun::secondPressAndDisconnectWait()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    QPointer<TfmLogminer> alive(form);
    SetExploreList(form, {m_db.logs.setup, m_db.logs.workload});
    SetOptions(form, false, false, true);
    QTreeWidgetItem *node = m_db.main->AddTreeNode(m_db.main->tvExplorer, nullptr, kSid, iiDatabaseConnected);
    m_db.main->tvExplorer->setCurrentItem(node);
    m_db.prompts->confirmAnswers = {true, true};

    // Fired from the run's first yield: a second "Explore", a Disconnect and
    // a Delete of the database, and a close of the window.
    bool fired = false;
    QTimer::singleShot(0, this, [&] {
        fired = true;
        QVERIFY(form->Running());
        QVERIFY(!form->buStart->isEnabled());
        // The button is disabled here and clicking it would do nothing. Calling the handler
        // directly tests the handler's own guard against a second run.
        form->buStartClick();
        m_db.main->acDisconnectExecute();
        m_db.main->acDeleteDBExecute();
        form->SubWindow()->close();
    });
    form->buStart->click();
    QVERIFY(fired);

    // One run: one end, one registration per file.
    QCOMPARE(FileLines(m_sqlLog).count(ResStrs::sSqlEndLogmnr), 1);
    QCOMPARE(FileLines(m_sqlLog).size(), 8);
    // Both refused with a word, nothing asked, the session kept.
    QCOMPARE(m_db.prompts->messages.size(), 2);
    QCOMPARE(m_db.prompts->messages[0], FormatRes(ResStrs::sDatabaseBusy, {kSid}));
    QVERIFY(m_db.prompts->confirms.isEmpty());
    QVERIFY(m_db.main->Databases->FindItem(kSid) == m_db.item);
    QVERIFY(m_db.item->Session->Connected());
    QVERIFY(form->ResultQuery && form->ResultQuery->Active());
    // The close waited for the run and happens after it.
    QTRY_VERIFY(alive.isNull());
    // The node and the prepared answers are removed here because cleanup does not clear them.
    delete node;
    m_db.prompts->confirmAnswers.clear();
}

// The session is dropped at the run's first yield, so every add and the final step must report
// that it is not connected. None may show an error dialog or leave a result query behind.
void TestMiningRun::lostDatabaseIsLoggedPerStep()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    SetExploreList(form, {m_db.logs.setup, m_db.logs.workload});
    SetOptions(form, false, false, true);
    // The connection drops as the run starts its log.
    bool dropped = false;
    QTimer::singleShot(0, this, [&] {
        dropped = true;
        m_db.item->Session->setConnected(false);
    });
    form->buStart->click();
    QVERIFY(dropped);
    const QStringList log = form->SessionLogLines();
    // Every later step says why it failed; none claims success.
    QVERIFY(!log.contains(QStringLiteral("Successfully added.")));
    for (const QString &file : {m_db.logs.setup, m_db.logs.workload}) {
        const int at = int(log.indexOf(QStringLiteral("Add file ") + file + QStringLiteral("...")));
        QVERIFY(at > 0);
        QVERIFY2(log.value(at + 1).contains(QStringLiteral("not connected")), qPrintable(log.value(at + 1)));
    }
    QVERIFY2(log.constLast().contains(QStringLiteral("not connected")), qPrintable(log.constLast()));
    QVERIFY(!form->ResultQuery);
    QVERIFY(m_db.prompts->errors.isEmpty());
}

// A warning reported before the run must not reach the session log. A warning that arrives during
// a step is split at each ORA- and written under that step, before its success line, without
// failing it.
void TestMiningRun::warningsStandUnderTheirStep()
{
    TfmLogminer *form = Open();
    QVERIFY(form);
    SetExploreList(form, {m_db.logs.setup, m_db.logs.workload});
    SetOptions(form, false, false, true);
    // An earlier warning belongs to no step of this run.
    m_db.item->Session->ReportWarning(QStringLiteral("ORA-28002: the password will expire within 7 days"));
    // One arrives while the run works, as a statement's OCI_SUCCESS_WITH_INFO
    // (at the run's second yield: the first draws the wait window).
    QTimer::singleShot(0, this, [&] {
        // The outer timer fires at the first yield and only schedules the inner one. The inner
        // timer therefore fires at the next turn of the event loop, while the first file is being
        // added.
        QTimer::singleShot(0, this, [&] {
            m_db.item->Session->ReportWarning(QStringLiteral("ORA-24345: A Truncation or null fetch error occurred\n"
                                                             "ORA-01406: fetched column value was truncated"));
        });
    });
    form->buStart->click();
    const QStringList log = form->SessionLogLines();
    QVERIFY(!log.contains(QStringLiteral("ORA-28002: the password will expire within 7 days")));
    const int at = int(log.indexOf(QStringLiteral("Add file ") + m_db.logs.setup + QStringLiteral("...")));
    QVERIFY(at > 0);
    QCOMPARE(log.mid(at + 1, 3), (QStringList{QStringLiteral("ORA-24345: A Truncation or null fetch error occurred"),
                                              QStringLiteral("ORA-01406: fetched column value was truncated"),
                                              QStringLiteral("Successfully added.")}));
}

// A full application main is needed, because these tests create real windows and widgets.
QTEST_MAIN(TestMiningRun)
#include "tst_miningrun.moc"
