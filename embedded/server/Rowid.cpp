/*
 * Converts between 18-character ROWID text and SQLite row numbers. Each part is written as
 * fixed-width base-64 digits, and a SQLite rowid is spread over the block and slot parts.
 */
#include "Rowid.h"

namespace emb {

namespace {
const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void put(QString &out, qint64 value, int width)
{
    QString part(width, QLatin1Char('A'));
    for (int i = width - 1; i >= 0; --i) {
        // Fills from the right, six bits per character: 131 in width 6 gives AAAACD (2*64 + 3).
        part[i] = QLatin1Char(kDigits[value & 63]);
        value >>= 6;
    }
    out += part;
}

int digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

bool take(const QString &text, int from, int width, qint64 *value)
{
    qint64 v = 0;
    for (int i = from; i < from + width; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            return false;
        v = (v << 6) | d;
    }
    *value = v;
    return true;
}

// A segment's rows live in file 4 (USERS); SQLite row r sits in block r/256 + 128, slot r%256.
constexpr qint64 kFile = 4;
constexpr qint64 kFirstBlock = 128;
constexpr qint64 kSlots = 256;
}

QString encodeRowid(const RowidParts &p)
{
    QString out;
    out.reserve(18);
    put(out, p.dataObjNo, 6);
    put(out, p.fileNo, 3);
    put(out, p.blockNo, 6);
    put(out, p.rowNo, 3);
    return out;
}

std::optional<RowidParts> decodeRowid(const QString &text)
{
    // The length check keeps every take below inside the text.
    if (text.size() != 18)
        return std::nullopt;
    RowidParts p;
    if (!take(text, 0, 6, &p.dataObjNo) || !take(text, 6, 3, &p.fileNo) || !take(text, 9, 6, &p.blockNo)
        || !take(text, 15, 3, &p.rowNo))
        return std::nullopt;
    return p;
}

QString rowidFor(qint64 dataObjNo, qint64 rowId)
{
    // Row 1000 lands in block 128 + 3 = 131, slot 232.
    return encodeRowid({dataObjNo, kFile, kFirstBlock + rowId / kSlots, rowId % kSlots});
}

std::optional<qint64> sqliteRowidOf(const QString &rowid, qint64 dataObjNo)
{
    const auto p = decodeRowid(rowid);
    // Rejects ROWIDs of another segment or file, and blocks or slots this mapping never produces.
    if (!p || p->dataObjNo != dataObjNo || p->fileNo != kFile || p->blockNo < kFirstBlock || p->rowNo >= kSlots)
        return std::nullopt;
    // Block 131, slot 232 gives (131 - 128) * 256 + 232 = 1000, the inverse of rowidFor.
    return (p->blockNo - kFirstBlock) * kSlots + p->rowNo;
}

} // namespace emb
