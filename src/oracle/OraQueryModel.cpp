#include "OraQueryModel.h"

#include "OraError.h"

OraQueryModel::OraQueryModel(QObject *parent) : QAbstractTableModel(parent) {}

void OraQueryModel::setDataSet(OraQuery *query)
{
    if (m_query)
        disconnect(m_query, nullptr, this, nullptr);
    m_query = query;
    if (m_query) {
        connect(m_query, &OraQuery::StructureChanged, this, &OraQueryModel::QueryStructureChanged);
        connect(m_query, &OraQuery::RowsAppended, this, &OraQueryModel::QueryRowsAppended);
        // By the time destroyed() comes the query is no longer an OraQuery.
        connect(m_query, &QObject::destroyed, this, [this] {
            m_query = nullptr;
            QueryStructureChanged();
        });
    }
    QueryStructureChanged();
}

void OraQueryModel::QueryStructureChanged()
{
    m_changing = true;
    beginResetModel();
    const bool active = m_query && m_query->Active();
    m_columns = active ? m_query->FieldCount() : 0;
    m_rows = active ? m_query->FetchedCount() : 0;
    m_failed = false;
    endResetModel();
    m_changing = false;
}

void OraQueryModel::QueryRowsAppended(int first, int last)
{
    // Rows the model already shows are not announced twice.
    if (!m_query || last < m_rows)
        return;
    first = std::max(first, m_rows);
    m_changing = true;
    beginInsertRows(QModelIndex(), first, last);
    m_rows = last + 1;
    endInsertRows();
    m_changing = false;
}

int OraQueryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int OraQueryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant OraQueryModel::data(const QModelIndex &index, int role) const
{
    if (!m_query || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_query->Text(index.row(), index.column());
    if (role == Qt::EditRole)
        return m_query->Value(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && m_query->Fields(index.column()).DataType() == OraFieldType::Number)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant OraQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal && m_query && section >= 0 && section < m_columns)
        return m_query->Fields(section).Name();
    if (orientation == Qt::Vertical)
        return section + 1;
    return QVariant();
}

bool OraQueryModel::canFetchMore(const QModelIndex &parent) const
{
    // Not while a change is being announced: an observer of that change
    // asking for more would nest one change in another.
    return !parent.isValid() && !m_failed && !m_changing && m_query && m_query->Active() && !m_query->FetchedAll();
}

void OraQueryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Called from the view inside the event loop: nothing may escape.
    try {
        m_query->FetchMore();
    } catch (const EOraError &e) {
        m_failed = true;
        m_lastError = e.Message();
        emit FetchFailed(m_lastError);
    } catch (const std::exception &e) {
        m_failed = true;
        m_lastError = QString::fromUtf8(e.what());
        emit FetchFailed(m_lastError);
    }
}
