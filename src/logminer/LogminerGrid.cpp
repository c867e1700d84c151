// The log explorer's results grid: the columns it shows, the sort a header
// click asks for (a requery through the advanced editor, like the filters,
// so the grid stays lazy and the statement stays in view), and the detail
// pane of the current row.

#include "logminer/LogminerU.h"

#include "app/Operation.h"
#include "logminer/results/ResultColumns.h"
#include "logminer/results/ResultGrid.h"
#include "logminer/results/RowDetailView.h"

#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QCheckBox>
#include <QEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <functional>

namespace {

// Sets a splitter's parts each time it changes size, until the user moves
// its handle: from then on the user's split stands.
class SplitterFit : public QObject
{
public:
    SplitterFit(QSplitter *splitter, std::function<void()> fit)
        : QObject(splitter), m_fit(std::move(fit))
    {
        splitter->installEventFilter(this);
        connect(splitter, &QSplitter::splitterMoved, this, [this] { m_userSplit = true; });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && !m_userSplit)
            Guarded(m_fit);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fit;
    bool m_userSplit = false;
};

} // namespace

void TfmLogminer::ConnectResultGrid()
{
    const auto guard = [this](void (TfmLogminer::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    GridColumns = new ResultGrid(Grid, DataSource, laRowCount, buColumns, this);
    GridColumns->setObjectName(QStringLiteral("GridColumns"));
    connect(GridColumns, &ResultGrid::SortRequested, this, [this](const ResultSort &sort) {
        Guarded([this, &sort] { SortResult(sort); });
    });
    connect(GridColumns, &ResultGrid::Failed, this, [this](const QString &message) { ShowMessage(message, true); });
    connect(rbOwner, &QCheckBox::toggled, this, guard(&TfmLogminer::rbOwnerClick));
    connect(rbTable, &QCheckBox::toggled, this, guard(&TfmLogminer::rbTableClick));
    connect(rbXid, &QCheckBox::toggled, this, guard(&TfmLogminer::rbXidClick));
    connect(rbScn, &QCheckBox::toggled, this, guard(&TfmLogminer::rbScnClick));
    connect(cbOperation, &QComboBox::activated, this, [this](int index) {
        Guarded([this, index] { cbOperationActivated(index); });
    });
    connect(buRowDetail, &QToolButton::toggled, this, guard(&TfmLogminer::buRowDetailClick));
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, guard(&TfmLogminer::ShowRowDetail));
    connect(DataSource, &QAbstractItemModel::modelReset, this, guard(&TfmLogminer::ShowRowDetail));
    new SplitterFit(Splitter2, [this] { FitResultSplitter(); });
    connect(Grid, &QTableView::doubleClicked, this, [this] {
        Guarded([this] { buRowDetail->setChecked(true); });
    });
}

void TfmLogminer::SortResult(const ResultSort &sort)
{
    if (!ResultQuery || m_running || m_scriptRunning)
        return;
    // The select the grid shows, not an edit not yet run.
    seLogSQL->setText(SortedSql(ResultQuery->SQL().Text(), sort));
    RequeryWithEditorText();
}

void TfmLogminer::buRowDetailClick()
{
    RowDetail->setVisible(buRowDetail->isChecked());
    ShowRowDetail();
}

void TfmLogminer::ShowRowDetail()
{
    // Read only while shown: a hidden pane costs nothing per row.
    if (!RowDetail->isVisibleTo(spGridDetail))
        return;
    const int row = Grid->currentIndex().row();
    if (row < 0 || row >= DataSource->rowCount()) {
        RowDetail->Clear();
        return;
    }
    // The grid keeps only the rows near what it shows: a current row
    // scrolled away from is read again first.
    if (ResultQuery && !ResultQuery->Held(row) && !DbSession()->Busy()) {
        TOperation operation(DbSession());
        ResultQuery->RefillRows(row, row);
    }
    const QStringList names = GridColumns->ColumnNames();
    QStringList values;
    for (int column = 0; column < names.size(); ++column)
        values << GridColumns->CellText(row, column);
    RowDetail->SetRow(names, values);
}

void TfmLogminer::FitResultSplitter()
{
    const int total = Splitter2->height() - Splitter2->handleWidth();
    // What the grid's part needs around its rows: tabs, header, scroll bar,
    // frames and the strip under it, from their size hints, so the sum holds
    // before the page is first laid out.
    const int chrome = pcResult->tabBar()->sizeHint().height() + Grid->horizontalHeader()->sizeHint().height()
        + Grid->horizontalScrollBar()->sizeHint().height() + 2 * Grid->frameWidth()
        + buRowDetail->sizeHint().height() + 16;
    const int rows = Grid->verticalHeader()->defaultSectionSize() * kGridRowsInView;
    const SplitHeights heights = SplitResultHeights(total, chrome + rows, paFilter->sizeHint().height(),
                                                    paFilter->minimumSizeHint().height());
    Splitter2->setSizes({heights.grid, heights.filters});
}
