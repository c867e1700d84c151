#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Widget-free statements and arithmetic of the Overview: every figure is a
// grouping query over the result's select (as the advanced editor holds it),
// run on the server, so a million mined changes are counted without being
// fetched. Times are the server's wall-clock values, carried as QDateTime in
// Qt::UTC so that no daylight-saving gap of this machine can move them.

// How long one bar of the changes over time stands for.
enum class OverviewBucket { Minute, Hour, Day };

// The Oracle TRUNC format of a bucket ('MI', 'HH', 'DD').
QString BucketFormat(OverviewBucket bucket);
// The length of one bucket in seconds.
qint64 BucketSeconds(OverviewBucket bucket);
// The start of the bucket a moment falls in.
QDateTime BucketStart(const QDateTime &moment, OverviewBucket bucket);

// The bucket a range of changes is drawn in: minutes while the range is a
// few hours long, hours up to a fortnight, days beyond, so a picture holds
// between a few and a few hundred bars.
OverviewBucket ChooseBucket(const QDateTime &first, const QDateTime &last);

// The starts of every bucket from the first change's to the last change's,
// both included; empty when either moment is invalid or last is before
// first.
QList<QDateTime> BucketStarts(const QDateTime &first, const QDateTime &last, OverviewBucket bucket);

// A bucket start as the axis shows it: the minute, the day and hour, or the
// day.
QString BucketLabel(const QDateTime &start, OverviewBucket bucket);

// The rows counted as changes: every row but the start and the end of a
// transaction. With hasCsf, a statement continued over several rows counts
// once.
QString ChangeCondition(bool hasCsf);

// One line: the first and the last change's time ('YYYY-MM-DD HH24:MI:SS')
// and the number of changes.
QString ChangeRangeSql(const QString &resultSql, bool hasCsf);

// One line per bucket and operation that holds changes: the bucket's start
// (as above), the operation, the changes; in bucket order.
QString ChangesOverTimeSql(const QString &resultSql, OverviewBucket bucket, bool hasCsf);

// What a top list counts the changes by.
enum class OverviewTop { Tables, Users, Transactions };

// The columns of the result a top list needs.
QStringList TopColumns(OverviewTop top);

// The ten names (OWNER.TABLE, user name, XID) with the most changes, most
// first (ties by name): name, changes, then the values of TopColumns the
// name is made of (the XID as hex).
QString TopTenSql(const QString &resultSql, OverviewTop top, bool hasCsf);

// Moment parsed from the text the statements above give; invalid for NULL
// or anything else.
QDateTime ParseServerMoment(const QString &text);

// ---- Narrowing the result

// One condition a figure adds to the result: a column equal to a value (an
// XID compared as RAW), or the changes of one table.
struct ResultCondition
{
    QString column; // USERNAME, XID, SEG_OWNER, SEG_NAME, OPERATION, ...
    QString value;
};

// The condition as an SQL line starting with "and ".
QString ConditionLine(const ResultCondition &condition);
// The changes in [from, to) as an SQL line starting with "and ".
QString TimeRangeLine(const QDateTime &from, const QDateTime &to);

// The result's select with the condition lines added to its WHERE: a select
// in the filters' own shape (or one made here) gets the lines at its end;
// any other select is wrapped so that the lines apply to its rows.
QString NarrowedSql(const QString &resultSql, const QStringList &conditionLines);
