/*
 * Turns Oracle's internal column bytes into SQL literal text. appendLiteral dispatches on ColType.
 * Character and LOB values are quoted, NUMBER goes through appendNumberText, and DATE or TIMESTAMP
 * is decoded into DateTimeParts and formatted by a DateMask. Any other type, or any value that
 * fails to decode, becomes HEXTORAW. DateMask parses a format mask once into a list of elements
 * (literals and tokens, each with case, width and fill flags), and append walks that list for each
 * value.
 */
#include "ValueText.h"

#include <array>
#include <cctype>
#include <cstring>

namespace tarnwick::logminer {

namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr std::array<const char *, 12> kMonths = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE",
                                                  "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER",
                                                  "DECEMBER"};
constexpr std::array<const char *, 7> kDays = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY",
                                               "THURSDAY", "FRIDAY", "SATURDAY"};

// Kind values are stored in DateMask::Element::kind, a uint8_t, so the underlying type must stay
// one byte wide.
enum Kind : std::uint8_t {
    Literal, Syyyy, Yyyy, Yyy, Yy, Y, Rrrr, Rr, Mm, Month, Mon, Ddd, Dd, D, Day, Dy,
    Hh24, Hh12, Mi, Sssss, Ss, Ff, AmPm, AmPmDots, Radix, Julian, Quarter, FillMode, ExactMode
};

struct Token
{
    const char *text;
    Kind kind;
    // Set for tokens that print words, where the letter case written in the mask chooses the case
    // of the output.
    bool cased;
};

// Longest first, so "MONTH" wins over "MON" and "HH24" over "HH".
constexpr Token kTokens[] = {
    {"SYYYY", Syyyy, false}, {"YYYY", Yyyy, false}, {"RRRR", Rrrr, false}, {"SSSSS", Sssss, false},
    {"MONTH", Month, true},  {"HH24", Hh24, false}, {"HH12", Hh12, false}, {"A.M.", AmPmDots, true},
    {"P.M.", AmPmDots, true}, {"YYY", Yyy, false},  {"MON", Mon, true},    {"DDD", Ddd, false},
    {"DAY", Day, true},      {"YY", Yy, false},     {"RR", Rr, false},     {"MM", Mm, false},
    {"DD", Dd, false},       {"DY", Dy, true},      {"HH", Hh12, false},   {"MI", Mi, false},
    {"SS", Ss, false},       {"FF", Ff, false},     {"AM", AmPm, true},    {"PM", AmPm, true},
    {"FM", FillMode, false}, {"FX", ExactMode, false}, {"Y", Y, false},    {"D", D, false},
    {"J", Julian, false},    {"Q", Quarter, false}, {"X", Radix, false},
};

// Compares the text case-insensitively against an upper-case token; returns false when the token
// would run past the end.
bool startsWithNoCase(std::string_view text, std::size_t at, const char *token)
{
    const std::size_t n = std::strlen(token);
    if (at + n > text.size())
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != token[i])
            return false;
    return true;
}

// The width counts digits only, not the sign, and never truncates. (7, 2, fill) gives "07", (123,
// 2, fill) gives "123", and (7, 2, no fill) gives "7".
void appendPadded(std::string &out, long long v, int width, bool fill)
{
    if (v < 0) {
        out += '-';
        v = -v;
    }
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (fill)
        for (int i = n; i < width; ++i)
            out += '0';
    while (n > 0)
        out += buf[--n];
}

// letterCase 0 keeps the word upper case, 1 keeps only the first letter upper, 2 makes all of it
// lower; spaces then pad to padTo. ("MAY", 1, 9) gives "May" and six spaces.
void appendWord(std::string &out, std::string_view upper, int letterCase, std::size_t padTo)
{
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const char c = upper[i];
        if (letterCase == 0 || (letterCase == 1 && i == 0))
            out += c;
        else
            out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (std::size_t i = upper.size(); i < padTo; ++i)
        out += ' ';
}

// Days since 1970-01-01 in the proleptic Gregorian calendar. January and February count as the end
// of the previous year, so the leap day comes last; eras are 400 years of 146097 days. Traced for
// 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 584388+135080-719468 = 0.
long long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

// Codes 1, 69 and 96 all print as text; any code not listed is Other and prints as HEXTORAW.
ColType colTypeFromCode(unsigned code)
{
    switch (code) {
    case 1: case 69: case 96: return ColType::Varchar;
    case 2: return ColType::Number;
    case 12: return ColType::Date;
    case 180: return ColType::Timestamp;
    case 23: return ColType::Raw;
    case 112: return ColType::Lob;
    default: return ColType::Other;
    }
}

