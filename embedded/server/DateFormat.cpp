/*
 * Converts dates and numbers to and from text under Oracle-style format masks. A date mask is
 * split into tokens: quoted text, known elements and single punctuation characters. These are
 * cached per thread. formatOraDate writes each element from a QDateTime, and parseOraDate walks
 * the same tokens consuming input, starting from the current year and month, day 1 and midnight.
 * Range violations raise the matching Oracle error numbers. formatOraNumber reads its smaller
 * number mask directly, without the tokenizer.
 */
#include "DateFormat.h"
#include "Server.h"

#include <QHash>
#include <cmath>

namespace emb {

namespace {

// Indexed by month - 1; kDays by QDate::dayOfWeek() - 1, where Monday is 1.
const char *const kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE",
                                 "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char *const kDays[7] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};

// Format elements, longest first so that a prefix never shadows a longer element.
const char *const kElements[] = {"SSSSS", "MONTH", "YYYY", "RRRR", "HH24", "HH12", "A.M.", "P.M.", "YYY", "MON", "DAY",
                                 "DDD", "FF1", "FF2", "FF3", "FF4", "FF5", "FF6", "FF7", "FF8", "FF9",
                                 "YY", "RR", "MM", "DD", "DY", "HH", "MI", "SS", "FF", "AM", "PM", "FM", "FX",
                                 "Y", "D", "J", "X"};

// Elements are matched on an upper-cased copy of the mask, so the case as written survives only in
// original.
struct Token
{
    QString element;  // upper-case element, or empty for literal text
    QString literal;  // literal text
    QString original; // element as written, for case of month names
};

// For example, "DD-Mon-YYYY" yields DD, "-", MON with original "Mon", "-" and YYYY.
QList<Token> tokenizeMask(const QString &mask)
{
    QList<Token> out;
    int i = 0;
    const QString upper = mask.toUpper();
    while (i < mask.size()) {
        const QChar c = mask[i];
        // A quoted run is literal text; an unclosed quote takes the rest of the mask.
        if (c == QLatin1Char('"')) {
            const int end = mask.indexOf(QLatin1Char('"'), i + 1);
            const int stop = end < 0 ? mask.size() : end;
            out.append({QString(), mask.mid(i + 1, stop - i - 1), QString()});
            i = stop + 1;
            continue;
        }
        bool matched = false;
        for (const char *e : kElements) {
            const QString el = QLatin1String(e);
            if (upper.mid(i, el.size()) == el) {
                out.append({el, QString(), mask.mid(i, el.size())});
                i += el.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        // A letter or digit that starts no element rejects the whole mask; other characters become
        // one-character literals.
        if (c.isLetterOrNumber())
            throw DbError(1821, QStringLiteral("date format not recognized"));
        out.append({QString(), QString(c), QString()});
        ++i;
    }
    return out;
}

// Masks repeat for every row, so each is split once per thread.
const QList<Token> &tokenize(const QString &mask)
{
    // The whole cache is dropped once it holds more than 256 masks. A returned reference lives
    // only until the next insert into this thread's cache, which is why parseOraDate copies the
    // list.
    thread_local QHash<QString, QList<Token>> cache;
    const auto it = cache.constFind(mask);
    if (it != cache.constEnd())
        return it.value();
    if (cache.size() > 256)
        cache.clear();
    return cache.insert(mask, tokenizeMask(mask)).value();
}

// Follows the case as written: "Mon" gives "Jan", "mon" gives "jan", and "MON" or any other shape
// keeps upper case.
QString cased(const QString &upperName, const QString &original)
{
    if (original.size() >= 2 && original[0].isUpper() && original[1].isLower())
        return upperName.left(1) + upperName.mid(1).toLower();
    if (!original.isEmpty() && original[0].isLower())
        return upperName.toLower();
    return upperName;
}

// FM drops zero padding: pad(7, 2, false) is "07", pad(7, 2, true) is "7".
QString pad(qint64 v, int width, bool fm)
{
    return fm ? QString::number(v) : QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

QString formatOraDate(const QDateTime &value, const QString &mask)
{
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    bool fm = false;
    for (const Token &tok : tokenize(mask)) {
        const QString &e = tok.element;
        if (e.isEmpty()) {
            out += tok.literal;
        } else if (e == QLatin1String("FM")) {
            // FM is a toggle, so a second FM turns padding back on for the elements after it.
            fm = !fm;
        } else if (e == QLatin1String("FX")) {
        } else if (e == QLatin1String("YYYY") || e == QLatin1String("RRRR")) {
            out += pad(d.year(), 4, fm);
        } else if (e == QLatin1String("YYY")) {
            out += pad(d.year() % 1000, 3, fm);
        } else if (e == QLatin1String("YY") || e == QLatin1String("RR")) {
            out += pad(d.year() % 100, 2, fm);
        } else if (e == QLatin1String("Y")) {
            // Y is never padded.
            out += QString::number(d.year() % 10);
        } else if (e == QLatin1String("MM")) {
            out += pad(d.month(), 2, fm);
        } else if (e == QLatin1String("MON")) {
            out += cased(QLatin1String(kMonths[d.month() - 1]).left(3), tok.original);
        } else if (e == QLatin1String("MONTH")) {
            QString name = cased(QLatin1String(kMonths[d.month() - 1]), tok.original);
            // Month and day names are padded to 9 characters, the length of the longest, unless FM
            // is on.
            out += fm ? name : name.leftJustified(9);
        } else if (e == QLatin1String("DD")) {
            out += pad(d.day(), 2, fm);
        } else if (e == QLatin1String("DDD")) {
            out += pad(d.dayOfYear(), 3, fm);
        } else if (e == QLatin1String("D")) {
            // Qt makes Monday 1 and Sunday 7; % 7 + 1 turns that into Sunday 1, Monday 2.
            out += QString::number(d.dayOfWeek() % 7 + 1);
        } else if (e == QLatin1String("DY")) {
            out += cased(QLatin1String(kDays[d.dayOfWeek() - 1]).left(3), tok.original);
        } else if (e == QLatin1String("DAY")) {
            QString name = cased(QLatin1String(kDays[d.dayOfWeek() - 1]), tok.original);
            out += fm ? name : name.leftJustified(9);
        } else if (e == QLatin1String("HH24")) {
            out += pad(t.hour(), 2, fm);
        } else if (e == QLatin1String("HH") || e == QLatin1String("HH12")) {
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
            out += pad(h, 2, fm);
        } else if (e == QLatin1String("MI")) {
            out += pad(t.minute(), 2, fm);
        } else if (e == QLatin1String("SS")) {
            out += pad(t.second(), 2, fm);
        } else if (e == QLatin1String("SSSSS")) {
            out += pad(t.msecsSinceStartOfDay() / 1000, 5, fm);
        } else if (e.startsWith(QLatin1String("FF"))) {
            // FF1 to FF9 take that many digits, bare FF six. Milliseconds scale to six digits with
            // three zeros appended: 45 ms gives "045000000", so FF3 prints "045".
            const int digits = e.size() == 3 ? e.mid(2).toInt() : 6;
            const QString micro = QStringLiteral("%1").arg(qint64(t.msec()) * 1000, 6, 10, QLatin1Char('0')) + QStringLiteral("000");
            out += micro.left(digits);
        } else if (e == QLatin1String("AM") || e == QLatin1String("PM")) {
            out += cased(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), tok.original);
        } else if (e == QLatin1String("A.M.") || e == QLatin1String("P.M.")) {
            // The dotted form is always upper case.
            out += t.hour() < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M.");
        } else if (e == QLatin1String("J")) {
            out += QString::number(d.toJulianDay());
        } else if (e == QLatin1String("X")) {
            out += QLatin1Char('.');
        }
    }
    return out;
}

QDateTime parseOraDate(const QString &input, const QString &mask, const QDateTime &now)
{
    const QString text = input.trimmed();
    // Elements absent from the mask, or reached after the input ends, keep these defaults.
    int year = now.date().year(), month = now.date().month(), day = 1;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool pm = false, twelve = false;
    int pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
    };
    // Reads 1 to maxDigits digits after blanks; no digit raises ORA-01858.
    auto number = [&](int maxDigits) -> int {
        skipBlanks();
        int start = pos;
        while (pos < text.size() && pos - start < maxDigits && text[pos].isDigit())
            ++pos;
        if (pos == start)
            throw DbError(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
        return text.mid(start, pos - start).toInt();
    };
    const QList<Token> tokens = tokenize(mask); // a copy: the cache may change while parsing
    for (const Token &tok : tokens) {
        const QString &e = tok.element;
        if (e.isEmpty()) {
            // A blank in the mask skips any input blanks. Any other mask character matches one
            // non-alphanumeric input character, so "/" accepts "-". Ended input is not an error
            // here.
            for (QChar c : tok.literal) {
                if (c.isSpace()) {
                    skipBlanks();
                    continue;
                }
                if (pos < text.size() && !text[pos].isLetterOrNumber())
                    ++pos; // Oracle accepts any punctuation for punctuation
                else if (pos < text.size())
                    throw DbError(1861, QStringLiteral("literal does not match format string"));
            }
            continue;
        }
        if (pos >= text.size()) {
            if (e == QLatin1String("FM") || e == QLatin1String("FX"))
                continue;
            break; // missing trailing elements keep their defaults
        }
        if (e == QLatin1String("FM") || e == QLatin1String("FX")) {
        } else if (e == QLatin1String("YYYY") || e == QLatin1String("RRRR")) {
            const int start = pos;
            year = number(4);
            // RRRR given one or two digits maps 0-49 to 20xx and 50-99 to 19xx.
            if (e == QLatin1String("RRRR") && pos - start <= 2)
                year += year < 50 ? 2000 : 1900;
        } else if (e == QLatin1String("YY")) {
            // YY keeps the current century: "07" read in 2024 is 2007.
            year = now.date().year() / 100 * 100 + number(2);
        } else if (e == QLatin1String("RR")) {
            const int start = pos;
            const int v = number(4);
            // Three or more digits are the year itself. Fewer pick the century by the current
            // year: in 2024, "12" is 2012 and "99" is 1999; in 2075, "12" is 2112 and "99" is
            // 2099.
            if (pos - start > 2) {
                year = v;
            } else {
                const int cur = now.date().year() % 100, century = now.date().year() / 100 * 100;
                if (v < 50)
                    year = (cur < 50 ? century : century + 100) + v;
                else
                    year = (cur < 50 ? century - 100 : century) + v;
            }
        } else if (e == QLatin1String("MM")) {
            month = number(2);
            if (month < 1 || month > 12)
                throw DbError(1843, QStringLiteral("not a valid month"));
        } else if (e == QLatin1String("MON") || e == QLatin1String("MONTH")) {
            skipBlanks();
            const QString rest = text.mid(pos).toUpper();
            int found = -1;
            // Months are tried in calendar order, full name before the three-letter form, and the
            // matched text is consumed: "JUNE" takes four characters, "JUN" three.
            for (int m = 0; m < 12 && found < 0; ++m) {
                const QString full = QLatin1String(kMonths[m]);
                if (rest.startsWith(full)) {
                    found = m;
                    pos += full.size();
                } else if (rest.startsWith(full.left(3))) {
                    found = m;
                    pos += 3;
                }
            }
            if (found < 0)
                throw DbError(1843, QStringLiteral("not a valid month"));
            month = found + 1;
        } else if (e == QLatin1String("DD")) {
            day = number(2);
        } else if (e == QLatin1String("DY") || e == QLatin1String("DAY")) {
            // Day names are skipped without being checked against the date.
            skipBlanks();
            while (pos < text.size() && text[pos].isLetter())
                ++pos;
        } else if (e == QLatin1String("HH24")) {
            hour = number(2);
            if (hour > 23)
                throw DbError(1850, QStringLiteral("hour must be between 0 and 23"));
        } else if (e == QLatin1String("HH") || e == QLatin1String("HH12")) {
            hour = number(2);
            twelve = true;
            if (hour < 1 || hour > 12)
                throw DbError(1849, QStringLiteral("hour must be between 1 and 12"));
        } else if (e == QLatin1String("MI")) {
            minute = number(2);
            if (minute > 59)
                throw DbError(1851, QStringLiteral("minutes must be between 0 and 59"));
        } else if (e == QLatin1String("SS")) {
            second = number(2);
            if (second > 59)
                throw DbError(1852, QStringLiteral("seconds must be between 0 and 59"));
        } else if (e == QLatin1String("SSSSS")) {
            // Seconds since midnight: 3725 gives 01:02:05.
            const int s = number(5);
            hour = s / 3600;
            minute = s / 60 % 60;
            second = s % 60;
        } else if (e.startsWith(QLatin1String("FF"))) {
            skipBlanks();
            const int start = pos;
            while (pos < text.size() && pos - start < 9 && text[pos].isDigit())
                ++pos;
            // Up to nine digits are read, but only milliseconds are kept, padded on the right: "5"
            // is 500 ms and "123456" is 123 ms.
            msec = (text.mid(start, pos - start) + QStringLiteral("000")).left(3).toInt();
        } else if (e == QLatin1String("AM") || e == QLatin1String("PM") || e == QLatin1String("A.M.")
                   || e == QLatin1String("P.M.")) {
            skipBlanks();
            const QString rest = text.mid(pos).toUpper();
            if (rest.startsWith(QLatin1String("A.M.")) || rest.startsWith(QLatin1String("P.M."))) {
                pm = rest[0] == QLatin1Char('P');
                pos += 4;
            } else if (rest.startsWith(QLatin1String("AM")) || rest.startsWith(QLatin1String("PM"))) {
                pm = rest[0] == QLatin1Char('P');
                pos += 2;
            } else {
                throw DbError(1855, QStringLiteral("AM/A.M. or PM/P.M. required"));
            }
        } else if (e == QLatin1String("J")) {
            // A Julian day number of up to 7 digits sets year, month and day together.
            const QDate jd = QDate::fromJulianDay(number(7));
            year = jd.year();
            month = jd.month();
            day = jd.day();
        } else if (e == QLatin1String("X")) {
            if (pos < text.size() && text[pos] == QLatin1Char('.'))
                ++pos;
        } else {
            // YYY, Y, D and DDD consume up to 3 digits that are then ignored.
            number(3);
        }
    }
    skipBlanks();
    // Input left after the last element raises ORA-01830.
    if (pos < text.size())
        throw DbError(1830, QStringLiteral("date format picture ends before converting entire input string"));
    // Applies only when HH or HH12 was read: "12" AM gives 0, "12" PM gives 12 and "01" PM gives
    // 13; an AM/PM marker without a 12-hour element changes nothing.
    if (twelve)
        hour = hour % 12 + (pm ? 12 : 0);
    // Day 1 serves only to get the month's length, so 31 April or 29 February 2023 raise
    // ORA-01847.
    const QDate date(year, month, 1);
    if (day < 1 || day > date.daysInMonth())
        throw DbError(1847, QStringLiteral("day of month must be between 1 and last day of month"));
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// FM is honoured only at the start and S only right after it. A $ may appear anywhere; it is
// removed and placed after the sign. Digits 9 and 0, group marks and one decimal point remain, and
// any other character raises ORA-01481.
QString formatOraNumber(double value, const QString &maskIn)
{
    QString mask = maskIn.toUpper();
    bool fm = false;
    if (mask.startsWith(QLatin1String("FM"))) {
        fm = true;
        mask = mask.mid(2);
    }
    bool sign = false;
    if (mask.startsWith(QLatin1Char('S'))) {
        sign = true;
        mask = mask.mid(1);
    }
    bool dollar = mask.contains(QLatin1Char('$'));
    mask.remove(QLatin1Char('$'));
    const int dot = mask.indexOf(QLatin1Char('.'));
    const QString intMask = dot < 0 ? mask : mask.left(dot);
    const QString fracMask = dot < 0 ? QString() : mask.mid(dot + 1);
    for (QChar c : mask)
        if (!QStringLiteral("90,.D G").contains(c))
            throw DbError(1481, QStringLiteral("invalid number format model"));
    // The absolute value is rounded to the mask's fraction digits: 1234.567 under "9,999.99" gives
    // "1234.57", so intPart is "1234" and fracPart "57".
    const double rounded = std::round(std::fabs(value) * std::pow(10.0, fracMask.size())) / std::pow(10.0, fracMask.size());
    QString digits = QString::number(rounded, 'f', int(fracMask.size()));
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    QString fracPart = digits.section(QLatin1Char('.'), 1);
    const int intSlots = int(intMask.count(QLatin1Char('9')) + intMask.count(QLatin1Char('0')));
    // With no 0 in the integer mask a zero integer part is dropped, so 0.5 under "9.99" comes out
    // as two blanks followed by ".50".
    if (intPart == QLatin1String("0") && !intMask.contains(QLatin1Char('0')))
        intPart.clear();
    // More integer digits than 9 and 0 slots give one '#' more than the mask length: 12345 under
    // "999" gives "####".
    if (intPart.size() > intSlots)
        return QString(mask.size() + 1, QLatin1Char('#'));
    QString out;
    int di = int(intPart.size()) - 1;
    // Filled right to left. A group mark prints ',' while digits remain, otherwise a blank. A slot
    // past the digits prints '0' when it or any slot to its left is 0, so 5 under "0999" gives
    // "0005"; otherwise it prints a blank unless FM is on. In the example, "9,999" yields "1,234".
    for (int i = int(intMask.size()) - 1; i >= 0; --i) {
        const QChar m = intMask[i];
        if (m == QLatin1Char(',') || m == QLatin1Char('G')) {
            if (di >= 0)
                out.prepend(QLatin1Char(','));
            else if (!fm)
                out.prepend(QLatin1Char(' '));
        } else if (di >= 0) {
            out.prepend(intPart[di--]);
        } else if (m == QLatin1Char('0') || intMask.left(i + 1).contains(QLatin1Char('0'))) {
            out.prepend(QLatin1Char('0'));
        } else if (!fm) {
            out.prepend(QLatin1Char(' '));
        }
    }
    if (dot >= 0) {
        if (fm) {
            // FM trims trailing fraction zeros unless the fraction mask ends in 0: 1.5 gives "1.5"
            // under FM9.99 and "1.50" under FM9.90.
            while (fracPart.endsWith(QLatin1Char('0')) && fracMask.size() > 0 && !fracMask.endsWith(QLatin1Char('0')))
                fracPart.chop(1);
        }
        out += QLatin1Char('.') + fracPart;
    }
    // Negative values get '-' and S gives '+' to the rest; otherwise a blank holds the sign's
    // place unless FM is on. The example ends as " 1,234.57".
    QString prefix = value < 0 ? QStringLiteral("-") : (sign ? QStringLiteral("+") : (fm ? QString() : QStringLiteral(" ")));
    if (dollar)
        prefix += QLatin1Char('$');
    // The sign goes right before the first digit, after leading blanks.
    int firstNonBlank = 0;
    while (firstNonBlank < out.size() && out[firstNonBlank] == QLatin1Char(' '))
        ++firstNonBlank;
    out.insert(firstNonBlank, prefix);
    return out;
}

} // namespace emb
