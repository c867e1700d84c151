#pragma once

// Oracle's internal value forms, as redo records store them: NUMBER in its
// base-100 form, DATE in 7 bytes, TIMESTAMP in 11, character data as UTF-8
// (AL32UTF8) bytes. LogMiner prints them back as SQL literals or as
// HEXTORAW of these very bytes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "RedoFormat.h"
#include "server/Server.h"

#include <optional>

namespace emb::redo {

// A decimal text ("-12.50", "1e3", "0.05") to NUMBER bytes; nullopt when the
// text is not a number or out of NUMBER's range.
std::optional<QByteArray> encodeNumber(const QString &text);
QByteArray encodeNumber(qint64 value);
QByteArray encodeNumber(double value); // 15 significant digits, as SQLite keeps them

// NUMBER bytes to the text TO_CHAR prints: "1", "-3", "29669.9", ".05";
// nullopt when the bytes are not a valid NUMBER.
std::optional<QString> decodeNumber(const QByteArray &bytes);

// DATE: [century+100, year%100+100, month, day, hour+1, minute+1, second+1].
// The date-time's date() and time() parts are taken as they are.
QByteArray encodeDate(const QDateTime &value);
std::optional<QDateTime> decodeDate(const QByteArray &bytes); // Qt::UTC, wall clock parts

// TIMESTAMP: the DATE bytes followed by nanoseconds, 4 bytes big-endian
// (left out when zero, as Oracle does).
QByteArray encodeTimestamp(const QDateTime &value);
std::optional<QDateTime> decodeTimestamp(const QByteArray &bytes);

// Lower-case hex of the bytes, as HEXTORAW('...') shows them.
QString hexOf(const QByteArray &bytes);

// The dictionary type code of a server type, and back.
ColType colTypeOf(emb::OraType type);
emb::OraType oraTypeOf(ColType type);

// A server value to the internal bytes of a column of the given type; a NULL
// value gives an empty array (check isNull() first). Throws emb::DbError
// (ORA-01722 / ORA-01858) when the value cannot take that type.
QByteArray encodeValue(const emb::Value &value, emb::OraType columnType);
// Internal bytes back to a server value; nullopt when the bytes are malformed.
std::optional<emb::Value> decodeValue(ColType type, const QByteArray &bytes);

} // namespace emb::redo
