/*
 * Runs a query's life over an OCI cursor. Open and Execute build a cursor from the SQL text.
 * OpenCursor maps its columns to fields and fetches the first batch into a RowStore, and
 * FetchMore, EnsureRow and RefillRows grow or restore that store as views and walks ask. Each
 * server call goes through CallOn, which sets m_calling so that Close can cancel the call, and
 * which throws if the query was closed or destroyed meanwhile. OraField reads the current row
 * through the query, and the Notify methods hold signals back while controls are disabled.
 */
#include "OraQuery.h"

#include "OciCursor.h"
#include "OraError.h"
#include "OraFormat.h"
#include "OraSession.h"

#include <cmath>
#include <limits>

namespace {

// The define buffers of a walk's batch: rows of mined changes, whose two
// statement columns may each take 16,000 bytes, fit a thousand.
constexpr qint64 kWalkBatchBytes = 40 * 1024 * 1024;

} // namespace

// ---------------------------------------------------------------- OraStrings

void OraStrings::setText(const QString &text)
{
    // An empty text gives no lines at all, so Count() is 0; splitting it would give one empty
    // line.
    m_lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    Changed();
}

void OraStrings::Add(const QString &line)
{
    m_lines << line;
    Changed();
}

void OraStrings::Clear()
{
    m_lines.clear();
    Changed();
}

// Every edit closes the query, even one that leaves the text as it was; Close signals only when a
// result was open.
void OraStrings::Changed()
{
    // A new text makes the open result stale.
    m_owner->Close();
}

// ------------------------------------------------------------------ OraField

bool OraField::IsNull() const
{
    // No current row, or one past the fetched rows, counts as NULL.
    const int row = m_query->RecNo();
    return row < 0 || row >= m_query->FetchedCount() || m_query->IsNull(row, m_index);
}

QVariant OraField::Value() const
{
    const int row = m_query->RecNo();
    if (row < 0 || row >= m_query->FetchedCount())
        return QVariant();
    return m_query->Value(row, m_index);
}

QString OraField::AsString() const
{
    const int row = m_query->RecNo();
    if (row < 0 || row >= m_query->FetchedCount())
        return QString();
    return m_query->Text(row, m_index);
}

double OraField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    // A decimal comma is read as a point, so "3,5" gives 3.5.
    QString text = v.toString().trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok)
        throw EOraError(QStringLiteral("'%1' is not a valid number (field '%2')").arg(v.toString(), m_name));
    return d;
}

int OraField::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    const QString text = v.toString().trimmed();
    bool ok = false;
    // Integer text is read exactly; anything else goes through AsFloat, so "2.5" rounds to 3 and
    // "-2.5" to -3 (std::round takes halves away from zero).
    const qlonglong n = text.toLongLong(&ok);
    double d = ok ? double(n) : AsFloat();
    d = std::round(d);
    // The check is made on the double, so "3000000000" throws rather than wrapping.
    if (d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        throw EOraError(QStringLiteral("'%1' is out of the range of an integer (field '%2')").arg(text, m_name));
    return int(d);
}

