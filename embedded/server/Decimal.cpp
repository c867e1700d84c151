/*
 * Converts decimal text, doubles and Decimal values into a sign, significant-digits and exponent
 * form of a NUMBER, and converts that form back into text, sort keys, Decimal values and stored
 * SQLite values. Text is handled by parseChars, then roundDigits, then checkedRange. Decimal and
 * double input is first rendered as text and parsed the same way, so every route shares one
 * rounding step and one range check. storeOf picks a stored form for a value, and numberValue
 * builds that form.
 */
#include "Decimal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace emb {

namespace {

// Oracle's range: 0.d x 10^e below 1E-130 is zero, from 1E126 on no NUMBER.
constexpr int kMinExponent = -129;
constexpr int kMaxExponent = 126;

// Zero passes whatever its exponent. Past the top of the range the value throws. Below the bottom
// it quietly becomes zero, so tiny values underflow instead of failing.
NumberParts checkedRange(NumberParts p)
{
    if (p.isZero())
        return p;
    if (p.exponent > kMaxExponent)
        throw DbError(1426, QStringLiteral("numeric overflow"));
    if (p.exponent < kMinExponent)
        return NumberParts();
    return p;
}

// Rounds digits to 38, half away from zero, as Oracle rounds.
void roundDigits(NumberParts *p)
{
    // Example: 39 nines round on the 39th digit, '9' >= '5'. The carry turns all 38 kept digits to
    // '0', a '1' is inserted in front and the exponent rises by one, giving .1 x 10^(e+1). The
    // zeros are then trimmed.
    if (int(p->digits.size()) > kNumberDigits) {
        const bool up = p->digits[kNumberDigits] >= '5';
        p->digits.resize(kNumberDigits);
        if (up) {
            int i = kNumberDigits - 1;
            while (i >= 0 && p->digits[size_t(i)] == '9')
                p->digits[size_t(i--)] = '0';
            if (i < 0) {
                p->digits.insert(p->digits.begin(), '1');
                ++p->exponent;
            } else {
                ++p->digits[size_t(i)];
            }
        }
    }
    // Trailing zeros go after a carry and also for input such as "1.50", so equal values always
    // have equal digits.
    while (!p->digits.empty() && p->digits.back() == '0')
        p->digits.pop_back();
}

template <typename Char>
std::optional<NumberParts> parseChars(const Char *s, qsizetype n)
{
    // Only space, tab, newline and carriage return are trimmed, at both ends.
    qsizetype i = 0;
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    while (n > i && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
        --n;
    NumberParts p;
    if (i < n && (s[i] == '-' || s[i] == '+'))
        p.negative = s[i++] == '-';
    std::string all;
    int pointAt = -1;
    bool anyDigit = false;
    // A second '.' or any other character stops the scan. Unless an exponent follows, the i != n
    // check then rejects the text.
    for (; i < n; ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            anyDigit = true;
            all.push_back(char(s[i]));
        } else if (s[i] == '.' && pointAt < 0) {
            pointAt = int(all.size());
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    long long exp10 = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (s[i] == '-' || s[i] == '+'))
            negExp = s[i++] == '-';
        // "1E" and "1E-" are no number. "1Ex" reads no exponent digits, then fails at i != n.
        if (i >= n)
            return std::nullopt;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
            exp10 = std::min(exp10 * 10 + (s[i] - '0'), 100000LL);
        if (negExp)
            exp10 = -exp10;
    }
    if (i != n)
        return std::nullopt;
    // position is where the point sits counted from the first digit. Example "012.5": all is
    // "0125", pointAt is 3, one leading zero makes position 2, and the digits are "125", giving
    // .125 x 10^2 = 12.5.
    long long position = (pointAt < 0 ? qsizetype(all.size()) : pointAt) + exp10;
    size_t lead = 0;
    while (lead < all.size() && all[lead] == '0')
        ++lead;
    position -= qsizetype(lead);
    p.digits = all.substr(lead);
    // All-zero input such as "-0.00" yields an unsigned zero.
    if (p.digits.empty())
        return NumberParts();
    p.exponent = int(std::clamp(position, -100000LL, 100000LL));
    roundDigits(&p);
    return checkedRange(p);
}

} // namespace

