#include "OraFormat.h"

namespace {

// The long time format of a locale less its time-zone field ("t"), which
// would name the zone of the machine, not of the value.
QString LongTimeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar ch : format) {
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && ch == QLatin1Char('t'))
            continue;
        out += ch;
    }
    return out.simplified();
}

} // namespace

QString OraDateText(const QDateTime &value, const QLocale &locale)
{
    if (!value.isValid())
        return QString();
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(value.time(), LongTimeFormatWithoutZone(locale));
}
