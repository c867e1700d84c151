/*
 * Builds the Oracle statements and the bucket arithmetic of the Overview. Every statement wraps
 * the result's select as a subquery and keeps only the rows ChangeCondition counts; moments come
 * back as text in one fixed format that ParseServerMoment reads as UTC. BucketStart, ChooseBucket
 * and BucketStarts use the same bucket edges as the server's TRUNC, so each counted line lands on
 * a start. NarrowedSql adds "and " lines to the select's condition chain, wrapping the select when
 * that chain cannot be found.
 */
#include "logminer/results/OverviewSql.h"

#include "catalogue/ResStrs.h"
#include "logminer/LogminerSql.h"
#include "oracle/OraSql.h"

#include <QRegularExpression>

namespace {

// Gives 19 characters, such as "2024-01-02 03:04:05", which is exactly what ParseServerMoment
// accepts.
const QString kServerMomentFormat = QStringLiteral("'YYYY-MM-DD HH24:MI:SS'");
// The line the wrapped form of a select ends its subquery with.
const QString kWrappedWhere = QStringLiteral(") where 1=1");

// Up to this many minutes a range is drawn by the minute, up to this many
// hours by the hour.
constexpr qint64 kMinuteRangeLimit = 4 * 60;
// 240 minutes and 336 hours: a range of 3h59 is drawn by the minute, 5 hours by the hour, 15 days
// by the day.
constexpr qint64 kHourRangeLimit = 14 * 24;

QString Subquery(const QString &resultSql)
{
    return ResultSubquery(resultSql);
}

// Whether a line holds an OR outside quotes: another condition added after
// it would bind to the OR's right side alone.
bool HasTopLevelOr(const QString &line)
{
    // Each quote toggles the quoted state and quoted text is dropped, so "and name = 'a or b'"
    // leaves no OR; a doubled quote toggles twice and changes nothing.
    QString bare;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted)
            bare += c;
    }
    static const QRegularExpression orWord(QStringLiteral("\\bor\\b"), QRegularExpression::CaseInsensitiveOption);
    return bare.contains(orWord);
}

} // namespace

QString BucketFormat(OverviewBucket bucket)
{
    // Day breaks out to the final return, which also answers a value outside the enum.
    switch (bucket) {
    case OverviewBucket::Minute:
        return QStringLiteral("MI");
    case OverviewBucket::Hour:
        return QStringLiteral("HH");
    case OverviewBucket::Day:
        break;
    }
    return QStringLiteral("DD");
}

qint64 BucketSeconds(OverviewBucket bucket)
{
    switch (bucket) {
    case OverviewBucket::Minute:
        return 60;
    case OverviewBucket::Hour:
        return 3600;
    case OverviewBucket::Day:
        break;
    }
    return 86400;
}

QDateTime BucketStart(const QDateTime &moment, OverviewBucket bucket)
{
    // Drops the seconds (and milliseconds), then the minutes, then the whole time; the result is
    // always in Qt::UTC.
    const QTime t = moment.time();
    switch (bucket) {
    case OverviewBucket::Minute:
        return QDateTime(moment.date(), QTime(t.hour(), t.minute()), Qt::UTC);
    case OverviewBucket::Hour:
        return QDateTime(moment.date(), QTime(t.hour(), 0), Qt::UTC);
    case OverviewBucket::Day:
        break;
    }
    return QDateTime(moment.date(), QTime(0, 0), Qt::UTC);
}

OverviewBucket ChooseBucket(const QDateTime &first, const QDateTime &last)
{
    // Whole minutes between the two minute starts: 09:00:30 to 13:00:10 gives 240, not under the
    // limit, and 4 hours is under 336, so Hour.
    const qint64 minutes = BucketStart(first, OverviewBucket::Minute).secsTo(BucketStart(last, OverviewBucket::Minute)) / 60;
    if (minutes < kMinuteRangeLimit)
        return OverviewBucket::Minute;
    if (minutes / 60 < kHourRangeLimit)
        return OverviewBucket::Hour;
    return OverviewBucket::Day;
}

