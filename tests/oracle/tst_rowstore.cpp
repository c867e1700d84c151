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
         {QByteArray(""), QByteArray(5000, 'z'), QByteArray("end")},
         {QByteArray("last"), std::nullopt, QByteArray("!")}}};
    RowStore store(3);
    QList<QList<Cell>> all;
    for (const auto &batch : batches) {
        qsizetype bytes = 0;
        for (const auto &row : batch)
            for (const Cell &cell : row)
                bytes += cell ? cell->size() : 0;
        store.BeginBatch(int(batch.size()), bytes);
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
    store.BeginBatch(1, 1);
    store.AppendCell("x", 1);
    store.EndBatch();
    QVERIFY(!store.IsNull(0, 0));
    for (const auto &[row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        QVERIFY(store.IsNull(row, column));
        QVERIFY(store.Bytes(row, column).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
