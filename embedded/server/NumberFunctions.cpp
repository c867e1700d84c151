// The SQL functions that keep NUMBER exact: storing into a column, the four
// operations and the sort key of ranges and ORDER BY (see Decimal.h).

#include "Decimal.h"
#include "Internal.h"

#include <charconv>
#include <cmath>
#include <new>

namespace emb {

namespace {

// Turns any exception into an SQLite function error so none escapes through SQLite's C frames. A
// DbError's text becomes the message, so the caller sees the Oracle error.
template <typename F>
void guardedNumber(sqlite3_context *ctx, F body)
{
    try {
        body();
    } catch (const DbError &e) {
        const QByteArray u = e.text().toUtf8();
        sqlite3_result_error(ctx, u.constData(), int(u.size()));
    } catch (const std::bad_alloc &) {
        sqlite3_result_error(ctx, "ORA-04030: out of process memory when trying to allocate memory", -1);
    } catch (...) {
        sqlite3_result_error(ctx, "ORA-00600: internal error code, arguments: [ora_number]", -1);
    }
}

std::optional<NumberParts> partsOrNone(sqlite3_value *v)
{
    // An integer is printed to decimal text and parsed, which keeps all 64 bits exact; 24 bytes
    // hold the 20 characters of the most negative value. Text and blob values are both parsed from
    // their raw bytes. NULL gives nullopt.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v)).ptr;
        return parseNumber(QByteArray(buf, int(end - buf)));
    }
    case SQLITE_FLOAT:
        return numberParts(sqlite3_value_double(v));
    case SQLITE_NULL:
        return std::nullopt;
    default: {
        const auto *p = static_cast<const char *>(sqlite3_value_blob(v));
        return parseNumber(QByteArray(p, sqlite3_value_bytes(v)));
    }
    }
}

NumberParts partsOf(sqlite3_value *v)
{
    const auto p = partsOrNone(v);
    // NULL also ends here as ORA-01722, so callers test for NULL first.
    if (!p)
        throw DbError(1722, QStringLiteral("invalid number"));
    return *p;
}

enum class Op { Add, Sub, Mul, Div };

void arithmetic(sqlite3_context *ctx, sqlite3_value **argv, Op op)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // When both operands are integers, checked 64-bit arithmetic is tried first, and an overflow
    // falls through to Decimal. Division stays integer only when the quotient is exact: 6/3 gives
    // 2, while 7/2 has a remainder and goes on to Decimal, giving 3.5. A divisor of -1 is always
    // sent on because the smallest integer divided by -1 overflows.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && sqlite3_value_type(argv[1]) == SQLITE_INTEGER) {
        const sqlite3_int64 a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
        sqlite3_int64 r = 0;
        bool overflow = false;
        switch (op) {
        case Op::Add: overflow = __builtin_add_overflow(a, b, &r); break;
        case Op::Sub: overflow = __builtin_sub_overflow(a, b, &r); break;
        case Op::Mul: overflow = __builtin_mul_overflow(a, b, &r); break;
        case Op::Div:
            if (b == 0)
                throw DbError(1476, QStringLiteral("divisor is equal to zero"));
            overflow = b == -1 || a % b != 0;
            r = overflow ? 0 : a / b;
            break;
        }
        if (!overflow)
            return sqlite3_result_int64(ctx, r);
    }
    const NumberParts pa = partsOf(argv[0]), pb = partsOf(argv[1]);
    if (op == Op::Div && pb.isZero())
        throw DbError(1476, QStringLiteral("divisor is equal to zero"));
    const Decimal a = toDecimal(pa), b = toDecimal(pb);
    Decimal r;
    switch (op) {
    case Op::Add: r = a + b; break;
    case Op::Sub: r = a - b; break;
    case Op::Mul: r = a * b; break;
    case Op::Div: r = a / b; break;
    }
    // The Decimal result is stored in one of three forms chosen by resultNumberParts.
    resultNumberParts(ctx, numberParts(r));
}

void fnMul(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guardedNumber(ctx, [&] { arithmetic(ctx, argv, Op::Mul); });
}

