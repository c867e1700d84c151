/*
 * Shows one line per transaction of a result and works out what a choice of them depends on.
 * Refresh stores the result's select as the base, makes a new OraQuery and lists the transactions
 * through Requery into an OraQueryModel. Header clicks re-sort on the server through SortBy.
 * NarrowingSql reads the selected rows, asks FindDependencies about them, lists the dependents in
 * the lower panel and returns the narrowing select for the undo way in the combo. SortBy and
 * Requery do nothing until Refresh has made a query.
 */
#include "logminer/results/TransactionsView.h"

#include "logminer/results/TransactionsSql.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// Names a widget and returns it, so creating and naming fit in one expression.
template <class T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QToolButton *TextButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *button = Named(new QToolButton(parent), name);
    button->setText(text);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

TransactionsView::TransactionsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsTransactions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(4, 2, 4, 2);
    laTransactions = Named(new QLabel(this), "laTransactions");
    // Items are added in the order of UndoWay's enumerators, because Way casts the current index
    // straight to the enum; a new item must keep that order.
    cbUndoWay = Named(new QComboBox(this), "cbUndoWay");
    // Short texts, so the strip fits a small window; the hint says it whole.
    cbUndoWay->addItem(QStringLiteral("Undo: the chosen only"));
    cbUndoWay->setItemData(0, QStringLiteral("The undo takes back the chosen transactions alone; a run stops on a row "
                                             "changed since"), Qt::ToolTipRole);
    cbUndoWay->addItem(QStringLiteral("Undo: with dependents"));
    cbUndoWay->setItemData(1, QStringLiteral("The undo takes back the chosen transactions and every later one that "
                                             "changed their rows, newest first"), Qt::ToolTipRole);
    cbUndoWay->addItem(QStringLiteral("Undo: not rows changed since"));
    cbUndoWay->setItemData(2, QStringLiteral("The undo takes back the chosen transactions but leaves the rows that a "
                                             "later transaction changed as they are now"), Qt::ToolTipRole);
    cbUndoWay->setToolTip(QStringLiteral("How the undo script treats the rows later transactions changed"));
    cbUndoWay->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbUndoWay->setMinimumContentsLength(16);
    strip->addWidget(cbUndoWay);
    buShowChosen = TextButton(this, "buShowChosen", QStringLiteral("Show chosen"),
                              QStringLiteral("Narrow the grid and the scripts to the chosen transactions"));
    buShowAll = TextButton(this, "buShowAll", QStringLiteral("Show all"),
                           QStringLiteral("Show every transaction of the result again"));
    strip->addWidget(buShowChosen);
    strip->addWidget(buShowAll);
    strip->addStretch(1);
    // The count stands last, where a long text costs no button its place.
    strip->addWidget(laTransactions);
    layout->addLayout(strip);

    auto *split = Named(new QSplitter(Qt::Vertical, this), "spTransactions");
    split->setChildrenCollapsible(false);
    tvTransactions = Named(new QTableView(split), "tvTransactions");
    tvTransactions->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvTransactions->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvTransactions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTransactions->horizontalHeader()->setSectionsClickable(true);
    tvTransactions->horizontalHeader()->setSortIndicatorShown(true);
    tvTransactions->setWordWrap(false);
    // Row height is the font height plus 6 pixels, so rows stay compact without clipping text.
    tvTransactions->verticalHeader()->setDefaultSectionSize(tvTransactions->fontMetrics().height() + 6);
    m_model = new OraQueryModel(this);
    m_model->setObjectName(QStringLiteral("dsTransactions"));
    tvTransactions->setModel(m_model);

    auto *lower = m_lower = new QWidget(split);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    laDependents = Named(new QLabel(lower), "laDependents");
    laDependents->setWordWrap(true);
    tvDependents = Named(new QTreeWidget(lower), "tvDependents");
    tvDependents->setRootIsDecorated(false);
    tvDependents->setHeaderLabels({QStringLiteral("XID"), QStringLiteral("SCN"), QStringLiteral("Operation"),
                                   QStringLiteral("Table"), QStringLiteral("ROW_ID"), QStringLiteral("Statement")});
    lowerLayout->addWidget(laDependents);
    lowerLayout->addWidget(tvDependents, 1);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 100});
    layout->addWidget(split, 1);

    // SortBy reopens the query, which can throw; the error is turned into the Failed signal
    // instead of leaving the slot.
    connect(tvTransactions->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        try {
            SortBy(section);
        } catch (const std::exception &e) {
            emit Failed(ErrorMessage(e));
        }
    });
    connect(buShowChosen, &QToolButton::clicked, this, &TransactionsView::ShowChosenClicked);
    connect(buShowAll, &QToolButton::clicked, this, &TransactionsView::ShowAllClicked);
    connect(m_model, &OraQueryModel::FetchFailed, this, &TransactionsView::Failed);
    // The model fetches in batches, so the count is redone each time rows arrive.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TransactionsView::UpdateCount);
    // Starts empty, with the dependents panel hidden.
    Clear();
}

TransactionsView::~TransactionsView()
{
    // m_query is destroyed at the end of this destructor, before QWidget deletes the child model,
    // so the model is detached first to keep it from holding a destroyed query.
    m_model->setDataSet(nullptr);
}

