#include "LogminerSql.h"

#include "catalogue/ResStrs.h"
#include "oracle/OraSql.h"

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
        + QuotedSqlString(ResStrs::sOraDateFormat) + QLatin1Char(')');
}

QString AvailableLogsSql(bool redo, bool filtered, TimestampBound bound, const QDateTime &moment)
{
    using namespace ResStrs;
    if (!filtered)
        return redo ? sSqlRedoLogs : sSqlArchLogs;
    const bool from = bound == TimestampBound::AtOrAfter;
    const QString &templ = redo ? (from ? sSqlRedoLogsFrom : sSqlRedoLogsTo)
                                : (from ? sSqlArchLogsFrom : sSqlArchLogsTo);
    return FormatRes(templ, {FormatOraDate(moment)});
}