// Copies each run up to and including a quote, then adds one more quote: it's becomes 'it''s'.
void appendQuoted(std::string &out, std::string_view text)
{
    out += '\'';
    std::size_t from = 0;
    for (std::size_t q = text.find('\''); q != std::string_view::npos; q = text.find('\'', from)) {
        out.append(text.substr(from, q + 1 - from));
        out += '\'';
        from = q + 1;
    }
    out.append(text.substr(from));
    out += '\'';
}

void appendIdentifier(std::string &out, std::string_view name)
{
    out += '"';
    if (name.find('"') == std::string_view::npos) {
        out.append(name);
    } else {
        for (const char c : name) {
            out += c;
            if (c == '"')
                out += '"';
        }
    }
    out += '"';
}

bool appendNumberText(std::string &out, std::string_view internal)
{
    // The first byte holds sign and base-100 exponent; 0x80 alone is zero. A positive mantissa
    // byte is a digit pair plus 1. A negative one is 101 minus the pair, with a trailing 102
    // dropped. Example: C2 02 18 has exponent 1 and pairs 01 23, so point = 4 and the text is
    // "123". C0 06 has exponent -1, so point = 0 and the text is ".05".
    if (internal.empty())
        return false;
    const auto b0 = static_cast<unsigned char>(internal[0]);
    if (b0 == 0x80) {
        if (internal.size() != 1)
            return false;
        out += '0';
        return true;
    }
    const bool negative = b0 < 0x80;
    int exponent = negative ? 0x3E - int(b0) : int(b0) - 0xC1;
    std::size_t end = internal.size();
    if (negative && end > 1 && static_cast<unsigned char>(internal[end - 1]) == 102)
        --end;
    // Needs at least one mantissa byte and at most 20, which gives 40 digits and fits digits[48].
    if (end < 2 || end > 21)
        return false;

    char digits[48];
    int n = 0;
    for (std::size_t i = 1; i < end; ++i) {
        const int raw = static_cast<unsigned char>(internal[i]);
        const int pair = negative ? 101 - raw : raw - 1;
        if (pair < 0 || pair > 99)
            return false;
        digits[n++] = char('0' + pair / 10);
        digits[n++] = char('0' + pair % 10);
    }
    // Digits before the decimal point in `digits`, possibly negative or past the end.
    const int point = 2 * (exponent + 1);
    // Bounds how many zeros the loops below can write.
    if (point > 130 || point < -130)
        return false;
    int first = 0;
    int last = n; // one past the last significant digit
    // Trailing zeros are trimmed only after the decimal point; zeros in the integer part stay.
    while (last > 0 && last > point && digits[last - 1] == '0')
        --last;
    if (negative)
        out += '-';
    if (point > 0) {
        // Leading zero digits are dropped, but at least one digit is kept before the point. C1 06
        // gives digits "05" with point 2, and prints "5".
        while (first < point - 1 && first < n && digits[first] == '0')
            ++first;
        for (int i = first; i < point; ++i)
            out += i < n ? digits[i] : '0';
        if (last > point) {
            out += '.';
            out.append(digits + point, digits + last);
        }
    } else {
        out += '.';
        out.append(std::size_t(-point), '0');
        out.append(digits, digits + last);
    }
    return true;
}

// Century and year-of-century are each stored plus 100, and the time fields plus 1. An 11-byte
// value adds big-endian nanoseconds; a 7-byte one leaves them 0. The day check allows 31 in any
// month.
bool decodeOracleDate(std::string_view internal, DateTimeParts &parts)
{
    if (internal.size() != 7 && internal.size() != 11)
        return false;
    auto b = [&](int i) { return int(static_cast<unsigned char>(internal[std::size_t(i)])); };
    parts.year = (b(0) - 100) * 100 + (b(1) - 100);
    parts.month = b(2);
    parts.day = b(3);
    parts.hour = b(4) - 1;
    parts.minute = b(5) - 1;
    parts.second = b(6) - 1;
    parts.nanos = 0;
    if (internal.size() == 11)
        parts.nanos = (b(7) << 24) | (b(8) << 16) | (b(9) << 8) | b(10);
    return parts.month >= 1 && parts.month <= 12 && parts.day >= 1 && parts.day <= 31
        && parts.hour >= 0 && parts.hour < 24 && parts.minute >= 0 && parts.minute < 60
        && parts.second >= 0 && parts.second < 60 && parts.nanos >= 0 && parts.nanos < 1000000000;
}

