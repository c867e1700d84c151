/*
 * Converts between server values and the byte forms that redo records store. parseDecimal splits
 * decimal text into a sign, significant digits and a point position, encodeNumber packs those into
 * base-100 pairs after an exponent byte, and decodeNumber turns them back into TO_CHAR-style text.
 * Dates are seven offset bytes and timestamps add big-endian nanoseconds. encodeValue and
 * decodeValue choose a form by column type, and colTypeOf and oraTypeOf map between the two type
 * enumerations.
 */
#include "OracleValue.h"

namespace emb::redo {

namespace {

// The mantissa holds at most twenty base-100 pairs, which is forty decimal digits; longer input is
// rounded at the twenty-first pair.
constexpr int kMaxPairs = 20;

// Splits a decimal text into its significant digits and the position of
// the decimal point relative to them (value = 0.DIGITS x 10^point).
bool parseDecimal(const QString &text, bool *negative, QByteArray *digits, int *point)
{
    // Only a sign, ASCII digits, one point and an optional exponent are accepted; any other
    // character left over fails the final i != s.size() check.
    const QByteArray s = text.trimmed().toLatin1();
    int i = 0;
    *negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        *negative = s[i++] == '-';
    QByteArray all;
    int intDigits = 0;
    bool seenPoint = false;
    bool any = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            all.append(c);
            any = true;
            if (!seenPoint)
                ++intDigits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // A lone sign or point with no digit is not a number.
    if (!any)
        return false;
    long exp10 = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            expNeg = s[i++] == '-';
        bool expAny = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            expAny = true;
            exp10 = exp10 * 10 + (s[i] - '0');
            // Capping the exponent keeps exp10 from overflowing; anything beyond 100000 is
            // rejected, not clamped.
            if (exp10 > 100000)
                return false;
        }
        if (!expAny)
            return false;
        if (expNeg)
            exp10 = -exp10;
    }
    if (i != s.size())
        return false;
    // For "0.05", all is "005" and intDigits is 1; stripping two leading zeros gives "5" and
    // intDigits -1, so point is -1. Trailing zeros are dropped, and an all-zero input leaves
    // digits empty.
    int lead = 0;
    while (lead < all.size() && all[lead] == '0')
        ++lead;
    all = all.mid(lead);
    intDigits -= lead;
    while (!all.isEmpty() && all.endsWith('0'))
        all.chop(1);
    *digits = all;
    *point = intDigits + int(exp10);
    return true;
}

} // namespace

