#pragma once

#include "logminer/results/OverviewSql.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class OraSession;

// One top list: the names with the most changes, most first, or the column
// of the result it lacks.
struct OverviewTopList
{
    QString missingColumn;
    QStringList names;
    QList<qint64> changes;
    // Per name, the values of its columns (TopColumns), as a narrowing
    // compares them.
    QList<QStringList> keys;
};

// What the Overview draws, as the server counted it.
struct OverviewFigures
{
    qint64 changes = 0;
    QDateTime first;
    QDateTime last;
    OverviewBucket bucket = OverviewBucket::Minute;
    QList<QDateTime> starts;
    // Stacking order: INSERT, UPDATE, DELETE, DDL, then the others by name.
    QStringList operations;
    // Per operation, the changes of each bucket of starts.
    QList<QList<qint64>> counts;
    std::array<OverviewTopList, 3> tops; // by OverviewTop
};

// One line of the changes over time as the server gives it.
struct BucketCount
{
    QString bucket;
    QString operation;
    qint64 changes = 0;
};

// The operations in stacking order.
QStringList StackOrder(QStringList operations);

// Fills the figures' buckets (from their first and last change) and the
// counts of each operation per bucket. A line outside the buckets (a clock
// that is not the range's) is an error: the picture would be wrong.
void PlaceInBuckets(OverviewFigures &figures, const QList<BucketCount> &lines);

// Runs the Overview's grouping queries over the result's select; columns
// are the result's own (a top list whose columns it lacks says so). Errors
// of the server go to the caller.
OverviewFigures ReadOverviewFigures(OraSession &session, const QString &resultSql, const QStringList &columns);
