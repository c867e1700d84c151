// Oracle's NUMBER in its 22-byte form (SQLT_NUM, SQLT_VNU, OCINumber) and
// the OCINumber conversion calls of the embedded OCI library.
//
// The form: one exponent byte, then up to twenty base-100 digits. For a
// positive value the exponent byte is 192 + e and each digit d is stored as
// d + 1; for a negative one the exponent byte is 63 - e, each digit is
// stored as 101 - d and a byte 102 ends a mantissa of fewer than twenty
// digits. The value is 0.d1d2... x 100^e. Zero is the single byte 128.

#include "OciNumber.h"

#include "OciSupport.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace embOci {

namespace {

// The mantissa limit of the 22-byte form.
constexpr int kMaxDigits100 = 20;

// Splits decimal text ("-12.5", "3E+10", "0.001") into sign, significant
// digits and the exponent e with value = 0.digits x 10^e.
bool SplitDecimal(const QString &text, bool *negative, QByteArray *digits, int *exponent)
{
    // Worked examples: "-12.5" gives negative, digits "125" and e 2, that is 0.125 x 10^2. "0.001"
    // gives "1" and e -2. "3E+10" gives "3" and e 11. "0" gives empty digits, which callers read
    // as zero.
    QByteArray s = text.trimmed().toLatin1().toUpper();
    *negative = false;
    if (s.startsWith('-') || s.startsWith('+')) {
        *negative = s.startsWith('-');
        s = s.mid(1);
    }
    int exp10 = 0;
    const qsizetype e = s.indexOf('E');
    if (e >= 0) {
        bool ok = false;
        exp10 = s.mid(e + 1).toInt(&ok);
        // A malformed exponent, an empty mantissa or any non-digit (for example a second point)
        // gives false, which EncodeNumber reports as 1722.
        if (!ok)
            return false;
        s = s.left(e);
    }
    const qsizetype point = s.indexOf('.');
    QByteArray intPart = point >= 0 ? s.left(point) : s;
    const QByteArray fracPart = point >= 0 ? s.mid(point + 1) : QByteArray();
    QByteArray all = intPart + fracPart;
    if (all.isEmpty())
        return false;
    for (char c : all)
        if (c < '0' || c > '9')
            return false;
    int position = int(intPart.size()) + exp10;
    qsizetype lead = 0;
    while (lead < all.size() && all[lead] == '0')
        ++lead;
    all = all.mid(lead);
    position -= int(lead);
    while (!all.isEmpty() && all.endsWith('0'))
        all.chop(1);
    *digits = all;
    *exponent = position;
    return true;
}

} // namespace

QByteArray EncodeNumber(const QString &decimalText)
{
    bool negative = false;
    QByteArray digits;
    int exp10 = 0;
    if (!SplitDecimal(decimalText, &negative, &digits, &exp10))
        Fail(1722, QStringLiteral("invalid number"));
    if (digits.isEmpty())
        return QByteArray(1, char(0x80));
    // The exponent must be even to become a power of 100: 123 with e 3 becomes "0123" with e 4,
    // then pairs 1 and 23 with exp100 2, stored as 194, 2, 24.
    if (exp10 % 2 != 0) {
        digits.prepend('0');
        ++exp10;
    }
    // A trailing zero completes the last pair: 12.5 has digits "1250", pairs 12 and 50, and exp100
    // 1, stored as 193, 13, 51.
    if (digits.size() % 2 != 0)
        digits.append('0');
    int exp100 = exp10 / 2;
    std::vector<int> pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        pairs.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
    if (int(pairs.size()) > kMaxDigits100) {
        // Round to twenty base-100 digits, carrying as far as it goes.
        const bool up = pairs[kMaxDigits100] >= 50;
        pairs.resize(kMaxDigits100);
        for (int i = kMaxDigits100 - 1; up && i >= 0; --i) {
            if (++pairs[size_t(i)] < 100)
                break;
            pairs[size_t(i)] = 0;
            if (i == 0) {
                pairs.insert(pairs.begin(), 1);
                pairs.pop_back();
                ++exp100;
            }
        }
        while (!pairs.empty() && pairs.back() == 0)
            pairs.pop_back();
    }
    // This is the exponent range the exponent byte can hold; beyond it the call fails with 1426.
    if (exp100 > 62 || exp100 < -65)
        Fail(1426, QStringLiteral("numeric overflow"));
    QByteArray out;
    out.append(char(negative ? 63 - exp100 : 192 + exp100));
    for (int p : pairs)
        out.append(char(negative ? 101 - p : p + 1));
    // A negative mantissa of twenty pairs fills the form, so only a shorter one gets the 102
    // terminator. -12.5 is stored as 62, 89, 51, 102.
    if (negative && int(pairs.size()) < kMaxDigits100)
        out.append(char(102));
    return out;
}

