// The log explorer's Transactions view and row history: both read the
// result's select (before any narrowing to a choice of transactions) on
// the server; a choice narrows the grid and the scripts through the same
// requery as the filters, so the select shows in the advanced editor.

#include "logminer/LogminerU.h"
#include "logminer/results/TransactionsSql.h"
#include "logminer/results/TransactionsView.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>

#include <Qsci/qsciscintilla.h>

namespace {

// The result's columns a view needs, or the first one missing.
QString MissingColumn(OraQuery &query, const QStringList &names)
{
    // Names are tried in the order given, so with XID and ROLLBACK both absent the message names
    // XID.
    for (const QString &name : names) {
        if (!query.FindField(name))
            return name;
    }
    // Empty means every name was found; callers test isEmpty.
    return QString();
}

QString NeedsColumnText(const QString &view, const QString &column)
{
    return QStringLiteral("%1 needs the column %2 in the result: add it to the select.").arg(view, column);
}

} // namespace

// Runs on each new result. The Overview hears of it even while a choice is being applied;
// otherwise the saved base select is dropped and the list marked stale, and it is regrouped at
// once only when the Transactions view is on top.
void TfmLogminer::ResultChanged()
{
    OverviewResultChanged();
    // A choice narrows the grid, not the list it was made in.
    if (m_narrowing)
        return;
    m_transactionsBase.clear();
    m_transactionsStale = true;
    if (pcResult->currentWidget() == Transactions)
        ShowTransactions();
}

// The stale flag is cleared before any check, so a result that lacks a column or fails on the
// server is not tried again until ResultChanged marks it stale.
void TfmLogminer::ShowTransactions()
{
    if (!m_transactionsStale)
        return;
    m_transactionsStale = false;
    Transactions->Clear();
    if (!ResultQuery || !ResultQuery->Active())
        return;
    const QString missing = MissingColumn(*ResultQuery, {QStringLiteral("XID"), QStringLiteral("ROW_ID"),
                                                         QStringLiteral("OPERATION"), QStringLiteral("ROLLBACK")});
    if (!missing.isEmpty()) {
        ShowMessage(NeedsColumnText(QStringLiteral("The Transactions view"), missing), true);
        return;
    }
    // While the grid shows a choice, the view groups the select that the choice narrowed, so the
    // list still holds every transaction.
    const QString base = m_transactionsBase.isEmpty() ? ResultQuery->SQL().Text() : m_transactionsBase;
    TOperation operation(DbSession());
    SetWaitText(QStringLiteral("Grouping the changes by transaction..."));
    // A server failure goes to meError in red instead of up to the error guard.
    try {
        Transactions->Refresh(DbSession(), base);
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::TransactionsShowChosenClick()
{
    OraSession *session = DbSession();
    // Nothing happens while a mining run or a script run works.
    if (!ResultQuery || !session || m_running || m_scriptRunning)
        return;
    if (Transactions->ChosenXids().isEmpty()) {
        ShowMessage(QStringLiteral("Choose one or more transactions in the list first."), true);
        return;
    }
    // Kept in m_transactionsBase, so that "Show all" and later groupings go back to the full list.
    const QString base = Transactions->BaseSql();
    QString sql;
    {
        TOperation operation(session);
        SetWaitText(QStringLiteral("Finding the transactions that depend on the choice..."));
        sql = Transactions->NarrowingSql(*session);
    }
    seLogSQL->setText(sql);
    m_transactionsBase = base;
    // With m_narrowing set, ResultChanged keeps the base during the requery; the guard resets the
    // flag on return and also when RequeryWithEditorText throws.
    m_narrowing = true;
    struct NarrowEnd
    {
        bool &flag;
        ~NarrowEnd() { flag = false; }
    } narrowEnd{m_narrowing};
    RequeryWithEditorText();
}

void TfmLogminer::TransactionsShowAllClick()
{
    // Acts only while a choice is shown. This requery runs with m_narrowing off, so ResultChanged
    // drops the base and the list regroups the full select.
    if (!ResultQuery || m_transactionsBase.isEmpty() || m_running || m_scriptRunning)
        return;
    seLogSQL->setText(m_transactionsBase);
    RequeryWithEditorText();
}

void TfmLogminer::buRowHistoryClick()
{
    if (!ResultQuery || !ResultQuery->Active())
        return;
    const QString missing = MissingColumn(*ResultQuery, {QStringLiteral("SEG_OWNER"), QStringLiteral("SEG_NAME"),
                                                         QStringLiteral("ROW_ID"), QStringLiteral("OPERATION")});
    if (!missing.isEmpty()) {
        ShowMessage(NeedsColumnText(QStringLiteral("The row history"), missing), true);
        return;
    }
    // The grid's current row is used; with none valid, the query's current record is used instead.
    const int row = Grid->currentIndex().isValid() ? Grid->currentIndex().row() : ResultQuery->RecNo();
    if (row < 0 || row >= DataSource->rowCount())
        return;
    // The grid keeps only the rows near what it shows: one scrolled away
    // from is read again first.
    if (!ResultQuery->Held(row)) {
        TOperation operation(DbSession());
        ResultQuery->RefillRows(row, row);
    }
    // Reads a cell by column name through the model; the check above guarantees that FindField
    // finds each name asked for here.
    const auto cell = [&](const QString &name) {
        return DataSource->index(row, ResultQuery->FindField(name)->Index()).data().toString();
    };
    const QString rowId = cell(QStringLiteral("ROW_ID"));
    if (rowId.isEmpty()) {
        ShowMessage(QStringLiteral("The current row is not a change of a table row."), true);
        return;
    }
    // The same base rule as the Transactions view, so a row's history covers more than the shown
    // choice.
    const QString base = m_transactionsBase.isEmpty() ? ResultQuery->SQL().Text() : m_transactionsBase;
    // The model lets go of the old history query before make_unique replaces it.
    dsRowHistory->setDataSet(nullptr);
    m_rowHistoryQuery = std::make_unique<OraQuery>(DbSession());
    m_rowHistoryQuery->SQL().setText(
        RowHistorySql(base, cell(QStringLiteral("SEG_OWNER")), cell(QStringLiteral("SEG_NAME")), rowId));
    TOperation operation(DbSession());
    SetWaitText(QStringLiteral("Reading the row's history..."));
    // On failure the history grid stays empty and the page is not switched.
    try {
        m_rowHistoryQuery->Open();
        dsRowHistory->setDataSet(m_rowHistoryQuery.get());
        pcResult->setCurrentWidget(tsRowHistory);
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}
