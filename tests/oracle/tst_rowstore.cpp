// The compact row store: cells written batch by batch read back exactly,
// NULL apart from empty text, across block boundaries, in any reading order.

#include "oracle/OraError.h"
#include "oracle/RowStore.h"

#include <QtTest/QtTest>

#include <optional>

class TestRowStore : public QObject
{
    Q_OBJECT

private slots:
    void cellsReadBackAcrossBatches();
    void outOfRangeIsNull();
    void blocksLetGoAndFilledAgain();
};

void TestRowStore::cellsReadBackAcrossBatches()
{
    // Three columns; batches of 2, 0, 1 and 3 rows.
    using Cell = std::optional<QByteArray>;
    const QList<QList<QList<Cell>>> batches{
        {{QByteArray("a"), std::nullopt, QByteArray("")}, {QByteArray("bb"), QByteArray("x\0y", 3), std::nullopt}},
        {},
        {{std::nullopt, std::nullopt, std::nullopt}},
        {{QByteArray("Gr\xc3\xbc\xc3\x9f" "e"), QByteArray("1"), QByteArray("2")},
         {QByteArray(""), QByteArray(70000, 'z'), QByteArray("end")},
         {QByteArray("last"), std::nullopt, QByteArray("!")}}};
    RowStore store(3);
    QList<QList<Cell>> all;
    for (const auto &batch : batches) {
        qsizetype room = 0;
        for (const auto &row : batch)
            for (const Cell &cell : row)
                room += RowStore::CellRoom(cell ? cell->size() : -1);
        store.BeginBatch(int(batch.size()), room);
        for (const auto &row : batch)
            for (const Cell &cell : row) {
                if (cell)
                    store.AppendCell(cell->constData(), cell->size());
                else
                    store.AppendNull();
            }
        store.EndBatch();
        all += batch;
    }
    QCOMPARE(store.Rows(), int(all.size()));
    // A reader in order finds the next block without a search; one that
    // goes back or jumps must not be handed the block it read last.
    const int n = int(all.size());
    QList<int> forward, backward, jumping;
    for (int r = 0; r < n; ++r) {
        forward << r;
        backward << n - 1 - r;
        jumping << (r % 2 ? n - 1 - r / 2 : r / 2);
    }
    for (const QList<int> &order : {forward, backward, jumping, forward}) {
        for (int r : order) {
            for (int c = 0; c < 3; ++c) {
                const Cell &expected = all[r][c];
                QCOMPARE(store.IsNull(r, c), !expected.has_value());
                QCOMPARE(store.Bytes(r, c).toByteArray(), expected.value_or(QByteArray()));
                QByteArrayView bytes;
                QCOMPARE(store.Cell(r, c, &bytes), expected.has_value());
                QCOMPARE(bytes.toByteArray(), expected.value_or(QByteArray()));
                QCOMPARE(bytes.isNull(), !expected.has_value());
            }
        }
    }
    store.Reset(2);
    QCOMPARE(store.Rows(), 0);
    QCOMPARE(store.Columns(), 2);
}

void TestRowStore::outOfRangeIsNull()
{
    RowStore store(1);
    store.BeginBatch(1, RowStore::CellRoom(1));
    store.AppendCell("x", 1);
    store.EndBatch();
    QVERIFY(!store.IsNull(0, 0));
    for (const auto &[row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        QVERIFY(store.IsNull(row, column));
        QVERIFY(store.Bytes(row, column).isEmpty());
    }
}

namespace {

// Batches of two rows of one column, cell i holding "r<i>".
void AppendBatches(RowStore &store, int batches)
{
    for (int b = 0; b < batches; ++b) {
        const int first = store.Rows();
        const QByteArray a = "r" + QByteArray::number(first), c = "r" + QByteArray::number(first + 1);
        store.BeginBatch(2, RowStore::CellRoom(a.size()) + RowStore::CellRoom(c.size()));
        store.AppendCell(a.constData(), a.size());
        store.AppendCell(c.constData(), c.size());
        store.EndBatch();
    }
}

} // namespace

void TestRowStore::blocksLetGoAndFilledAgain()
{
    RowStore store(1);
    AppendBatches(store, 4);
    const qsizetype full = store.HeldBytes();
    QVERIFY(full > 0);
    // A cell read last lies in a block let go: it must not be read from
    // freed memory.
    QCOMPARE(store.Bytes(1, 0).toByteArray(), QByteArray("r1"));
    QVERIFY(store.DropBefore(3) > 0);
    QVERIFY(!store.Held(0) && !store.Held(1));
    QVERIFY(store.Held(2) && store.Held(3));
    QVERIFY(store.IsNull(1, 0));
    QVERIFY(store.Bytes(1, 0).isNull());
    QCOMPARE(store.Rows(), 8);
    QCOMPARE(store.Bytes(7, 0).toByteArray(), QByteArray("r7"));

    store.DropOutside(4, 5);
    for (int r = 0; r < 8; ++r)
        QCOMPARE(store.Held(r), r == 4 || r == 5);
    QCOMPARE(store.BlockRows(3), std::make_pair(2, 3));

    // Filled again in place, rows keep their numbers; appending goes on
    // after the last row.
    // Rows read again that are not those let go are refused, and the
    // block stays let go.
    store.BeginRefill(2, RowStore::CellRoom(2) * 2);
    store.AppendCell("x2", 2);
    store.AppendCell("r3", 2);
    QVERIFY_THROWS_EXCEPTION(EOraError, store.EndBatch());
    QVERIFY(!store.Held(2));
    store.BeginRefill(2, RowStore::CellRoom(2) * 2);
    store.AppendCell("r2", 2);
    store.AppendCell("r3", 2);
    store.EndBatch();
    QCOMPARE(store.Bytes(2, 0).toByteArray(), QByteArray("r2"));
    QCOMPARE(store.Bytes(3, 0).toByteArray(), QByteArray("r3"));
    QCOMPARE(store.Rows(), 8);
    AppendBatches(store, 1);
    QCOMPARE(store.Bytes(9, 0).toByteArray(), QByteArray("r9"));
    // Only a let-go block can be filled, from its first row.
    QVERIFY_THROWS_EXCEPTION(EOraError, store.BeginRefill(4, 1));
    QVERIFY_THROWS_EXCEPTION(EOraError, store.BeginRefill(1, 1));
    store.DropOutside(100, 200);
    QCOMPARE(store.HeldBytes(), qsizetype(0));
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