QString NumberParts::text() const
{
    if (isZero())
        return QStringLiteral("0");
    QString s;
    s.reserve(int(digits.size()) + 4);
    if (negative)
        s += QLatin1Char('-');
    const int n = int(digits.size());
    if (exponent <= 0) {
        s += QLatin1Char('.');
        s += QString(-exponent, QLatin1Char('0'));
        s += QLatin1String(digits.data(), n);
    } else if (exponent >= n) {
        s += QLatin1String(digits.data(), n);
        s += QString(exponent - n, QLatin1Char('0'));
    } else {
        s += QLatin1String(digits.data(), exponent);
        s += QLatin1Char('.');
        s += QLatin1String(digits.data() + exponent, n - exponent);
    }
    return s;
}

// '1' negative, '2' zero, '3' positive; then the exponent and digits so that
// a greater number has greater bytes. A negative's exponent and digits are
// complemented and end in '~', which sorts above every digit: -.12 above -.123.
QByteArray NumberParts::sortKey() const
{
    if (isZero())
        return QByteArrayLiteral("2");
    QByteArray key;
    key.reserve(int(digits.size()) + 5);
    key += negative ? '1' : '3';
    // The offset of 500 makes every exponent in range a non-negative three-digit field.
    // Complementing it for negatives reverses their order. Example: -12.5 (digits "125", exponent
    // 2) gives "1" "497" "874" "~".
    const int e = exponent + 500;
    key += QByteArray::number(negative ? 999 - e : e).rightJustified(3, '0');
    for (char c : digits)
        key += negative ? char('9' - (c - '0')) : c;
    if (negative)
        key += '~';
    return key;
}

std::optional<NumberParts> parseNumber(QStringView text)
{
    return parseChars(text.utf16(), text.size());
}

std::optional<NumberParts> parseNumber(const QByteArray &text)
{
    return parseChars(text.constData(), text.size());
}

NumberParts numberParts(const Decimal &d)
{
    if (d.is_zero())
        return NumberParts();
    // Scientific text with more digits than a NUMBER keeps; the rounding to
    // 38 is ours, half away from zero.
    const std::string s = d.str(kNumberDigits + 4, std::ios_base::scientific);
    const auto parsed = parseNumber(QByteArray::fromStdString(s));
    if (!parsed)
        throw DbError(1722, QStringLiteral("invalid number"));
    return *parsed;
}

NumberParts numberParts(double d)
{
    if (std::isnan(d))
        throw DbError(1722, QStringLiteral("invalid number"));
    if (std::isinf(d))
        throw DbError(1426, QStringLiteral("numeric overflow"));
    // 'g' with 15 digits keeps a double's reliable digits. For a finite double the parse succeeds;
    // zero is only the fallback.
    return parseNumber(QByteArray::number(d, 'g', 15)).value_or(NumberParts());
}

Decimal toDecimal(const NumberParts &p)
{
    if (p.isZero())
        return Decimal(0);
    // This builds "0.digits" e exponent, the same meaning as the parts, so Decimal parses it
    // directly.
    std::string s = p.negative ? "-0." : "0.";
    s += p.digits;
    s += 'e';
    s += std::to_string(p.exponent);
    return Decimal(s);
}

NumberStore storeOf(const NumberParts &p)
{
    // An exponent below 19 means at most 18 integer digits, which always fit in 64 bits. At
    // exactly 19 digits toLongLong decides: 9223372036854775807 fits, 9999999999999999999 does
    // not. A whole number like 1E20 that fails here falls to Real, since it has 15 or fewer
    // digits.
    if (p.isInteger() && p.exponent <= 19) {
        bool fits = p.exponent < 19;
        if (!fits)
            p.text().toLongLong(&fits);
        if (fits)
            return NumberStore::Integer;
    }
    return p.digits.size() <= 15 ? NumberStore::Real : NumberStore::Exact;
}

Value numberValue(const NumberParts &p)
{
    switch (storeOf(p)) {
    case NumberStore::Integer:
        // Integer-form text has no point, so this conversion matches the check in storeOf.
        return Value::integer(p.text().toLongLong());
    case NumberStore::Real:
        return Value::real(p.text().toDouble());
    case NumberStore::Exact:
        break;
    }
    return Value::text(p.text(), OraType::Number);
}

} // namespace emb