QString DecodeNumber(const ub1 *bytes, int length)
{
    if (length <= 0)
        Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
    const ub1 head = bytes[0];
    if (head == 0x80)
        return QStringLiteral("0");
    // Positive values have the top bit of the exponent byte set (192 + e), negative ones do not
    // (63 - e).
    const bool negative = (head & 0x80) == 0;
    const int exp100 = negative ? 63 - int(head) : int(head) - 192;
    QByteArray digits;
    for (int i = 1; i < length; ++i) {
        if (negative && bytes[i] == 102)
            break;
        const int pair = negative ? 101 - int(bytes[i]) : int(bytes[i]) - 1;
        // A byte outside the digit range means the input is not a NUMBER, and the call fails with
        // 22060.
        if (pair < 0 || pair > 99)
            Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
        digits.append(char('0' + pair / 10));
        digits.append(char('0' + pair % 10));
    }
    // Bytes 194, 2, 24 give digits "0123" and point 4. The leading zero is stripped, leaving "123"
    // with point 3, which prints as 123.
    int point = exp100 * 2; // digits before the decimal point
    while (digits.startsWith('0')) {
        digits.remove(0, 1);
        --point;
    }
    // Only zeros after the decimal point are dropped, so 1000 keeps its zeros.
    while (digits.endsWith('0') && digits.size() > point)
        digits.chop(1);
    QByteArray text;
    // For 0.001 (bytes 191, 11) the point is -2, giving "0.001" and then ".001".
    if (point <= 0)
        text = "0." + QByteArray(-point, '0') + digits;
    else if (point >= digits.size())
        text = digits + QByteArray(point - digits.size(), '0');
    else
        text = digits.left(point) + '.' + digits.mid(point);
    if (text.startsWith("0."))
        text.remove(0, 1); // Oracle prints .5, not 0.5
    return QString::fromLatin1(negative ? "-" + text : text);
}

QString NumberText(const emb::Value &value)
{
    switch (value.kind()) {
    case emb::Value::Kind::Integer: return QString::number(value.toInt());
    case emb::Value::Kind::Double: {
        const double x = value.toDouble();
        if (!std::isfinite(x))
            Fail(1426, QStringLiteral("numeric overflow"));
        // Fifteen significant digits is the most a double carries exactly in decimal; infinities
        // and NaN fail with 1426 instead.
        return QString::number(x, 'g', 15);
    }
    default: return value.toText();
    }
}

} // namespace embOci

using namespace embOci;

namespace {

QString NumberOf(const OCINumber *number)
{
    // Byte 0 is the length. It is capped at 21 so that reading stays within the bytes after it; a
    // length of 0 fails in DecodeNumber.
    return DecodeNumber(number->OCINumberPart + 1, std::min<int>(number->OCINumberPart[0], 21));
}

void Store(const QByteArray &bytes, OCINumber *number)
{
    // EncodeNumber produces at most 21 bytes: the exponent byte plus twenty digits, or fewer
    // digits plus 102, so the length byte and data fit.
    number->OCINumberPart[0] = ub1(bytes.size());
    std::memcpy(number->OCINumberPart + 1, bytes.constData(), size_t(bytes.size()));
}

// Marked noreturn so that a switch default calling it needs no return value.
[[noreturn]] void Overflow()
{
    Fail(22053, QStringLiteral("overflow error"));
}

} // namespace