QList<QDateTime> BucketStarts(const QDateTime &first, const QDateTime &last, OverviewBucket bucket)
{
    QList<QDateTime> starts;
    if (!first.isValid() || !last.isValid() || last < first)
        return starts;
    const QDateTime end = BucketStart(last, bucket);
    const qint64 step = BucketSeconds(bucket);
    // Both ends are included: 09:15 to 11:05 by the hour gives 09:00, 10:00 and 11:00.
    for (QDateTime at = BucketStart(first, bucket); at <= end; at = at.addSecs(step))
        starts << at;
    return starts;
}

QString BucketLabel(const QDateTime &start, OverviewBucket bucket)
{
    switch (bucket) {
    case OverviewBucket::Minute:
        return start.toString(QStringLiteral("HH:mm"));
    case OverviewBucket::Hour:
        return start.toString(QStringLiteral("MM-dd HH:mm"));
    case OverviewBucket::Day:
        break;
    }
    return start.toString(QStringLiteral("yyyy-MM-dd"));
}

QString ChangeCondition(bool hasCsf)
{
    // A row with CSF = 1 is followed by more of its statement, so counting only CSF 0 (NULL read
    // as 0) counts a continued statement once, on its last row.
    QString condition = QStringLiteral("operation not in ('START', 'COMMIT', 'ROLLBACK')");
    if (hasCsf)
        condition += QStringLiteral(" and nvl(csf, 0) = 0");
    return condition;
}

QString ChangeRangeSql(const QString &resultSql, bool hasCsf)
{
    // ReadOverviewFigures reads these fields by position: 0 first, 1 last, 2 count. With no
    // matching row count(*) is 0, so no moment is parsed.
    return QStringLiteral("select to_char(min(timestamp), %1) first_change, to_char(max(timestamp), %1) last_change,\n"
                          "  count(*) changes\nfrom (%2)\nwhere timestamp is not null and %3")
        .arg(kServerMomentFormat, Subquery(resultSql), ChangeCondition(hasCsf));
}

QString ChangesOverTimeSql(const QString &resultSql, OverviewBucket bucket, bool hasCsf)
{
    // Counted by the moment first, then the moments by their bucket: the
    // date functions run once a moment rather than once a change, and a
    // busy log writes many changes a second.
    const QString trunc = QStringLiteral("trunc(moment, '%1')").arg(BucketFormat(bucket));
    // Ordering by the bucket's text is chronological in this fixed-width, largest-unit-first
    // format.
    return QStringLiteral("select to_char(%1, %2) bucket, operation, sum(changes) changes\nfrom (\n"
                          "  select timestamp moment, operation, count(*) changes\n  from (%3)\n"
                          "  where timestamp is not null and %4\n  group by timestamp, operation)\n"
                          "group by %1, operation\norder by 1, 2")
        .arg(trunc, kServerMomentFormat, Subquery(resultSql), ChangeCondition(hasCsf));
}

QStringList TopColumns(OverviewTop top)
{
    // The order here is the order of the key columns TopTenSql selects, which TopClicked pairs
    // with these names by position.
    switch (top) {
    case OverviewTop::Tables:
        return {QStringLiteral("SEG_OWNER"), QStringLiteral("SEG_NAME")};
    case OverviewTop::Users:
        return {QStringLiteral("USERNAME")};
    case OverviewTop::Transactions:
        break;
    }
    return {QStringLiteral("XID")};
}

