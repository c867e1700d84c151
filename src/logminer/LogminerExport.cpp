// The log explorer's export of the result: every row of the grid's select,
// run again on the session and walked to its end straight into the file
// (CSV, JSON lines or an HTML report), with the wait window's progress and
// "Cancel"; and the copy of the chosen grid rows to the clipboard.

#include "logminer/LogminerU.h"
#include "logminer/results/ResultExport.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "oracle/OraError.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/Prompts.h"
#include "platform/WholeFile.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <unistd.h>

namespace {

// Ctrl+C in the grid copies the chosen rows, not the current cell alone.
class GridCopyKeys : public QObject
{
public:
    GridCopyKeys(QObject *parent, std::function<void()> copy) : QObject(parent), m_copy(std::move(copy)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->matches(QKeySequence::Copy))
            return QObject::eventFilter(watched, event);
        // Taken before any window-wide shortcut on the same keys.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_copy();
        return true;
    }

private:
    std::function<void()> m_copy;
};

QString ExportingText(qint64 rows)
{
    return QStringLiteral("Exporting: %1 rows").arg(rows);
}

} // namespace

void TfmLogminer::CreateExportControls(QBoxLayout *strip)
{
    // Several rows may be chosen for a copy.
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    buExport = new QToolButton(tsGrid);
    buExport->setObjectName(QStringLiteral("buExport"));
    buExport->setText(QStringLiteral("Export"));
    buExport->setToolTip(QStringLiteral("Export every row of the result to a file, or copy the chosen rows"));
    buExport->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buExport->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(buExport);
    menu->setObjectName(QStringLiteral("mnExport"));
    const auto add = [&](const char *name, const QString &text, const std::function<void()> &run) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, [run] { Guarded(run); });
        return action;
    };
    add("acExportCsv", QStringLiteral("CSV..."), [this] { ExportResult(ExportFormat::Csv); });
    add("acExportJson", QStringLiteral("JSON lines..."), [this] { ExportResult(ExportFormat::JsonLines); });
    add("acExportHtml", QStringLiteral("HTML report..."), [this] { ExportResult(ExportFormat::Html); });
    menu->addSeparator();
    QAction *copy = add("acCopyRows", QStringLiteral("Copy chosen rows"), [this] { CopyChosenRows(); });
    // Shown beside the entry; the grid's own filter takes the keys.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    buExport->setMenu(menu);
    strip->addWidget(buExport);
    Grid->installEventFilter(new GridCopyKeys(Grid, [this] { Guarded([this] { CopyChosenRows(); }); }));
}

void TfmLogminer::ExportResult(ExportFormat format)
{
    OraSession *session = DbSession();
    if (!ResultQuery || !ResultQuery->Active() || !session || m_running || m_scriptRunning)
        return;
    const QString name = saveFileName(QStringLiteral("Export the result"), ProgramFolder(), ExportFileFilter(format),
                                      ExportSuffix(format));
    if (name.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(name);
    const auto failed = [&](const QString &why) {
        ShowMessage(QStringLiteral("Cannot export the result to %1: %2").arg(shown, why), true);
    };
    if (!IsRegularFileOrAbsent(name)) {
        failed(QStringLiteral("it is not a regular file"));
        return;
    }
    // Written beside the target and renamed over it at the end: a failure
    // or a "Cancel" leaves the file that was there as it was.
    QSaveFile file(name);
    // Unbuffered, so that the failure of every write is seen when it happens.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failed(file.errorString());
        return;
    }
    qint64 rows = 0;
    try {
        TOperation operation(session);
        SetWaitText(ExportingText(0));
        ExportFacts facts;
        if (format == ExportFormat::Html)
            facts = ReportFacts();
        OraQuery query(session);
        query.setFetchRows(1000);
        query.setForwardOnly(true);
        query.SQL().setText(ResultQuery->SQL().Text());
        query.Open();
        const std::unique_ptr<ResultWriter> writer = MakeResultWriter(format, &file, facts);
        writer->Begin(ExportColumns(query));
        rows = ExportQuery(query, *writer, [](qint64 done) { SetWaitText(ExportingText(done)); });
        writer->End(rows);
        if (!file.flush() || ::fsync(file.handle()) != 0)
            throw EAppError(file.errorString().isEmpty() ? QStringLiteral("the file could not be flushed to the disk")
                                                         : file.errorString());
        if (!file.commit())
            throw EAppError(file.errorString());
    } catch (const std::exception &e) {
        file.cancelWriting();
        failed(ErrorMessage(e));
        return;
    }
    ShowMessage(QStringLiteral("Rows exported to %1: %2").arg(shown).arg(rows), false);
}

ExportFacts TfmLogminer::ReportFacts()
{
    ExportFacts facts;
    facts.database = DatabaseName;
    facts.sql = ResultQuery->SQL().Text();
    facts.exportedAt = FormatDateTime(QDateTime::currentDateTime());
    // The files LogMiner holds now, which the list of the "Properties" page
    // may no longer match.
    try {
        OraQuery logs(DbSession());
        logs.SQL().setText(QStringLiteral("select filename from v$logmnr_logs"));
        logs.Open();
        for (; !logs.Eof(); logs.Next())
            facts.files << logs.Fields(0).AsString();
    } catch (const EOraError &e) {
        if (e.ErrorCode() == 1013)
            throw;
        // A server that will not list them: the files the run was given.
        facts.files.clear();
        for (int i = 0; i < lvExplore->topLevelItemCount(); ++i)
            facts.files << lvExplore->topLevelItem(i)->text(0);
    }
    return facts;
}

void TfmLogminer::CopyChosenRows()
{
    if (!ResultQuery || !ResultQuery->Active())
        return;
    QList<int> chosen;
    for (const QModelIndex &index : Grid->selectionModel()->selectedRows())
        chosen << index.row();
    std::sort(chosen.begin(), chosen.end());
    if (chosen.isEmpty() && Grid->currentIndex().isValid())
        chosen << Grid->currentIndex().row();
    if (chosen.isEmpty())
        return;
    // The columns as the grid shows them: in its order, hidden ones left out.
    const QHeaderView *header = Grid->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    QList<QStringList> rows;
    QStringList names;
    for (const int column : columns)
        names << DataSource->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    rows << names;
    for (const int row : chosen) {
        QStringList cells;
        for (const int column : columns)
            cells << DataSource->index(row, column).data(Qt::DisplayRole).toString();
        rows << cells;
    }
    QApplication::clipboard()->setText(TabSeparatedRows(rows));
    ShowMessage(QStringLiteral("Rows copied: %1").arg(chosen.size()), false);
}
