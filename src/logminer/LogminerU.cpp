// The log explorer's "Properties" page: the available log files and their
// time filter, the list of files to explore, the dictionary setting and its
// persistence per database.

#include "logminer/LogminerU.h"
#include "logminer/results/OverviewView.h"
#include "logminer/results/ResultGrid.h"
#include "logminer/results/TransactionsView.h"

#include "app/Operation.h"
#include "platform/ImageList.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "logminer/LogListLayout.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/FreedMemory.h"
#include "platform/ProgramFolder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <Qsci/qsciscintilla.h>

#include <vector>

namespace {

QTreeWidgetItem *CopyRow(const QTreeWidgetItem *row)
{
    auto *copy = new QTreeWidgetItem;
    for (int c = 0; c < 3; ++c)
        copy->setText(c, row->text(c));
    copy->setIcon(0, row->icon(0));
    copy->setData(0, TfmLogminer::PictureRole, row->data(0, TfmLogminer::PictureRole));
    return copy;
}

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

static_assert(TfmLogminer::FormImageIndex == iiExploreLogs);
static_assert(TfmLogminer::OnlineLogPicture == iiOnlineLog);
static_assert(TfmLogminer::ArchivedLogPicture == iiArchivedLog);

} // namespace

QString TfmLogminer::FormCaption()
{
    return ResStrs::sExploreLogs;
}

TfmLogminer::TfmLogminer(QWidget *parent) : TfmBaseForm(parent)
{
    setObjectName(QStringLiteral("fmLogminer"));
    CreateControls();
    ConnectPropertiesPage();
    ConnectResultsPage();
    FormCreate();
    // The grid's next rows are a step of their own: most come at once, and
    // one that takes long gets the wait window and its "Cancel".
    DataSource->setFetchStep([this](const std::function<void()> &fetch) {
        TOperation operation(DbSession(), TOperation::Window::Later);
        fetch();
        GridColumns->ShowRowCount();
    });
}

TfmLogminer::~TfmLogminer()
{
    // The grid's model must let go of the query before the query goes.
    if (DataSource)
        DataSource->setDataSet(nullptr);
    if (dsRowHistory)
        dsRowHistory->setDataSet(nullptr);
    // A closed explorer gives back what its results held: here, and on the
    // server, where the LogMiner session keeps every mined row.
    ResultQuery.reset();
    m_rowHistoryQuery.reset();
    if (Transactions)
        Transactions->Clear();
    for (QsciScintilla *editor : {seScript, seLog, seLogSQL}) {
        if (editor)
            editor->clear();
    }
    // No server call from here: a call handles events, and this window is
    // half gone. The LogMiner session ends in FormClose.
    ReturnFreedMemory();
    // The child widgets (the editors keep their buffers' room after clear)
    // go only after this body: what they free is given back once they have.
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, &ReturnFreedMemory);
}

