#include "OraQueryModel.h"

#include "OraError.h"
#include "OraSession.h"

#include <QTimer>

OraQueryModel::OraQueryModel(QObject *parent) : QAbstractTableModel(parent) {}

void OraQueryModel::setDataSet(OraQuery *query)
{
    if (m_query)
        disconnect(m_query, nullptr, this, nullptr);
    m_query = query;
    if (m_query) {
        connect(m_query, &OraQuery::StructureChanged, this, &OraQueryModel::QueryStructureChanged);
        connect(m_query, &OraQuery::RowsAppended, this, &OraQueryModel::QueryRowsAppended);
        connect(m_query, &OraQuery::RowsRefilled, this, &OraQueryModel::QueryRowsRefilled);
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
    m_refillFirst = m_refillLast = -1;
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

void OraQueryModel::QueryRowsRefilled(int first, int last)
{
    if (first < m_rows && m_columns > 0)
        emit dataChanged(index(first, 0), index(std::min(last, m_rows - 1), m_columns - 1));
}

void OraQueryModel::AskRefill(int row) const
{
    const bool asked = m_refillFirst >= 0;
    m_refillFirst = asked ? std::min(m_refillFirst, row) : row;
    m_refillLast = asked ? std::max(m_refillLast, row) : row;
    if (!asked)
        QMetaObject::invokeMethod(const_cast<OraQueryModel *>(this), &OraQueryModel::RefillAsked, Qt::QueuedConnection);
}

void OraQueryModel::RefillAsked()
{
    const int first = m_refillFirst, last = m_refillLast;
    if (first < 0 || m_failed || !m_query || !m_query->Active())
        return;
    // A call in flight (this very refill's, seen from an event it lets
    // through, or another's) is waited out.
    if (m_query->Session() && m_query->Session()->Busy()) {
        QTimer::singleShot(50, this, &OraQueryModel::RefillAsked);
        return;
    }
    m_refillFirst = m_refillLast = -1;
    try {
        const QPointer<OraQuery> query = m_query;
        const auto refill = [query, first, last] {
            if (query)
                query->RefillRows(first, last);
        };
        if (m_fetchStep)
            m_fetchStep(refill);
        else
            refill();
    } catch (const EOraError &e) {
        Fail(e.Message());
    } catch (const std::exception &e) {
        Fail(QString::fromUtf8(e.what()));
    }
}

void OraQueryModel::Fail(const QString &message)
{
    m_failed = true;
    m_lastError = message;
    emit FetchFailed(m_lastError);
}

int OraQueryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int OraQueryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant OraQueryModel::data(const QModelIndex &index, int role) const
{
    if (!m_query || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return QVariant();
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::EditRole) && !m_query->Held(index.row())) {
        AskRefill(index.row());
        return QVariant();
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_query->Text(index.row(), index.column());
    if (role == Qt::EditRole)
        return m_query->Value(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const OraField *field = FieldAt(index.column());
        if (field && field->DataType() == OraFieldType::Number)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

const OraField *OraQueryModel::FieldAt(int column) const
{
    // While display is suspended the query may have been reopened with other
    // columns than the model still shows; a painting view must never reach
    // past them (an exception there would cross the event loop).
    if (!m_query || column < 0 || column >= m_query->FieldCount())
        return nullptr;
    return &m_query->Fields(column);
}

QVariant OraQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal && section < m_columns) {
        const OraField *field = FieldAt(section);
        return field ? field->Name() : QVariant();
    }
    if (orientation == Qt::Vertical)
        return section + 1;
    return QVariant();
}

bool OraQueryModel::canFetchMore(const QModelIndex &parent) const
{
    // Not while a change is being announced: an observer of that change
    // asking for more would nest one change in another.
    // Nor while the session's call is in flight: the view asks from an event
    // handled while it waits.
    return !parent.isValid() && !m_failed && !m_changing && m_query && m_query->Active() && !m_query->FetchedAll()
        && !(m_query->Session() && m_query->Session()->Busy());
}

void OraQueryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Called from the view inside the event loop: nothing may escape.
    try {
        const QPointer<OraQuery> query = m_query;
        const auto fetch = [query] {
            if (query)
                query->FetchMore();
        };
        if (m_fetchStep)
            m_fetchStep(fetch);
        else
            fetch();
    } catch (const EOraError &e) {
        Fail(e.Message());
    } catch (const std::exception &e) {
        Fail(QString::fromUtf8(e.what()));
    }
}
