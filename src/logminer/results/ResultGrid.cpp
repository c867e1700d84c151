/*
 * Keeps a results table view readable over an OraQueryModel without touching the model: header
 * sections are moved, hidden and resized, and a delegate redraws date-time values with their time.
 * A model reset lays the columns out again from the stored choice, refits widths, reapplies the
 * remembered sort indicator and refreshes the row count. Rows inserted at the top refit widths,
 * and any insertion refreshes the count. The column menu is rebuilt from the header's current
 * visual order each time it opens, and its toggles and "Default columns" write the hidden-column
 * choice to the settings. A header click only emits a sort request; the indicator changes when the
 * caller passes the sort back to ShowSort.
 */
#include "logminer/results/ResultGrid.h"

#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "platform/ErrorGuard.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

namespace {

// This flag records whether the user has ever made a column choice, so "never chosen", where
// defaults apply, stays distinct from a stored list that hides no column.
const QString kChosenValue = QStringLiteral("ResultColumnsChosen");
const QString kHiddenValue = QStringLiteral("ResultHiddenColumns");

// Rows read to fit a column to its content: enough to judge, few enough
// that a wide result lays out at once.
constexpr int kRowsMeasured = 100;

// Shared by the delegate and CellText, so the width measured for a date-time cell is that of the
// text actually drawn.
QString DateTimeText(const QVariant &value)
{
    return FormatDateTime(value.toDateTime());
}

// Date-times with their time of day, in the program's one format.
class ResultCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option first; only the text of a QDateTime value is replaced, and
    // everything else stays as the base set it.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant value = index.data(Qt::EditRole);
        if (value.typeId() == QMetaType::QDateTime)
            option->text = DateTimeText(value);
    }
};

} // namespace

ResultGrid::ResultGrid(QTableView *grid, OraQueryModel *model, QLabel *rowCount, QToolButton *chooser,
                       QObject *parent)
    : QObject(parent), m_grid(grid), m_model(model), m_rowCount(rowCount), m_menu(new QMenu(chooser))
{
    m_menu->setObjectName(QStringLiteral("mnColumns"));
    chooser->setMenu(m_menu);
    chooser->setPopupMode(QToolButton::InstantPopup);
    m_grid->setItemDelegate(new ResultCellDelegate(m_grid));
    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // The indicator starts hidden; ShowSort turns it on once a sort matches a column.
    header->setSortIndicatorShown(false);
    header->setTextElideMode(Qt::ElideNone);
    // The menu is rebuilt each time it opens, so its entries follow the header's current order and
    // hidden state.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { Guarded([this] { FillChooser(); }); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        Guarded([this, logical] { HeaderClicked(logical); });
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { Guarded([this] { StructureChanged(); }); });
    // Rows appended later in a fetch (first above zero) keep the widths already fitted, so columns
    // don't change while more rows arrive; the count is refreshed either way.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int) {
        Guarded([this, first] {
            // The first rows of a result that opened empty decide the widths.
            if (first == 0)
                FitWidths();
            ShowRowCount();
        });
    });
    // Shows the count for what the model holds now, or clears the label when there is no active
    // query.
    ShowRowCount();
}

std::optional<QStringList> ResultGrid::StoredHiddenColumns()
{
    // Without the flag the stored list is ignored, so a missing or forgotten choice yields nullopt
    // rather than an empty list.
    if (!ReadRegBool(ResStrs::sLogminerOptionsKey, kChosenValue, false))
        return std::nullopt;
    return HiddenColumnsFromText(ReadRegString(ResStrs::sLogminerOptionsKey, kHiddenValue));
}

void ResultGrid::StoreHiddenColumns(const std::optional<QStringList> &hidden)
{
    // The list is written before the flag, so if writing the list throws, the flag keeps its old
    // value. Forgetting stores an empty list and clears the flag.
    WriteRegString(ResStrs::sLogminerOptionsKey, kHiddenValue, hidden ? HiddenColumnsText(*hidden) : QString());
    WriteRegBool(ResStrs::sLogminerOptionsKey, kChosenValue, hidden.has_value());
}

QStringList ResultGrid::ColumnNames() const
{
    QStringList names;
    for (int i = 0; i < m_model->columnCount(); ++i)
        names << m_model->headerData(i, Qt::Horizontal).toString();
    return names;
}

void ResultGrid::StructureChanged()
{
    ApplyLayout();
    FitWidths();
    // Reapplies the remembered sort to the new columns; if the sorted column's name is gone, the
    // indicator is hidden.
    ShowSort(m_sort);
    ShowRowCount();
}

void ResultGrid::ApplyLayout()
{
    QHeaderView *header = m_grid->horizontalHeader();
    const ResultColumnLayout layout = LayOutResultColumns(ColumnNames(), StoredHiddenColumns());
    for (int visual = 0; visual < layout.order.size(); ++visual) {
        const int logical = layout.order.at(visual);
        // Working left to right, each step moves one logical section into its final visual slot;
        // moving a section forward shifts only the sections to its right, so slots already placed
        // stay put.
        header->moveSection(header->visualIndex(logical), visual);
        // layout.hidden is indexed by logical column, not by visual position.
        header->setSectionHidden(logical, layout.hidden.at(logical));
    }
}

