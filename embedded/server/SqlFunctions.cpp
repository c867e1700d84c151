/*
 * Registers the ora_* scalar functions on a SQLite connection and holds their bodies. Each
 * registration gets its own heap Bound that pairs the session with the body; SQLite hands it back
 * on every call and frees it with freeBound. Every call enters through callGuarded, so a DbError,
 * bad_alloc or other exception becomes an SQLite error result instead of unwinding through
 * SQLite's C frames. Bodies read arguments through textOf, numberOf, wholeNumberOf, dateOf and
 * stringOf, and answer through resultText, resultNumber, resultDate and resultVarchar; resultText
 * turns empty text into NULL. Dates travel as text in the form looksLikeDate recognises, and the
 * session's clock and NLS masks are used wherever other text must be parsed or dates formatted.
 */
#include "DateFormat.h"
#include "Decimal.h"
#include "Internal.h"
#include "Rowid.h"

#include <cmath>
#include <new>

// The ora_* SQLite functions that carry Oracle's semantics: dates as ISO
// text, the empty string as NULL, NLS formats of the calling session.

namespace emb {

namespace {

using SqlFn = void (*)(sqlite3_context *, int, sqlite3_value **);

// What SQLite hands back to every ora_* call: the calling session and the body to run.
struct Bound
{
    // Session whose clock, user name and NLS masks the bodies read; every Bound made by one
    // registerSqlFunctions call points at the same session.
    SessionPrivate *session;
    // Body that callGuarded forwards each call to.
    SqlFn fn;
};

// The user data is the Bound handed to sqlite3_create_function_v2 at registration, so it lives
// until SQLite calls freeBound.
SessionPrivate *sessionOf(sqlite3_context *ctx)
{
    return static_cast<Bound *>(sqlite3_user_data(ctx))->session;
}

// VARCHAR2 results of SQL functions stop at 4,000 bytes.
constexpr qsizetype kMaxVarcharBytes = 4000;

bool isNull(sqlite3_value *v)
{
    return sqlite3_value_type(v) == SQLITE_NULL;
}

// Text is fetched before its byte count, the order SQLite requires for the count to match. The
// explicit size means text is not cut at an embedded zero byte. A NULL value gives a null QString.
QString textOf(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// Fast test for our stored date form 'YYYY-MM-DD HH:MM:SS[.f]'.
bool looksLikeDate(const QString &s)
{
    // Only the separators at positions 4, 7, 10, 13 and 16 and the digits at positions 0 and 18
    // are tested, so any text of 19 or more characters with that shape passes. The parse routines
    // still have to validate the rest.
    return s.size() >= 19 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && s[10] == QLatin1Char(' ')
        && s[13] == QLatin1Char(':') && s[16] == QLatin1Char(':') && s[0].isDigit() && s[18].isDigit();
}

bool isDateValue(sqlite3_value *v)
{
    // Only TEXT storage can be a date here; an INTEGER or REAL value is never treated as one.
    return sqlite3_value_type(v) == SQLITE_TEXT && looksLikeDate(textOf(v));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    // Every text result passes through here, so an empty string reaches SQL as NULL, following the
    // file's rule that '' is NULL.
    if (s.isEmpty()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray u = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is destroyed on
    // return.
    sqlite3_result_text(ctx, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void resultNumber(sqlite3_context *ctx, double d)
{
    // Whole values below 9e15 in magnitude come back as INTEGER, so 3.0 gives 3. Values such as
    // 2.5 or 1e16 stay REAL. The bound stays under 2^53, where every whole double still has an
    // exact integer form.
    if (d == std::floor(d) && std::fabs(d) < 9e15)
        sqlite3_result_int64(ctx, sqlite3_int64(d));
    else
        sqlite3_result_double(ctx, d);
}

// With fraction false the sub-second part is dropped from the text; an empty formatted text
// becomes NULL through resultText.
void resultDate(sqlite3_context *ctx, const QDateTime &d, bool fraction = false)
{
    resultText(ctx, isoDateText(d, fraction));
}

double numberOf(sqlite3_value *v)
{
    // sqlite3_value_numeric_type applies numeric affinity, so text such as '12' already arrives
    // here as INTEGER. Only values SQLite cannot read as numbers fall through to the text parse.
    // NULL also ends in ORA-01722, so callers test isNull first.
    const int t = sqlite3_value_numeric_type(v);
    if (t == SQLITE_INTEGER)
        return double(sqlite3_value_int64(v));
    if (t == SQLITE_FLOAT)
        return sqlite3_value_double(v);
    bool ok = false;
    const double d = textOf(v).trimmed().toDouble(&ok);
    if (!ok)
        throw DbError(1722, QStringLiteral("invalid number"));
    return d;
}

QDateTime dateOf(sqlite3_value *v, SessionPrivate *s)
{
    // Text in the stored form is parsed directly. Any other text goes through parseOraDate with
    // the session's NLS date mask, and with the session's current time for fields the mask leaves
    // out.
    const QString text = textOf(v);
    if (looksLikeDate(text))
        return parseIsoDate(text);
    return parseOraDate(text, s->nlsDate, s->now());
}

void resultError(sqlite3_context *ctx, const DbError &e)
{
    // The byte length is passed explicitly, so the message is not measured by a terminator scan.
    const QByteArray u = e.text().toUtf8();
    sqlite3_result_error(ctx, u.constData(), int(u.size()));
}

// Runs a function body so that a DbError becomes the SQLite error text, which
// sqliteError() turns back into Oracle error lines. An exception unwinding
// through SQLite's C frames would abort the process, so none may leave here.
template <typename F>
void guarded(sqlite3_context *ctx, F body)
{
    // DbError is caught first and keeps its own Oracle code and text. Out-of-memory becomes
    // ORA-04030, and anything else becomes ORA-00600. A length of -1 makes SQLite read each
    // literal up to its terminator.
    try {
        body();
    } catch (const DbError &e) {
        resultError(ctx, e);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error(ctx, "ORA-04030: out of process memory when trying to allocate memory", -1);
    } catch (...) {
        sqlite3_result_error(ctx, "ORA-00600: internal error code, arguments: [ora_function]", -1);
    }
}

// The one entry SQLite calls: every ora_* body runs inside the guard.
void callGuarded(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // Each registered name and argument count shares this one C entry, and the Bound in the user
    // data selects the body.
    guarded(ctx, [&] { static_cast<Bound *>(sqlite3_user_data(ctx))->fn(ctx, argc, argv); });
}

// SQLite calls this once for each registration, when the function is replaced or the connection
// closes, so each Bound is deleted exactly once.
void freeBound(void *p)
{
    delete static_cast<Bound *>(p);
}

// A character result that must fit a VARCHAR2 in SQL.
void resultVarchar(sqlite3_context *ctx, const QString &s)
{
    // The UTF-16 count is tested first because UTF-8 is never shorter, so an obvious overflow
    // skips encoding. For example, 2,000 characters of two UTF-8 bytes each make 4,000 bytes and
    // pass, while 2,001 such characters raise ORA-01489.
    if (s.size() > kMaxVarcharBytes || s.toUtf8().size() > kMaxVarcharBytes)
        throw DbError(1489, QStringLiteral("result of string concatenation is too long"));
    resultText(ctx, s);
}

// A whole number of an argument for positions and lengths, saturated to 64 bits
// (a double beyond that range has no integer value to convert to).
qint64 wholeNumberOf(sqlite3_value *v)
{
    // An INTEGER is returned untouched. Anything else is truncated toward zero, so 2.9 gives 2 and
    // -2.9 gives -2. NaN raises ORA-01722. Values past ±9.2e18 saturate, with the low end at
    // min()+1 rather than min().
    const int t = sqlite3_value_numeric_type(v);
    if (t == SQLITE_INTEGER)
        return sqlite3_value_int64(v);
    const double d = std::trunc(numberOf(v));
    if (std::isnan(d))
        throw DbError(1722, QStringLiteral("invalid number"));
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min() + 1;
    return qint64(d);
}

// Declares a body with the SqlFn signature, so that each one can be stored in the registration
// table.
#define ORA_FN(name) void name(sqlite3_context *ctx, int argc, sqlite3_value **argv)

ORA_FN(fnSysdate)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    QDateTime now = sessionOf(ctx)->now();
    // Milliseconds are dropped, so SYSDATE carries whole seconds while SYSTIMESTAMP keeps the
    // fraction.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    resultDate(ctx, now);
}

ORA_FN(fnSystimestamp)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    resultDate(ctx, sessionOf(ctx)->now(), true);
}

ORA_FN(fnUser)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // An empty user name comes back as NULL through resultText.
    resultText(ctx, sessionOf(ctx)->user);
}

// Shared by TO_DATE and TO_TIMESTAMP. A NULL value or NULL mask gives NULL. With one argument,
// text already in the stored form passes straight through, cut to its 19 seconds-precision
// characters for a DATE. Otherwise the text is parsed with the given mask, or with the session's
// timestamp or date mask.
void toDate(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool timestamp)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]) || (argc > 1 && isNull(argv[1])))
            return sqlite3_result_null(ctx);
        SessionPrivate *s = sessionOf(ctx);
        const QString text = textOf(argv[0]);
        if (argc == 1 && looksLikeDate(text))
            return resultText(ctx, timestamp ? text : text.left(19));
        const QString mask = argc > 1 ? textOf(argv[1]) : (timestamp ? s->nlsTimestamp : s->nlsDate);
        resultDate(ctx, parseOraDate(text, mask, s->now()), timestamp);
    });
}