void fnDiv(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guardedNumber(ctx, [&] { arithmetic(ctx, argv, Op::Div); });
}

// Value stored in a NUMBER column: rounded to the column's scale (-127: no
// scale), in its one stored form. A whole number SQLite holds as a 64-bit
// integer goes straight through. Text that is no number is left to the
// column's check, which tells ORA-01722.
void fnNum(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guardedNumber(ctx, [&] {
        const int type = sqlite3_value_type(argv[0]);
        const int scale = sqlite3_value_int(argv[1]);
        // An integer needs no rounding when the scale is zero or more, or when there is no scale.
        // A negative scale such as -2 must still round it, so it goes on.
        if (type == SQLITE_NULL || (type == SQLITE_INTEGER && (scale >= 0 || scale == -127)))
            return sqlite3_result_value(ctx, argv[0]);
        const auto parts = partsOrNone(argv[0]);
        if (!parts)
            return sqlite3_result_value(ctx, argv[0]);
        if (scale == -127 || parts->isZero())
            return resultNumberParts(ctx, *parts);
        // Digits right of the scale go, half away from zero.
        const int keep = parts->exponent + scale;
        if (keep >= int(parts->digits.size()))
            return resultNumberParts(ctx, *parts);
        NumberParts r = *parts;
        // keep 0 still inspects the first digit: '7' carries into a new leading '1', while '3'
        // leaves no digits and becomes zero.
        if (keep < 0)
            return resultNumberParts(ctx, NumberParts());
        const bool up = r.digits[size_t(keep)] >= '5';
        r.digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && r.digits[size_t(i)] == '9')
                r.digits[size_t(i--)] = '0';
            if (i < 0) {
                r.digits.insert(r.digits.begin(), '1');
                ++r.exponent;
            } else {
                ++r.digits[size_t(i)];
            }
        }
        // Trailing zeros are stripped so that each value has one stored form. "1000" after a carry
        // is stored as "1".
        while (!r.digits.empty() && r.digits.back() == '0')
            r.digits.pop_back();
        if (r.digits.empty())
            r = NumberParts();
        resultNumberParts(ctx, r);
    });
}

void fnNumKey(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    guardedNumber(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        // The key is text, so values held as integer, double or exact blob all compare by numeric
        // value in ORDER BY and range tests. NULL stays NULL.
        const QByteArray key = partsOf(argv[0]).sortKey();
        sqlite3_result_text(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    });
}

} // namespace

void resultNumberParts(sqlite3_context *ctx, const NumberParts &p)
{
    // The exact form is returned as a blob of Latin-1 text, which partsOrNone reads back through
    // its default branch. SQLITE_TRANSIENT makes SQLite copy the bytes before the local QByteArray
    // is freed.
    switch (storeOf(p)) {
    case NumberStore::Integer:
        return sqlite3_result_int64(ctx, p.text().toLongLong());
    case NumberStore::Real:
        return sqlite3_result_double(ctx, p.text().toDouble());
    case NumberStore::Exact: {
        const QByteArray text = p.text().toLatin1();
        return sqlite3_result_blob(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

void resultExactSum(sqlite3_context *ctx, sqlite3_value *a, sqlite3_value *b, bool add)
{
    sqlite3_value *argv[2] = {a, b};
    // Addition and subtraction reuse the same integer fast path and Decimal fallback as
    // multiplication and division.
    arithmetic(ctx, argv, add ? Op::Add : Op::Sub);
}

std::optional<NumberParts> numberPartsOf(sqlite3_value *v)
{
    return partsOrNone(v);
}

void registerNumberFunctions(sqlite3 *db)
{
    const struct
    {
        const char *name;
        int args;
        void (*fn)(sqlite3_context *, int, sqlite3_value **);
    } fns[] = {{"ora_mul", 2, fnMul}, {"ora_div", 2, fnDiv}, {"ora_num", 2, fnNum}, {"ora_numkey", 1, fnNumKey}};
    // All four functions are registered as deterministic, because their results depend only on
    // their arguments.
    for (const auto &f : fns)
        sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f.fn, nullptr,
                                   nullptr, nullptr);
}

} // namespace emb