// Scans the mask left to right. Text in double quotes becomes a literal as written; an unclosed
// quote runs to the end. Elsewhere the first match in kTokens wins, and characters that match no
// token join the preceding literal. FM toggles fill for the elements after it and FX is dropped;
// neither produces output.
DateMask::DateMask(std::string_view mask)
    : m_mask(mask)
{
    bool fill = true;
    std::size_t i = 0;
    while (i < mask.size()) {
        const char c = mask[i];
        if (c == '"') {
            const std::size_t close = mask.find('"', i + 1);
            Element e;
            e.kind = Literal;
            e.literal = std::string(mask.substr(i + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                     : close - i - 1));
            m_elements.push_back(std::move(e));
            i = close == std::string_view::npos ? mask.size() : close + 1;
            continue;
        }
        const Token *match = nullptr;
        for (const Token &t : kTokens)
            if (startsWithNoCase(mask, i, t.text)) {
                match = &t;
                break;
            }
        if (!match) {
            if (!m_elements.empty() && m_elements.back().kind == Literal)
                m_elements.back().literal += c;
            else {
                Element e;
                e.kind = Literal;
                e.literal = std::string(1, c);
                m_elements.push_back(std::move(e));
            }
            ++i;
            continue;
        }
        const std::size_t len = std::strlen(match->text);
        Element e;
        e.kind = match->kind;
        e.fill = fill;
        if (match->cased) {
            const bool firstUpper = std::isupper(static_cast<unsigned char>(mask[i]));
            // The second letter decides ("Mon" vs "MON"); "A.M." has its second letter after a dot.
            bool secondUpper = firstUpper;
            for (std::size_t k = i + 1; k < i + len; ++k)
                if (std::isalpha(static_cast<unsigned char>(mask[k]))) {
                    secondUpper = std::isupper(static_cast<unsigned char>(mask[k]));
                    break;
                }
            // A lower first letter gives Lower, two upper letters give Upper, and upper then lower
            // gives Capital. So "Mon" prints "Jan" and "mon" prints "jan".
            e.letterCase = !firstUpper ? Case::Lower : (secondUpper ? Case::Upper : Case::Capital);
        }
        i += len;
        // FF takes an optional width digit from 1 to 9 right after it, default 6: "FF3" has width
        // 3.
        if (match->kind == Ff) {
            e.width = 6;
            if (i < mask.size() && mask[i] >= '1' && mask[i] <= '9')
                e.width = std::uint8_t(mask[i++] - '0');
        }
        if (match->kind == FillMode) {
            fill = !fill;
            continue;
        }
        if (match->kind == ExactMode)
            continue;
        m_elements.push_back(std::move(e));
    }
}

