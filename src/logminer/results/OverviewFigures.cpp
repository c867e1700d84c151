/*
 * Turns the server's grouping results into the figures the Overview draws. ReadOverviewFigures
 * runs its statements in order on one query: the change range first, since the bucket is chosen
 * from it, then the per-bucket counts, then a top-ten query for each top list whose columns the
 * result has. PlaceInBuckets lays the per-bucket lines on a grid of operations in StackOrder by
 * bucket starts, refusing any line that falls off the grid.
 */
#include "logminer/results/OverviewFigures.h"

#include "oracle/OraError.h"
#include "oracle/OraQuery.h"

#include <algorithm>

QStringList StackOrder(QStringList operations)
{
    // An operation's rank is its place in this list, and any other comes after all four, with ties
    // broken by name: {"MERGE", "DDL", "ALTER", "INSERT"} sorts to INSERT, DDL, ALTER, MERGE.
    static const QStringList first{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                   QStringLiteral("DDL")};
    std::sort(operations.begin(), operations.end(), [](const QString &a, const QString &b) {
        const qsizetype ra = first.indexOf(a) < 0 ? first.size() : first.indexOf(a);
        const qsizetype rb = first.indexOf(b) < 0 ? first.size() : first.indexOf(b);
        return ra != rb ? ra < rb : a < b;
    });
    // Sorting puts equal names side by side, so unique drops every duplicate.
    operations.erase(std::unique(operations.begin(), operations.end()), operations.end());
    return operations;
}

void PlaceInBuckets(OverviewFigures &figures, const QList<BucketCount> &lines)
{
    figures.starts = BucketStarts(figures.first, figures.last, figures.bucket);
    QStringList operations;
    for (const BucketCount &line : lines)
        operations << line.operation;
    figures.operations = StackOrder(operations);
    // A zero-filled grid of operations by buckets, built before the empty check so its shape
    // always matches operations and starts.
    figures.counts = QList<QList<qint64>>(figures.operations.size(), QList<qint64>(figures.starts.size(), 0));
    if (figures.starts.isEmpty())
        return;
    const qint64 step = BucketSeconds(figures.bucket);
    for (const BucketCount &line : lines) {
        const QDateTime start = ParseServerMoment(line.bucket);
        // A line must fall exactly on a bucket start: with hourly starts from 10:00, "…12:00:00"
        // gives offset 7200 and index 2, while an invalid moment gives -1 and throws.
        const qint64 offset = start.isValid() ? figures.starts.first().secsTo(start) : -1;
        const qint64 index = offset / step;
        if (offset < 0 || offset % step != 0 || index >= figures.starts.size())
            throw EOraError(QStringLiteral("The server counted changes at %1, outside the range from %2 to %3.")
                                .arg(line.bucket, figures.first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                     figures.last.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        // indexOf always finds the operation, since operations was built from these same lines.
        figures.counts[figures.operations.indexOf(line.operation)][index] += line.changes;
    }
}

OverviewFigures ReadOverviewFigures(OraSession &session, const QString &resultSql, const QStringList &columns)
{
    const auto has = [&](const QString &name) { return columns.contains(name, Qt::CaseInsensitive); };
    const bool hasCsf = has(QStringLiteral("CSF"));
    OverviewFigures figures;
    OraQuery query(&session);
    query.SQL().setText(ChangeRangeSql(resultSql, hasCsf));
    query.Open();
    // No row, or a count of 0, returns default figures whose starts are empty.
    figures.changes = query.Eof() ? 0 : query.Fields(2).AsString().toLongLong();
    if (figures.changes == 0)
        return figures;
    figures.first = ParseServerMoment(query.Fields(0).AsString());
    figures.last = ParseServerMoment(query.Fields(1).AsString());
    figures.bucket = ChooseBucket(figures.first, figures.last);

    query.SQL().setText(ChangesOverTimeSql(resultSql, figures.bucket, hasCsf));
    query.Open();
    QList<BucketCount> lines;
    for (; !query.Eof(); query.Next())
        lines.append({query.Fields(0).AsString(), query.Fields(1).AsString(), query.Fields(2).AsString().toLongLong()});
    PlaceInBuckets(figures, lines);

    // The first column a list lacks is recorded and its query skipped; otherwise each row gives
    // name, changes, and then the key values from field 2 onward, in TopColumns order.
    for (OverviewTop top : {OverviewTop::Tables, OverviewTop::Users, OverviewTop::Transactions}) {
        OverviewTopList &list = figures.tops[static_cast<int>(top)];
        for (const QString &column : TopColumns(top)) {
            if (!has(column)) {
                list.missingColumn = column;
                break;
            }
        }
        if (!list.missingColumn.isEmpty())
            continue;
        query.SQL().setText(TopTenSql(resultSql, top, hasCsf));
        query.Open();
        for (; !query.Eof(); query.Next()) {
            list.names << query.Fields(0).AsString();
            list.changes << query.Fields(1).AsString().toLongLong();
            QStringList key;
            for (int c = 2; c < query.FieldCount(); ++c)
                key << query.Fields(c).AsString();
            list.keys << key;
        }
    }
    return figures;
}
