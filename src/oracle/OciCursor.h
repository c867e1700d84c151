#pragma once

// One prepared statement of a connection and, for a query, its described
// columns, define buffers and array fetch. Internal to the access layer.

#include "OciConnection.h"
#include "RowStore.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

struct OciColumn
{
    QString name;
    ub2 dataType = 0;  // describe's type code
    ub2 dataSize = 0;  // bytes in the database character set
    ub2 charSize = 0;  // characters, for character columns
    sb2 precision = 0;
    sb1 scale = 0;
    bool nullable = true;

    // Define; a column of a kind the layer cannot show is not defined and
    // shows as `placeholder` ("(REF CURSOR)").
    ub2 defineType = SQLT_STR;
    bool defined = true;
    QString placeholder;
    std::vector<void *> locators; // LOB locators, one per batch row
    sb4 elemSize = 0;
    std::vector<char> buffer;
    std::vector<sb2> indicators;
    std::vector<ub2> lengths;
    std::vector<ub2> rcodes;
};

class OciCursor
{
public:
    OciCursor(OciConnection &conn, const QString &sql);
    ~OciCursor();
    OciCursor(const OciCursor &) = delete;
    OciCursor &operator=(const OciCursor &) = delete;

    ub2 StatementType() const { return m_type; }
    bool IsQuery() const { return m_type == OCI_STMT_SELECT; }

    // A non-query runs once with commit on success; returns the rows
    // processed. A query runs, is described and gets its define buffers.
    ub4 Execute(bool commit);
    // Rows per array fetch, also the prefetch count; set before Execute.
    void SetArraySize(int rows) { m_arraySize = rows > 0 ? rows : 1; }

    const std::vector<OciColumn> &Columns() const { return m_columns; }

    // Between two fetches: from the next on, batches of up to rows rows
    // whose buffers take up to bytes (a walk to the end wants few, large
    // calls; a grid's first screen a small one).
    void WidenBatch(int rows, qint64 bytes);

    // Fetches the next batch and appends its rows to the store as the cells'
    // bytes (Value() reads them). Returns false once the result is
    // exhausted; the last, partial batch comes with that false.
    bool Fetch(RowStore &rows) { return TakeBatch(FetchCall(), rows); }
    // The two halves of Fetch: the call to the server, then, once its owner
    // knows the store is still there, the batch into it.
    sword FetchCall();
    bool TakeBatch(sword status, RowStore &rows);
    // Breaks this cursor's call in flight.
    void Cancel() { m_conn.Cancel(); }
    // A DATE cell's value from its stored bytes; other cells are UTF-8 text.
    static QDateTime DateFromBytes(QByteArrayView bytes);
    bool Exhausted() const { return m_exhausted; }

private:
    void Describe();
    void Define();
    // The bytes a fetched cell keeps: its text without the terminator, a
    // DATE's OCIDate; text made on the way (a LOB read whole, RAW as
    // hexadecimal, a placeholder) is kept in owned.
    QByteArrayView CellBytes(const OciColumn &col, ub4 row, std::vector<QByteArray> &owned);
    QString ReadLob(const OciColumn &col, void *locator);
    void FreeLocators() noexcept;
    void Release() noexcept;

    OciConnection &m_conn;
    // A cursor keeps its connection: a statement goes back to the session
    // that made it, however late.
    std::shared_ptr<OciConnection> m_hold;
    OCIStmt *m_stmt = nullptr;
    ub2 m_type = 0;
    int m_arraySize = 100;
    // Upper bound of one batch's define buffers; wide rows fetch fewer at
    // once.
    qint64 m_batchBytes = 8 * 1024 * 1024;
    ub4 m_batchRows = 1;
    bool m_exhausted = false;
    std::vector<OciColumn> m_columns;
};