void DateMask::append(std::string &out, const DateTimeParts &v) const
{
    for (const Element &e : m_elements) {
        // Maps Case onto appendWord's 0/1/2.
        const int lc = e.letterCase == Case::Upper ? 0 : (e.letterCase == Case::Capital ? 1 : 2);
        switch (e.kind) {
        case Literal: out += e.literal; break;
        // A negative year gets a minus sign and a non-negative one a space (only when filling);
        // the absolute year follows.
        case Syyyy:
            if (v.year < 0)
                out += '-';
            else if (e.fill)
                out += ' ';
            appendPadded(out, v.year < 0 ? -v.year : v.year, 4, e.fill);
            break;
        case Yyyy: case Rrrr: appendPadded(out, v.year, 4, e.fill); break;
        case Yyy: appendPadded(out, v.year % 1000, 3, e.fill); break;
        case Yy: case Rr: appendPadded(out, v.year % 100, 2, e.fill); break;
        case Y: appendPadded(out, v.year % 10, 1, e.fill); break;
        case Mm: appendPadded(out, v.month, 2, e.fill); break;
        // 9 is the length of "SEPTEMBER", so with fill every month name is the same width, and FM
        // drops the trailing blanks.
        case Month: appendWord(out, kMonths[std::size_t(v.month - 1)], lc, e.fill ? 9 : 0); break;
        case Mon: appendWord(out, std::string_view(kMonths[std::size_t(v.month - 1)], 3), lc, 0); break;
        case Dd: appendPadded(out, v.day, 2, e.fill); break;
        case Ddd:
            // Day of the year counts from January 1 as day 1; March 1 in a leap year gives 61.
            appendPadded(out, daysFromCivil(v.year, v.month, v.day) - daysFromCivil(v.year, 1, 1) + 1, 3, e.fill);
            break;
        case D: case Day: case Dy: {
            // 1970-01-01 was a Thursday.
            const long long days = daysFromCivil(v.year, v.month, v.day);
            // Day 0 is a Thursday, so adding 4 makes Sunday 0. The extra 7 keeps the result
            // non-negative for dates before 1970, because % keeps the sign. D prints 1 to 7 with
            // Sunday as 1.
            const int weekday = int(((days % 7) + 7 + 4) % 7); // 0 = Sunday
            if (e.kind == D)
                appendPadded(out, weekday + 1, 1, e.fill);
            else if (e.kind == Day)
                appendWord(out, kDays[std::size_t(weekday)], lc, e.fill ? 9 : 0);
            else
                appendWord(out, std::string_view(kDays[std::size_t(weekday)], 3), lc, 0);
            break;
        }
        case Hh24: appendPadded(out, v.hour, 2, e.fill); break;
        // Hours 0 and 12 both print as 12.
        case Hh12: appendPadded(out, v.hour % 12 == 0 ? 12 : v.hour % 12, 2, e.fill); break;
        case Mi: appendPadded(out, v.minute, 2, e.fill); break;
        case Ss: appendPadded(out, v.second, 2, e.fill); break;
        case Sssss: appendPadded(out, v.hour * 3600 + v.minute * 60 + v.second, 5, e.fill); break;
        case Ff: {
            // Drops one digit for each place below 9 and always zero-fills: 123456789 nanoseconds
            // with width 3 print "123", and 5000000 print "005".
            long long frac = v.nanos;
            for (int k = 9; k > e.width; --k)
                frac /= 10;
            appendPadded(out, frac, e.width, true);
            break;
        }
        case AmPm: appendWord(out, v.hour < 12 ? "AM" : "PM", lc, 0); break;
        case AmPmDots: appendWord(out, v.hour < 12 ? "A.M." : "P.M.", lc, 0); break;
        case Radix: out += '.'; break;
        // 2440588 is the Julian day number of 1970-01-01, which is day 0 of daysFromCivil.
        case Julian: appendPadded(out, daysFromCivil(v.year, v.month, v.day) + 2440588, 7, e.fill); break;
        case Quarter: appendPadded(out, (v.month - 1) / 3 + 1, 1, e.fill); break;
        default: break;
        }
    }
}

// Two lower-case hex digits per byte, high nibble first.
void appendHexToRaw(std::string &out, std::string_view internal)
{
    out += "HEXTORAW('";
    for (const char c : internal) {
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    out += "')";
}

void appendLiteral(std::string &out, const LiteralStyle &style, ColType type, const ValueRef &value, bool quoteNumbers)
{
    if (value.isNull) {
        out += "NULL";
        return;
    }
    switch (type) {
    case ColType::Varchar:
    case ColType::Lob:
        appendQuoted(out, value.bytes);
        return;
    case ColType::Number: {
        // The mark lets a failed decode remove the opening quote and any partial digits; control
        // then falls through to HEXTORAW.
        const std::size_t mark = out.size();
        if (quoteNumbers)
            out += '\'';
        if (appendNumberText(out, value.bytes)) {
            if (quoteNumbers)
                out += '\'';
            return;
        }
        out.resize(mark);
        break;
    }
    case ColType::Date:
    case ColType::Timestamp: {
        DateTimeParts parts;
        // Malformed date bytes fall through to HEXTORAW. DATE passes its mask as TO_DATE's second
        // argument, while TO_TIMESTAMP gets the text alone.
        if (!decodeOracleDate(value.bytes, parts))
            break;
        std::string text;
        if (type == ColType::Date) {
            style.dateMask.append(text, parts);
            out += "TO_DATE(";
            appendQuoted(out, text);
            out += ", ";
            appendQuoted(out, style.dateMask.mask());
        } else {
            style.timestampMask.append(text, parts);
            out += "TO_TIMESTAMP(";
            appendQuoted(out, text);
        }
        out += ')';
        return;
    }
    default:
        break;
    }
    appendHexToRaw(out, value.bytes);
}

} // namespace tarnwick::logminer
