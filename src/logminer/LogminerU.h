#pragma once

#include "app/BaseFormU.h"
#include "logminer/LogminerSql.h"
#include "logminer/ScriptText.h"
#include "logminer/results/OverviewSql.h"

#include <QList>

#include <memory>

class OraQuery;
class OraQueryModel;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;
class TransactionsView;
class OverviewView;
class LogMapPanel;
class PreflightView;
struct LogMapRecord;
class ResultGrid;
class RowDetailView;
struct ResultSort;
enum class ExportFormat;
struct ExportFacts;

// The log explorer: one window per database, in which the user picks online
// or archived redo log files, sets the dictionary and LogMiner options, runs
// LogMiner, reads the session log and works with the results.
//
// The controls are public members, each also carrying its member name as
// objectName, so that the parts of the window built in other files and the
// tests reach them by name.
class TfmLogminer : public TfmBaseForm
{
    Q_OBJECT

public:
    // Caption of every log explorer; the window title adds the database name.
    static QString FormCaption();
    // Picture of the window kind in the main window's image list.
    static constexpr int FormImageIndex = 7;
    // Pictures of the two kinds of log file in the main window's image list.
    static constexpr int OnlineLogPicture = 10;
    static constexpr int ArchivedLogPicture = 9;
    // Item data role of a log row's picture index (column 0).
    static constexpr int PictureRole = Qt::UserRole + 1;
    // Rows of the result the grid keeps around what it shows (about 10 MB
    // of mined rows); tests make it smaller.
    static inline int GridKeptRows = 20000;

    explicit TfmLogminer(QWidget *parent = nullptr);
    ~TfmLogminer() override;

    void InitForm() override;
    void FormClose(TCloseAction &Action) override;
    // Frees the result and ends the database session's LogMiner session,
    // which holds every mined row on the server.
    void EndLogMinerSession();

    // Reloads lvAvail with the online redo log members (redo) or the archived
    // log files, with or without the time filter of dtpTimestamp. Errors go
    // to the caller; the rows stay as they were unless the whole list was
    // read.
    void FillAvailables(bool redo, bool filtered);
    // Appends a copy of an lvAvail row to lvExplore unless a row of the same
    // file name (letter case counts) is there already.
    void AddToExplore(QTreeWidgetItem *row);

    // Handlers of the "Properties" page.
    void FormCreate();
    void FormResize();
    void rbRedoClick();
    void sbResetClick();
    void sbFilterClick();
    void SpeedButton2Click();
    void buAllDownClick();
    void SpeedButton1Click();
    void buAllUpClick();
    void lvAvailKeyDown(int key);
    void lvExploreKeyDown(int key);
    void cbDictClick();

    // The mining run ("Explore") and its steps.
    void buStartClick();
    void CreateDictAndStart(QStringList &sqlLog);
    void StartLogMiner(const QString &dictFile, QStringList &sqlLog);
    void StartSessionLog();
    void LogMessage(const QString &text);
    void LogError(const QString &message);
    void ShowResults();
    // The lines of the session log ("Log" page).
    QStringList SessionLogLines() const;
    // The LogMiner options as the check boxes stand.
    LogminerOptionFlags OptionFlags() const;

    // The script view. BuildScript makes the script now; after a new
    // result the script is made when it is needed (the script view shown,
    // Save, Run).
    void BuildScript();
    void ScriptResultChanged();
    void ScriptNeeded();
    bool ScriptStale() const { return m_scriptStale; }
    void rbUndoScriptClick();
    void stRunScriptClick();
    void spSaveClick();
    ScriptKind ChosenScript() const;

    // The result filters.
    void FillFilterCombo(QComboBox *combo, const QString &sql);
    void BuildFilterSQL();
    bool IsFilterSet() const;
    void rbUserClick();
    void rbOperationClick();
    void rbTablespaceClick();
    void rbSegmentClick();
    void rbTimeStampClick();
    void spFilterClick();
    void spResetFilterClick();
    void spRunSelectClick();
    void spResetClick();
    void seLogSQLKeyDown(int key);
    // Runs the advanced editor's text as the result query and rebuilds the
    // script from its rows; the outcome goes to meError.
    void RequeryWithEditorText();
    // The filters beyond the first five (LogminerFilter.cpp).
    void rbOwnerClick();
    void rbTableClick();
    void rbXidClick();
    void rbScnClick();
    // A pick in the operation list ticks or unticks that operation; the
    // box's text lists the ticked ones.
    void cbOperationActivated(int index);
    // The boxes as they stand.
    ResultFilter CurrentFilter() const;
    // A new mining run shows every row: the boxes are unticked to say so.
    void ResultsReplaced();