void TfmLogminer::FormCreate()
{
    pcLogminer->setTabVisible(pcLogminer->indexOf(tsLog), false);
    pcLogminer->setTabVisible(pcLogminer->indexOf(tsResults), false);
    pcLogminer->setCurrentWidget(tsProperties);
    // The filter compares with the whole moment shown, starting at midnight.
    dtpTimestamp->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

void TfmLogminer::ConnectPropertiesPage()
{
    // Each handler runs through the error guard: a failure shows the
    // general error box and goes no further.
    const auto guard = [this](void (TfmLogminer::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(rbRedo, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Guarded([this] { rbRedoClick(); });
    });
    connect(rbArch, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Guarded([this] { rbRedoClick(); });
    });
    connect(sbReset, &QToolButton::clicked, this, guard(&TfmLogminer::sbResetClick));
    connect(sbFilter, &QToolButton::clicked, this, guard(&TfmLogminer::sbFilterClick));
    connect(SpeedButton1, &QToolButton::clicked, this, guard(&TfmLogminer::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, guard(&TfmLogminer::SpeedButton2Click));
    connect(buAllUp, &QToolButton::clicked, this, guard(&TfmLogminer::buAllUpClick));
    connect(buAllDown, &QToolButton::clicked, this, guard(&TfmLogminer::buAllDownClick));
    connect(cbDict, &QCheckBox::toggled, this, guard(&TfmLogminer::cbDictClick));
    connect(buStart, &QPushButton::clicked, this, guard(&TfmLogminer::buStartClick));
    for (QTreeWidget *list : {lvAvail, lvExplore}) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }
}

void TfmLogminer::ConnectResultsPage()
{
    const auto guard = [this](void (TfmLogminer::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    // Either radio button becoming chosen rebuilds the script; a click on
    // the one already chosen changes nothing.
    for (QRadioButton *choice : {rbUndoScript, rbRedoScript}) {
        connect(choice, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Guarded([this] { rbUndoScriptClick(); });
        });
    }
    connect(stRunScript, &QToolButton::clicked, this, guard(&TfmLogminer::stRunScriptClick));
    connect(spSave, &QToolButton::clicked, this, guard(&TfmLogminer::spSaveClick));
    // Toggled, not clicked: "Reset filter" unticks the boxes and each runs
    // its own handler.
    connect(rbUser, &QCheckBox::toggled, this, guard(&TfmLogminer::rbUserClick));
    connect(rbOperation, &QCheckBox::toggled, this, guard(&TfmLogminer::rbOperationClick));
    connect(rbTablespace, &QCheckBox::toggled, this, guard(&TfmLogminer::rbTablespaceClick));
    connect(rbSegment, &QCheckBox::toggled, this, guard(&TfmLogminer::rbSegmentClick));
    connect(rbTimeStamp, &QCheckBox::toggled, this, guard(&TfmLogminer::rbTimeStampClick));
    connect(spFilter, &QToolButton::clicked, this, guard(&TfmLogminer::spFilterClick));
    connect(spResetFilter, &QToolButton::clicked, this, guard(&TfmLogminer::spResetFilterClick));
    connect(spRunSelect, &QToolButton::clicked, this, guard(&TfmLogminer::spRunSelectClick));
    connect(spReset, &QToolButton::clicked, this, guard(&TfmLogminer::spResetClick));
    for (QsciScintilla *editor : {seLogSQL, seScript})
        editor->installEventFilter(this);
    connect(pcResult, &QTabWidget::currentChanged, this, [this] {
        if (pcResult->currentWidget() == Transactions)
            Guarded([this] { ShowTransactions(); });
        if (pcResult->currentWidget() == tsScript)
            Guarded([this] { ScriptNeeded(); });
        if (pcResult->currentWidget() == Overview)
            Guarded([this] { ShowOverview(); });
    });
    connect(Overview, &OverviewView::TimeRangeChosen, this, [this](const QDateTime &from, const QDateTime &to) {
        Guarded([&] { NarrowResultToTime(from, to); });
    });
    connect(Overview, &OverviewView::ConditionsChosen, this, [this](const QList<ResultCondition> &conditions) {
        Guarded([&] { NarrowResult(conditions); });
    });
    connect(Transactions, &TransactionsView::ShowChosenClicked, this,
            guard(&TfmLogminer::TransactionsShowChosenClick));
    connect(Transactions, &TransactionsView::ShowAllClicked, this, guard(&TfmLogminer::TransactionsShowAllClick));
    connect(Transactions, &TransactionsView::Failed, this, [this](const QString &message) { ShowMessage(message, true); });
    connect(buRowHistory, &QToolButton::clicked, this, guard(&TfmLogminer::buRowHistoryClick));
    ConnectResultGrid();
}

bool TfmLogminer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == seLogSQL || watched == seScript)) {
        // F9 runs the advanced select whichever editor has the focus; the
        // key then goes on to the editor.
        const int key = static_cast<QKeyEvent *>(event)->key();
        Guarded([this, key] { seLogSQLKeyDown(key); });
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == lvAvail)
            Guarded([this] { FormResize(); });
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == lvAvail->viewport()) {
            Guarded([this] { SpeedButton2Click(); });
            return true;
        }
        if (watched == lvExplore->viewport()) {
            Guarded([this] { SpeedButton1Click(); });
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == lvAvail) {
            Guarded([this, key] { lvAvailKeyDown(key); });
            return IsEnterKey(key);
        }
        if (watched == lvExplore) {
            Guarded([this, key] { lvExploreKeyDown(key); });
            return IsEnterKey(key);
        }
        break;
    }
    default:
        break;
    }
    return TfmBaseForm::eventFilter(watched, event);
}

void TfmLogminer::InitForm()
{
    TOperation operation(DbSession());
    FillAvailables(rbRedo->isChecked(), false);
    TDBItem *item = GetDBItem();
    if (!item)
        return;
    cbDict->setChecked(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sCreateDictValue, true));
    cbDictClick();
    edDictFile->setText(GetDictFileName(item, ProgramFolder()));
    gbOptions->setVisible(GetServerVersion(item) > 9);
    RefreshLogMap();
    RunPreflight();
}

TimestampBound TfmLogminer::FilterBound() const
{
    return rbMore->isChecked() ? TimestampBound::AtOrAfter : TimestampBound::AtOrBefore;
}

