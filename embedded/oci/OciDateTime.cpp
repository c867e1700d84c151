// TIMESTAMP and INTERVAL descriptors: the calls a driver reads and writes
// them with, and their values as the server sees them.

#include "OciDateTime.h"
#include "OciSupport.h"

#include <cstdlib>

using namespace embOci;

namespace {

// Nanoseconds in one second; fractional seconds and day-second intervals are both counted in
// nanoseconds.
constexpr qint64 kNanosPerSecond = 1000000000;

// Date-time calls take either an environment or a session as their first handle; any other kind of
// pointer makes DescriptorCall answer OCI_INVALID_HANDLE.
bool IsUsableHandle(void *hndl)
{
    return As<OCIEnv>(hndl, OCI_HTYPE_ENV) || As<OCISession>(hndl, OCI_HTYPE_SESSION);
}

// The offset of "+hh:mm" or "-hh:mm"; an empty zone is the session's, whose
// offset is zero. Region names need zone files the server does not have.
int OffsetMinutes(const OraText *zone, size_t length)
{
    // Only the exact shape sign, two digits, colon, two digits is accepted: "+05:30" gives 330 and
    // "-05:30" gives -330. A region name such as "UTC" fails with 1882.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(zone), qsizetype(length)).trimmed();
    if (text.isEmpty())
        return 0;
    static const QString digits = QStringLiteral("0123456789");
    const bool shaped = text.size() == 6 && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))
        && text[3] == QLatin1Char(':') && digits.contains(text[1]) && digits.contains(text[2])
        && digits.contains(text[4]) && digits.contains(text[5]);
    if (!shaped)
        Fail(1882, QStringLiteral("timezone region not found"));
    const int hours = text.mid(1, 2).toInt();
    const int minutes = text.mid(4, 2).toInt();
    if (hours > 14 || minutes > 59)
        Fail(1874, QStringLiteral("time zone hour must be between -15 and 15"));
    return (text[0] == QLatin1Char('-') ? -1 : 1) * (hours * 60 + minutes);
}

template <typename Body>
sword DescriptorCall(void *hndl, OCIError *err, Body body)
{
    // Both handles are checked before Guard runs the body, so a wrong environment or error handle
    // gives OCI_INVALID_HANDLE without the body running.
    if (!IsUsableHandle(hndl) || !As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(err, body);
}

OCIDateTime *LiveDateTime(const void *p)
{
    // Any of the three TIMESTAMP kinds passes; a freed pointer or a descriptor of another kind
    // fails with 1891.
    OCIDateTime *dt = AsDateTime(p);
    if (!dt)
        Fail(1891, QStringLiteral("Datetime/Interval internal error"));
    return dt;
}

OCIInterval *LiveInterval(const void *p, ub4 type)
{
    // The type is checked exactly, so a year-month interval given to a day-second call fails with
    // 1891.
    auto *iv = As<OCIInterval>(p, type);
    if (!iv)
        Fail(1891, QStringLiteral("Datetime/Interval internal error"));
    return iv;
}

} // namespace

namespace embOci {

bool IsTimestampType(ub2 dty)
{
    return dty == SQLT_TIMESTAMP || dty == SQLT_TIMESTAMP_TZ || dty == SQLT_TIMESTAMP_LTZ;
}

OCIDateTime *AsDateTime(const void *pointer)
{
    // The three kinds are tried in turn, so the first tag that matches decides the result.
    for (ub4 type : {OCI_DTYPE_TIMESTAMP, OCI_DTYPE_TIMESTAMP_TZ, OCI_DTYPE_TIMESTAMP_LTZ})
        if (auto *dt = As<OCIDateTime>(pointer, type))
            return dt;
    return nullptr;
}

void SetDateTime(OCIDateTime *target, const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    target->year = d.year();
    target->month = d.month();
    target->day = d.day();
    target->hour = t.hour();
    target->minute = t.minute();
    target->second = t.second();
    // Only milliseconds survive from the QTime: 12:00:00.123 gives 123000000 nanoseconds, and
    // anything finer is lost.
    target->nanoseconds = ub4(t.msec()) * 1000000u;
    // Server values carry no zone, so each one is stored with the session's offset, zero.
    target->offsetMinutes = 0;
}

QDateTime DateTimeValue(const OCIDateTime *source)
{
    // Fields are first read as UTC so that the offset can be taken off without a daylight-saving
    // jump getting in the way. An invalid combination such as February 30 fails with 1858.
    const QDateTime local(QDate(source->year, source->month, source->day),
                          QTime(source->hour, source->minute, source->second, int(source->nanoseconds / 1000000)),
                          Qt::UTC);
    if (!local.isValid())
        Fail(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
    // A stored 10:00 at +02:00 (offsetMinutes 120) becomes 08:00. The result is then rebuilt with
    // no time spec, so it holds the same wall-clock fields.
    const QDateTime inSessionZone = local.addSecs(-qint64(source->offsetMinutes) * 60);
    return QDateTime(inSessionZone.date(), inSessionZone.time());
}

} // namespace embOci

sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 yr, ub1 mnth, ub1 dy, ub1 hr,
                           ub1 mm, ub1 ss, ub4 fsec, OraText *zone, size_t zone_length)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        OCIDateTime *dt = LiveDateTime(datetime);
        // Checks run in this order: a bad month gives 1843 before the date check can give 1847.
        if (mnth < 1 || mnth > 12)
            Fail(1843, QStringLiteral("not a valid month"));
        if (!QDate(yr, mnth, dy).isValid())
            Fail(1847, QStringLiteral("day of month must be between 1 and last day of month"));
        if (hr > 23)
            Fail(1850, QStringLiteral("hour must be between 0 and 23"));
        if (mm > 59)
            Fail(1851, QStringLiteral("minutes must be between 0 and 59"));
        if (ss > 59)
            Fail(1852, QStringLiteral("seconds must be between 0 and 59"));
        if (fsec >= kNanosPerSecond)
            Fail(1880, QStringLiteral("the fractional seconds must be between 0 and 999999999"));
        // A non-null zone is parsed even for a plain TIMESTAMP, so a malformed zone fails there
        // too. Its offset is then dropped.
        const int offset = zone ? OffsetMinutes(zone, zone_length) : 0;
        dt->year = yr;
        dt->month = mnth;
        dt->day = dy;
        dt->hour = hr;
        dt->minute = mm;
        dt->second = ss;
        dt->nanoseconds = fsec;
        dt->offsetMinutes = dt->type == OCI_DTYPE_TIMESTAMP ? 0 : offset;
        return OCI_SUCCESS;
    });
}

sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth, ub1 *dy)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        const OCIDateTime *dt = LiveDateTime(date);
        if (yr)
            *yr = sb2(dt->year);
        if (mnth)
            *mnth = ub1(dt->month);
        if (dy)
            *dy = ub1(dt->day);
        return OCI_SUCCESS;
    });
}

sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm, ub1 *ss, ub4 *fsec)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        const OCIDateTime *dt = LiveDateTime(datetime);
        if (hr)
            *hr = ub1(dt->hour);
        if (mm)
            *mm = ub1(dt->minute);
        if (ss)
            *ss = ub1(dt->second);
        if (fsec)
            *fsec = dt->nanoseconds;
        return OCI_SUCCESS;
    });
}

sword OCIDateTimeGetTimeZoneOffset(void *hndl, OCIError *err, const OCIDateTime *datetime, sb1 *hr, sb1 *mm)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        const OCIDateTime *dt = LiveDateTime(datetime);
        // A plain TIMESTAMP has no zone field to report.
        if (dt->type == OCI_DTYPE_TIMESTAMP)
            Fail(1878, QStringLiteral("specified field not found in datetime or interval"));
        if (hr)
            *hr = sb1(dt->offsetMinutes / 60);
        if (mm)
            *mm = sb1(dt->offsetMinutes % 60);
        return OCI_SUCCESS;
    });
}

sword OCIIntervalGetDaySecond(void *hndl, OCIError *err, sb4 *dy, sb4 *hr, sb4 *mm, sb4 *ss, sb4 *fsec,
                              const OCIInterval *result)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        const qint64 total = LiveInterval(result, OCI_DTYPE_INTERVAL_DS)->nanoseconds;
        // Every part carries the sign of the whole, as Oracle's do.
        const qint64 sign = total < 0 ? -1 : 1;
        // Splitting the absolute value keeps the remainders non-negative. For example,
        // -90061500000000 ns gives fsec 500000000, ss 1, mm 1, hr 1 and dy 1, each then negated.
        qint64 rest = std::llabs(total);
        const qint64 nanos = rest % kNanosPerSecond;
        rest /= kNanosPerSecond;
        if (fsec)
            *fsec = sb4(sign * nanos);
        if (ss)
            *ss = sb4(sign * (rest % 60));
        if (mm)
            *mm = sb4(sign * (rest / 60 % 60));
        if (hr)
            *hr = sb4(sign * (rest / 3600 % 24));
        if (dy)
            *dy = sb4(sign * (rest / 86400));
        return OCI_SUCCESS;
    });
}

sword OCIIntervalSetDaySecond(void *hndl, OCIError *err, sb4 dy, sb4 hr, sb4 mm, sb4 ss, sb4 fsec,
                              OCIInterval *result)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        OCIInterval *iv = LiveInterval(result, OCI_DTYPE_INTERVAL_DS);
        // The parts are summed as they come, with no range or sign check: dy 1 with hr -1 stores
        // 23 hours.
        iv->nanoseconds = ((qint64(dy) * 24 + hr) * 60 + mm) * 60 * kNanosPerSecond + qint64(ss) * kNanosPerSecond
            + fsec;
        return OCI_SUCCESS;
    });
}

sword OCIIntervalGetYearMonth(void *hndl, OCIError *err, sb4 *yr, sb4 *mnth, const OCIInterval *result)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        const qint64 months = LiveInterval(result, OCI_DTYPE_INTERVAL_YM)->months;
        if (yr)
            *yr = sb4(months / 12);
        if (mnth)
            *mnth = sb4(months % 12);
        return OCI_SUCCESS;
    });
}

sword OCIIntervalSetYearMonth(void *hndl, OCIError *err, sb4 yr, sb4 mnth, OCIInterval *result)
{
    return DescriptorCall(hndl, err, [&]() -> sword {
        LiveInterval(result, OCI_DTYPE_INTERVAL_YM)->months = qint64(yr) * 12 + mnth;
        return OCI_SUCCESS;
    });
}
