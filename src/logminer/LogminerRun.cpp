// The log explorer's mining run: "Explore" ends any LogMiner session of the
// database's session, registers the chosen log files, builds a dictionary
// when asked, starts LogMiner and shows v$logmnr_contents. Every step is
// reported on the "Log" page; a failing step is logged and the run goes on.

#include "logminer/LogminerU.h"
#include "logminer/RunSqlLog.h"
#include "logminer/results/TransactionsView.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <Qsci/qsciscintilla.h>

#include <exception>

namespace {

// "Now" as the program shows every moment to the user.
QString NowText()
{
    return FormatDateTime(QDateTime::currentDateTime());
}

void ShowPage(QTabWidget *pages, QWidget *page)
{
    pages->setTabVisible(pages->indexOf(page), true);
    pages->setCurrentWidget(page);
}

} // namespace

LogminerOptionFlags TfmLogminer::OptionFlags() const
{
    LogminerOptionFlags flags;
    flags.committedDataOnly = cbCommitedData->isChecked();
    flags.skipCorruption = cbSkipCorruption->isChecked();
    flags.ddlDictTracking = cbDDLDictTracking->isChecked();
    flags.noDictResetOnSelect = cbNoDictResetOnSelect->isChecked();
    flags.dictFromOnlineCatalog = cbDictFromOnlineCatalog->isChecked();
    flags.dictFromRedoLogs = cbDictFromRedologs->isChecked();
    return flags;
}

void TfmLogminer::Yield()
{
    // Under the run's operation: the log is drawn and "Cancel" is taken,
    // nothing else.
    TOperation::HandleEvents();
}

void TfmLogminer::buStartClick()
{
    if (m_running)
        return;
    if (lvExplore->topLevelItemCount() == 0) {
        message(ResStrs::sNoLogsForExplore);
        return;
    }
    // Until the run returns, "Explore", the move buttons and a close wait,
    // and the database cannot be disconnected under it.
    SetRunning(true);
    struct RunEnd
    {
        TfmLogminer *form;
        ~RunEnd() { form->SetRunning(false); }
    } runEnd{this};

    TOperation operation(DbSession());
    const RunSqlLog sqlLogFile = RunSqlLog::FromSettings();
    QStringList sqlLog = sqlLogFile.Load();

    // From here the SQL log is written back whatever happens in between.
    std::exception_ptr failure;
    try {
        MiningSteps(sqlLog);
    } catch (...) {
        failure = std::current_exception();
    }
    sqlLogFile.Save(sqlLog);
    if (failure)
        std::rethrow_exception(failure);
}

bool TfmLogminer::RunCancelled() const
{
    const OraSession *session = DbSession();
    return session && session->Cancelled();
}

void TfmLogminer::LogWarnings()
{
    // A statement that succeeded with a warning (a value cut short, a
    // password about to expire) says so under its step.
    TDBItem *item = GetDBItem();
    if (!item || !item->Session)
        return;
    for (const QString &warning : item->Session->TakeWarnings())
        LogError(warning);
}