ORA_FN(fnToDate) { toDate(ctx, argc, argv, false); }
ORA_FN(fnToTimestamp) { toDate(ctx, argc, argv, true); }

// The cases are tried in order. An integer without a mask gives its plain digits, and a number
// gives numberText or the masked form. Stored-form date text is formatted with the mask or the
// session's NLS mask. Other text with a mask is formatted as a number, so unparsable text raises
// ORA-01722. Any other text is returned as is.
ORA_FN(fnToChar)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        SessionPrivate *s = sessionOf(ctx);
        const int type = sqlite3_value_type(argv[0]);
        const QString mask = argc > 1 ? textOf(argv[1]) : QString();
        if (type == SQLITE_INTEGER && mask.isEmpty())
            return resultText(ctx, QString::number(sqlite3_value_int64(argv[0])));
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            const double d = numberOf(argv[0]);
            return resultText(ctx, mask.isEmpty() ? numberText(d) : formatOraNumber(d, mask));
        }
        const QString text = textOf(argv[0]);
        if (looksLikeDate(text)) {
            // Stored dates longer than 19 characters carry a fraction, so they take the session's
            // timestamp mask.
            const bool ts = text.size() > 19;
            return resultText(ctx, formatOraDate(parseIsoDate(text), mask.isEmpty() ? (ts ? s->nlsTimestamp : s->nlsDate) : mask));
        }
        if (!mask.isEmpty())
            return resultText(ctx, formatOraNumber(numberOf(argv[0]), mask));
        resultText(ctx, text);
    });
}