    // The grid's columns, sort and detail pane (LogminerGrid.cpp).
    void SortResult(const ResultSort &sort);
    void ShowRowDetail();
    void buRowDetailClick();
    // Gives the grid its rows first and the filters the rest of the height.
    void FitResultSplitter();

    // The Transactions view and the row history (LogminerTransactions.cpp).
    void ShowTransactions();
    void TransactionsShowChosenClick();
    void TransactionsShowAllClick();
    void buRowHistoryClick();
    // The Overview (LogminerOverview.cpp): drawn when shown over a new
    // result; its clicks narrow the result. A narrowing adds its conditions
    // to the result's WHERE and runs through the filters' requery.
    void ShowOverview();
    void OverviewResultChanged();
    void NarrowResult(const QString &column, const QString &value);
    void NarrowResult(const QList<ResultCondition> &conditions);
    void NarrowResultToTime(const QDateTime &from, const QDateTime &to);
    // Export of the result and copy of the chosen rows (LogminerExport.cpp).
    void CreateExportControls(QBoxLayout *strip);
    void ExportResult(ExportFormat format);
    ExportFacts ReportFacts();
    void CopyChosenRows();
    QToolButton *buExport = nullptr;

    // meError holds one message at a time: black for progress and success,
    // red for failure.
    void ShowMessage(const QString &text, bool failure);
    // Whether meError's text is shown as a failure (red).
    bool MessageIsFailure() const;

    // While a mining run works, "Explore" and the move buttons are disabled
    // and a close is held back until the run ends, so that the run can
    // neither be re-entered nor lose its window under it.
    void SetRunning(bool running);
    bool Running() const { return m_running; }
    bool IsBusy() const override { return m_running || m_scriptRunning || TfmBaseForm::IsBusy(); }

    // The map of the server's logs and the pre-flight check, beside the log
    // lists (LogminerChecks.cpp).
    void RefreshLogMap();
    QList<LogMapRecord> ReadLogMapRecords();
    void LogMapWindowChosen(const QDateTime &from, const QDateTime &to);
    void RunPreflight();
    QTabWidget *pcLogChecks = nullptr;
    LogMapPanel *LogMap = nullptr;
    PreflightView *Preflight = nullptr;

    // The open query over v$logmnr_contents that the grid shows, or none.
    std::unique_ptr<OraQuery> ResultQuery;
    // Binds Grid to ResultQuery.
    OraQueryModel *DataSource = nullptr;

    QTabWidget *pcLogminer = nullptr;

    // "Properties"
    QWidget *tsProperties = nullptr;
    QFrame *paAvailable = nullptr;
    QGroupBox *gbAvail = nullptr;
    QFrame *paRedoArch = nullptr;
    QButtonGroup *grRedoArch = nullptr;
    QRadioButton *rbRedo = nullptr;
    QRadioButton *rbArch = nullptr;
    QButtonGroup *grMoreLess = nullptr;
    QRadioButton *rbMore = nullptr;
    QRadioButton *rbLess = nullptr;
    QDateTimeEdit *dtpTimestamp = nullptr;
    QToolButton *sbReset = nullptr;
    QToolButton *sbFilter = nullptr;
    QTreeWidget *lvAvail = nullptr;
    QFrame *paButtons = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *buAllUp = nullptr;
    QToolButton *buAllDown = nullptr;
    QSplitter *Splitter1 = nullptr;
    QFrame *paExplore = nullptr;
    QGroupBox *gbExplore = nullptr;
    QTreeWidget *lvExplore = nullptr;
    QFrame *paStart = nullptr;
    QCheckBox *cbDict = nullptr;
    QLabel *laDict = nullptr;
    QLineEdit *edDictFile = nullptr;
    QGroupBox *gbOptions = nullptr;
    QCheckBox *cbCommitedData = nullptr;
    QCheckBox *cbSkipCorruption = nullptr;
    QCheckBox *cbDDLDictTracking = nullptr;
    QCheckBox *cbNoDictResetOnSelect = nullptr;
    QCheckBox *cbDictFromOnlineCatalog = nullptr;
    QCheckBox *cbDictFromRedologs = nullptr;
    QPushButton *buStart = nullptr;

    // "Log"
    QWidget *tsLog = nullptr;
    QsciScintilla *seLog = nullptr;

