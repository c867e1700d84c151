// The log explorer's Overview: its figures are grouping queries over the
// result's select, run on the server whenever the page is shown over a new
// result; a click on a figure narrows the result through the same requery
// as the filters, so the narrowed select shows in the advanced editor.

#include "logminer/LogminerU.h"
#include "logminer/results/OverviewView.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "oracle/OraQuery.h"
#include "platform/ErrorGuard.h"

#include <QTabWidget>

#include <Qsci/qsciscintilla.h>

void TfmLogminer::OverviewResultChanged()
{
    m_overviewStale = true;
    Overview->Clear();
    if (pcResult->currentWidget() == Overview)
        ShowOverview();
}

void TfmLogminer::ShowOverview()
{
    if (!m_overviewStale)
        return;
    m_overviewStale = false;
    if (!ResultQuery || !ResultQuery->Active()) {
        Overview->ShowText(QStringLiteral("There is no result to draw: mine some logs first."));
        return;
    }
    QStringList columns;
    for (int c = 0; c < ResultQuery->FieldCount(); ++c)
        columns << ResultQuery->Fields(c).Name().toUpper();
    for (const QString &needed : {QStringLiteral("TIMESTAMP"), QStringLiteral("OPERATION")}) {
        if (!columns.contains(needed)) {
            Overview->ShowText(OverviewNeedsColumnText(needed));
            return;
        }
    }
    OraSession *session = DbSession();
    if (!session)
        return;
    TOperation operation(session);
    SetWaitText(QStringLiteral("Counting the changes of the result..."));
    try {
        Overview->ShowFigures(ReadOverviewFigures(*session, ResultQuery->SQL().Text(), columns));
    } catch (const std::exception &e) {
        // A picture of some figures beside a failed one would mislead.
        Overview->ShowText(ErrorMessage(e));
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::NarrowResult(const QList<ResultCondition> &conditions)
{
    QStringList lines;
    for (const ResultCondition &condition : conditions)
        lines << ConditionLine(condition);
    NarrowResultBy(lines);
}

void TfmLogminer::NarrowResult(const QString &column, const QString &value)
{
    NarrowResult(QList<ResultCondition>{{column, value}});
}

void TfmLogminer::NarrowResultToTime(const QDateTime &from, const QDateTime &to)
{
    NarrowResultBy({TimeRangeLine(from, to)});
}

void TfmLogminer::NarrowResultBy(const QStringList &conditionLines)
{
    if (!ResultQuery || conditionLines.isEmpty() || m_running || m_scriptRunning)
        return;
    seLogSQL->setText(NarrowedSql(ResultQuery->SQL().Text(), conditionLines));
    RequeryWithEditorText();
}