// When a format argument is given and the value is text, the text is trimmed and every ',' and '$'
// is removed before parsing, so '$1,234.5' is read as 1234.5. Other values go through
// numberPartsOf. Failure on either path raises ORA-01722.
ORA_FN(fnToNumber)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        if (argc > 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
            QString text = textOf(argv[0]).trimmed();
            text.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
            const auto parts = parseNumber(QStringView(text));
            if (!parts)
                throw DbError(1722, QStringLiteral("invalid number"));
            return resultNumberParts(ctx, *parts);
        }
        if (const auto parts = numberPartsOf(argv[0]))
            return resultNumberParts(ctx, *parts);
        throw DbError(1722, QStringLiteral("invalid number"));
    });
}

ORA_FN(fnNvl2)
{
    Q_UNUSED(argc);
    // The chosen argument is returned as a value, keeping its storage type.
    sqlite3_result_value(ctx, isNull(argv[0]) ? argv[2] : argv[1]);
}

// NULL matches only NULL, as DECODE requires. Values SQLite can read as numbers compare as
// doubles, so 1, 1.0 and the text '1.0' all match. Anything else compares as text.
bool sameValue(sqlite3_value *a, sqlite3_value *b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    const int ta = sqlite3_value_numeric_type(a), tb = sqlite3_value_numeric_type(b);
    const bool na = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT, nb = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
    if (na && nb)
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    return textOf(a) == textOf(b);
}

// Arguments after the first come in search/result pairs. An even count leaves a trailing default.
// For DECODE(x, 1, 'a', 2, 'b', 'z'), argc is 6, so an unmatched x gives 'z'. Without the 'z',
// argc is 5 and the result is NULL.
ORA_FN(fnDecode)
{
    if (argc < 3) {
        sqlite3_result_error(ctx, "ORA-00938: not enough arguments for function", -1);
        return;
    }
    // The condition i + 1 < argc stops before an unpaired last argument, so the default is never
    // used as a search value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (sameValue(argv[0], argv[i])) {
            sqlite3_result_value(ctx, argv[i + 1]);
            return;
        }
    }
    if (argc % 2 == 0)
        sqlite3_result_value(ctx, argv[argc - 1]);
    else
        sqlite3_result_null(ctx);
}

// Gives the character view of any value, as implicit conversion would. Integers give their digits
// and reals go through numberText. Stored-form dates are formatted with the session's NLS
// timestamp mask when they have a fraction, and with the date mask otherwise. Other text is
// returned unchanged.
QString stringOf(sqlite3_value *v, SessionPrivate *s)
{
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER)
        return QString::number(sqlite3_value_int64(v));
    if (t == SQLITE_FLOAT)
        return numberText(sqlite3_value_double(v));
    const QString text = textOf(v);
    if (looksLikeDate(text))
        return formatOraDate(parseIsoDate(text), text.size() > 19 ? s->nlsTimestamp : s->nlsDate);
    return text;
}

// Position 0 is read as 1, and a negative position counts from the end. For 'HELLO' with -3, pos =
// 5 - 3 + 1 = 3, which gives 'LLO'. A position outside 1..n, or a length below 1, gives NULL.
// Without a length the rest of the string is taken, and mid clamps any length past the end.
ORA_FN(fnSubstr)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]) || (argc > 2 && isNull(argv[2])))
            return sqlite3_result_null(ctx);
        const QString s = stringOf(argv[0], sessionOf(ctx));
        qint64 pos = wholeNumberOf(argv[1]);
        const qint64 n = s.size();
        if (pos == 0)
            pos = 1;
        if (pos < 0)
            pos = n + pos + 1;
        if (pos < 1 || pos > n)
            return sqlite3_result_null(ctx);
        const qint64 len = argc > 2 ? wholeNumberOf(argv[2]) : n;
        if (len < 1)
            return sqlite3_result_null(ctx);
        resultText(ctx, s.mid(pos - 1, len));
    });
}

