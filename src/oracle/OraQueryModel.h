#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>

#include "OraQuery.h"

// Shows an open query in a QTableView: one column per field, one row per
// fetched row. Rows come from the server as the view scrolls
// (canFetchMore/fetchMore), so binding a large result costs one batch.
// Errors of a fetch do not escape into the event loop: they end the
// fetching and are announced through FetchFailed().
class OraQueryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit OraQueryModel(QObject *parent = nullptr);

    // The query shown (none shows nothing). The model does not own it.
    OraQuery *DataSet() const { return m_query; }
    void setDataSet(OraQuery *query);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    QString LastError() const { return m_lastError; }

    // Runs each fetch the view asks for, given as a function: the window
    // that shows the grid makes it a step the user can cancel. Without one
    // the fetch runs as it is.
    using FetchStep = std::function<void(const std::function<void()> &fetch)>;
    void setFetchStep(FetchStep step) { m_fetchStep = std::move(step); }

signals:
    void FetchFailed(const QString &message);

private:
    const OraField *FieldAt(int column) const;
    void QueryStructureChanged();
    void QueryRowsAppended(int first, int last);
    void QueryRowsRefilled(int first, int last);
    // A row the view asks for that the query let go is brought back after
    // the paint: the rows asked for gather into one refill.
    void AskRefill(int row) const;
    void RefillAsked();
    void Fail(const QString &message);

    QPointer<OraQuery> m_query;
    int m_rows = 0;
    int m_columns = 0;
    bool m_failed = false;
    bool m_changing = false;
    QString m_lastError;
    FetchStep m_fetchStep;
    mutable int m_refillFirst = -1;
    mutable int m_refillLast = -1;
};