void TfmLogminer::MiningSteps(QStringList &sqlLog)
{
    // Nothing of the previous result may outlive a run that fails, finds
    // nothing or is cancelled: "Run script" would run its script.
    FreeResultQuery();
    seScript->clear();
    meError->clear();
    m_transactionsBase.clear();
    m_transactionsStale = true;
    Transactions->Clear();
    OverviewResultChanged();
    dsRowHistory->setDataSet(nullptr);
    m_rowHistoryQuery.reset();
    // Only this run's warnings go to its log.
    if (TDBItem *item = GetDBItem(); item && item->Session)
        item->Session->TakeWarnings();
    // Fails when no LogMiner session was active: nothing to report.
    SetWaitText(ResStrs::sWaitEndingSession);
    QString endFailure;
    try {
        ExecStatement(GetDBItem(), ResStrs::sSqlEndLogmnr, &sqlLog);
    } catch (const std::exception &e) {
        endFailure = ErrorMessage(e);
    }

    ShowPage(pcLogminer, tsLog);
    StartSessionLog();
    // The old results are gone already: a cancel here is told like any
    // other step's, not left as an empty page.
    if (RunCancelled()) {
        LogMessage(ResStrs::sWaitEndingSession);
        LogError(endFailure.isEmpty() ? ResStrs::sUserCancelled : endFailure);
        return;
    }
    LogMessage(ResStrs::sAddingLogfiles);
    // The list cannot change while the run works (its buttons are held).
    const int files = lvExplore->topLevelItemCount();
    for (int i = 0; i < files; ++i) {
        try {
            const QString name = lvExplore->topLevelItem(i)->text(0);
            SetWaitText(FormatRes(ResStrs::sWaitAddingFile, {QString::number(i + 1), QString::number(files), name}));
            LogMessage(ResStrs::sAddFile + name + QStringLiteral("..."));
            ExecStatement(GetDBItem(), AddLogfileSql(name, i), &sqlLog);
            LogWarnings();
            Yield();
            LogMessage(ResStrs::sSuccessfullyAdded);
        } catch (const std::exception &e) {
            LogError(ErrorMessage(e));
        }
        // A cancelled run stops at the step it was cancelled in.
        if (RunCancelled())
            return;
    }

    CreateDictAndStart(sqlLog);
    if (RunCancelled())
        return;

    try {
        // Reading the first rows is where the server mines; it shares the
        // run's window and step, so a cancel here also stops the script.
        TOperation reading(DbSession());
        SetWaitText(ResStrs::sWaitReadingChanges);
        SetResultQuery(OpenQuery(GetDBItem(), ResStrs::sSqlContents));
        LogWarnings();
        // Two rows tell "more than one"; the rest of the result stays on the
        // server until the grid or the script asks for it.
        if (ResultQuery->HasRows(2)) {
            LogMessage(ResStrs::sDataObtained + NowText());
            ShowPage(pcLogminer, tsResults);
            ShowResults();
        }
    } catch (const std::exception &e) {
        LogError(ErrorMessage(e));
    }
}

void TfmLogminer::CreateDictAndStart(QStringList &sqlLog)
{
    try {
        if (cbDict->isChecked()) {
            const QString dictFile = edDictFile->text();
            LogMessage(ResStrs::sCreatingDictionary);
            SetWaitText(ResStrs::sWaitBuildingDictionary);
            ExecStatement(GetDBItem(), DictBuildSql(dictFile), &sqlLog);
            LogWarnings();
            LogMessage(ResStrs::sDictionaryCreated);
            if (RunCancelled())
                return;
            StartLogMiner(dictFile, sqlLog);
        } else {
            LogMessage(ResStrs::sStartLogminer);
            StartLogMiner(QString(), sqlLog);
        }
    } catch (const std::exception &e) {
        LogError(ErrorMessage(e));
    }
}

void TfmLogminer::StartLogMiner(const QString &dictFile, QStringList &sqlLog)
{
    TDBItem *item = GetDBItem();
    if (!item)
        return;
    SetWaitText(ResStrs::sWaitStartingLogminer);
    try {
        ExecStatement(item, StartLogminerSql(dictFile, LogminerOptionsText(OptionFlags())), &sqlLog);
        LogWarnings();
    } catch (const std::exception &e) {
        LogError(ErrorMessage(e));
    }
}

void TfmLogminer::StartSessionLog()
{
    seLog->clear();
    m_logLines = 0;
    for (const QString &line : SessionLogHeader(NowText()))
        AppendLogLine(line);
    Yield();
}

void TfmLogminer::AppendLogLine(const QString &line)
{
    // The editor has no "append a line": the first line replaces the empty
    // document, every later one follows a line break.
    seLog->append(m_logLines == 0 ? line : QLatin1Char('\n') + line);
    ++m_logLines;
}

void TfmLogminer::LogMessage(const QString &text)
{
    AppendLogLine(text);
    Yield();
}

void TfmLogminer::LogError(const QString &message)
{
    for (const QString &line : ErrorLogLines(message))
        AppendLogLine(line);
    Yield();
}

QStringList TfmLogminer::SessionLogLines() const
{
    return TextLines(seLog->text());
}

void TfmLogminer::ShowResults()
{
    if (!ResultQuery)
        return;
    TOperation operation(DbSession());
    seLogSQL->setText(ResultQuery->SQL().Text());
    meError->clear();
    const QDateTime now = QDateTime::currentDateTime();
    dtTimeFrom->setDateTime(now);
    dtTimeTo->setDateTime(now);
    ResultsReplaced();
    ScriptResultChanged();
    ResultChanged();
}
