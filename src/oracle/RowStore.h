#pragma once

// The rows of an open result as fetched, kept compact: each fetched batch is
// one block holding, for each row, where it starts, and then its cells back
// to back, each behind its length (one byte up to 126 bytes of text). A
// million rows of fifty mostly short or NULL columns cost about their text,
// a byte a cell and four a row, not an object or an offset a cell; text
// becomes a QString only when a cell is read. Finding a cell walks the
// lengths of the cells before it in its row; reading a row's cells in order
// costs one step a cell, as the last position is kept.
//
// Blocks a reader is done with can be let go (a walk that only goes
// forward, a grid that keeps the rows near what it shows): their rows keep
// their numbers and read as missing until the block is filled again.
// Internal to the access layer.

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

class RowStore
{
public:
    explicit RowStore(int columns = 0) : m_columns(columns) {}

    // Drops every row and sets the number of columns.
    void Reset(int columns);
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }

    // The room a cell of size bytes takes (-1 for NULL); a batch's room is
    // the sum of its cells'.
    static qsizetype CellRoom(qsizetype size);

    // One batch is written row by row, each row column by column: Begin with
    // the number of rows and the room of all its cells together, then one
    // call per cell, then End. Begin makes the only allocation of the batch.
    void BeginBatch(int rows, qsizetype room);
    void AppendCell(const char *data, qsizetype size);
    void AppendNull();
    void EndBatch();
    // Lets go of the blocks whose rows all lie before row, or all outside
    // [first, last]; returns the bytes given back.
    qsizetype DropBefore(int row);
    qsizetype DropOutside(int first, int last);
    // False for a row whose block was let go (and outside the rows).
    bool Held(int row) const;
    // The rows of the block holding row, whether held or not: a refill
    // brings back exactly these.
    std::pair<int, int> BlockRows(int row) const;
    // Writes the batch that follows into the let-go block starting at
    // firstRow in place of appending it; its rows must be that block's.
    // Its End throws, and the block stays let go, when the rows differ from
    // those let go (the result changed on the server since).
    void BeginRefill(int firstRow, qsizetype room);
    // Bytes held by the blocks (their rows and cells).
    qsizetype HeldBytes() const { return m_heldBytes; }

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
        qsizetype size = 0;
        // The digest of the bytes let go, to know them again.
        size_t digest = 0;
        // Each row's start in the cells (rows of them), then the cells:
        // a length header (0 for NULL, else 1 + the size, seven bits a
        // byte, low bits first) and the bytes. Null once let go.
        std::unique_ptr<char[]> data;
        const quint32 *Starts() const { return reinterpret_cast<const quint32 *>(data.get()); }
        const char *Cells() const { return data.get() + sizeof(quint32) * size_t(rows); }
    };
    size_t BlockIndex(int row) const;
    // The cell's bytes; false for NULL, outside the rows, or a let-go row.
    bool Locate(int row, int column, const char **bytes, qsizetype *size) const;
    void Release(Block &b);

    std::vector<Block> m_blocks;
    // Readers walk rows in order: the block of the last look-up is tried
    // before a search.
    mutable size_t m_lastBlock = 0;
    // The last cell found: a reader of a row's cells in order goes on from
    // there.
    mutable int m_lastRow = -1;
    mutable int m_lastColumn = 0;
    mutable const char *m_lastCell = nullptr;
    int m_columns = 0;
    int m_rows = 0;
    qsizetype m_heldBytes = 0;
    // The batch being written, and where it goes when it refills a block.
    Block m_open;
    qsizetype m_refill = -1;
    quint32 *m_openStarts = nullptr;
    char *m_openCells = nullptr;
    qsizetype m_openUsed = 0;
    qsizetype m_openCapacity = 0;
    size_t m_openCount = 0;
};
