/*
 * Builds and converts the errors and values the server passes around. DbError keeps its message as
 * lines of text and caches their joined text as bytes, rebuilt whenever a line is added, while
 * code() reads the number back from the first line. Value is built through static constructors
 * that set kind and Oracle type together, and its to* accessors convert between kinds. Numbers are
 * rendered by numberText, and dates go to and from ISO text through isoDateText and parseIsoDate.
 */
#include "Server.h"
#include "Internal.h"
#include "Decimal.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace emb {

DbError::DbError(QStringList lines) : m_lines(std::move(lines))
{
    // code() reads first() without a check, so the list is never left empty.
    if (m_lines.isEmpty())
        m_lines << QStringLiteral("ORA-00600: internal error code, arguments: [empty error]");
    m_what = text().toUtf8();
}

// The code is zero-padded to five digits, so 933 gives "ORA-00933: " before the message.
DbError::DbError(int oraCode, const QString &message)
    : DbError(QStringList{QStringLiteral("ORA-%1: %2").arg(oraCode, 5, 10, QLatin1Char('0')).arg(message)})
{
}

int DbError::code() const
{
    // Takes the digits after an uppercase prefix and a dash, so "ORA-00907: ..." gives 907; a
    // first line without that shape gives 0.
    static const QRegularExpression re(QStringLiteral("^[A-Z]+-(\\d+)"));
    const auto m = re.match(m_lines.first());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

void DbError::addLine(const QString &line)
{
    m_lines << line;
    m_what = text().toUtf8();
}

int ociTypeCode(OraType type)
{
    switch (type) {
    case OraType::Varchar2: return 1;
    case OraType::Char: return 96;
    case OraType::Number: return 2;
    case OraType::Date: return 12;
    case OraType::Timestamp: return 187;
    case OraType::Clob: return 112;
    case OraType::Raw: return 23;
    case OraType::Rowid: return 104;
    }
    return 1;
}

QString oraTypeName(OraType type)
{
    switch (type) {
    case OraType::Varchar2: return QStringLiteral("VARCHAR2");
    case OraType::Char: return QStringLiteral("CHAR");
    case OraType::Number: return QStringLiteral("NUMBER");
    case OraType::Date: return QStringLiteral("DATE");
    case OraType::Timestamp: return QStringLiteral("TIMESTAMP");
    case OraType::Clob: return QStringLiteral("CLOB");
    case OraType::Raw: return QStringLiteral("RAW");
    case OraType::Rowid: return QStringLiteral("ROWID");
    }
    return QString();
}

QString numberText(double v)
{
    // NaN is not greater than 0, so it prints as "-~", the same as negative infinity.
    if (std::isnan(v) || std::isinf(v))
        return v > 0 ? QStringLiteral("~") : QStringLiteral("-~");
    // Whole values below 1e15 print as integers, so 3.0 gives "3".
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    // Keeps 15 significant digits: for 123.456 the floor of log10 is 2, so 12 places follow the
    // point; trailing zeros and a bare point are then dropped.
    QString s = QString::number(v, 'f', 15 - int(std::floor(std::log10(std::fabs(v)))) - 1);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A leading zero before the point is removed, so 0.5 prints ".5" and -0.5 prints "-.5".
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s;
}

namespace {

// C++ leaves the cast of an out-of-range double undefined: clamp first.
qint64 clampToInt(double d)
{
    if (std::isnan(d))
        return 0;
    // The literal rounds to 2^63 as a double, which qint64 cannot hold, so equality must clamp as
    // well; -2^63 is exact and in range.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

std::optional<Value> numberFromText(const QString &text)
{
    // Whole numbers within 64 bits are most of what is read: no decimal work.
    bool ok = false;
    // Fractions, exponents and values beyond 64 bits fail here and go through parseNumber; text it
    // rejects gives no value.
    const qint64 i = text.toLongLong(&ok);
    if (ok)
        return Value::integer(i);
    const auto parts = parseNumber(QStringView(text));
    if (!parts)
        return std::nullopt;
    return numberValue(*parts);
}

bool isExactNumber(const Value &v)
{
    // Only NUMBER values held as text count, not the Integer or Double kinds.
    return v.kind() == Value::Kind::Text && v.type() == OraType::Number;
}

Value Value::null(OraType type)
{
    Value v;
    v.m_type = type;
    return v;
}

Value Value::integer(qint64 i)
{
    Value v;
    v.m_kind = Kind::Integer;
    v.m_type = OraType::Number;
    v.m_v = i;
    return v;
}

Value Value::real(double d)
{
    Value v;
    v.m_kind = Kind::Double;
    v.m_type = OraType::Number;
    v.m_v = d;
    return v;
}

Value Value::text(const QString &s, OraType type)
{
    Value v;
    v.m_type = type;
    if (s.isEmpty())
        return v; // Oracle: the empty string is NULL
    v.m_kind = Kind::Text;
    v.m_v = s;
    return v;
}

Value Value::dateTime(const QDateTime &d, OraType type)
{
    Value v;
    v.m_type = type;
    // An invalid date-time gives NULL of the given type, as the empty string does in text().
    if (!d.isValid())
        return v;
    v.m_kind = Kind::DateTime;
    v.m_v = d;
    return v;
}

qint64 Value::toInt() const
{
    switch (m_kind) {
    case Kind::Integer: return m_v.toLongLong();
    case Kind::Double: return clampToInt(m_v.toDouble());
    case Kind::Text: {
        bool ok = false;
        const qint64 i = m_v.toString().trimmed().toLongLong(&ok);
        // Text that is not a plain integer, such as "12.7", is read as a double and cut toward
        // zero, giving 12; text that is no number gives 0.
        return ok ? i : clampToInt(m_v.toString().trimmed().toDouble());
    }
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (m_kind) {
    case Kind::Integer: return double(m_v.toLongLong());
    case Kind::Double: return m_v.toDouble();
    case Kind::Text: return m_v.toString().trimmed().toDouble();
    default: return 0;
    }
}

QString Value::toText() const
{
    switch (m_kind) {
    case Kind::Null: return QString();
    case Kind::Integer: return QString::number(m_v.toLongLong());
    case Kind::Double: return numberText(m_v.toDouble());
    case Kind::Text: return m_v.toString();
    // Only TIMESTAMP values carry the six-digit fraction.
    case Kind::DateTime: return isoDateText(m_v.toDateTime(), m_type == OraType::Timestamp);
    }
    return QString();
}

QDateTime Value::toDateTime() const
{
    if (m_kind == Kind::DateTime)
        return m_v.toDateTime();
    if (m_kind == Kind::Text)
        return parseIsoDate(m_v.toString());
    return QDateTime();
}

bool Value::operator==(const Value &o) const
{
    // Kind, type and payload must all match, so integer 1 differs from double 1.0, and the same
    // text as VARCHAR2 differs from CHAR.
    return m_kind == o.m_kind && m_type == o.m_type && m_v == o.m_v;
}

QString isoDateText(const QDateTime &d, bool fraction)
{
    if (!d.isValid())
        return QString();
    QString s = d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (fraction)
        s += QStringLiteral(".%1").arg(d.time().msec() * 1000, 6, 10, QLatin1Char('0'));
    return s;
}

QDateTime parseIsoDate(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d\\d)-(\\d\\d)(?:[ T](\\d\\d):(\\d\\d)(?::(\\d\\d)(?:\\.(\\d{1,9}))?)?)?$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString frac = m.captured(7);
    // The fraction is padded and cut to three digits, so ".5" gives 500 ms and ".123456789" gives
    // 123.
    const int ms = frac.isEmpty() ? 0 : (frac + QStringLiteral("000")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // Fields out of range make QDate or QTime invalid, so day 30 of month 02 gives a null
    // QDateTime.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace emb
