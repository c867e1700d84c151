// "Cancel" in the wait window of the log explorer's steps: adding the files,
// the first query of the mined changes, the walk that builds the script and
// "Run script". Each cancelled step ends with ORA-01013 where the step
// reports its errors, and the database goes on working for the next one. A
// cancel between two parts of one step stays; a close asked for during a
// step waits for its end.

#include "app/WaitF.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/ScriptText.h"
#include "oracle/OraQuery.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

namespace {

const QString kSid = QStringLiteral("CANCELX");
const QString kCancelled = QStringLiteral("ORA-01013: user requested cancel of current operation");

// Clicks "Cancel" in the wait window once it says `progress`, after `delayMs`
// (a call of the step is then in flight). Watches while the step handles
// its events.
class CancelWhen : public QObject
{
public:
    explicit CancelWhen(const QString &progress, int delayMs = 0) : m_progress(progress), m_delayMs(delayMs)
    {
        // Every pass of the event loop, as the window's own events come.
        m_watch.setInterval(0);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (!WaitWindow || WaitWindow->laProgress->text() != m_progress)
                return;
            m_watch.stop();
            if (m_delayMs == 0) {
                Click(WaitWindow);
                return;
            }
            QPointer<TfmWait> window = WaitWindow;
            QTimer::singleShot(m_delayMs, this, [this, window] { Click(window); });
        });
        m_watch.start();
    }
    bool Clicked() const { return m_clicked; }

private:
    void Click(TfmWait *window)
    {
        if (window && window->buCancel->isVisible() && window->buCancel->isEnabled()) {
            // A picture of the window as the user sees it before the click.
            if (const QString picture = qEnvironmentVariable("TARNWICK_WAIT_SCREENSHOT"); !picture.isEmpty())
                window->grab().save(picture);
            window->buCancel->click();
            m_clicked = true;
        }
    }

    QString m_progress;
    int m_delayMs;
    QTimer m_watch;
    bool m_clicked = false;
};

} // namespace

class TestCancelExplore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void cancelWhileEndingThePreviousSession();
    void cancelWhileAddingFiles();
    void cancelFirstQuery();
    void cancelScriptWalk();
    void cancelRunScript();
    void cancelBetweenReadingAndScriptIsKept();
    void resetToDefaultCanBeCancelled();
    void closeQueuedBeforeRunScriptWaitsForTheRun();

private:
    TfmLogminer *OpenExplorer(const QStringList &files);
    // The explorer over the workload, on its results, working as before.
    void ExpectWorkingExplore();
    QStringList Log() const { return TextLines(m_form->seLog->text()); }

    MinedInstance::Fixture m_db;
    TfmLogminer *m_form = nullptr;
};

void TestCancelExplore::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestCancelExplore::cleanupTestCase()
{
    m_db.Stop();
}

void TestCancelExplore::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
    m_db.prompts->confirmAnswers.clear();
    QVERIFY(!WaitWindow);
}

TfmLogminer *TestCancelExplore::OpenExplorer(const QStringList &files)
{
    m_form = MinedInstance::Explore(kSid, files);
    return m_form;
}

void TestCancelExplore::ExpectWorkingExplore()
{
    MinedInstance::Fixture::CloseWindows();
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    QVERIFY(!m_form->ResultQuery->Eof());
    QCOMPARE(TextLines(m_form->seScript->text()),
             MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true));
}

void TestCancelExplore::cancelWhileEndingThePreviousSession()
{
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    QVERIFY(m_form->ResultQuery);
    {
        CancelWhen cancel(ResStrs::sWaitEndingSession);
        m_form->buStart->click();
        QVERIFY(cancel.Clicked());
    }
    // The old results are freed; the "Log" page says where the run stopped.
    QVERIFY(!m_form->ResultQuery);
    QCOMPARE(m_form->pcLogminer->currentWidget(), m_form->tsLog);
    const QStringList log = Log();
    const qsizetype step = log.indexOf(ResStrs::sWaitEndingSession);
    QVERIFY2(step >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.value(step + 1), kCancelled);
    QVERIFY(!log.contains(ResStrs::sAddingLogfiles));

    ExpectWorkingExplore();
}