// Any NULL argument gives NULL. A start of 0 or an occurrence below 1 raises ORA-01428 naming that
// value. The forward search resumes one character after each match, so overlapping matches count:
// INSTR('AAA','AA',1,2) gives 2.
ORA_FN(fnInstr)
{
    guarded(ctx, [&] {
        for (int i = 0; i < argc; ++i)
            if (isNull(argv[i]))
                return sqlite3_result_null(ctx);
        SessionPrivate *sp = sessionOf(ctx);
        const QString s = stringOf(argv[0], sp), sub = stringOf(argv[1], sp);
        const qint64 pos = argc > 2 ? wholeNumberOf(argv[2]) : 1;
        const qint64 occ = argc > 3 ? wholeNumberOf(argv[3]) : 1;
        if (pos == 0 || occ < 1)
            throw DbError(1428, QStringLiteral("argument '%1' is out of range").arg(pos == 0 ? pos : occ));
        qint64 found = 0, at = -1;
        if (pos > 0) {
            qint64 from = pos - 1;
            while (found < occ) {
                at = s.indexOf(sub, from);
                if (at < 0)
                    break;
                ++found;
                from = at + 1;
            }
        } else {
            // A negative start searches backward from s.size() + pos. For 'ABCABC' and 'B' with
            // -1, the search starts at index 5, finds index 4 and returns 5.
            qint64 from = s.size() + pos;
            while (found < occ && from >= 0) {
                at = s.lastIndexOf(sub, from);
                if (at < 0)
                    break;
                ++found;
                from = at - 1;
            }
        }
        // The result is 1-based, and 0 when fewer than occ matches exist.
        sqlite3_result_int64(ctx, found == occ && at >= 0 ? at + 1 : 0);
    });
}

ORA_FN(fnLength)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        // Counts UTF-16 units of the character view, so a stored date measures its formatted
        // length. Empty text gives NULL.
        const QString s = stringOf(argv[0], sessionOf(ctx));
        if (s.isEmpty())
            return sqlite3_result_null(ctx);
        sqlite3_result_int64(ctx, s.size());
    });
}

ORA_FN(fnInitcap)
{
    Q_UNUSED(argc);
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // The text is lowercased first, then the first letter or digit of each run of letters and
    // digits is uppercased. For example, 'hello wORLD-x1' gives 'Hello World-X1'.
    QString s = textOf(argv[0]).toLower();
    bool start = true;
    for (QChar &c : s) {
        if (c.isLetterOrNumber()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    resultText(ctx, s);
}

// set lists the characters to strip, a single space by default. Because e never drops below b, the
// two sides cannot cross. RTRIM('xxAyx','xy') gives 'xxA', and stripping everything leaves empty
// text, which becomes NULL.
void trimSide(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool left, bool right)
{
    if (isNull(argv[0]) || (argc > 1 && isNull(argv[1])))
        return sqlite3_result_null(ctx);
    const QString s = stringOf(argv[0], sessionOf(ctx));
    const QString set = argc > 1 ? textOf(argv[1]) : QStringLiteral(" ");
    int b = 0, e = int(s.size());
    while (left && b < e && set.contains(s[b]))
        ++b;
    while (right && e > b && set.contains(s[e - 1]))
        --e;
    resultText(ctx, s.mid(b, e - b));
}

ORA_FN(fnTrim) { guarded(ctx, [&] { trimSide(ctx, argc, argv, true, true); }); }
ORA_FN(fnLtrim) { guarded(ctx, [&] { trimSide(ctx, argc, argv, true, false); }); }
ORA_FN(fnRtrim) { guarded(ctx, [&] { trimSide(ctx, argc, argv, false, true); }); }

// A target width of 0 or less, or an empty pad, gives NULL. A string already as long as the target
// is cut, so LPAD('HELLO',3) gives 'HEL'. Otherwise the pad repeats and is truncated to the gap:
// LPAD('7',4,'ab') builds 'abab', cuts it to 'aba' and gives 'aba7'.
void padSide(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool left)
{
    if (isNull(argv[0]) || isNull(argv[1]) || (argc > 2 && isNull(argv[2])))
        return sqlite3_result_null(ctx);
    const QString s = stringOf(argv[0], sessionOf(ctx));
    // Oracle's VARCHAR2 results stop at 4000 characters.
    const qint64 n = qMin<qint64>(wholeNumberOf(argv[1]), kMaxVarcharBytes);
    const QString pad = argc > 2 ? textOf(argv[2]) : QStringLiteral(" ");
    if (n <= 0 || pad.isEmpty())
        return sqlite3_result_null(ctx);
    if (s.size() >= n)
        return resultText(ctx, s.left(n));
    QString fill;
    while (fill.size() < n - s.size())
        fill += pad;
    fill.truncate(n - s.size());
    resultText(ctx, left ? fill + s : s + fill);
}

// A value stored into CHAR(n): blank-padded to n characters. A longer value is
// left as it is, so that the column's length check still refuses it.
ORA_FN(fnPadChar)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const QString s = stringOf(argv[0], sessionOf(ctx));
        // The width is truncated toward zero by the cast. Empty values and values already at or
        // past the width are returned as the original argument, keeping its type. For CHAR(4),
        // 'AB' gives 'AB  '.
        const qint64 n = qint64(numberOf(argv[1]));
        if (s.isEmpty() || s.size() >= n)
            return sqlite3_result_value(ctx, argv[0]);
        resultText(ctx, s + QString(n - s.size(), QLatin1Char(' ')));
    });
}