    // "Results"
    QWidget *tsResults = nullptr;
    QSplitter *Splitter2 = nullptr;
    QTabWidget *pcResult = nullptr;
    QWidget *tsGrid = nullptr;
    QTableView *Grid = nullptr;
    // Beside the grid the current row read whole; under it the row count,
    // the column chooser and the switch of the detail pane.
    QSplitter *spGridDetail = nullptr;
    RowDetailView *RowDetail = nullptr;
    QLabel *laRowCount = nullptr;
    QToolButton *buColumns = nullptr;
    QToolButton *buRowDetail = nullptr;
    ResultGrid *GridColumns = nullptr;
    QWidget *tsScript = nullptr;
    QsciScintilla *seScript = nullptr;
    QFrame *paScriptButtons = nullptr;
    QButtonGroup *grScript = nullptr;
    QRadioButton *rbUndoScript = nullptr;
    QRadioButton *rbRedoScript = nullptr;
    QToolButton *spSave = nullptr;
    QToolButton *stRunScript = nullptr;
    QFrame *paFilter = nullptr;
    QTabWidget *pcFilter = nullptr;
    QWidget *tsFilter = nullptr;
    QGroupBox *gbFilter = nullptr;
    QCheckBox *rbUser = nullptr;
    QComboBox *cbUser = nullptr;
    QCheckBox *rbOperation = nullptr;
    QComboBox *cbOperation = nullptr;
    QCheckBox *rbTablespace = nullptr;
    QComboBox *cbTablespace = nullptr;
    QCheckBox *rbSegment = nullptr;
    QComboBox *cbSegment = nullptr;
    QCheckBox *rbTimeStamp = nullptr;
    QGroupBox *gbTimeStamp = nullptr;
    QLabel *laTimestampFrom = nullptr;
    QDateTimeEdit *dtTimeFrom = nullptr;
    QLabel *laTimestampTo = nullptr;
    QDateTimeEdit *dtTimeTo = nullptr;
    QCheckBox *rbOwner = nullptr;
    QComboBox *cbOwner = nullptr;
    QCheckBox *rbTable = nullptr;
    QComboBox *cbTable = nullptr;
    QCheckBox *rbXid = nullptr;
    QLineEdit *edXid = nullptr;
    QCheckBox *rbScn = nullptr;
    QLineEdit *edScnFrom = nullptr;
    QLabel *laScnTo = nullptr;
    QLineEdit *edScnTo = nullptr;
    QToolButton *spResetFilter = nullptr;
    QToolButton *spFilter = nullptr;
    QWidget *tsAdvFilter = nullptr;
    QsciScintilla *seLogSQL = nullptr;
    QToolButton *spReset = nullptr;
    QToolButton *spRunSelect = nullptr;
    QPlainTextEdit *meError = nullptr;
    // Beyond the script: transactions, and the history of one row.
    QToolButton *buRowHistory = nullptr;
    TransactionsView *Transactions = nullptr;
    OverviewView *Overview = nullptr;
    QWidget *tsRowHistory = nullptr;
    QTableView *tvRowHistory = nullptr;
    OraQueryModel *dsRowHistory = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the controls of each page (LogminerLayout.cpp).
    void CreateControls();
    QWidget *CreatePropertiesPage();
    QWidget *CreateLogPage();
    QWidget *CreateResultsPage();
    QWidget *CreateScriptPage();
    QWidget *CreateFilterPanel();
    QWidget *CreateLogChecks(QWidget *parent);
    // Connects the "Properties" page's controls to their handlers.
    void ConnectPropertiesPage();

    void ConnectResultsPage();
    void ConnectResultGrid();
    // Every filter box, the first five first.
    QList<QCheckBox *> FilterBoxes() const;
    // Makes the query the window's result query and shows it in the grid,
    // whose current row follows the query's.
    void SetResultQuery(std::unique_ptr<OraQuery> query);
    void FreeResultQuery();
    void FollowCurrentRow(int row);
    void MiningSteps(QStringList &sqlLog);
    void FilterBoxClick(QCheckBox *box, QComboBox *combo, const QString &sql);
    // Lets the window repaint while the run works.
    void Yield();
    void AppendLogLine(const QString &line);
    // Writes the session's new warnings on the "Log" page.
    // The user cancelled the run's step (its wait window's "Cancel").
    bool RunCancelled() const;
    void LogWarnings();

    TimestampBound FilterBound() const;
    QTreeWidgetItem *SelectedRow(QTreeWidget *list) const;

    // The result changed: the Transactions view lists it again when shown.
    void ResultChanged();
    bool m_running = false;
    bool m_transactionsStale = true;
    bool m_overviewStale = true;
    void NarrowResultBy(const QStringList &conditionLines);
    bool m_scriptStale = false;
    // While the grid shows a choice of transactions: the select it narrowed.
    QString m_transactionsBase;
    bool m_narrowing = false;
    std::unique_ptr<OraQuery> m_rowHistoryQuery;
    bool m_closePending = false;
    bool m_startEnabled = false;
    bool m_scriptRunning = false;
    int m_logLines = 0;
};

// Opens the log explorer of a database (or brings its open one to the
// front). Errors of its set-up go to the caller, as from OpenChildForm.
TfmLogminer *OpenLogExplorer(const QString &databaseName);
