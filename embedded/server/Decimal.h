#pragma once

// Oracle's NUMBER exactly: up to 38 significant decimal digits, from 1E-130
// (smaller is zero) up to but not including 1E126 (ORA-01426).
//
// How a NUMBER sits in SQLite, and why: a whole number within 64 bits is an
// INTEGER and a value of at most 15 significant digits a REAL (a double holds
// 15 digits exactly, and all NUMBER text of a REAL is cut to 15 digits), so
// the values almost every table holds keep SQLite's own storage, indexes,
// comparison and arithmetic at full speed. Only a value that needs more
// digits is a BLOB holding its canonical text ("12345678901234567890",
// "-.1234567890123456789"). Each value has exactly one stored form, so
// equality (keys, joins, IN) stays SQLite's own. Where a BLOB would sort
// wrong against numbers (ranges, ORDER BY of a column that can hold one),
// the translator compares ora_numkey() texts that sort as the numbers do;
// arithmetic goes through the ora_* functions, exact in decimal.

#include "Server.h"

#include <sqlite3.h>

#include <boost/multiprecision/cpp_dec_float.hpp>

#include <optional>
#include <string>

namespace emb {

// 80 digits hold the exact product of two 38-digit values before the result
// is cut back to 38.
using Decimal = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<80>, boost::multiprecision::et_off>;

constexpr int kNumberDigits = 38;

// A NUMBER as sign, significant digits (no leading or trailing zeros) and
// exponent: value = 0.digits x 10^exponent. Zero has no digits.
struct NumberParts
{
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
    bool isInteger() const { return int(digits.size()) <= exponent; }
    QString text() const;    // Oracle's text: "12.5", ".5", "-.05", "100"
    QByteArray sortKey() const; // bytes that sort as the numbers do
};

// Decimal text ("-12.5", "1E+30", " .5 ") as NUMBER parts rounded to 38
// digits; nullopt when it is no number. Throws ORA-01426 past the range.
std::optional<NumberParts> parseNumber(QStringView text);
std::optional<NumberParts> parseNumber(const QByteArray &text);
NumberParts numberParts(const Decimal &d);     // rounded to 38 digits; throws ORA-01426 past the range
NumberParts numberParts(double d);             // a double as its 15 significant digits
Decimal toDecimal(const NumberParts &p);

// The one stored form of a NUMBER (see above).
enum class NumberStore { Integer, Real, Exact };
NumberStore storeOf(const NumberParts &p);

// Text of a NUMBER as a Value: a 64-bit whole number, a REAL, or exact text.
Value numberValue(const NumberParts &p);

// SQLite functions: ora_num (a value for a NUMBER column of a scale),
// ora_mul, ora_div, ora_numkey (see above).
void registerNumberFunctions(sqlite3 *db);
void resultNumberParts(sqlite3_context *ctx, const NumberParts &p);
// The exact a + b or a - b of two numbers as a function's result; throws DbError.
void resultExactSum(sqlite3_context *ctx, sqlite3_value *a, sqlite3_value *b, bool add);
// A SQL value as a NUMBER; nullopt for NULL and text that is no number.
std::optional<NumberParts> numberPartsOf(sqlite3_value *v);

} // namespace emb