ORA_FN(fnLpad) { guarded(ctx, [&] { padSide(ctx, argc, argv, true); }); }
ORA_FN(fnRpad) { guarded(ctx, [&] { padSide(ctx, argc, argv, false); }); }

// A NULL source gives NULL, and a NULL search string returns the source's character view
// unchanged. A missing or NULL replacement removes every match.
ORA_FN(fnReplace)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        QString s = stringOf(argv[0], sessionOf(ctx));
        if (isNull(argv[1]))
            return resultText(ctx, s);
        const QString from = textOf(argv[1]);
        const QString to = argc > 2 && !isNull(argv[2]) ? textOf(argv[2]) : QString();
        // Measured before it is built: nested REPLACEs would otherwise grow without bound.
        if (!from.isEmpty() && to.size() > from.size()) {
            // For example, a 1,000-character source with 10 matches of 'a' replaced by 'bbb' grows
            // to 1,000 + 10 × 2 = 1,020. Only when the result would exceed 4,000 is the error
            // raised, before any copy is made.
            const qint64 grown = s.size() + s.count(from) * (to.size() - from.size());
            if (grown > kMaxVarcharBytes)
                throw DbError(1489, QStringLiteral("result of string concatenation is too long"));
        }
        resultVarchar(ctx, s.replace(from, to));
    });
}

// The format is case-insensitive. Empty, DD, DDD and J give midnight of the day, and MM, MON and
// MONTH give the first of the month. Any format starting with Y, as well as RR and RRRR, gives the
// first of January. HH forms keep the hour and MI keeps the minute. Seconds and milliseconds are
// dropped in every case, and any other format raises ORA-01821.
QDateTime truncDate(const QDateTime &d, const QString &fmtIn)
{
    const QString fmt = fmtIn.toUpper();
    const QDate day = d.date();
    if (fmt.isEmpty() || fmt == QLatin1String("DD") || fmt == QLatin1String("DDD") || fmt == QLatin1String("J"))
        return QDateTime(day, QTime(0, 0));
    if (fmt == QLatin1String("MM") || fmt == QLatin1String("MON") || fmt == QLatin1String("MONTH"))
        return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0));
    if (fmt.startsWith(QLatin1Char('Y')) || fmt == QLatin1String("RR") || fmt == QLatin1String("RRRR"))
        return QDateTime(QDate(day.year(), 1, 1), QTime(0, 0));
    if (fmt == QLatin1String("HH") || fmt == QLatin1String("HH24") || fmt == QLatin1String("HH12"))
        return QDateTime(day, QTime(d.time().hour(), 0));
    if (fmt == QLatin1String("MI"))
        return QDateTime(day, QTime(d.time().hour(), d.time().minute()));
    throw DbError(1821, QStringLiteral("date format not recognized"));
}

ORA_FN(fnTrunc)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        if (isDateValue(argv[0]))
            return resultDate(ctx, truncDate(parseIsoDate(textOf(argv[0])), argc > 1 ? textOf(argv[1]) : QString()));
        // Numbers are scaled by 10^p, truncated and scaled back. TRUNC(123.456, 1) gives
        // trunc(1234.56) / 10 = 123.4. A negative p works the same way: TRUNC(1234, -2) gives
        // trunc(12.34) / 0.01 = 1200.
        const double d = numberOf(argv[0]);
        const double p = std::pow(10.0, argc > 1 ? numberOf(argv[1]) : 0);
        resultNumber(ctx, std::trunc(d * p) / p);
    });
}