void TransactionsView::Clear()
{
    // The model is detached before the query is reset, for the same reason.
    m_model->setDataSet(nullptr);
    m_query.reset();
    m_baseSql.clear();
    m_deps = TransactionDependencies();
    tvDependents->clear();
    // Until a choice is shown the list has the whole height.
    m_lower->setVisible(false);
    laTransactions->clear();
}

void TransactionsView::Refresh(OraSession *session, const QString &resultSql)
{
    Clear();
    m_baseSql = resultSql;
    m_orderBy = 0;
    // Section -1 hides the sort indicator, matching the default start-SCN order set just above.
    tvTransactions->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Each refresh gets a fresh query on the given session; an error from Open in Requery reaches
    // the caller.
    m_query = std::make_unique<OraQuery>(session);
    Requery();
}

void TransactionsView::Requery()
{
    if (!m_query)
        return;
    // The model lets go of the query while its text changes and it reopens.
    m_model->setDataSet(nullptr);
    m_query->SQL().setText(TransactionListSql(m_baseSql, m_orderBy));
    m_query->Open();
    m_model->setDataSet(m_query.get());
    // Headers never cut, widths fitted to the first batch.
    tvTransactions->resizeColumnsToContents();
    UpdateCount();
}

void TransactionsView::SortBy(int section)
{
    if (!m_query)
        return;
    // Header sections count from 0, SQL column numbers from 1. Clicking section 2 gives 3,
    // ascending; clicking it again gives -3, descending; a third click gives 3 again. A different
    // column always starts ascending.
    const int column = section + 1;
    m_orderBy = m_orderBy == column ? -column : column;
    tvTransactions->horizontalHeader()->setSortIndicator(section,
                                                         m_orderBy > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    Requery();
}

void TransactionsView::UpdateCount()
{
    if (!m_query || !m_query->Active()) {
        laTransactions->clear();
        return;
    }
    const int rows = m_model->rowCount();
    // The count covers fetched rows only, so while more can be fetched it says so. Otherwise 1
    // gives "1 transaction" and 0 gives "0 transactions".
    laTransactions->setText(m_model->canFetchMore(QModelIndex())
                                ? QStringLiteral("%1 transactions, more to come").arg(rows)
                                : QStringLiteral("%1 transaction%2").arg(rows).arg(rows == 1 ? QString()
                                                                                             : QStringLiteral("s")));
}

QStringList TransactionsView::ChosenXids() const
{
    QStringList xids;
    if (!tvTransactions->selectionModel())
        return xids;
    // selectedRows gives one index per fully selected row; the set drops repeats and sorts, so
    // XIDs come in list order, not in the order they were clicked.
    std::set<int> rows;
    for (const QModelIndex &index : tvTransactions->selectionModel()->selectedRows())
        rows.insert(index.row());
    for (int row : rows)
        xids << m_model->index(row, 0).data().toString();
    return xids;
}

TransactionsView::UndoWay TransactionsView::Way() const
{
    return static_cast<UndoWay>(cbUndoWay->currentIndex());
}

QString TransactionsView::NarrowingSql(OraSession &session)
{
    const QStringList chosen = ChosenXids();
    if (chosen.isEmpty())
        return QString();
    // Dependencies are looked up again on every call, so they follow the current choice and server
    // state.
    m_deps = FindDependencies(session, m_baseSql, chosen);
    ShowDependencies();
    switch (Way()) {
    case UndoWay::WithDependents:
        return NarrowToTransactionsSql(m_baseSql, chosen + m_deps.dependents);
    case UndoWay::LeaveChangedRows:
        return NarrowWithoutRowsSql(m_baseSql, chosen, m_deps.changedSinceRows);
    // Falls through to the final return, which also covers any index outside the enumerators.
    case UndoWay::ChosenOnly:
        break;
    }
    return NarrowToTransactionsSql(m_baseSql, chosen);
}

void TransactionsView::ShowDependencies()
{
    tvDependents->clear();
    // The panel is shown even when nothing depends on the choice, so the user sees that answer.
    m_lower->setVisible(true);
    if (m_deps.dependents.isEmpty()) {
        laDependents->setText(QStringLiteral("No later transaction of the result changed the rows of the choice."));
        return;
    }
    QString text = QStringLiteral("%1 later transaction%2 changed rows of the choice:")
                       .arg(m_deps.dependents.size())
                       .arg(m_deps.dependents.size() == 1 ? QString() : QStringLiteral("s"));
    // The text follows the undo way at the time of this call; changing the combo later does not
    // rewrite it.
    if (Way() == UndoWay::LeaveChangedRows)
        text += QStringLiteral(" the undo leaves out the choice's %1 change%2 of those rows.")
                    .arg(m_deps.changedSince.size())
                    .arg(m_deps.changedSince.size() == 1 ? QString() : QStringLiteral("s"));
    laDependents->setText(text);
    // The columns follow the header labels set in the constructor; owner and table are joined as
    // one "owner.table" cell.
    for (const RowChange &c : m_deps.changes)
        tvDependents->addTopLevelItem(new QTreeWidgetItem(QStringList{
            c.xid, QString::number(c.scn), c.operation, c.owner + QLatin1Char('.') + c.table, c.rowId, c.sql}));
}
