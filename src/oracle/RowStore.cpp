/*
 * Keeps fetched rows as blocks, one per batch, each a single allocation holding the row starts and
 * then the cells, every cell behind a seven-bit-group length header. A batch is written through
 * BeginBatch or BeginRefill, one AppendCell or AppendNull per cell, then EndBatch, which either
 * appends the block or puts the bytes back into a let-go block after checking a digest. Reads go
 * through Locate, which finds the block by BlockIndex and walks the headers of the earlier cells
 * in the row; the last block and the last cell found are cached, and Release clears the cell cache
 * when it frees the memory it points into.
 */
#include "RowStore.h"

#include "OraError.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace {

// Bytes of the length header of a cell whose header value is v.
int HeaderSize(quint64 v)
{
    // One byte per seven bits: v=127 takes 1 byte, v=128 takes 2, v=16384 takes 3.
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Low seven bits first, high bit set on every byte but the last: v=300 is written as 0xAC 0x02.
char *PutHeader(char *p, quint64 v)
{
    while (v >= 0x80) {
        *p++ = char(0x80 | (v & 0x7f));
        v >>= 7;
    }
    *p++ = char(v);
    return p;
}

// Reads bytes until one is below 0x80: 0xAC 0x02 gives 44 + (2 << 7) = 300.
const char *GetHeader(const char *p, quint64 *v)
{
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= quint64(byte & 0x7f) << shift;
        if (byte < 0x80)
            break;
        shift += 7;
    }
    *v = value;
    return p;
}

} // namespace

qsizetype RowStore::CellRoom(qsizetype size)
{
    // The header stores size + 1 so that 0 stays free for NULL: a NULL takes 1 byte, an empty text
    // 1, 126 bytes take 1 + 126, 127 bytes take 2 + 127.
    return size < 0 ? 1 : HeaderSize(quint64(size) + 1) + size;
}

void RowStore::Reset(int columns)
{
    m_blocks.clear();
    // Releases the vector's capacity as well, not only its elements.
    m_blocks.shrink_to_fit();
    m_lastBlock = 0;
    m_lastRow = -1;
    m_lastCell = nullptr;
    m_columns = columns;
    m_rows = 0;
    m_heldBytes = 0;
    m_open = Block();
    m_refill = -1;
    m_openStarts = nullptr;
    m_openCells = nullptr;
}

void RowStore::BeginBatch(int rows, qsizetype room)
{
    // A row's start must fit its four bytes.
    if (room < 0 || room > qsizetype(0xffffffffu))
        throw EOraError(QStringLiteral("A fetched batch of %1 bytes is too large to keep").arg(room));
    // The starts array takes four bytes a row ahead of the cells: 100 rows with 2000 bytes of
    // cells allocate 2400 bytes.
    const size_t starts = sizeof(quint32) * size_t(rows);
    m_open = Block();
    m_open.firstRow = m_rows;
    m_open.rows = rows;
    m_open.size = qsizetype(starts) + room;
    m_open.data.reset(new char[starts + size_t(room)]);
    m_openStarts = reinterpret_cast<quint32 *>(m_open.data.get());
    m_openCells = m_open.data.get() + starts;
    m_openUsed = 0;
    m_openCapacity = room;
    m_openCount = 0;
    // Cleared so a plain batch appends; BeginRefill sets it after this returns.
    m_refill = -1;
}

void RowStore::BeginRefill(int firstRow, qsizetype room)
{
    const size_t index = BlockIndex(firstRow);
    // Only a block that exists, starts exactly at firstRow and has no data can be refilled.
    if (index >= m_blocks.size() || m_blocks[index].firstRow != firstRow || m_blocks[index].data)
        throw EOraError(QStringLiteral("Row %1 does not start a block that was let go").arg(firstRow + 1));
    BeginBatch(m_blocks[index].rows, room);
    // BeginBatch placed the batch after the last row; a refill goes back to the let-go block's
    // place.
    m_open.firstRow = firstRow;
    m_refill = qsizetype(index);
}

void RowStore::AppendCell(const char *data, qsizetype size)
{
    if (m_openCount % size_t(m_columns) == 0)
        m_openStarts[m_openCount / size_t(m_columns)] = quint32(m_openUsed);
    char *p = m_openCells + m_openUsed;
    // The room given to Begin, a sum of CellRoom values, must cover every cell written.
    Q_ASSERT(m_openUsed + CellRoom(size) <= m_openCapacity);
    p = PutHeader(p, quint64(size) + 1);
    if (size > 0)
        std::memcpy(p, data, size_t(size));
    m_openUsed = (p - m_openCells) + size;
    ++m_openCount;
}

void RowStore::AppendNull()
{
    if (m_openCount % size_t(m_columns) == 0)
        m_openStarts[m_openCount / size_t(m_columns)] = quint32(m_openUsed);
    Q_ASSERT(m_openUsed + 1 <= m_openCapacity);
    m_openCells[m_openUsed++] = 0;
    ++m_openCount;
}