ORA_FN(fnRound)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        // A date rounds to the nearest day, and from 12:00 onward it moves to the next midnight.
        if (isDateValue(argv[0])) {
            const QDateTime d = parseIsoDate(textOf(argv[0]));
            const QDateTime day = truncDate(d, QString());
            return resultDate(ctx, d.time().hour() >= 12 ? day.addDays(1) : day);
        }
        const double d = numberOf(argv[0]);
        const double p = std::pow(10.0, argc > 1 ? numberOf(argv[1]) : 0);
        // std::round sends halves away from zero, so ROUND(2.5) gives 3 and ROUND(-2.5) gives -3.
        resultNumber(ctx, std::round(d * p) / p);
    });
}

ORA_FN(fnAddMonths)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        const QDateTime d = dateOf(argv[0], sessionOf(ctx));
        const qint64 months = wholeNumberOf(argv[1]);
        // ±120,000 months is 10,000 years. Larger shifts are refused before the narrowing to int.
        if (months > 120000 || months < -120000)
            throw DbError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
        QDate moved = d.date().addMonths(int(months));
        // A date on its month's last day maps to the target month's last day, so the 28th of
        // February in a non-leap year plus one month gives the 31st of March. Otherwise
        // QDate::addMonths clamps, so the 31st of January plus one gives February's last day.
        if (d.date().day() == d.date().daysInMonth())
            moved = QDate(moved.year(), moved.month(), moved.daysInMonth());
        resultDate(ctx, QDateTime(moved, d.time()));
    });
}

ORA_FN(fnMonthsBetween)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        const QDateTime a = dateOf(argv[0], sessionOf(ctx)), b = dateOf(argv[1], sessionOf(ctx));
        // The whole-month difference comes from years and months alone. Days count only when the
        // two dates do not share a day number and are not both month-ends.
        const double months = (a.date().year() - b.date().year()) * 12 + (a.date().month() - b.date().month());
        const bool whole = a.date().day() == b.date().day()
            || (a.date().day() == a.date().daysInMonth() && b.date().day() == b.date().daysInMonth());
        if (whole)
            return resultNumber(ctx, months);
        const double secsA = (a.date().day() - 1) * 86400.0 + a.time().msecsSinceStartOfDay() / 1000.0;
        const double secsB = (b.date().day() - 1) * 86400.0 + b.time().msecsSinceStartOfDay() / 1000.0;
        // The remainder is the day-and-time difference over a 31-day month. The 16th against the
        // 1st, both at midnight, adds 15 × 86400 / (31 × 86400) ≈ 0.4839.
        resultNumber(ctx, months + (secsA - secsB) / (31 * 86400.0));
    });
}

ORA_FN(fnLastDay)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const QDateTime d = dateOf(argv[0], sessionOf(ctx));
        // The time of day is kept; only the day moves to the month's last.
        resultDate(ctx, QDateTime(QDate(d.date().year(), d.date().month(), d.date().daysInMonth()), d.time()));
    });
}

ORA_FN(fnMod)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        const double a = numberOf(argv[0]), b = numberOf(argv[1]);
        // A zero divisor returns a itself. Otherwise the sign follows a: MOD(-7,3) gives -7 - 3 ×
        // trunc(-2.33) = -1, and MOD(7,-3) gives 7 - (-3)(-2) = 1.
        resultNumber(ctx, b == 0 ? a : a - b * std::trunc(a / b));
    });
}

ORA_FN(fnCeil)
{
    Q_UNUSED(argc);
    // Whole results come back as INTEGER through resultNumber.
    guarded(ctx, [&] { isNull(argv[0]) ? sqlite3_result_null(ctx) : resultNumber(ctx, std::ceil(numberOf(argv[0]))); });
}

ORA_FN(fnFloor)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] { isNull(argv[0]) ? sqlite3_result_null(ctx) : resultNumber(ctx, std::floor(numberOf(argv[0]))); });
}

ORA_FN(fnPower)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        resultNumber(ctx, std::pow(numberOf(argv[0]), numberOf(argv[1])));
    });
}

ORA_FN(fnHexToRaw)
{
    Q_UNUSED(argc);
    if (isNull(argv[0]))
        return sqlite3_result_null(ctx);
    // The text is only uppercased, without checking its characters; empty text gives NULL.
    resultText(ctx, textOf(argv[0]).toUpper());
}

ORA_FN(fnConcat)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        SessionPrivate *s = sessionOf(ctx);
        // A NULL operand counts as empty text, so CONCAT(NULL, 'a') gives 'a' and two NULLs give
        // NULL. The joined length is checked against the VARCHAR2 limit.
        const QString a = isNull(argv[0]) ? QString() : stringOf(argv[0], s);
        const QString b = isNull(argv[1]) ? QString() : stringOf(argv[1], s);
        resultVarchar(ctx, a + b);
    });
}

