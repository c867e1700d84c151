#include "LogminerSql.h"

#include "oracle/OraSql.h"

namespace {
const char kRedoLogs[] =
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# order by first_time";
const char kRedoLogsFrom[] =
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# and l.first_time >= %1 order by first_time";
const char kRedoLogsTo[] =
    "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
    "where l.group# = f.group# and l.first_time <= %1 order by first_time";
const char kArchivedLogs[] = "select name, first_time, first_change# from v$archived_log";
const char kArchivedLogsFrom[] =
    "select name, first_time, first_change# from v$archived_log where first_time >= %1";
const char kArchivedLogsTo[] =
    "select name, first_time, first_change# from v$archived_log where first_time <= %1";
}

QString TwoDigits(quint16 value)
{
    return value <= 9 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString FormatOraDate(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    const QString text = TwoDigits(quint16(d.day())) + QLatin1Char('.') + TwoDigits(quint16(d.month()))
        + QLatin1Char('.') + QString::number(d.year()) + QLatin1Char(' ')
        + TwoDigits(quint16(t.hour())) + QLatin1Char(':') + TwoDigits(quint16(t.minute()))
        + QLatin1Char(':') + TwoDigits(quint16(t.second()));
    return QStringLiteral("TO_DATE(") + QuotedSqlString(text) + QStringLiteral(", ")
        + QuotedSqlString(QStringLiteral("DD.MM.YYYY HH24:MI:SS")) + QLatin1Char(')');
}

QString AvailableLogsSql(bool redo, bool filtered, TimestampBound bound, const QDateTime &moment)
{
    if (!filtered)
        return QString::fromLatin1(redo ? kRedoLogs : kArchivedLogs);
    const bool from = bound == TimestampBound::AtOrAfter;
    const char *pattern = redo ? (from ? kRedoLogsFrom : kRedoLogsTo)
                               : (from ? kArchivedLogsFrom : kArchivedLogsTo);
    return QString::fromLatin1(pattern).arg(FormatOraDate(moment));
}