void ResultGrid::FitWidths()
{
    QHeaderView *header = m_grid->horizontalHeader();
    const QFontMetrics cellMetrics = m_grid->fontMetrics();
    // Cell padding is the focus frame margin on both sides plus 8 pixels; limit is
    // kColumnWidthLimitChars average characters, handed to FittedColumnWidth.
    const int padding = 2 * m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 8;
    const int limit = cellMetrics.averageCharWidth() * kColumnWidthLimitChars;
    // An empty result measures no rows, so content stays 0 for every column and only the header's
    // measure is given.
    const int rows = std::min(m_model->rowCount(), kRowsMeasured);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        int content = 0;
        for (int row = 0; row < rows; ++row) {
            // Only the first line of a multi-line value is measured, through CellText so
            // date-times are judged as drawn.
            const QString text = CellText(row, column).section(QLatin1Char('\n'), 0, 0);
            content = std::max(content, cellMetrics.horizontalAdvance(text) + padding);
        }
        // The header's own measure holds its margins and the room of a sort
        // indicator, so a sorted column's name stays whole.
        const int headerWidth = header->sectionSizeHint(column)
            + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        header->resizeSection(column, FittedColumnWidth(headerWidth, content, limit));
    }
}

void ResultGrid::ShowRowCount()
{
    const OraQuery *query = m_model->DataSet();
    if (!query || !query->Active()) {
        m_rowCount->clear();
        return;
    }
    // The row count is passed together with whether every row has been fetched.
    m_rowCount->setText(RowCountText(m_model->rowCount(), query->FetchedAll()));
}

QString ResultGrid::CellText(int row, int column) const
{
    const QModelIndex index = m_model->index(row, column);
    const QVariant value = index.data(Qt::EditRole);
    // Date-times are recognised by the EditRole value, the same test the delegate makes; other
    // values use the display text.
    if (value.typeId() == QMetaType::QDateTime)
        return DateTimeText(value);
    return index.data(Qt::DisplayRole).toString();
}

void ResultGrid::FillChooser()
{
    m_menu->clear();
    QHeaderView *header = m_grid->horizontalHeader();
    const QStringList names = ColumnNames();
    QAction *defaults = m_menu->addAction(QStringLiteral("Default columns"));
    defaults->setObjectName(QStringLiteral("acDefaultColumns"));
    connect(defaults, &QAction::triggered, this, [this] { Guarded([this] { UseDefaultColumns(); }); });
    m_menu->addSeparator();
    // Entries follow visual order, so the menu lists columns as the grid shows them, each named by
    // its logical column and checked while its section is visible.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString name = names.value(logical);
        QAction *action = m_menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(logical));
        // The action carries the column's name, not its index; SetColumnShown looks the name up
        // again. A store error is caught here and reported through Failed.
        connect(action, &QAction::toggled, this, [this, name](bool on) {
            Guarded([&] {
                try {
                    SetColumnShown(name, on);
                } catch (const std::exception &e) {
                    emit Failed(ErrorMessage(e));
                }
            });
        });
    }
}

void ResultGrid::SetColumnShown(const QString &name, bool shown)
{
    QHeaderView *header = m_grid->horizontalHeader();
    // The lookup is case-sensitive; an unknown name does nothing.
    const int logical = ColumnNames().indexOf(name);
    if (logical < 0)
        return;
    // Hiding is refused while only one section is visible: with 5 columns and 4 hidden, 4 >= 5 -
    // 1, so the fifth stays.
    if (!shown && header->hiddenSectionCount() >= header->count() - 1)
        return;
    header->setSectionHidden(logical, !shown);
    QStringList hidden;
    const QStringList names = ColumnNames();
    for (int i = 0; i < names.size(); ++i) {
        if (header->isSectionHidden(i))
            hidden << names.at(i);
    }
    // Hidden columns of other results (a free select's) stay hidden.
    if (const std::optional<QStringList> stored = StoredHiddenColumns()) {
        for (const QString &other : *stored) {
            if (!names.contains(other, Qt::CaseInsensitive))
                hidden << other;
        }
    }
    // Errors of the store propagate to the caller after the section has already changed in the
    // view.
    StoreHiddenColumns(hidden);
}

void ResultGrid::UseDefaultColumns()
{
    // The choice is forgotten first, so ApplyLayout reads nullopt and lays out the defaults.
    StoreHiddenColumns(std::nullopt);
    ApplyLayout();
}

void ResultGrid::ShowSort(const std::optional<ResultSort> &sort)
{
    m_sort = sort;
    QHeaderView *header = m_grid->horizontalHeader();
    // The column is matched by exact name; m_sort is kept even when no column matches, so a later
    // reset can show it again.
    const int logical = sort ? ColumnNames().indexOf(sort->column) : -1;
    header->setSortIndicatorShown(logical >= 0);
    if (logical >= 0)
        header->setSortIndicator(logical, sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void ResultGrid::HeaderClicked(int logical)
{
    // A logical index outside the names gives an empty name through value(), and the click is
    // ignored.
    const QString name = ColumnNames().value(logical);
    if (name.isEmpty())
        return;
    // A second click on the sorted column turns the order round.
    const bool descending = m_sort && m_sort->column == name && !m_sort->descending;
    emit SortRequested(ResultSort{name, descending});
}
