#pragma once

// How LogMiner prints one column value inside SQL_REDO / SQL_UNDO: a quoted
// literal the way TO_CHAR shows it, TO_DATE / TO_TIMESTAMP in the session's
// formats, or (without a dictionary) HEXTORAW of Oracle's internal bytes.
// Everything appends UTF-8 to a std::string, because the miner builds
// millions of these texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::logminer {

// The Oracle type family of a column, which decides how its value prints.
// Taken from the external type code that the dictionary and the redo
// records carry (1 VARCHAR2, 2 NUMBER, 12 DATE, 23 RAW, 69 ROWID, 96 CHAR,
// 112 CLOB, 180 TIMESTAMP).
enum class ColType : std::uint8_t { Number, Varchar, Date, Timestamp, Raw, Lob, Other };
ColType colTypeFromCode(unsigned code);

// 'text' with every single quote doubled.
void appendQuoted(std::string &out, std::string_view text);
// "name" with every double quote doubled.
void appendIdentifier(std::string &out, std::string_view name);

// The digits TO_CHAR prints for a number: no leading zero before the point
// ('.05'), no trailing zeros. Takes Oracle's internal NUMBER bytes; false
// when they are malformed.
bool appendNumberText(std::string &out, std::string_view internal);

// A calendar moment.
struct DateTimeParts
{
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int nanos = 0;
};
// Reads Oracle's 7-byte DATE or 7/11-byte TIMESTAMP; false if malformed.
bool decodeOracleDate(std::string_view internal, DateTimeParts &parts);

// An Oracle datetime format mask ('DD-MON-YYYY HH24:MI:SS'), compiled once
// and applied to many values.
class DateMask
{
public:
    explicit DateMask(std::string_view mask = "DD-MON-RR");
    const std::string &mask() const { return m_mask; }
    void append(std::string &out, const DateTimeParts &value) const;

private:
    enum class Case : std::uint8_t { Upper, Capital, Lower };
    struct Element
    {
        std::uint8_t kind = 0;
        Case letterCase = Case::Upper;
        std::uint8_t width = 0;
        bool fill = true; // blank/zero padding (FM switches it off)
        std::string literal;
    };
    std::string m_mask;
    std::vector<Element> m_elements;
};

// HEXTORAW('..') of the bytes Oracle keeps for the value, lower-case hex.
void appendHexToRaw(std::string &out, std::string_view internal);

// One value of a change as it goes into SQL text, in its internal form.
struct ValueRef
{
    std::string_view bytes;
    bool isNull = true;
};

// The session formats that shape literals, fixed when mining starts.
struct LiteralStyle
{
    DateMask dateMask;       // nls_date_format
    DateMask timestampMask;  // nls_timestamp_format
};

// The literal for a value of a known type: NULL, '1', 'it''s',
// TO_DATE('..', '<mask>'), TO_TIMESTAMP('..'), HEXTORAW('..'). Numbers come
// without quotes (1) when quoteNumbers is false, as pretty-printed SQL has them.
void appendLiteral(std::string &out, const LiteralStyle &style, ColType type, const ValueRef &value,
                   bool quoteNumbers = true);

} // namespace tarnwick::logminer
