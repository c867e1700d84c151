#pragma once

// The rows of an open result as fetched, kept compact: each fetched batch is
// one block holding the bytes of all its cells back to back and the end
// offset of each cell. A million rows of fifty columns cost about their text
// and four bytes a cell, not an object a cell; text becomes a QString only
// when a cell is read. Internal to the access layer.

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>
#include <vector>

class RowStore
{
public:
    explicit RowStore(int columns = 0) : m_columns(columns) {}

    // Drops every row and sets the number of columns.
    void Reset(int columns);
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }

    // One batch is written row by row, each row column by column: Begin with
    // the number of rows and the bytes of all its cells together, then one
    // call per cell, then End. Begin makes the only allocation of the batch.
    void BeginBatch(int rows, qsizetype bytes);
    void AppendCell(const char *data, qsizetype size);
    void AppendNull();
    void EndBatch();
    // Frees every batch whose rows all come before the given row: a walk
    // that never goes back keeps one batch, not the whole result. The rows
    // keep their numbers; a freed row reads as absent.
    void DropBefore(int row);
    // The first row still kept (Rows() when none is).
    int FirstKept() const { return m_blocks.empty() ? m_rows : m_blocks.front().firstRow; }

    bool IsNull(int row, int column) const;
    // The bytes of a cell; empty for NULL. Valid until Reset.
    QByteArrayView Bytes(int row, int column) const;
    // Both at once: false for NULL (and outside the rows), else the bytes.
    bool Cell(int row, int column, QByteArrayView *bytes) const;

private:
    struct Block
    {
        int firstRow = 0;
        int rows = 0;
        // The cells' end offsets (rows * columns of them, the top bit set
        // for NULL), then the cells' bytes.
        std::unique_ptr<char[]> data;
        const quint32 *Ends() const { return reinterpret_cast<const quint32 *>(data.get()); }
        const char *Bytes(int columns) const { return data.get() + sizeof(quint32) * size_t(rows) * size_t(columns); }
    };
    const Block &BlockOf(int row) const;
    // The cell's index in its block, and its start and end.
    bool Locate(int row, int column, const Block **block, quint32 *begin, quint32 *end) const;

    static constexpr quint32 kNullBit = 0x80000000u;

    std::vector<Block> m_blocks;
    // Readers walk rows in order: the block of the last look-up is tried
    // before a search.
    mutable size_t m_lastBlock = 0;
    int m_columns = 0;
    int m_rows = 0;
    // The batch being written.
    Block m_open;
    quint32 *m_openEnds = nullptr;
    char *m_openBytes = nullptr;
    quint32 m_openUsed = 0;
    qsizetype m_openCapacity = 0;
    size_t m_openCells = 0;
};
