#include "RowStore.h"

#include "OraError.h"

#include <algorithm>
#include <cstring>

void RowStore::Reset(int columns)
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_lastBlock = 0;
    m_columns = columns;
    m_rows = 0;
    m_open = Block();
    m_openEnds = nullptr;
    m_openBytes = nullptr;
}

void RowStore::BeginBatch(int rows, qsizetype bytes)
{
    // A cell's end must fit below the NULL bit.
    if (bytes < 0 || bytes >= qsizetype(kNullBit))
        throw EOraError(QStringLiteral("A fetched batch of %1 bytes is too large to keep").arg(bytes));
    const size_t offsets = sizeof(quint32) * size_t(rows) * size_t(m_columns);
    m_open = Block();
    m_open.firstRow = m_rows;
    m_open.rows = rows;
    m_open.data.reset(new char[offsets + size_t(bytes)]);
    m_openEnds = reinterpret_cast<quint32 *>(m_open.data.get());
    m_openBytes = m_open.data.get() + offsets;
    m_openUsed = 0;
    m_openCapacity = bytes;
    m_openCells = 0;
}

void RowStore::AppendCell(const char *data, qsizetype size)
{
    Q_ASSERT(m_openUsed + size <= m_openCapacity);
    if (size > 0)
        std::memcpy(m_openBytes + m_openUsed, data, size_t(size));
    m_openUsed += quint32(size);
    m_openEnds[m_openCells++] = m_openUsed;
}

void RowStore::AppendNull()
{
    m_openEnds[m_openCells++] = m_openUsed | kNullBit;
}

void RowStore::EndBatch()
{
    Q_ASSERT(m_openCells == size_t(m_open.rows) * size_t(m_columns));
    if (m_open.rows > 0) {
        m_rows += m_open.rows;
        m_blocks.push_back(std::move(m_open));
    }
    m_open = Block();
    m_openEnds = nullptr;
    m_openBytes = nullptr;
}

void RowStore::DropBefore(int row)
{
    const auto kept = std::find_if(m_blocks.begin(), m_blocks.end(),
                                   [row](const Block &b) { return b.firstRow + b.rows > row; });
    if (kept == m_blocks.begin())
        return;
    m_blocks.erase(m_blocks.begin(), kept);
    m_lastBlock = 0;
}

const RowStore::Block &RowStore::BlockOf(int row) const
{
    if (m_lastBlock < m_blocks.size()) {
        const Block &last = m_blocks[m_lastBlock];
        if (row >= last.firstRow && row < last.firstRow + last.rows)
            return last;
        if (m_lastBlock + 1 < m_blocks.size() && row >= last.firstRow + last.rows
            && row < m_blocks[m_lastBlock + 1].firstRow + m_blocks[m_lastBlock + 1].rows)
            return m_blocks[++m_lastBlock];
    }
    // The last block whose first row is at or before the row.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                                     [](int r, const Block &b) { return r < b.firstRow; });
    m_lastBlock = size_t(it - 1 - m_blocks.begin());
    return *(it - 1);
}

bool RowStore::Locate(int row, int column, const Block **block, quint32 *begin, quint32 *end) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns || m_blocks.empty()
        || row < m_blocks.front().firstRow)
        return false;
    const Block &b = BlockOf(row);
    const size_t cell = size_t(row - b.firstRow) * size_t(m_columns) + size_t(column);
    const quint32 *ends = b.Ends();
    *begin = cell == 0 ? 0 : (ends[cell - 1] & ~kNullBit);
    *end = ends[cell];
    *block = &b;
    return true;
}

bool RowStore::IsNull(int row, int column) const
{
    const Block *b = nullptr;
    quint32 begin = 0, end = 0;
    return !Locate(row, column, &b, &begin, &end) || (end & kNullBit) != 0;
}

QByteArrayView RowStore::Bytes(int row, int column) const
{
    QByteArrayView bytes;
    Cell(row, column, &bytes);
    return bytes;
}

bool RowStore::Cell(int row, int column, QByteArrayView *bytes) const
{
    const Block *b = nullptr;
    quint32 begin = 0, end = 0;
    if (!Locate(row, column, &b, &begin, &end) || (end & kNullBit) != 0) {
        *bytes = QByteArrayView();
        return false;
    }
    *bytes = QByteArrayView(b->Bytes(m_columns) + begin, qsizetype(end - begin));
    return true;
}
