#pragma once

#include "logminer/results/ResultColumns.h"

#include <QObject>
#include <QStringList>

#include <optional>

class OraQueryModel;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

// The results grid made readable: the chosen columns in front (the choice
// kept in the settings), widths fitted to headers and content, date-times
// with their time, the row count, and a header click that asks for the rows
// sorted by that column. The grid stays on the model as it is; only the
// view's sections change.
class ResultGrid : public QObject
{
    Q_OBJECT

public:
    ResultGrid(QTableView *grid, OraQueryModel *model, QLabel *rowCount, QToolButton *chooser,
               QObject *parent = nullptr);

    // The columns the user hid, as stored; absent while the user has never
    // chosen.
    static std::optional<QStringList> StoredHiddenColumns();
    // Stores the choice; absent forgets it. Errors of the store go to the
    // caller.
    static void StoreHiddenColumns(const std::optional<QStringList> &hidden);

    // The result's column names, by logical index.
    QStringList ColumnNames() const;
    // Shows or hides one column and stores the choice. The last column
    // shown stays.
    void SetColumnShown(const QString &name, bool shown);
    // Back to the default columns, forgetting the stored choice.
    void UseDefaultColumns();

    // Shows the sort in the header (none: no indicator).
    void ShowSort(const std::optional<ResultSort> &sort);

    // Shows the row count again: the last read of a result may bring no
    // row, only the news that there are no more.
    void ShowRowCount();

    // A cell as the grid shows it, a date-time with its time.
    QString CellText(int row, int column) const;

signals:
    void SortRequested(const ResultSort &sort);
    // A choice that could not be stored.
    void Failed(const QString &message);

private:
    void StructureChanged();
    void ApplyLayout();
    void FitWidths();
    void FillChooser();
    void HeaderClicked(int logical);

    QTableView *m_grid;
    OraQueryModel *m_model;
    QLabel *m_rowCount;
    QMenu *m_menu;
    std::optional<ResultSort> m_sort;
};