QString TopTenSql(const QString &resultSql, OverviewTop top, bool hasCsf)
{
    QString name;
    QString keys;
    QString groups;
    QString known;
    // Per list: the shown name, the key columns selected after the count, the grouping, and a
    // filter that leaves out rows without a name. Transactions group by the raw XID but show and
    // key it as hex.
    switch (top) {
    case OverviewTop::Tables:
        name = QStringLiteral("seg_owner || '.' || seg_name");
        keys = QStringLiteral("seg_owner, seg_name");
        groups = keys;
        known = QStringLiteral("seg_name is not null");
        break;
    case OverviewTop::Users:
        name = QStringLiteral("username");
        keys = name;
        groups = name;
        known = QStringLiteral("username is not null");
        break;
    case OverviewTop::Transactions:
        name = QStringLiteral("rawtohex(xid)");
        keys = QStringLiteral("rawtohex(xid) xid_hex");
        groups = QStringLiteral("xid");
        known = QStringLiteral("xid is not null");
        break;
    }
    // ROWNUM over a sorted subquery, which every server version knows;
    // the name and the columns it is made of come apart, since a name
    // "A.B.C" does not tell which dot divides owner and table.
    return QStringLiteral("select * from (\n"
                          "  select %1 name, count(*) changes, %2\n  from (%3)\n  where %4 and %5\n"
                          "  group by %6\n  order by 2 desc, 1)\nwhere rownum <= 10")
        .arg(name, keys, Subquery(resultSql), known, ChangeCondition(hasCsf), groups);
}

QDateTime ParseServerMoment(const QString &text)
{
    // Date and time apart: read as one local moment, a time in this
    // machine's daylight-saving gap would be moved or refused.
    const QString t = text.trimmed();
    // The date and time must fill exactly 19 characters with a space at index 10; anything else,
    // including empty text, is invalid.
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(t.mid(11), QStringLiteral("HH:mm:ss"));
    if (t.size() != 19 || t.at(10) != QLatin1Char(' ') || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

QString ConditionLine(const ResultCondition &condition)
{
    // The column goes in lowercased and unquoted, the value as a quoted literal; an XID is
    // compared through hextoraw because the top list keys it as hex.
    const QString column = condition.column.toLower();
    if (column == QLatin1String("xid"))
        return QStringLiteral("and xid = hextoraw(%1)").arg(QuotedSqlString(condition.value));
    return QStringLiteral("and %1 = %2").arg(column, QuotedSqlString(condition.value));
}

QString TimeRangeLine(const QDateTime &from, const QDateTime &to)
{
    // Half-open, so a change exactly on a bucket boundary belongs to only one bucket.
    return QStringLiteral("and timestamp >= %1 and timestamp < %2").arg(FormatOraDate(from), FormatOraDate(to));
}

QString NarrowedSql(const QString &resultSql, const QStringList &conditionLines)
{
    const QString sql = ResultSubquery(resultSql);
    QStringList lines = sql.split(QLatin1Char('\n'));
    // The lines after the last line that opens a chain of conditions.
    qsizetype head = -1;
    // Walks up from the end over "and " lines without a top-level OR; reaching a WHERE head sets
    // head, any other line stops with head still -1.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (line.compare(ResStrs::sSqlContentsWhere, Qt::CaseInsensitive) == 0
            || line.compare(kWrappedWhere, Qt::CaseInsensitive) == 0) {
            head = i;
            break;
        }
        if (!line.startsWith(QLatin1String("and "), Qt::CaseInsensitive) || HasTopLevelOr(line))
            break;
    }
    // The chain is trusted only when its head is the first line, or when the select opens with
    // "select * from (" as the wrapped form does; a select ending in, say, an order by line gets
    // wrapped.
    const bool ownShape = head == 0
        || (head > 0 && lines[0].trimmed().compare(QLatin1String("select * from ("), Qt::CaseInsensitive) == 0);
    // A select equal to ResStrs::sSqlContents is replaced by ResStrs::sSqlContentsWhere, and the
    // condition lines follow it directly.
    if (sql.compare(ResStrs::sSqlContents, Qt::CaseInsensitive) == 0)
        lines = QStringList{ResStrs::sSqlContentsWhere};
    else if (!ownShape)
        lines = QStringList{QStringLiteral("select * from ("), sql, kWrappedWhere};
    return (lines + conditionLines).join(QLatin1Char('\n'));
}