sword OCINumberToInt(OCIError *err, const OCINumber *number, uword rsl_length, uword rsl_flag, void *rsl)
{
    if (!As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        if (!number || !rsl)
            Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
        const QString text = NumberOf(number);
        // The decimal text goes through long double and is truncated toward zero: -3.7 gives -3.
        const long double x = std::trunc(std::strtold(text.toLatin1().constData(), nullptr));
        auto put = [&](auto sample) {
            using T = decltype(sample);
            // The range check is done against the requested type: 300 into one unsigned byte, or
            // -1 into any unsigned type, fails with 22053.
            if (x < static_cast<long double>(std::numeric_limits<T>::min())
                || x > static_cast<long double>(std::numeric_limits<T>::max()))
                Overflow();
            const T v = static_cast<T>(x);
            std::memcpy(rsl, &v, sizeof v);
        };
        // Any flag other than OCI_NUMBER_SIGNED is read as unsigned.
        const bool isSigned = rsl_flag == OCI_NUMBER_SIGNED;
        switch (rsl_length) {
        case 1: isSigned ? put(sb1()) : put(ub1()); break;
        case 2: isSigned ? put(sb2()) : put(ub2()); break;
        case 4: isSigned ? put(sb4()) : put(ub4()); break;
        case 8: isSigned ? put(orasb8()) : put(oraub8()); break;
        // Widths other than 1, 2, 4 and 8 bytes fail with 22063.
        default: Fail(22063, QStringLiteral("reading negative value [%1] as unsigned").arg(rsl_length));
        }
        return OCI_SUCCESS;
    });
}

sword OCINumberFromInt(OCIError *err, const void *inum, uword inum_length, uword inum_s_flag, OCINumber *number)
{
    if (!As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        if (!inum || !number)
            Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
        auto read = [&](auto sample) {
            decltype(sample) v;
            // memcpy reads the integer without needing inum to be aligned.
            std::memcpy(&v, inum, sizeof v);
            return v;
        };
        const bool isSigned = inum_s_flag == OCI_NUMBER_SIGNED;
        QString text;
        switch (inum_length) {
        case 1: text = isSigned ? QString::number(read(sb1())) : QString::number(read(ub1())); break;
        case 2: text = isSigned ? QString::number(read(sb2())) : QString::number(read(ub2())); break;
        case 4: text = isSigned ? QString::number(read(sb4())) : QString::number(read(ub4())); break;
        case 8: text = isSigned ? QString::number(read(orasb8())) : QString::number(read(oraub8())); break;
        default: Overflow();
        }
        Store(EncodeNumber(text), number);
        return OCI_SUCCESS;
    });
}

sword OCINumberToReal(OCIError *err, const OCINumber *number, uword rsl_length, void *rsl)
{
    if (!As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        if (!number || !rsl)
            Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
        const QByteArray text = NumberOf(number).toLatin1();
        // The width decides the type. If long double has the size of double, the double branch
        // serves that width.
        if (rsl_length == sizeof(float)) {
            const float f = std::strtof(text.constData(), nullptr);
            std::memcpy(rsl, &f, sizeof f);
        } else if (rsl_length == sizeof(double)) {
            const double d = std::strtod(text.constData(), nullptr);
            std::memcpy(rsl, &d, sizeof d);
        } else if (rsl_length == sizeof(long double)) {
            const long double d = std::strtold(text.constData(), nullptr);
            std::memcpy(rsl, &d, sizeof d);
        } else {
            Overflow();
        }
        return OCI_SUCCESS;
    });
}

sword OCINumberFromReal(OCIError *err, const void *rnum, uword rnum_length, OCINumber *number)
{
    if (!As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        if (!rnum || !number)
            Fail(22060, QStringLiteral("argument [1] is an invalid or uninitialized number"));
        double x = 0;
        if (rnum_length == sizeof(float)) {
            float f;
            std::memcpy(&f, rnum, sizeof f);
            x = f;
        } else if (rnum_length == sizeof(double)) {
            std::memcpy(&x, rnum, sizeof x);
        } else {
            Overflow();
        }
        // Infinities and NaN have no NUMBER form, so they fail with 22065.
        if (!std::isfinite(x))
            Fail(22065, QStringLiteral("number to text translation for the given format causes overflow"));
        // A float keeps 7 significant digits, so 0.1f is stored as 0.1 rather than its binary
        // expansion. Large values print with an exponent, such as "1e+20", which SplitDecimal
        // accepts.
        Store(EncodeNumber(QString::number(x, 'g', rnum_length == sizeof(float) ? 7 : 15)), number);
        return OCI_SUCCESS;
    });
}