// Shared by the + and - operators. Date minus date gives days, so two dates 36 hours apart give
// 1.5. date + date raises ORA-00975 and number - date raises ORA-00932. Date plus or minus a
// number moves by that many days.
void arith(sqlite3_context *ctx, sqlite3_value **argv, bool add)
{
    guarded(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        const bool da = isDateValue(argv[0]), db = isDateValue(argv[1]);
        if (da && db) {
            if (add)
                throw DbError(975, QStringLiteral("date + date not allowed"));
            const QDateTime a = parseIsoDate(textOf(argv[0])), b = parseIsoDate(textOf(argv[1]));
            return resultNumber(ctx, b.msecsTo(a) / 86400000.0);
        }
        if (da || db) {
            if (db && !add)
                throw DbError(932, QStringLiteral("inconsistent datatypes: expected NUMBER got DATE"));
            const QString text = textOf(da ? argv[0] : argv[1]);
            const QDateTime d = parseIsoDate(text);
            const double days = numberOf(da ? argv[1] : argv[0]);
            // Beyond any representable date; also keeps the milliseconds below from overflowing.
            if (!(std::fabs(days) < 4e6))
                throw DbError(1841, QStringLiteral("(full) year must be between -4713 and +9999, and not be 0"));
            // The shift is rounded to whole seconds before scaling to milliseconds, so one third
            // of a day is exactly 28,800 seconds.
            const qint64 ms = qint64(std::llround((add ? days : -days) * 86400.0)) * 1000;
            return resultDate(ctx, d.addMSecs(ms), false);
        }
        const int ta = sqlite3_value_numeric_type(argv[0]), tb = sqlite3_value_numeric_type(argv[1]);
        // The builtins report overflow. Only when both operands are INTEGER and the result fits
        // does the exact int64 come back; every other case goes to resultExactSum.
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
            const sqlite3_int64 a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
            sqlite3_int64 sum = 0;
            if (!(add ? __builtin_add_overflow(a, b, &sum) : __builtin_sub_overflow(a, b, &sum)))
                return sqlite3_result_int64(ctx, sum);
        }
        resultExactSum(ctx, argv[0], argv[1], add);
    });
}

ORA_FN(fnAdd)
{
    Q_UNUSED(argc);
    arith(ctx, argv, true);
}

ORA_FN(fnSub)
{
    Q_UNUSED(argc);
    arith(ctx, argv, false);
}