void TestCancelExplore::cancelWhileAddingFiles()
{
    const QStringList files{m_db.logs.setup, m_db.logs.workload, m_db.logs.empty};
    CancelWhen cancel(FormatRes(ResStrs::sWaitAddingFile, {QStringLiteral("2"), QStringLiteral("3"), files[1]}));
    QVERIFY(OpenExplorer(files));
    QVERIFY(cancel.Clicked());

    // The first file is in; the second is the step that was cancelled, and
    // the run stops there.
    const QStringList log = Log();
    const qsizetype second = log.indexOf(ResStrs::sAddFile + files[1] + QStringLiteral("..."));
    QVERIFY2(second > 0, qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.mid(second - 2, 2),
             (QStringList{ResStrs::sAddFile + files[0] + QStringLiteral("..."), ResStrs::sSuccessfullyAdded}));
    QVERIFY2(log.mid(second + 1).contains(kCancelled), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(!log.contains(ResStrs::sAddFile + files[2] + QStringLiteral("...")));
    QVERIFY(!log.contains(ResStrs::sStartLogminer));
    QVERIFY(!m_form->ResultQuery);
    QCOMPARE(log.count(ResStrs::sSuccessfullyAdded), 1);

    ExpectWorkingExplore();
}

void TestCancelExplore::cancelFirstQuery()
{
    CancelWhen cancel(ResStrs::sWaitReadingChanges);
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    QVERIFY(cancel.Clicked());

    const QStringList log = Log();
    QVERIFY2(log.contains(kCancelled), qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY(log.indexOf(kCancelled) > log.indexOf(ResStrs::sStartLogminer));
    QVERIFY(std::none_of(log.begin(), log.end(),
                         [](const QString &line) { return line.startsWith(ResStrs::sDataObtained); }));
    QVERIFY(!m_form->ResultQuery || !m_form->ResultQuery->Active());
    QCOMPARE(m_form->pcLogminer->currentWidget(), m_form->tsLog);

    ExpectWorkingExplore();
}

void TestCancelExplore::cancelScriptWalk()
{
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    QVERIFY(!m_form->seScript->text().isEmpty());
    // Two rows a fetch: the walk has calls of its own to cancel.
    m_form->ResultQuery->setFetchRows(2);
    {
        CancelWhen cancel(ResStrs::sWaitBuildingScript);
        m_form->spRunSelectClick();
        QVERIFY(cancel.Clicked());
    }
    // As a failed rebuild: no script, the error under the query.
    QVERIFY(m_form->seScript->text().isEmpty());
    QVERIFY2(m_form->meError->toPlainText().contains(kCancelled), qPrintable(m_form->meError->toPlainText()));
    QVERIFY(m_form->seScript->isEnabled());

    // The same requery without a cancel builds the whole script.
    m_form->spRunSelectClick();
    QCOMPARE(TextLines(m_form->seScript->text()),
             MinedInstance::ExpectedScript(m_db.item, QStringLiteral("sql_undo"), true));
    QVERIFY(!m_form->meError->toPlainText().contains(kCancelled));
}

void TestCancelExplore::cancelRunScript()
{
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    ExecStatement(m_db.item, QStringLiteral("delete from scott.runlog"));
    QStringList script;
    for (int n = 1; n <= 1000; ++n)
        script << QStringLiteral("insert into scott.runlog values (%1, 'cancelled');").arg(n);
    m_form->seScript->setText(script.join(QLatin1Char('\n')));
    m_db.prompts->confirmAnswers = {true};
    {
        // Half-way: five blocks are done, and the run is one transaction.
        CancelWhen cancel(FormatRes(ResStrs::sWaitRunningStatement, {QStringLiteral("501"), QStringLiteral("1000")}));
        m_form->stRunScriptClick();
        QVERIFY(cancel.Clicked());
    }
    const QString message = m_form->meError->toPlainText();
    QVERIFY2(message.contains(kCancelled), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("Nothing of the script was kept: its transaction was rolled back.")),
             qPrintable(message));
    QVERIFY(m_form->MessageIsFailure());
    // What the blocks before the cancel did was taken back.
    QCOMPARE(MinedInstance::Rows(m_db.item, QStringLiteral("select count(*) from scott.runlog")),
             QStringList{QStringLiteral("0")});

    m_form->seScript->setText(QStringLiteral("insert into scott.runlog values (2, 'kept');"));
    m_db.prompts->confirmAnswers = {true};
    m_form->stRunScriptClick();
    QVERIFY(!m_form->MessageIsFailure());
    QCOMPARE(MinedInstance::Rows(m_db.item, QStringLiteral("select n || txt from scott.runlog")),
             QStringList{QStringLiteral("2kept")});
}

void TestCancelExplore::cancelBetweenReadingAndScriptIsKept()
{
    m_form = OpenLogExplorer(kSid);
    QVERIFY(m_form);
    m_form->lvExplore->clear();
    m_form->lvExplore->addTopLevelItem(new QTreeWidgetItem(QStringList{m_db.logs.workload, QString(), QString()}));
    m_form->cbDict->setChecked(false);
    m_form->cbDictFromOnlineCatalog->setChecked(true);
    // With the script view shown the script is made right after the rows.
    m_form->pcResult->setCurrentWidget(m_form->tsScript);
    // The results page comes up once the first rows are read and before the
    // script is built: no call is in flight then.
    bool clicked = false;
    connect(m_form->pcLogminer, &QTabWidget::currentChanged, this, [&] {
        if (clicked || m_form->pcLogminer->currentWidget() != m_form->tsResults || !WaitWindow)
            return;
        WaitWindow->buCancel->click();
        clicked = true;
    });
    m_form->buStartClick();
    QVERIFY(clicked);

    const QStringList log = Log();
    QVERIFY2(log.contains(kCancelled), qPrintable(log.join(QLatin1Char('\n'))));
    const qsizetype obtained = std::find_if(log.begin(), log.end(), [](const QString &line) {
                                   return line.startsWith(ResStrs::sDataObtained);
                               }) - log.begin();
    QVERIFY(obtained < log.size());
    QVERIFY(log.indexOf(kCancelled) > obtained);
    // The walk over the whole result never started.
    QVERIFY(m_form->seScript->text().isEmpty());
    QVERIFY(m_form->ResultQuery->FetchedCount() <= m_form->ResultQuery->FetchRows());

    ExpectWorkingExplore();
}

void TestCancelExplore::resetToDefaultCanBeCancelled()
{
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    {
        CancelWhen cancel(ResStrs::sWaitRunningQuery);
        m_form->spResetClick();
        QVERIFY(cancel.Clicked());
    }
    QVERIFY2(m_form->meError->toPlainText().contains(kCancelled), qPrintable(m_form->meError->toPlainText()));
    QVERIFY(!m_form->ResultQuery->Active());

    m_form->spResetClick();
    QVERIFY(m_form->ResultQuery->Active());
    QVERIFY(!m_form->ResultQuery->Eof());
}

void TestCancelExplore::closeQueuedBeforeRunScriptWaitsForTheRun()
{
    QVERIFY(OpenExplorer({m_db.logs.workload}));
    ExecStatement(m_db.item, QStringLiteral("delete from scott.runlog"));
    QStringList script;
    for (int n = 1; n <= 300; ++n)
        script << QStringLiteral("insert into scott.runlog values (%1, 'before close');").arg(n);
    m_form->seScript->setText(script.join(QLatin1Char('\n')));
    m_db.prompts->confirmAnswers = {true};
    QPointer<TfmLogminer> form = m_form;
    QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
    m_form->stRunScriptClick();

    // The run went to its end in a window still there, and said so.
    QVERIFY(form);
    QVERIFY(!form->MessageIsFailure());
    const QString message = form->meError->toPlainText();
    QVERIFY2(message.contains(QStringLiteral("300 statements ran")), qPrintable(message));
    QCOMPARE(MinedInstance::Rows(m_db.item, QStringLiteral("select count(*) from scott.runlog")),
             QStringList{QStringLiteral("300")});
    // The close then happens, through the window's own handler.
    QTRY_VERIFY(!form);
    m_form = nullptr;
}

QTEST_MAIN(TestCancelExplore)
#include "tst_cancelexplore.moc"