void TfmLogminer::FillAvailables(bool redo, bool filtered)
{
    TOperation operation(DbSession());
    const QString sql = AvailableLogsSql(redo, filtered, FilterBound(), dtpTimestamp->dateTime());
    const std::unique_ptr<OraQuery> query = OpenQuery(GetDBItem(), sql);
    const int picture = redo ? OnlineLogPicture : ArchivedLogPicture;
    const QIcon icon = ImageListIcon(picture);

    // Rows are read in full before the list changes, so a fetch that fails
    // half-way leaves the list as it was, as a failing open does.
    std::vector<std::unique_ptr<QTreeWidgetItem>> rows;
    for (; !query->Eof(); query->Next()) {
        auto row = std::make_unique<QTreeWidgetItem>();
        for (int c = 0; c < 3; ++c)
            row->setText(c, query->Fields(c).AsString());
        row->setIcon(0, icon);
        row->setData(0, PictureRole, picture);
        rows.push_back(std::move(row));
    }
    lvAvail->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(rows.size()));
    for (auto &row : rows)
        items.append(row.release());
    lvAvail->addTopLevelItems(items);
}

void TfmLogminer::AddToExplore(QTreeWidgetItem *row)
{
    if (!row)
        return;
    const QString name = row->text(0);
    for (int i = 0; i < lvExplore->topLevelItemCount(); ++i) {
        if (lvExplore->topLevelItem(i)->text(0) == name)
            return;
    }
    lvExplore->addTopLevelItem(CopyRow(row));
}

QTreeWidgetItem *TfmLogminer::SelectedRow(QTreeWidget *list) const
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TfmLogminer::rbRedoClick()
{
    FillAvailables(rbRedo->isChecked(), false);
}

void TfmLogminer::sbResetClick()
{
    rbRedoClick();
}

void TfmLogminer::sbFilterClick()
{
    FillAvailables(rbRedo->isChecked(), true);
}

void TfmLogminer::SpeedButton2Click()
{
    if (m_running)
        return;
    if (QTreeWidgetItem *row = SelectedRow(lvAvail))
        AddToExplore(row);
}

void TfmLogminer::buAllDownClick()
{
    if (m_running)
        return;
    for (int i = 0; i < lvAvail->topLevelItemCount(); ++i)
        AddToExplore(lvAvail->topLevelItem(i));
}

void TfmLogminer::SpeedButton1Click()
{
    if (m_running)
        return;
    if (QTreeWidgetItem *row = SelectedRow(lvExplore)) {
        delete row;
        // The next row becomes current but not chosen: a second press must
        // not remove a row the user never picked.
        lvExplore->clearSelection();
    }
}

void TfmLogminer::buAllUpClick()
{
    if (m_running)
        return;
    lvExplore->clear();
}

void TfmLogminer::lvAvailKeyDown(int key)
{
    if (IsEnterKey(key))
        SpeedButton2Click();
}

void TfmLogminer::lvExploreKeyDown(int key)
{
    if (IsEnterKey(key))
        SpeedButton1Click();
}

void TfmLogminer::cbDictClick()
{
    const bool on = cbDict->isChecked();
    laDict->setEnabled(on);
    edDictFile->setEnabled(on);
}

void TfmLogminer::FormResize()
{
    for (QTreeWidget *list : {lvAvail, lvExplore})
        SizeLogColumns(list);
}

void TfmLogminer::SetRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        m_startEnabled = buStart->isEnabled();
    buStart->setEnabled(running ? false : m_startEnabled);
    for (QToolButton *button : {SpeedButton1, SpeedButton2, buAllUp, buAllDown})
        button->setEnabled(!running);
    if (!running && m_closePending) {
        m_closePending = false;
        // Closed once the run's own steps have returned.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TfmLogminer::FormClose(TCloseAction &Action)
{
    if (m_running) {
        m_closePending = true;
        Action = TCloseAction::caNone;
        return;
    }
    // Kept with the entry; an entry not saved yet gets it with the catalogue.
    // A file that could not be stored is told, but the window still closes:
    // the entry keeps it, and the catalogue's save tries again.
    if (TDBItem *item = GetDBItem()) {
        try {
            item->Collection()->SetDictFile(item, edDictFile->text());
        } catch (const std::exception &error) {
            ShowError(error);
        }
    }
    TfmBaseForm::FormClose(Action);
    if (Action == TCloseAction::caFree)
        EndLogMinerSession();
}

void TfmLogminer::EndLogMinerSession()
{
    // The server keeps every mined row while the LogMiner session lasts.
    FreeResultQuery();
    OraSession *session = DbSession();
    if (!session || !session->Connected() || session->Busy())
        return;
    try {
        OraQuery end(session);
        end.SQL().setText(ResStrs::sSqlEndLogmnr);
        end.Execute();
    } catch (const std::exception &) {
        // None was active: nothing is held.
    }
}

TfmLogminer *OpenLogExplorer(const QString &databaseName)
{
    return qobject_cast<TfmLogminer *>(OpenChildForm<TfmLogminer>(
        TfmLogminer::FormImageIndex, TfmLogminer::FormCaption(), databaseName));
}
