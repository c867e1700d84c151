#pragma once

// Oracle extended ROWIDs (OOOOOOFFFBBBBBBRRR, base 64) for SQLite rows.

#include <QString>
#include <optional>

namespace emb {

// Decoded parts of an extended ROWID.
struct RowidParts
{
    qint64 dataObjNo = 0;  // data object number (6 characters)
    qint64 fileNo = 0;     // relative file number (3 characters)
    qint64 blockNo = 0;    // block number (6 characters)
    qint64 rowNo = 0;      // row slot in the block (3 characters)
};

// Encodes the parts into the 18-character ROWID text.
QString encodeRowid(const RowidParts &parts);
// Decodes an 18-character ROWID; empty for malformed text.
std::optional<RowidParts> decodeRowid(const QString &text);
// ROWID of SQLite row `rowId` of the segment with data obj# `dataObjNo`.
QString rowidFor(qint64 dataObjNo, qint64 rowId);
// SQLite rowid that a ROWID text names, if it belongs to data obj# `dataObjNo`.
std::optional<qint64> sqliteRowidOf(const QString &rowid, qint64 dataObjNo);

} // namespace emb