void RowStore::EndBatch()
{
    Q_ASSERT(m_openCount == size_t(m_open.rows) * size_t(m_columns));
    if (m_refill >= 0) {
        Block &slot = m_blocks[size_t(m_refill)];
        // Same size and same digest as recorded by Release count as the same rows.
        const bool same = m_open.size == slot.size && qHashBits(m_open.data.get(), size_t(m_open.size)) == slot.digest;
        if (!same) {
            // The new bytes are dropped and the slot keeps no data, so the block stays let go.
            m_open = Block();
            m_refill = -1;
            throw EOraError(QStringLiteral("Rows %1 to %2 of the result read again differ from those read before: "
                                           "the result changed on the server since. Run the query again.")
                                .arg(slot.firstRow + 1)
                                .arg(slot.firstRow + slot.rows));
        }
        slot.data = std::move(m_open.data);
        slot.size = m_open.size;
        m_heldBytes += slot.size;
    } else if (m_open.rows > 0) {
        // Only appended batches add rows; a refill leaves the count as it was.
        m_rows += m_open.rows;
        m_heldBytes += m_open.size;
        m_blocks.push_back(std::move(m_open));
    }
    m_open = Block();
    m_refill = -1;
    m_openStarts = nullptr;
    m_openCells = nullptr;
}

void RowStore::Release(Block &b)
{
    if (!b.data)
        return;
    // The cached cell would point into freed memory; m_lastRow = -1 makes Locate search afresh.
    if (m_lastCell && m_lastCell >= b.data.get() && m_lastCell < b.data.get() + b.size)
        m_lastRow = -1;
    // The digest is taken before the bytes go, for EndBatch to compare a refill with.
    b.digest = qHashBits(b.data.get(), size_t(b.size));
    b.data.reset();
    m_heldBytes -= b.size;
}

qsizetype RowStore::DropBefore(int row)
{
    const qsizetype before = m_heldBytes;
    for (Block &b : m_blocks) {
        // Blocks lie in row order, so the first block reaching row ends the walk; Release skips
        // blocks already let go.
        if (b.firstRow + b.rows > row)
            break;
        Release(b);
    }
    return before - m_heldBytes;
}

qsizetype RowStore::DropOutside(int first, int last)
{
    const qsizetype before = m_heldBytes;
    for (Block &b : m_blocks)
        if (b.firstRow + b.rows <= first || b.firstRow > last)
            Release(b);
    return before - m_heldBytes;
}

bool RowStore::Held(int row) const
{
    return row >= 0 && row < m_rows && m_blocks[BlockIndex(row)].data != nullptr;
}

std::pair<int, int> RowStore::BlockRows(int row) const
{
    // Outside the rows the range is empty: row 5 gives {5, 4}.
    if (row < 0 || row >= m_rows)
        return {row, row - 1};
    const Block &b = m_blocks[BlockIndex(row)];
    return {b.firstRow, b.firstRow + b.rows - 1};
}

size_t RowStore::BlockIndex(int row) const
{
    // Sequential readers hit the cached block or the one right after it without a search.
    if (m_lastBlock < m_blocks.size()) {
        const Block &last = m_blocks[m_lastBlock];
        if (row >= last.firstRow && row < last.firstRow + last.rows)
            return m_lastBlock;
        if (m_lastBlock + 1 < m_blocks.size() && row >= last.firstRow + last.rows
            && row < m_blocks[m_lastBlock + 1].firstRow + m_blocks[m_lastBlock + 1].rows)
            return ++m_lastBlock;
    }
    // The last block whose first row is at or before the row.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                                     [](int r, const Block &b) { return r < b.firstRow; });
    m_lastBlock = size_t(it - 1 - m_blocks.begin());
    return m_lastBlock;
}

bool RowStore::Locate(int row, int column, const char **bytes, qsizetype *size) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns || m_blocks.empty()
        || row < m_blocks.front().firstRow)
        return false;
    const char *p = nullptr;
    int at = 0;
    // Same row and a column at or after the cached one: the walk resumes from there, so reading
    // columns 0 to 49 in order costs one header step each.
    if (row == m_lastRow && column >= m_lastColumn) {
        p = m_lastCell;
        at = m_lastColumn;
    } else {
        const Block &b = m_blocks[BlockIndex(row)];
        // A let-go block reads as if the cell were NULL.
        if (!b.data)
            return false;
        p = b.Cells() + b.Starts()[row - b.firstRow];
    }
    quint64 header = 0;
    // Skips each earlier cell: header 0 is a NULL with no bytes, otherwise header - 1 bytes
    // follow.
    for (; at < column; ++at) {
        p = GetHeader(p, &header);
        if (header > 0)
            p += header - 1;
    }
    // The cache keeps the position of this cell's header, before it is read, so asking for the
    // same column again reads it anew.
    m_lastRow = row;
    m_lastColumn = column;
    m_lastCell = p;
    p = GetHeader(p, &header);
    if (header == 0)
        return false;
    *bytes = p;
    *size = qsizetype(header - 1);
    return true;
}

bool RowStore::IsNull(int row, int column) const
{
    const char *bytes = nullptr;
    qsizetype size = 0;
    // Also true for a row that was let go or lies outside the rows.
    return !Locate(row, column, &bytes, &size);
}

QByteArrayView RowStore::Bytes(int row, int column) const
{
    QByteArrayView bytes;
    // Cell sets an empty view when it fails, so NULL and an empty text both give an empty view
    // here.
    Cell(row, column, &bytes);
    return bytes;
}

bool RowStore::Cell(int row, int column, QByteArrayView *bytes) const
{
    const char *data = nullptr;
    qsizetype size = 0;
    if (!Locate(row, column, &data, &size)) {
        *bytes = QByteArrayView();
        return false;
    }
    *bytes = QByteArrayView(data, size);
    return true;
}
