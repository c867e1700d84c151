// The log explorer's result filters: five tick boxes that compose a WHERE
// clause into the advanced editor, the editor's own free select (F9), and
// the requery they share, after which the script follows the new rows.

#include "logminer/LogminerU.h"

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
#include <QPlainTextEdit>

#include <Qsci/qsciscintilla.h>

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
    FilterBoxClick(rbOperation, cbOperation, ResStrs::sSqlDistinctOperations);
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

bool TfmLogminer::IsFilterSet() const
{
    for (const QCheckBox *box : {rbUser, rbOperation, rbTablespace, rbSegment, rbTimeStamp}) {
        if (box->isChecked())
            return true;
    }
    return false;
}

void TfmLogminer::BuildFilterSQL()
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
    seLogSQL->setText(FilterSqlLines(filter).join(QLatin1Char('\n')));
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
    if (!ResultQuery)
        return;
    if (IsFilterSet())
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
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::spResetFilterClick()
{
    // Each box that changes runs its own handler through its signal.
    for (QCheckBox *box : {rbUser, rbOperation, rbTablespace, rbSegment, rbTimeStamp})
        box->setChecked(false);
}

void TfmLogminer::seLogSQLKeyDown(int key)
{
    if (key == Qt::Key_F9)
        spRunSelectClick();
}