ORA_FN(fnRowid)
{
    Q_UNUSED(argc);
    // Both arguments are read as 64-bit integers and passed to rowidFor; the text it returns
    // becomes the result.
    resultText(ctx, rowidFor(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
}

// Column checks of user tables: ora_chk(value, kind, size or precision, scale, owner, table, column).
ORA_FN(fnCheck)
{
    Q_UNUSED(argc);
    guarded(ctx, [&] {
        // NULL passes every kind. A failure is raised as an error rather than answered with 0, so
        // 1 is the only result.
        if (isNull(argv[0]))
            return sqlite3_result_int(ctx, 1);
        const QString kind = textOf(argv[1]);
        const int size = sqlite3_value_int(argv[2]);
        const int scale = sqlite3_value_int(argv[3]);
        const QString column = QStringLiteral("\"%1\".\"%2\".\"%3\"").arg(textOf(argv[4]), textOf(argv[5]), textOf(argv[6]));
        const int type = sqlite3_value_type(argv[0]);
        if (kind == QLatin1String("V")) {
            // Text is measured in UTF-8 bytes. Other values are measured by the length of their
            // character view.
            const qint64 length = type == SQLITE_TEXT ? textOf(argv[0]).toUtf8().size() : stringOf(argv[0], sessionOf(ctx)).size();
            if (length > size)
                throw DbError(12899, QStringLiteral("value too large for column %1 (actual: %2, maximum: %3)").arg(column).arg(length).arg(size));
        } else if (kind == QLatin1String("R")) {
            const QString hex = stringOf(argv[0], sessionOf(ctx));
            for (QChar c : hex)
                if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                    throw DbError(1465, QStringLiteral("invalid hex number"));
            // Each two hex digits make one byte, rounding up, so 'ABC' counts as 2.
            const qint64 length = (hex.size() + 1) / 2;
            if (length > size)
                throw DbError(12899, QStringLiteral("value too large for column %1 (actual: %2, maximum: %3)").arg(column).arg(length).arg(size));
        } else if (kind == QLatin1String("N")) {
            if (type == SQLITE_TEXT && isDateValue(argv[0]))
                throw DbError(932, QStringLiteral("inconsistent datatypes: expected NUMBER got DATE"));
            if (type == SQLITE_TEXT)
                throw DbError(1722, QStringLiteral("invalid number"));
            // A positive scale takes digits from the integer part, so NUMBER(5,2) allows 3 integer
            // digits: 999.99 passes and 1000 raises ORA-01438. A zero or negative scale leaves all
            // 5. A size of 0 skips the precision test.
            const int integerDigits = size - (scale > 0 ? scale : 0);
            if (type == SQLITE_BLOB) {
                // The exact form: the digits left of the point tell the precision.
                const auto parts = numberPartsOf(argv[0]);
                if (!parts)
                    throw DbError(1722, QStringLiteral("invalid number"));
                if (size > 0 && !parts->isZero() && parts->exponent > integerDigits)
                    throw DbError(1438, QStringLiteral("value larger than specified precision allowed for this column"));
            } else if (size > 0 && std::fabs(numberOf(argv[0])) >= std::pow(10.0, integerDigits))
                throw DbError(1438, QStringLiteral("value larger than specified precision allowed for this column"));
        } else if (kind == QLatin1String("D")) {
            // A date column takes only text in the stored form. Numbers raise ORA-00932, and other
            // text raises ORA-01861. Any kind other than V, R, N or D passes unchecked.
            if (type != SQLITE_TEXT)
                throw DbError(932, QStringLiteral("inconsistent datatypes: expected DATE got NUMBER"));
            if (!isDateValue(argv[0]))
                throw DbError(1861, QStringLiteral("literal does not match format string"));
        }
        sqlite3_result_int(ctx, 1);
    });
}

} // namespace

// registerNumberFunctions runs first. Each table entry is then registered once for every argument
// count it allows, each registration with its own Bound for this session.
void registerSqlFunctions(sqlite3 *db, SessionPrivate *session)
{
    struct Fn
    {
        const char *name;
        int args; // -1: see the ranges below
        void (*fn)(sqlite3_context *, int, sqlite3_value **);
        bool deterministic;
    };
    // Argument counts of the variadic functions; SQLite refuses any other count (ORA-00909).
    static const QHash<QByteArray, QPair<int, int>> ranges = {
        {"ora_to_date", {1, 3}}, {"ora_to_timestamp", {1, 3}}, {"ora_to_char", {1, 3}}, {"ora_to_number", {1, 3}},
        {"ora_decode", {3, 255}}, {"ora_substr", {2, 3}}, {"ora_instr", {2, 4}}, {"ora_trim", {1, 2}},
        {"ora_ltrim", {1, 2}}, {"ora_rtrim", {1, 2}}, {"ora_lpad", {2, 3}}, {"ora_rpad", {2, 3}},
        {"ora_replace", {2, 3}}, {"ora_trunc", {1, 2}}, {"ora_round", {1, 2}},
    };
    // The deterministic flag tells SQLite that equal arguments always give equal results, which
    // lets it factor repeated calls.
    static const Fn fns[] = {
        {"ora_sysdate", 0, fnSysdate, false}, {"ora_systimestamp", 0, fnSystimestamp, false},
        {"ora_user", 0, fnUser, false}, {"ora_to_date", -1, fnToDate, false}, {"ora_to_timestamp", -1, fnToTimestamp, false},
        {"ora_to_char", -1, fnToChar, false}, {"ora_to_number", -1, fnToNumber, true}, {"ora_nvl2", 3, fnNvl2, true},
        {"ora_decode", -1, fnDecode, true}, {"ora_substr", -1, fnSubstr, false}, {"ora_instr", -1, fnInstr, false},
        {"ora_length", 1, fnLength, false}, {"ora_initcap", 1, fnInitcap, true}, {"ora_trim", -1, fnTrim, false},
        {"ora_ltrim", -1, fnLtrim, false}, {"ora_rtrim", -1, fnRtrim, false}, {"ora_lpad", -1, fnLpad, false},
        {"ora_rpad", -1, fnRpad, false}, {"ora_padchar", 2, fnPadChar, true}, {"ora_replace", -1, fnReplace, false}, {"ora_trunc", -1, fnTrunc, true},
        {"ora_round", -1, fnRound, true}, {"ora_add_months", 2, fnAddMonths, false},
        {"ora_months_between", 2, fnMonthsBetween, false}, {"ora_last_day", 1, fnLastDay, false},
        {"ora_mod", 2, fnMod, true}, {"ora_ceil", 1, fnCeil, true}, {"ora_floor", 1, fnFloor, true},
        {"ora_power", 2, fnPower, true}, {"ora_hextoraw", 1, fnHexToRaw, true}, {"ora_concat", 2, fnConcat, false},
        {"ora_add", 2, fnAdd, true}, {"ora_sub", 2, fnSub, true}, {"ora_rowid", 2, fnRowid, true},
        {"ora_chk", 7, fnCheck, true},
    };
    registerNumberFunctions(db);
    for (const Fn &f : fns) {
        // A variadic entry takes its range from the table, and a name missing there falls back to
        // exactly one argument. ora_decode's 3 to 255 arguments make 253 registrations.
        const auto range = f.args >= 0 ? qMakePair(f.args, f.args) : ranges.value(QByteArray(f.name), qMakePair(1, 1));
        for (int n = range.first; n <= range.second; ++n)
            sqlite3_create_function_v2(db, f.name, n, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0),
                                       new Bound{session, f.fn}, callGuarded, nullptr, nullptr, freeBound);
    }
}

} // namespace emb