QDateTime OraField::AsDateTime() const
{
    const QVariant v = Value();
    // Only DATE columns give a QDateTime from Value(); any other column gives an invalid one, with
    // no parsing of text.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

// ------------------------------------------------------------------ OraQuery

OraQuery::OraQuery(OraSession *session) : QObject(nullptr)
{
    setSession(session);
}

OraQuery::~OraQuery()
{
    // Close cancels a call in flight and drops the cursors before the session forgets the query;
    // m_session is a QPointer, so a session already gone is skipped.
    Close();
    if (m_session)
        m_session->UnregisterQuery(this);
}

void OraQuery::setSession(OraSession *session)
{
    // Rebinding to the same session keeps an open result.
    if (session == m_session)
        return;
    // The open cursor was made on the old session's connection, so it goes before the binding
    // changes.
    Close();
    if (m_session)
        m_session->UnregisterQuery(this);
    m_session = session;
    if (m_session)
        m_session->RegisterQuery(this);
}

void OraQuery::SessionDestroyed() noexcept
{
    // With the pointer cleared, RequireSession throws at the next Execute, Open or RefillRows
    // instead of reaching the dead session.
    Close();
    m_session = nullptr;
}

void OraQuery::RequireSession() const
{
    // Execute, Open and RefillRows check this first.
    if (!m_session)
        throw EOraError(QStringLiteral("The query is not bound to a session"));
    if (!m_session->Connected())
        throw EOraError(QStringLiteral("The session \"%1\" is not connected").arg(m_session->Server));
}

template <typename Call>
auto OraQuery::CallOn(const std::shared_ptr<OciCursor> &cursor, Call &&call)
{
    // A QPointer is checked after the call rather than this, since an event handled during the
    // wait may delete the query.
    const QPointer<OraQuery> self(this);
    m_calling = true;
    // Done clears m_calling on every way out, exception included, but only if the query still
    // exists.
    struct Done
    {
        const QPointer<OraQuery> &self;
        ~Done()
        {
            if (self)
                self->m_calling = false;
        }
    } done{self};
    auto result = call();
    // A Close during the call resets both cursors, so the result is dropped with an error even
    // when the call itself succeeded.
    if (!self || (m_cursor != cursor && m_refillCursor != cursor))
        throw EOraError(QStringLiteral("The query was closed while its call was running; what the call brought "
                                       "was dropped"));
    return result;
}

void OraQuery::Execute(OraCommit commit)
{
    RequireSession();
    Close();
    // The cursor is made first to learn whether the text is a query; a query is opened instead,
    // and OpenCursor commits regardless of commit.
    const QString sql = m_sql.Text();
    auto cursor = std::make_shared<OciCursor>(*m_session->Connection(), sql);
    if (cursor->IsQuery()) {
        m_cursor = std::move(cursor);
        OpenCursor();
        return;
    }
    // Held as the query's cursor while it runs, so that a close can break it.
    m_cursor = cursor;
    const QPointer<OraQuery> self(this);
    try {
        m_rowsAffected = int(CallOn(cursor, [&] { return cursor->Execute(commit == OraCommit::OnSuccess); }));
    } catch (...) {
        // Reset only if the cursor is still this call's: a Close meanwhile already reset it, and a
        // destroyed query must not be touched.
        if (self && m_cursor == cursor)
            m_cursor.reset();
        throw;
    }
    // A statement without rows keeps no cursor, so Active() stays false after Execute.
    m_cursor.reset();
}

void OraQuery::Open()
{
    RequireSession();
    Close();
    m_cursor = std::make_shared<OciCursor>(*m_session->Connection(), m_sql.Text());
    OpenCursor();
}

void OraQuery::OpenCursor()
{
    // A local copy keeps the cursor alive through a Close that resets m_cursor during a call.
    const std::shared_ptr<OciCursor> cursor = m_cursor;
    const QPointer<OraQuery> self(this);
    try {
        // Set before Execute, so the first fetch brings FetchRows() rows.
        cursor->SetArraySize(m_fetchRows);
        // A statement without rows opened by mistake still commits, as
        // every statement does.
        CallOn(cursor, [&] { return cursor->Execute(true); });
        if (!m_cursor->IsQuery()) {
            // Open of a statement without rows: it ran, there is nothing to show.
            m_cursor.reset();
            return;
        }
        m_fields.clear();
        const auto &cols = m_cursor->Columns();
        for (int i = 0; i < int(cols.size()); ++i) {
            const OciColumn &c = cols[size_t(i)];
            OraFieldType type = OraFieldType::Other;
            // Size counts characters for text columns when the server gives charSize, else bytes
            // of dataSize.
            int size = c.dataSize;
            switch (c.dataType) {
            case SQLT_CHR: case SQLT_AFC: case SQLT_VCS:
                type = OraFieldType::String;
                size = c.charSize ? c.charSize : c.dataSize;
                break;
            case SQLT_NUM: case SQLT_VNU: case SQLT_INT: case SQLT_FLT:
            case SQLT_IBFLOAT: case SQLT_IBDOUBLE: type = OraFieldType::Number; break;
            case SQLT_DAT: case SQLT_ODT: type = OraFieldType::Date; break;
            case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case SQLT_TIMESTAMP_LTZ: type = OraFieldType::Timestamp; break;
            case SQLT_BIN: case SQLT_BLOB: type = OraFieldType::Raw; break;
            case SQLT_CLOB: case SQLT_LNG: type = OraFieldType::Lob; break;
            default: break;
            }
            m_fields.push_back(OraField(this, i, c.name, type, size));
        }
        // One store column per field; m_dateTexts gets one cache slot per column, indexed by
        // column in Text().
        m_rows.Reset(int(m_fields.size()));
        m_dateTexts.assign(m_fields.size(), DateText());
        // Set before FetchMore, which does nothing on an inactive query.
        m_active = true;
        m_fetchedAll = false;
        m_fetchCalls = 0;
        // The first batch is announced with the structure, not before it.
        m_opening = true;
        FetchMore();
        // While m_opening is set NotifyRows stays silent; NotifyStructure below then counts the
        // first batch as announced.
        m_opening = false;
        // An empty first batch gives -1, so Eof() is true at once.
        m_recNo = m_rows.Rows() == 0 ? -1 : 0;
    } catch (...) {
        // Closed or destroyed while the call waited: whoever did it has
        // already cleaned up.
        if (self) {
            // Cleared on failure too, or NotifyRows would stay silent for good.
            m_opening = false;
            // Only a cursor still this Open's is closed; a later Open may have replaced it.
            if (m_cursor == cursor)
                Close();
        }
        throw;
    }
    // Reached only on success, so a failed Open sends no structure or current-row signal of its
    // own.
    NotifyStructure();
    NotifyCurrent();
}

void OraQuery::Close() noexcept
{
    // m_calling is true only inside CallOn, so a cancel happens only for a Close made from an
    // event handled while a call waits.
    if (m_calling && m_cursor)
        m_cursor->Cancel();
    if (m_calling && m_refillCursor)
        m_refillCursor->Cancel();
    // StructureChanged goes out only when a result was showing, so closing an idle query emits
    // nothing.
    const bool wasActive = m_active;
    m_cursor.reset();
    m_refillCursor.reset();
    m_fields.clear();
    m_rows.Reset(0);
    m_dateTexts.clear();
    m_active = false;
    m_fetchedAll = false;
    m_recNo = -1;
    m_announcedRows = 0;
    if (wasActive)
        NotifyStructure();
}

int OraQuery::FetchMore()
{
    if (!m_active || m_fetchedAll || !m_cursor)
        return 0;
    const int before = m_rows.Rows();
    // Rows before the current one are let go before the fetch, so the store holds little more than
    // the current row and the new batch.
    if (m_forwardOnly)
        m_rows.DropBefore(m_recNo);
    // Counted for EnsureRow, which widens the batch after kWalkAfterFetches calls.
    ++m_fetchCalls;
    const std::shared_ptr<OciCursor> cursor = m_cursor;
    const sword status = CallOn(cursor, [&] { return cursor->FetchCall(); });
    // TakeBatch gives false once the result has no more rows; FetchedAll() then turns true and
    // later calls return 0 at once.
    if (!cursor->TakeBatch(status, m_rows)) {
        m_fetchedAll = true;
        m_cursor.reset(); // the statement goes back as soon as it is spent
    }
    // With KeptRows 500 and 1200 rows fetched, the window passed is 700..1200; rows before it are
    // let go and read as NULL.
    if (m_keptRows > 0)
        m_rows.DropOutside(m_rows.Rows() - m_keptRows, m_rows.Rows());
    // Rows() is the count fetched, with rows let go still counted, so the difference is the
    // batch's size.
    const int added = m_rows.Rows() - before;
    if (m_session)
        m_session->m_rowsRead += added;
    if (added > 0)
        NotifyRows();
    return added;
}

void OraQuery::RefillRows(int first, int last)
{
    RequireSession();
    if (!m_active)
        throw EOraError(QStringLiteral("The query is not open"));
    // A range past the fetched rows stops at the last one; first > last skips the loop and returns
    // with nothing to do.
    first = std::max(first, 0);
    last = std::min(last, m_rows.Rows() - 1);
    // The let-go blocks among the rows, each brought back whole.
    std::vector<std::pair<int, int>> wanted;
    // Rows are let go by blocks, so the loop steps a block at a time and asks for a whole block
    // even when the range covers part of it.
    for (int row = first; row <= last;) {
        const std::pair<int, int> block = m_rows.BlockRows(row);
        if (!m_rows.Held(row))
            wanted.push_back(block);
        row = block.second + 1;
    }
    if (wanted.empty())
        return;
    // The result read again from its start: a cursor of the session's goes
    // only forward. Its rows pass through a store of their own, let go as
    // soon as they are copied or passed.
    const auto cursor = std::make_shared<OciCursor>(*m_session->Connection(), m_sql.Text());
    // Kept as the query's so that Close can cancel it and CallOn accepts its calls.
    m_refillCursor = cursor;
    const QPointer<OraQuery> self(this);
    // Release clears the refill cursor on every way out, unless the query is gone or the cursor
    // has been replaced.
    struct Release
    {
        const QPointer<OraQuery> &self;
        const std::shared_ptr<OciCursor> &cursor;
        ~Release()
        {
            if (self && self->m_refillCursor == cursor)
                self->m_refillCursor.reset();
        }
    } release{self, cursor};
    // At least 1000 rows per fetch, since every row before the wanted blocks is read again and
    // thrown away.
    cursor->SetArraySize(std::max(m_fetchRows, 1000));
    CallOn(cursor, [&] { return cursor->Execute(true); });
    // Another column count means the stored cells no longer match the result's shape.
    if (!cursor->IsQuery() || int(cursor->Columns().size()) != m_rows.Columns())
        throw EOraError(QStringLiteral("The query read again no longer gives the columns it gave: run it again."));
    RowStore again(m_rows.Columns());
    bool more = true;
    for (const auto &[begin, end] : wanted) {
        // Before each fetch rows before the block are let go, so again holds about one block and
        // one batch.
        while (again.Rows() <= end && more) {
            again.DropBefore(begin);
            const sword status = CallOn(cursor, [&] { return cursor->FetchCall(); });
            more = cursor->TakeBatch(status, again);
        }
        if (again.Rows() <= end)
            throw EOraError(QStringLiteral("The query read again ended after %1 rows, before row %2 it gave before: "
                                           "the result changed on the server since. Run the query again.")
                                .arg(again.Rows())
                                .arg(end + 1));
        // The room is summed first so BeginRefill can reserve the block's space in one go; a NULL
        // counts as CellRoom(-1).
        qsizetype room = 0;
        QByteArrayView bytes;
        for (int r = begin; r <= end; ++r)
            for (int c = 0; c < again.Columns(); ++c)
                room += RowStore::CellRoom(again.Cell(r, c, &bytes) ? bytes.size() : -1);
        m_rows.BeginRefill(begin, room);
        // Cells are appended row by row, each row's columns in order, and EndBatch closes the
        // block.
        for (int r = begin; r <= end; ++r)
            for (int c = 0; c < again.Columns(); ++c) {
                if (again.Cell(r, c, &bytes))
                    m_rows.AppendCell(bytes.data(), bytes.size());
                else
                    m_rows.AppendNull();
            }
        m_rows.EndBatch();
    }
    // The window is recentred on the refilled span: KeptRows 500 and blocks 1000..1199 keep
    // 750..1449.
    if (m_keptRows > 0)
        m_rows.DropOutside(wanted.front().first - m_keptRows / 2, wanted.back().second + m_keptRows / 2);
    // One signal covers the first to the last block, rows between them included.
    emit RowsRefilled(wanted.front().first, wanted.back().second);
}

bool OraQuery::EnsureRow(int row)
{
    while (row >= m_rows.Rows() && !m_fetchedAll) {
        // The equality widens the batch once, before the fourth fetch, since the check comes
        // before FetchMore counts the call.
        if (m_fetchCalls == kWalkAfterFetches && m_cursor)
            m_cursor->WidenBatch(kWalkBatchRows, kWalkBatchBytes);
        FetchMore();
    }
    return row < m_rows.Rows();
}

bool OraQuery::Eof() const
{
    return !m_active || m_recNo < 0 || m_recNo >= m_rows.Rows();
}

void OraQuery::First()
{
    if (!m_active)
        throw EOraError(QStringLiteral("The query is not open"));
    // A forward-only walk can go back to the first row only while row 0 is still held.
    if (m_forwardOnly && m_rows.Rows() > 0 && !m_rows.Held(0))
        throw EOraError(QStringLiteral("The query walks forward only and its first rows are gone"));
    m_recNo = m_rows.Rows() == 0 ? -1 : 0;
    NotifyCurrent();
}

void OraQuery::Next()
{
    if (!m_active)
        throw EOraError(QStringLiteral("The query is not open"));
    // Next at Eof does nothing, so a loop on !Eof() cannot run past the end.
    if (m_recNo < 0 || m_recNo >= m_rows.Rows())
        return;
    // Past the last row m_recNo equals Rows(), which Eof() reads as the end.
    ++m_recNo;
    EnsureRow(m_recNo);
    NotifyCurrent();
}

int OraQuery::RecordCount()
{
    if (!m_active)
        return 0;
    // EnsureRow with the largest int fetches until FetchedAll() turns true.
    EnsureRow(std::numeric_limits<int>::max());
    return m_rows.Rows();
}

bool OraQuery::HasRows(int count)
{
    if (!m_active)
        return count <= 0;
    // HasRows(3) asks for row index 2; a count of 0 or less is always true.
    return count <= 0 || EnsureRow(count - 1);
}

OraField &OraQuery::Fields(int index)
{
    if (index < 0 || index >= int(m_fields.size()))
        throw EOraError(QStringLiteral("Field index %1 out of range (the query has %2 fields)")
                            .arg(index).arg(m_fields.size()));
    return m_fields[size_t(index)];
}

OraField *OraQuery::FindField(const QString &name)
{
    for (OraField &f : m_fields)
        if (f.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

OraField &OraQuery::FieldByName(const QString &name)
{
    if (OraField *f = FindField(name))
        return *f;
    throw EOraError(QStringLiteral("Field '%1' not found").arg(name));
}

// Zero or a negative count gives 1.
void OraQuery::setFetchRows(int rows) { m_fetchRows = rows > 0 ? rows : 1; }

QVariant OraQuery::Value(int row, int column) const
{
    QByteArrayView bytes;
    if (column < 0 || column >= int(m_fields.size()) || !m_rows.Cell(row, column, &bytes))
        return QVariant();
    // DATE bytes become a QDateTime; every other column, numbers included, comes as UTF-8 text.
    if (m_fields[size_t(column)].DataType() == OraFieldType::Date)
        return OciCursor::DateFromBytes(bytes);
    return QString::fromUtf8(bytes);
}

bool OraQuery::IsNull(int row, int column) const { return m_rows.IsNull(row, column); }

QByteArrayView OraQuery::Bytes(int row, int column) const { return m_rows.Bytes(row, column); }

QString OraQuery::Text(int row, int column) const
{
    QByteArrayView bytes;
    if (column < 0 || column >= int(m_fields.size()) || !m_rows.Cell(row, column, &bytes))
        return QString();
    if (m_fields[size_t(column)].DataType() != OraFieldType::Date)
        return QString::fromUtf8(bytes);
    // A cell read again, or a run of equal dates in a column, costs one format; a change of the
    // default locale formats again.
    DateText &last = m_dateTexts[size_t(column)];
    const QLocale locale;
    if (last.bytes != bytes || !(last.locale == locale)) {
        last.text = FormatDateTime(OciCursor::DateFromBytes(bytes), locale);
        // The bytes are copied, since the view points into the store and lasts only until Close.
        last.bytes = bytes.toByteArray();
        last.locale = locale;
    }
    return last.text;
}

// ------------------------------------------------------------ notifications

void OraQuery::DisableControls() { ++m_disableCount; }

void OraQuery::EnableControls()
{
    // An unmatched EnableControls is ignored, so the count never goes below 0.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // A pending structure change wins over appended rows: the reset covers every fetched row, so
    // no RowsAppended follows it.
    if (m_structurePending) {
        m_structurePending = false;
        m_announcedRows = m_rows.Rows();
        emit StructureChanged();
    } else if (m_announcedRows < m_rows.Rows()) {
        NotifyRows();
    }
    // One signal with the latest m_recNo, however many moves were held back.
    if (m_currentPending) {
        m_currentPending = false;
        emit CurrentRowChanged(m_recNo);
    }
}

void OraQuery::NotifyStructure()
{
    if (ControlsDisabled()) {
        m_structurePending = true;
        return;
    }
    m_announcedRows = m_rows.Rows();
    emit StructureChanged();
}

void OraQuery::NotifyRows()
{
    // Rows held back here are not lost: m_announcedRows stays, and the next signal or reset covers
    // them.
    if (ControlsDisabled() || m_structurePending || m_opening)
        return;
    // With 100 rows announced and 200 fetched, this sends RowsAppended(100, 199).
    const int first = m_announcedRows;
    const int last = m_rows.Rows() - 1;
    if (last < first)
        return;
    m_announcedRows = last + 1;
    emit RowsAppended(first, last);
}

void OraQuery::NotifyCurrent()
{
    if (ControlsDisabled()) {
        m_currentPending = true;
        return;
    }
    emit CurrentRowChanged(m_recNo);
}