std::optional<QByteArray> encodeNumber(const QString &text)
{
    bool negative = false;
    QByteArray digits;
    int point = 0;
    if (!parseDecimal(text, &negative, &digits, &point))
        return std::nullopt;
    // Zero, whatever its sign, is the single byte 0x80.
    if (digits.isEmpty())
        return QByteArray(1, char(0x80));
    // Pairs must line up with the point: an odd point gets a leading zero digit and an odd length
    // a trailing one. For "-12.50", digits "125" with point 2 become "1250", so e100 is 0 and the
    // pairs are 12 and 50.
    if (point % 2 != 0) {
        digits.prepend('0');
        point += 1;
    }
    if (digits.size() % 2 != 0)
        digits.append('0');
    int e100 = point / 2 - 1;
    QList<int> pairs;
    for (int i = 0; i < digits.size(); i += 2)
        pairs.append((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
    // Rounding is half-up on the first dropped pair. A carry that overflows pair 0 prepends a 1,
    // drops the last pair and raises the exponent, so 99...99 with 21 pairs becomes 1 x
    // 100^(e100+1).
    if (pairs.size() > kMaxPairs) {
        const bool roundUp = pairs[kMaxPairs] >= 50;
        pairs = pairs.mid(0, kMaxPairs);
        for (int i = kMaxPairs - 1; roundUp && i >= 0; --i) {
            if (++pairs[i] < 100)
                break;
            pairs[i] = 0;
            if (i == 0) {
                pairs.prepend(1);
                pairs.removeLast();
                ++e100;
            }
        }
    }
    while (!pairs.isEmpty() && pairs.last() == 0)
        pairs.removeLast();
    // Exponents below the range underflow to zero; above it there is no NUMBER, so the result is
    // nullopt.
    if (e100 > 62 || e100 < -65)
        return e100 < -65 ? std::optional<QByteArray>(QByteArray(1, char(0x80))) : std::nullopt;
    QByteArray out;
    // Positive numbers use the exponent byte 0xC1+e100 and each pair plus one, so 12.5 is C1 0D
    // 33. Negative numbers use 0x3E-e100 and 101 minus each pair, so -12.5 is 3E 59 33 followed by
    // the 102 terminator, which is added only when the mantissa is shorter than the maximum.
    if (!negative) {
        out.append(char(0xC1 + e100));
        for (int p : pairs)
            out.append(char(p + 1));
    } else {
        out.append(char(0x3E - e100));
        for (int p : pairs)
            out.append(char(101 - p));
        if (pairs.size() < kMaxPairs)
            out.append(char(102));
    }
    return out;
}

QByteArray encodeNumber(qint64 value)
{
    // The decimal text of any qint64 has at most 19 digits and lies well within range, so the
    // optional is always set here.
    return *encodeNumber(QString::number(value));
}

QByteArray encodeNumber(double value)
{
    // Text that does not encode, such as inf, nan or a magnitude beyond the range, becomes zero.
    return encodeNumber(QString::number(value, 'g', 15)).value_or(QByteArray(1, char(0x80)));
}

std::optional<QString> decodeNumber(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const quint8 b0 = quint8(bytes[0]);
    if (b0 == 0x80 && bytes.size() == 1)
        return QStringLiteral("0");
    // The sign is the top bit of the exponent byte, and these formulas undo encodeNumber's
    // 0xC1+e100 and 0x3E-e100.
    const bool positive = b0 & 0x80;
    int e100 = positive ? int(b0) - 0xC1 : 0x3E - int(b0);
    QByteArray mant = bytes.mid(1);
    // A trailing 102 is the negative terminator, not a digit pair.
    if (!positive && !mant.isEmpty() && quint8(mant.back()) == 102)
        mant.chop(1);
    if (mant.isEmpty())
        return std::nullopt;
    QByteArray digits;
    for (char c : mant) {
        const int v = positive ? int(quint8(c)) - 1 : 101 - int(quint8(c));
        // A byte that maps outside 0..99 means the bytes are not a NUMBER.
        if (v < 0 || v > 99)
            return std::nullopt;
        digits.append(char('0' + v / 10));
        digits.append(char('0' + v % 10));
    }
    // value = 0.digits x 100^(e100 + 1)
    int point = (e100 + 1) * 2;
    QByteArray intPart;
    QByteArray fracPart;
    // C0 06 gives digits "05", e100 -1 and point 0, so the text is ".05" with no leading zero, as
    // TO_CHAR prints it. C1 02 gives point 2 and intPart "01", which is trimmed to "1".
    if (point <= 0) {
        fracPart = QByteArray(-point, '0') + digits;
    } else if (point >= digits.size()) {
        intPart = digits + QByteArray(point - digits.size(), '0');
    } else {
        intPart = digits.left(point);
        fracPart = digits.mid(point);
    }
    while (!intPart.isEmpty() && intPart[0] == '0')
        intPart.remove(0, 1);
    while (!fracPart.isEmpty() && fracPart.endsWith('0'))
        fracPart.chop(1);
    QString out = positive ? QString() : QStringLiteral("-");
    out += QString::fromLatin1(intPart);
    if (!fracPart.isEmpty())
        out += QLatin1Char('.') + QString::fromLatin1(fracPart);
    // A mantissa whose pairs are all zero trims to nothing and still prints as 0, with no sign.
    if (intPart.isEmpty() && fracPart.isEmpty())
        return QStringLiteral("0");
    return out;
}

QByteArray encodeDate(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    const int y = d.year();
    QByteArray out(7, '\0');
    // The year is split into century and year-in-century, each offset by 100, so 2024 gives 120
    // and 124. Time parts are offset by one, while month and day are stored as they are.
    out[0] = char(y / 100 + 100);
    out[1] = char(y % 100 + 100);
    out[2] = char(d.month());
    out[3] = char(d.day());
    out[4] = char(t.hour() + 1);
    out[5] = char(t.minute() + 1);
    out[6] = char(t.second() + 1);
    return out;
}

std::optional<QDateTime> decodeDate(const QByteArray &bytes)
{
    if (bytes.size() < 7)
        return std::nullopt;
    auto b = [&](int i) { return int(quint8(bytes[i])); };
    // QDate and QTime validity rejects an impossible month, day or time. Bytes beyond the seventh
    // are ignored here.
    const QDate d((b(0) - 100) * 100 + (b(1) - 100), b(2), b(3));
    const QTime t(b(4) - 1, b(5) - 1, b(6) - 1);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t, Qt::UTC);
}

QByteArray encodeTimestamp(const QDateTime &value)
{
    QByteArray out = encodeDate(value);
    // Only milliseconds are carried: 250 ms becomes 250000000 ns, appended high byte first. A
    // whole-second time stays at 7 bytes.
    const quint32 nanos = quint32(value.time().msec()) * 1000000u;
    if (nanos) {
        for (int i = 3; i >= 0; --i)
            out.append(char((nanos >> (8 * i)) & 0xff));
    }
    return out;
}

std::optional<QDateTime> decodeTimestamp(const QByteArray &bytes)
{
    auto dt = decodeDate(bytes.left(7));
    if (!dt)
        return std::nullopt;
    // Only 7 or 11 bytes form a timestamp. Nanoseconds of a second or more are invalid, and any
    // part below a millisecond is dropped by the division.
    if (bytes.size() == 11) {
        quint32 nanos = 0;
        for (int i = 7; i < 11; ++i)
            nanos = (nanos << 8) | quint8(bytes[i]);
        if (nanos >= 1000000000u)
            return std::nullopt;
        return dt->addMSecs(nanos / 1000000u);
    }
    if (bytes.size() != 7)
        return std::nullopt;
    return dt;
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

ColType colTypeOf(emb::OraType type)
{
    switch (type) {
    case emb::OraType::Varchar2: return ColType::Varchar2;
    case emb::OraType::Char: return ColType::Char;
    case emb::OraType::Number: return ColType::Number;
    case emb::OraType::Date: return ColType::Date;
    case emb::OraType::Timestamp: return ColType::Timestamp;
    case emb::OraType::Clob: return ColType::Clob;
    case emb::OraType::Raw: return ColType::Raw;
    case emb::OraType::Rowid: return ColType::Rowid;
    }
    // A value outside the listed enumerators falls back to Varchar2, and so does the one in
    // oraTypeOf.
    return ColType::Varchar2;
}

emb::OraType oraTypeOf(ColType type)
{
    switch (type) {
    case ColType::Varchar2: return emb::OraType::Varchar2;
    case ColType::Char: return emb::OraType::Char;
    case ColType::Number: return emb::OraType::Number;
    case ColType::Date: return emb::OraType::Date;
    case ColType::Timestamp: return emb::OraType::Timestamp;
    case ColType::Clob: return emb::OraType::Clob;
    case ColType::Raw: return emb::OraType::Raw;
    case ColType::Rowid: return emb::OraType::Rowid;
    }
    return emb::OraType::Varchar2;
}

QByteArray encodeValue(const emb::Value &value, emb::OraType columnType)
{
    if (value.isNull())
        return {};
    switch (columnType) {
    // Integers and doubles use the numeric overloads. Any other kind goes through its text, and
    // text that is not a number raises ORA-01722.
    case emb::OraType::Number:
        if (value.kind() == emb::Value::Kind::Integer)
            return encodeNumber(value.toInt());
        if (value.kind() == emb::Value::Kind::Double)
            return encodeNumber(value.toDouble());
        if (auto n = encodeNumber(value.toText()))
            return *n;
        throw emb::DbError(1722, QStringLiteral("invalid number"));
    case emb::OraType::Date:
    case emb::OraType::Timestamp: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            throw emb::DbError(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
        return columnType == emb::OraType::Date ? encodeDate(dt) : encodeTimestamp(dt);
    }
    case emb::OraType::Raw:
        // Raw values are held as hex text; QByteArray::fromHex skips characters that are not hex
        // digits.
        return QByteArray::fromHex(value.toText().toLatin1());
    case emb::OraType::Varchar2:
    case emb::OraType::Char:
    case emb::OraType::Clob:
    case emb::OraType::Rowid:
        break;
    }
    return value.toText().toUtf8();
}

std::optional<emb::Value> decodeValue(ColType type, const QByteArray &bytes)
{
    switch (type) {
    case ColType::Number: {
        const auto text = decodeNumber(bytes);
        if (!text)
            return std::nullopt;
        bool ok = false;
        // A whole result becomes an integer. A fraction, or a value beyond qint64, falls back to
        // double and may lose digits beyond double precision.
        const qint64 i = text->toLongLong(&ok);
        if (ok)
            return emb::Value::integer(i);
        return emb::Value::real(text->toDouble());
    }
    case ColType::Date:
        // decodeDate accepts longer input, so this size check keeps an 11-byte timestamp from
        // passing as a DATE.
        if (auto d = decodeDate(bytes); d && bytes.size() == 7)
            return emb::Value::dateTime(*d, emb::OraType::Date);
        return std::nullopt;
    case ColType::Timestamp:
        if (auto d = decodeTimestamp(bytes))
            return emb::Value::dateTime(*d, emb::OraType::Timestamp);
        return std::nullopt;
    case ColType::Raw:
        // Raw comes back as upper-case hex text, unlike the lower case that hexOf gives.
        return emb::Value::text(QString::fromLatin1(bytes.toHex().toUpper()), emb::OraType::Raw);
    case ColType::Varchar2:
    case ColType::Char:
    case ColType::Clob:
    case ColType::Rowid:
        break;
    }
    // Character types decode as UTF-8 text tagged with the column's server type.
    return emb::Value::text(QString::fromUtf8(bytes), oraTypeOf(type));
}

} // namespace emb::redo
