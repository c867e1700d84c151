/*
 * Encodes and decodes the redo log's header block and framed records, and computes the CRC-32 both
 * are checked with. encodeHeader writes the fields after an eight-byte magic, zero-fills up to the
 * CRC slot in the block's last four bytes and checksums everything before it. decodeHeader checks
 * size and magic, then CRC, then version and block size, in that order. encodeRecord serialises a
 * Record into a payload, then prepends marker, length and a CRC covering the length field and
 * payload. decodeRecord reads a payload back and demands it be consumed exactly, so every put
 * sequence must match its get sequence byte for byte.
 */
#include "RedoFormat.h"

#include "ByteIo.h"
#include "RedoLogReader.h"

#include <array>

namespace emb::redo {

namespace {

// Compared with memcmp over exactly eight bytes, so no terminating zero is stored or needed.
const char kHeaderMagic[8] = {'T', 'W', 'R', 'D', 'O', 'L', 'O', 'G'};
// With kHeaderSize 512 the CRC starts at byte 508, and every byte before it is covered by the
// checksum.
constexpr int kHeaderCrcAt = int(kHeaderSize) - 4;
// Second byte of every payload; decodeRecord rejects any record whose version byte differs.
constexpr quint8 kPayloadVersion = 1;

// Per-column bits used by encodeRecord: a NULL bit is set only together with its Has bit, and a
// value's bytes follow only when Has is set and Null is not.
enum ColumnFlag : quint8 { HasOld = 1, OldNull = 2, HasNew = 4, NewNull = 8 };
// Written as one trailing byte only for compensations, so payloads without that byte still decode.
enum RecordFlag : quint8 { Compensation = 1 };

// Slice-by-8 tables: table[0] is the classic byte table, table[k][i] the CRC
// of byte i followed by k zero bytes, so eight bytes are folded per step.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

// Built once, on first use by crc32. The first loop makes the bytewise table with eight
// shift-and-xor steps per byte; the second derives each further table from the previous one by
// shifting out its low byte and folding it back through table 0.
CrcTables makeCrcTables()
{
    CrcTables t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (quint32 i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    return t;
}

// Field order here must match getSession exactly: five strings, then the three numbers as 32-bit
// values.
void putSession(ByteWriter &w, const SessionInfo &s)
{
    w.str(s.username);
    w.str(s.osUser);
    w.str(s.machine);
    w.str(s.program);
    w.str(s.terminal);
    w.put<quint32>(s.sessionNo);
    w.put<quint32>(s.serialNo);
    w.put<quint32>(s.auditSessionId);
}

void getSession(ByteReader &r, SessionInfo &s)
{
    s.username = r.str();
    s.osUser = r.str();
    s.machine = r.str();
    s.program = r.str();
    s.terminal = r.str();
    s.sessionNo = r.get<quint32>();
    s.serialNo = r.get<quint32>();
    s.auditSessionId = r.get<quint32>();
}

// The column count is stored in 16 bits, and each column as colNo, name, type, length, precision,
// scale and nullable, the order getDict reads them in.
void putDict(ByteWriter &w, const DictObject &o)
{
    w.put<quint32>(o.objNo);
    w.put<quint32>(o.dataObjNo);
    w.str(o.owner);
    w.str(o.name);
    w.str(o.objectType);
    w.str(o.tablespace);
    w.put<quint8>(o.dropped ? 1 : 0);
    w.put<quint16>(quint16(o.columns.size()));
    for (const DictColumn &c : o.columns) {
        w.put<quint16>(c.colNo);
        w.str(c.name);
        w.put<quint16>(c.type);
        w.put<quint32>(c.length);
        w.put<qint16>(c.precision);
        w.put<qint16>(c.scale);
        w.put<quint8>(c.nullable ? 1 : 0);
    }
}

// Stops reading columns as soon as the reader fails, so a damaged count does not drive further
// reads; the caller sees the failure through r.ok().
void getDict(ByteReader &r, DictObject &o)
{
    o.objNo = r.get<quint32>();
    o.dataObjNo = r.get<quint32>();
    o.owner = r.str();
    o.name = r.str();
    o.objectType = r.str();
    o.tablespace = r.str();
    o.dropped = r.get<quint8>() != 0;
    const quint16 n = r.get<quint16>();
    o.columns.clear();
    for (quint16 i = 0; i < n && r.ok(); ++i) {
        DictColumn c;
        c.colNo = r.get<quint16>();
        c.name = r.str();
        c.type = r.get<quint16>();
        c.length = r.get<quint32>();
        c.precision = r.get<qint16>();
        c.scale = r.get<qint16>();
        c.nullable = r.get<quint8>() != 0;
        o.columns.push_back(std::move(c));
    }
}

} // namespace

// The seed is the CRC of earlier data, so crc32(b, nb, crc32(a, na)) equals the CRC of a followed
// by b; encodeRecord and stamp use this to cover the length field and payload without
// concatenating them. Inverting on entry and exit makes a seed of 0 start a fresh checksum.
quint32 crc32(const char *data, qsizetype size, quint32 seed)
{
    // A function-local static, so the tables are built once and the initialisation is thread-safe
    // under C++11 rules.
    static const CrcTables t = makeCrcTables();
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    quint32 c = ~seed;
    // Eight bytes per step: the first four are xored into the running CRC, then each of the eight
    // bytes is looked up in the table for its distance from the end of the group.
    for (; size >= 8; size -= 8, p += 8) {
        // Little-endian loads by hand, so the result does not depend on the host.
        const quint32 lo = c ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        const quint32 hi = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
        c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24]
            ^ t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
    }
    // The remaining zero to seven bytes go one at a time through table 0.
    for (; size > 0; --size, ++p)
        c = t[0][(c ^ *p) & 0xff] ^ (c >> 8);
    return ~c;
}

QByteArray Xid::raw() const
{
    QByteArray out;
    ByteWriter w(out);
    w.put<quint16>(usn);
    w.put<quint16>(slot);
    w.put<quint32>(sqn);
    return out;
}

// Sequence as six hex digits, block as eight and byte offset as four, zero-padded; e.g. sequence
// 18 at file offset 1552 gives block 3, byte 16, so " 0x000012.00000003.0010 ".
QString LogPosition::rsId() const
{
    return QStringLiteral(" 0x%1.%2.%3 ")
        .arg(sequence, 6, 16, QLatin1Char('0'))
        .arg(block(), 8, 16, QLatin1Char('0'))
        .arg(byteOffset(), 4, 16, QLatin1Char('0'));
}

// Rebuilds the same date and time as UTC, so the wall-clock reading is counted as it stands with
// no offset applied; an invalid input gives 0.
qint64 timeFromDateTime(const QDateTime &wallClock)
{
    if (!wallClock.isValid())
        return 0;
    return QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toMSecsSinceEpoch();
}

// The inverse: date() and time() of the UTC result give back the stored wall clock.
QDateTime dateTimeFromTime(qint64 time)
{
    return QDateTime::fromMSecsSinceEpoch(time, Qt::UTC);
}

// The database name is cut to 16 UTF-8 bytes and zero-padded to 16, so decodeHeader finds its end
// with qstrnlen; a name of exactly 16 bytes has no terminator. After endOffset the block is
// zero-filled up to kHeaderCrcAt and the CRC is appended, giving exactly kHeaderSize bytes.
QByteArray encodeHeader(const LogHeader &h)
{
    QByteArray out;
    out.reserve(int(kHeaderSize));
    out.append(kHeaderMagic, 8);
    ByteWriter w(out);
    w.put<quint32>(h.formatVersion);
    w.put<quint32>(h.blockSize);
    w.put<quint64>(h.dbid);
    QByteArray name = h.dbName.toUtf8().left(16);
    name.append(QByteArray(16 - name.size(), '\0'));
    out.append(name);
    w.put<quint32>(h.thread);
    w.put<quint64>(h.sequence);
    w.put<quint64>(h.resetlogsId);
    w.put<quint64>(h.resetlogsScn);
    w.put<qint64>(h.resetlogsTime);
    w.put<quint64>(h.firstScn);
    w.put<qint64>(h.firstTime);
    w.put<quint64>(h.nextScn);
    w.put<qint64>(h.nextTime);
    // Bit 1 is dictBegin and bit 2 is dictEnd.
    w.put<quint8>(quint8((h.dictBegin ? 1 : 0) | (h.dictEnd ? 2 : 0)));
    w.put<quint64>(h.endOffset);
    out.append(QByteArray(kHeaderCrcAt - out.size(), '\0'));
    w.put<quint32>(crc32(out.constData(), kHeaderCrcAt));
    return out;
}

// error may be null; fail then only returns false. h may be partly filled when false is returned.
bool decodeHeader(const QByteArray &block, LogHeader &h, ReadError *error)
{
    auto fail = [&](ReadError::Code code, const QString &msg) {
        if (error) {
            error->code = code;
            error->message = msg;
        }
        return false;
    };
    // A short block or wrong magic is reported as NotRedoLog, not as corruption.
    if (block.size() < int(kHeaderSize) || memcmp(block.constData(), kHeaderMagic, 8) != 0)
        return fail(ReadError::NotRedoLog, QStringLiteral("the file is not a redo log file"));
    // The CRC is checked before any field is used, the version included.
    ByteReader crcReader(block.constData() + kHeaderCrcAt, 4);
    if (crcReader.get<quint32>() != crc32(block.constData(), kHeaderCrcAt))
        return fail(ReadError::HeaderCorrupt, QStringLiteral("the redo log file header is corrupt"));
    // The reader stops before the CRC, so reading past the fields sets its failure state rather
    // than taking checksum bytes as data.
    ByteReader r(block.constData() + 8, kHeaderCrcAt - 8);
    h.formatVersion = r.get<quint32>();
    if (h.formatVersion != kFormatVersion)
        return fail(ReadError::UnsupportedVersion,
                    QStringLiteral("redo log format version %1 is not supported").arg(h.formatVersion));
    h.blockSize = r.get<quint32>();
    h.dbid = r.get<quint64>();
    QByteArray name;
    for (int i = 0; i < 16; ++i)
        name.append(char(r.get<quint8>()));
    h.dbName = QString::fromUtf8(name.constData(), qstrnlen(name.constData(), 16));
    h.thread = r.get<quint32>();
    h.sequence = r.get<quint64>();
    h.resetlogsId = r.get<quint64>();
    h.resetlogsScn = r.get<quint64>();
    h.resetlogsTime = r.get<qint64>();
    h.firstScn = r.get<quint64>();
    h.firstTime = r.get<qint64>();
    h.nextScn = r.get<quint64>();
    h.nextTime = r.get<qint64>();
    const quint8 flags = r.get<quint8>();
    h.dictBegin = flags & 1;
    h.dictEnd = flags & 2;
    h.endOffset = r.get<quint64>();
    // Checked after all reads: a short read or a block size other than 512 counts as a corrupt
    // header.
    if (!r.ok() || h.blockSize != kBlockSize)
        return fail(ReadError::HeaderCorrupt, QStringLiteral("the redo log file header is corrupt"));
    return true;
}

// The payload's first 26 bytes sit at fixed offsets (kind 0, version 1, SCN 2, time 10, usn 18,
// slot 20, sqn 22), which stamp() in RedoLog.cpp overwrites in place, so these fields must keep
// their order and widths.
QByteArray encodeRecord(const Record &rec)
{
    QByteArray payload;
    ByteWriter w(payload);
    w.put<quint8>(quint8(rec.kind));
    w.put<quint8>(kPayloadVersion);
    w.put<quint64>(rec.scn);
    w.put<qint64>(rec.time);
    w.put<quint16>(rec.xid.usn);
    w.put<quint16>(rec.xid.slot);
    w.put<quint32>(rec.xid.sqn);
    w.put<quint32>(rec.objNo);
    w.put<quint32>(rec.dataObjNo);
    w.str(rec.owner);
    w.str(rec.table);
    w.str(rec.tablespace);
    w.str(rec.rowId);
    putSession(w, rec.session);
    w.put<quint16>(quint16(rec.columns.size()));
    for (const ColumnValue &c : rec.columns) {
        w.put<quint16>(c.colNo);
        w.put<quint16>(c.type);
        // E.g. an update whose old image is NULL and whose new image has a value gives
        // HasOld|OldNull|HasNew = 7, followed by the new bytes only.
        const quint8 flags = quint8((c.hasOld ? HasOld : 0) | (c.hasOld && c.oldNull ? OldNull : 0)
                                    | (c.hasNew ? HasNew : 0) | (c.hasNew && c.newNull ? NewNull : 0));
        w.put<quint8>(flags);
        if (c.hasOld && !c.oldNull)
            w.bytes(c.oldValue);
        if (c.hasNew && !c.newNull)
            w.bytes(c.newValue);
    }
    w.str(rec.ddlText);
    w.put<quint16>(quint16(rec.dict.size()));
    for (const DictObject &o : rec.dict)
        putDict(w, o);
    if (rec.compensation)
        w.put<quint8>(Compensation);

    // Frame: marker, payload length, then a CRC over the four length bytes and the payload,
    // obtained by chaining crc32.
    QByteArray framed;
    framed.reserve(payload.size() + 12);
    ByteWriter f(framed);
    f.put<quint32>(kRecordMarker);
    f.put<quint32>(quint32(payload.size()));
    quint32 crc = crc32(framed.constData() + 4, 4);
    crc = crc32(payload.constData(), payload.size(), crc);
    f.put<quint32>(crc);
    framed.append(payload);
    return framed;
}

// Takes the payload alone, after the frame has been checked. Returns false on an unknown kind, a
// wrong version, a short read or bytes left over; rec may then be partly filled.
bool decodeRecord(const char *data, qsizetype size, Record &rec)
{
    ByteReader r(data, size);
    const quint8 kind = r.get<quint8>();
    // Kinds outside Start..DictEnd, 1 to 10, are rejected before anything else is read.
    if (kind < quint8(RecordKind::Start) || kind > quint8(RecordKind::DictEnd))
        return false;
    rec.kind = RecordKind(kind);
    if (r.get<quint8>() != kPayloadVersion)
        return false;
    rec.scn = r.get<quint64>();
    rec.time = r.get<qint64>();
    rec.xid.usn = r.get<quint16>();
    rec.xid.slot = r.get<quint16>();
    rec.xid.sqn = r.get<quint32>();
    rec.objNo = r.get<quint32>();
    rec.dataObjNo = r.get<quint32>();
    rec.owner = r.str();
    rec.table = r.str();
    rec.tablespace = r.str();
    rec.rowId = r.str();
    getSession(r, rec.session);
    const quint16 ncols = r.get<quint16>();
    rec.columns.clear();
    rec.columns.reserve(ncols);
    for (quint16 i = 0; i < ncols && r.ok(); ++i) {
        ColumnValue c;
        c.colNo = r.get<quint16>();
        c.type = r.get<quint16>();
        const quint8 flags = r.get<quint8>();
        c.hasOld = flags & HasOld;
        c.oldNull = flags & OldNull;
        c.hasNew = flags & HasNew;
        c.newNull = flags & NewNull;
        if (c.hasOld && !c.oldNull)
            c.oldValue = r.bytes();
        if (c.hasNew && !c.newNull)
            c.newValue = r.bytes();
        rec.columns.push_back(std::move(c));
    }
    rec.ddlText = r.str();
    const quint16 ndict = r.get<quint16>();
    rec.dict.clear();
    for (quint16 i = 0; i < ndict && r.ok(); ++i) {
        DictObject o;
        getDict(r, o);
        rec.dict.push_back(std::move(o));
    }
    rec.compensation = false;
    // A byte remaining after the dictionary objects is the record flags; a payload ending right
    // after them reads as no compensation.
    if (r.ok() && !r.atEnd())
        rec.compensation = r.get<quint8>() & Compensation;
    // Anything left after the optional flags byte makes the record invalid.
    return r.ok() && r.atEnd();
}

} // namespace emb::redo
