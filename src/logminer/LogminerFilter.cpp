// The log explorer's result filters: tick boxes that compose a WHERE
// clause (keeping the grid's sort) into the advanced editor, the editor's
// own free select (F9), and the requery they share, after which the script
// follows the new rows.

#include "logminer/LogminerU.h"
#include "logminer/results/ResultColumns.h"
#include "logminer/results/ResultGrid.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "catalogue/Meta.h"
#include "catalogue/GroupControls.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "oracle/OraQuery.h"
#include "platform/ErrorGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

const QString kSqlDistinctOwners = QStringLiteral("select distinct seg_owner from v$logmnr_contents");
const QString kSqlDistinctTables = QStringLiteral("select distinct table_name from v$logmnr_contents");

// The ticked entries of a list with tick marks, in list order.
QStringList CheckedEntries(const QComboBox *combo)
{
    QStringList names;
    const auto *model = qobject_cast<const QStandardItemModel *>(combo->model());
    for (int i = 0; model && i < model->rowCount(); ++i) {
        if (model->item(i)->checkState() == Qt::Checked)
            names << model->item(i)->text();
    }
    return names;
}

} // namespace

void TfmLogminer::FillFilterCombo(QComboBox *combo, const QString &sql)
{
    combo->clear();
    combo->setEditText(QString());
    TOperation operation(DbSession());
    SetWaitText(ResStrs::sWaitReadingValues);
    TDBItem *item = GetDBItem();
    if (!item)
        return;
    // A list that cannot be read stays as far as it got; ticking the box
    // again tries once more.
    try {
        const std::unique_ptr<OraQuery> query = OpenQuery(item, sql);
        for (; !query->Eof(); query->Next())
            combo->addItem(query->Fields(0).AsString());
    } catch (const std::exception &) {
    }
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

void TfmLogminer::FilterBoxClick(QCheckBox *box, QComboBox *combo, const QString &sql)
{
    if (box->isChecked() && combo->count() == 0)
        FillFilterCombo(combo, sql);
    combo->setEnabled(box->isChecked());
}

void TfmLogminer::rbUserClick()
{
    FilterBoxClick(rbUser, cbUser, ResStrs::sSqlDistinctUsers);
}

void TfmLogminer::rbOperationClick()
{
    const bool fill = rbOperation->isChecked() && cbOperation->count() == 0;
    FilterBoxClick(rbOperation, cbOperation, ResStrs::sSqlDistinctOperations);
    if (!fill)
        return;
    if (auto *model = qobject_cast<QStandardItemModel *>(cbOperation->model())) {
        for (int i = 0; i < model->rowCount(); ++i)
            model->item(i)->setCheckState(Qt::Unchecked);
    }
}

void TfmLogminer::cbOperationActivated(int index)
{
    auto *model = qobject_cast<QStandardItemModel *>(cbOperation->model());
    if (!model || index < 0 || index >= model->rowCount())
        return;
    QStandardItem *item = model->item(index);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // One operation stays the plain value a single pick always gave.
    cbOperation->setEditText(CheckedEntries(cbOperation).join(QStringLiteral(", ")));
}

void TfmLogminer::rbOwnerClick()
{
    FilterBoxClick(rbOwner, cbOwner, kSqlDistinctOwners);
}

void TfmLogminer::rbTableClick()
{
    FilterBoxClick(rbTable, cbTable, kSqlDistinctTables);
}

void TfmLogminer::rbXidClick()
{
    edXid->setEnabled(rbXid->isChecked());
}

void TfmLogminer::rbScnClick()
{
    for (QWidget *w : {static_cast<QWidget *>(edScnFrom), static_cast<QWidget *>(laScnTo),
                       static_cast<QWidget *>(edScnTo)})
        w->setEnabled(rbScn->isChecked());
}

void TfmLogminer::rbTablespaceClick()
{
    FilterBoxClick(rbTablespace, cbTablespace, ResStrs::sSqlDistinctTablespaces);
}

void TfmLogminer::rbSegmentClick()
{
    FilterBoxClick(rbSegment, cbSegment, ResStrs::sSqlDistinctSegments);
}

void TfmLogminer::rbTimeStampClick()
{
    const bool on = rbTimeStamp->isChecked();
    EnableGroupControls(gbTimeStamp, on);
    gbTimeStamp->setEnabled(on);
}

QList<QCheckBox *> TfmLogminer::FilterBoxes() const
{
    return {rbUser, rbOperation, rbTablespace, rbSegment, rbTimeStamp, rbOwner, rbTable, rbXid, rbScn};
}

bool TfmLogminer::IsFilterSet() const
{
    const QList<QCheckBox *> boxes = FilterBoxes();
    return std::any_of(boxes.begin(), boxes.end(), [](const QCheckBox *box) { return box->isChecked(); });
}

ResultFilter TfmLogminer::CurrentFilter() const
{
    ResultFilter filter;
    filter.user = rbUser->isChecked();
    filter.userName = cbUser->currentText();
    filter.operation = rbOperation->isChecked();
    filter.operationName = cbOperation->currentText();
    filter.tablespace = rbTablespace->isChecked();
    filter.tablespaceName = cbTablespace->currentText();
    filter.segment = rbSegment->isChecked();
    filter.segmentName = cbSegment->currentText();
    filter.timestamp = rbTimeStamp->isChecked();
    filter.from = dtTimeFrom->dateTime();
    filter.to = dtTimeTo->dateTime();
    filter.owner = rbOwner->isChecked();
    filter.ownerName = cbOwner->currentText();
    filter.table = rbTable->isChecked();
    filter.tableName = cbTable->currentText();
    filter.xid = rbXid->isChecked();
    filter.xidValue = edXid->text();
    filter.scn = rbScn->isChecked();
    filter.scnFrom = edScnFrom->text();
    filter.scnTo = edScnTo->text();
    return filter;
}

void TfmLogminer::BuildFilterSQL()
{
    QStringList lines = FilterSqlLines(CurrentFilter());
    // The rows stay in the order the user sorted them by.
    if (ResultQuery) {
        if (const std::optional<ResultSort> sort = SortOf(ResultQuery->SQL().Text()))
            lines << OrderByLine(*sort);
    }
    seLogSQL->setText(lines.join(QLatin1Char('\n')));
}

void TfmLogminer::RequeryWithEditorText()
{
    if (m_running || m_scriptRunning)
        return;
    // The editor's text is run with the session's rights and committed:
    // refused unless it is a query, before anything reaches the server, and
    // the grid keeps its rows and their statement.
    if (!IsQueryText(seLogSQL->text())) {
        ShowMessage(ResStrs::sOnlyQueryHere, true);
        return;
    }
    ResultQuery->SQL().setText(seLogSQL->text());
    ResultQuery->Close();
    meError->clear();
    TOperation operation(DbSession());
    SetWaitText(ResStrs::sWaitRunningQuery);
    try {
        ResultQuery->Open();
        ShowMessage(ResStrs::sStatementProceeded, false);
        ScriptResultChanged();
        ResultChanged();
        GridColumns->ShowSort(SortOf(ResultQuery->SQL().Text()));
        GridColumns->ShowRowCount();
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::spRunSelectClick()
{
    if (!ResultQuery)
        return;
    RequeryWithEditorText();
}

void TfmLogminer::spFilterClick()
{
    if (!ResultQuery || m_running || m_scriptRunning)
        return;
    // A ticked box left empty would find nothing and say nothing: the user
    // is told which box, and the grid keeps its rows.
    const QString problem = FilterProblem(CurrentFilter());
    if (!problem.isEmpty()) {
        ShowMessage(problem, true);
        return;
    }
    // No box ticked brings back the whole result.
    BuildFilterSQL();
    RequeryWithEditorText();
}

void TfmLogminer::spResetClick()
{
    if (!ResultQuery || m_running || m_scriptRunning)
        return;
    ResultQuery->SQL().setText(ResStrs::sSqlContents);
    seLogSQL->setText(ResStrs::sSqlContents);
    ResultQuery->Close();
    meError->clear();
    TOperation operation(DbSession());
    SetWaitText(ResStrs::sWaitRunningQuery);
    try {
        ResultQuery->Open();
        ShowMessage(ResStrs::sStatementProceeded, false);
        ResultChanged();
        GridColumns->ShowSort(std::nullopt);
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::spResetFilterClick()
{
    // Each box that changes runs its own handler through its signal.
    for (QCheckBox *box : FilterBoxes())
        box->setChecked(false);
}

void TfmLogminer::ResultsReplaced()
{
    spResetFilterClick();
    GridColumns->ShowSort(std::nullopt);
}

void TfmLogminer::seLogSQLKeyDown(int key)
{
    if (key == Qt::Key_F9)
        spRunSelectClick();
}
