/*
 * Reads the records of one redo log on a fast path: a second file handle read in blocks of at
 * least 1 MiB, each frame checked by marker, length and CRC, and payloads of the known layout
 * decoded into a RecordView of string_views into the buffer. DDL and dictionary-object records,
 * and payloads carrying dictionary entries, are decoded in full into m_record and viewed from
 * there. On any failure the stream switches for good to the full RedoLogReader, replaying the
 * records already returned so it resumes at the same place and reports the problem itself. A view
 * points into m_buf, m_record or m_texts, so it lasts only until the next call.
 */
#include "RecordStream.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::logminer {

namespace {

using emb::redo::ReadStatus;
using emb::redo::RecordKind;

// A frame is three 32-bit words: marker, payload length and CRC.
constexpr qsizetype kBlock = 1024 * 1024;
constexpr qsizetype kFrame = 12;
// The payload layout this reader knows (RedoFormat.cpp); any other goes the full way.
constexpr quint8 kPayloadVersion = 1;
// A value follows only when it is present and not null.
enum ColumnFlag : quint8 { HasOld = 1, OldNull = 2, HasNew = 4, NewNull = 8 };
enum RecordFlag : quint8 { Compensation = 1 };

// Assembled byte by byte, so the result is little-endian whatever the host order.
quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

// Bounds-checked little-endian fields over one payload.
class Fields
{
public:
    Fields(const char *p, qsizetype size) : m_p(p), m_end(p + size) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_p == m_end; }

    // A short read marks the reader failed and moves it to the end, so every later read also fails
    // and returns zero; callers check ok() once at the end.
    template<typename T>
    T get()
    {
        if (m_end - m_p < qsizetype(sizeof(T))) {
            m_ok = false;
            m_p = m_end;
            return T(0);
        }
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            u |= U(U(quint8(m_p[i])) << (8 * i));
        m_p += sizeof(T);
        return T(u);
    }
    // A 32-bit length, then that many bytes viewed in place; the length is compared in 64 bits, so
    // a huge value fails rather than wrapping.
    std::string_view bytes()
    {
        const quint32 n = get<quint32>();
        if (!m_ok || quint64(m_end - m_p) < n) {
            m_ok = false;
            m_p = m_end;
            return {};
        }
        const std::string_view v(m_p, n);
        m_p += n;
        return v;
    }

private:
    const char *m_p;
    const char *m_end;
    bool m_ok = true;
};

} // namespace

// The empty dictionary every fast-path record points at.
const std::vector<emb::redo::DictObject> RecordStream::s_noDict;

RecordStream::RecordStream(const QString &path) : m_reader(path), m_file(path) {}

// Fails only when the full reader cannot open; reading starts just past the file header.
bool RecordStream::open()
{
    if (!m_reader.open())
        return false;
    m_size = m_reader.fileSize();
    m_pos = emb::redo::kHeaderSize;
    // Without a second handle the full reader alone does the work.
    m_slow = !m_file.open(QIODevice::ReadOnly);
    return true;
}

// Makes bytes [m_pos, m_pos + n) available in m_buf; false when the file
// ends or fails before that.
bool RecordStream::fill(qsizetype n)
{
    // Already buffered: with m_bufPos 100, m_bufLen 50 and m_pos 120, a 12-byte request ends at
    // 132 ≤ 150.
    if (m_pos >= m_bufPos && m_pos + quint64(n) <= m_bufPos + quint64(m_bufLen))
        return true;
    // A range past the file size is refused without reading.
    if (m_pos + quint64(n) > m_size)
        return false;
    // Keep what is left from m_pos on, then read at least a block.
    const qsizetype keep = m_pos >= m_bufPos && m_pos < m_bufPos + quint64(m_bufLen)
        ? qsizetype(m_bufPos + quint64(m_bufLen) - m_pos)
        : 0;
    // At least a block is read, e.g. 1 MiB for a 12-byte frame, or the whole frame when it is
    // longer; the bytes kept from m_pos on move to the front.
    const qsizetype want = std::max(n, kBlock);
    if (qsizetype(m_buf.size()) < want)
        m_buf.resize(std::size_t(want));
    if (keep > 0)
        std::memmove(m_buf.data(), m_buf.data() + (m_pos - m_bufPos), std::size_t(keep));
    m_bufPos = m_pos;
    m_bufLen = keep;
    if (!m_file.seek(qint64(m_pos + quint64(keep))))
        return false;
    // Reading stops at end of file or on error; success needs only the n requested bytes, so a
    // short last block is fine.
    while (m_bufLen < want) {
        const qint64 got = m_file.read(m_buf.data() + m_bufLen, want - m_bufLen);
        if (got <= 0)
            break;
        m_bufLen += qsizetype(got);
    }
    return m_bufLen >= n;
}

// An unknown kind or payload version returns false and sends the stream to the full reader. Fields
// follow in a fixed order; after the DDL text a 16-bit count of dictionary entries sends a nonzero
// count to the full decode, then an optional byte holds the flags, and the payload must be used up
// exactly.
bool RecordStream::decode(const char *payload, qsizetype size, RecordView &out)
{
    Fields f(payload, size);
    const quint8 kind = f.get<quint8>();
    if (kind < quint8(RecordKind::Start) || kind > quint8(RecordKind::DictEnd) || f.get<quint8>() != kPayloadVersion)
        return false;
    out.kind = RecordKind(kind);
    if (out.kind == RecordKind::Ddl || out.kind == RecordKind::DictObject) {
        // Rare, and they carry dictionary objects: decoded in full.
        m_record = emb::redo::Record();
        return emb::redo::decodeRecord(payload, size, m_record) && viewOfDecoded(out);
    }
    out.scn = f.get<quint64>();
    out.time = f.get<qint64>();
    out.xid.usn = f.get<quint16>();
    out.xid.slot = f.get<quint16>();
    out.xid.sqn = f.get<quint32>();
    out.objNo = f.get<quint32>();
    out.dataObjNo = f.get<quint32>();
    out.owner = f.bytes();
    out.table = f.bytes();
    out.tablespace = f.bytes();
    out.rowId = f.bytes();
    out.session.username = f.bytes();
    out.session.osUser = f.bytes();
    out.session.machine = f.bytes();
    out.session.program = f.bytes();
    out.session.terminal = f.bytes();
    out.session.sessionNo = f.get<quint32>();
    out.session.serialNo = f.get<quint32>();
    out.session.auditSessionId = f.get<quint32>();
    const quint16 columns = f.get<quint16>();
    out.columns.resize(columns);
    for (RecordView::Column &c : out.columns) {
        c.colNo = f.get<quint16>();
        c.type = f.get<quint16>();
        const quint8 flags = f.get<quint8>();
        c.hasOld = flags & HasOld;
        c.oldNull = flags & OldNull;
        c.hasNew = flags & HasNew;
        c.newNull = flags & NewNull;
        c.oldValue = c.hasOld && !c.oldNull ? f.bytes() : std::string_view();
        c.newValue = c.hasNew && !c.newNull ? f.bytes() : std::string_view();
    }
    out.ddlText = f.bytes();
    out.dict = &s_noDict;
    if (f.get<quint16>() != 0 && f.ok()) {
        m_record = emb::redo::Record();
        return emb::redo::decodeRecord(payload, size, m_record) && viewOfDecoded(out);
    }
    out.compensation = false;
    if (f.ok() && !f.atEnd())
        out.compensation = f.get<quint8>() & Compensation;
    return f.ok() && f.atEnd();
}

// Points the view at m_record, the texts converted once to UTF-8.
bool RecordStream::viewOfDecoded(RecordView &out)
{
    // QString gives no UTF-8 view, so the nine texts and the DDL text are converted into m_texts;
    // column values view the byte arrays inside m_record.
    const emb::redo::Record &r = m_record;
    const QString *texts[9] = {&r.owner,           &r.table,           &r.tablespace,
                               &r.rowId,           &r.session.username, &r.session.osUser,
                               &r.session.machine, &r.session.program,  &r.session.terminal};
    for (int i = 0; i < 9; ++i)
        m_texts[i] = texts[i]->toStdString();
    out.kind = r.kind;
    out.scn = r.scn;
    out.time = r.time;
    out.xid = r.xid;
    out.objNo = r.objNo;
    out.dataObjNo = r.dataObjNo;
    out.owner = m_texts[0];
    out.table = m_texts[1];
    out.tablespace = m_texts[2];
    out.rowId = m_texts[3];
    out.session = {m_texts[4], m_texts[5], m_texts[6], m_texts[7], m_texts[8],
                   r.session.sessionNo, r.session.serialNo, r.session.auditSessionId};
    out.columns.resize(r.columns.size());
    for (std::size_t i = 0; i < r.columns.size(); ++i) {
        const emb::redo::ColumnValue &c = r.columns[i];
        out.columns[i] = {c.colNo,
                          c.type,
                          c.hasOld,
                          c.oldNull,
                          c.hasNew,
                          c.newNull,
                          std::string_view(c.oldValue.constData(), std::size_t(c.oldValue.size())),
                          std::string_view(c.newValue.constData(), std::size_t(c.newValue.size()))};
    }
    m_texts[9] = r.ddlText.toStdString();
    out.ddlText = m_texts[9];
    out.dict = &r.dict;
    out.compensation = r.compensation;
    return true;
}

// Position and SSN come from the full reader's record instead of numberRecord.
ReadStatus RecordStream::slowNext(RecordView &out)
{
    const ReadStatus status = m_reader.next(m_record);
    if (status != ReadStatus::Record)
        return status;
    viewOfDecoded(out);
    out.position = m_record.position;
    out.ssn = m_record.ssn;
    return status;
}

// Position and SSN (the record's index within its transaction's redo) as
// the full reader gives them.
void RecordStream::numberRecord(RecordView &out, quint64 offset)
{
    // The SSN restarts at 0 on a Start record or a change of transaction, and otherwise counts up:
    // A start 0, A 1, B 0, then A again 0.
    if (out.kind == RecordKind::Start || !(out.xid == m_ssnXid)) {
        m_ssn = 0;
        m_ssnXid = out.xid;
    } else {
        ++m_ssn;
    }
    out.ssn = m_ssn;
    out.position.sequence = header().sequence;
    out.position.fileOffset = offset;
}

ReadStatus RecordStream::next(RecordView &out)
{
    if (!m_slow) {
        // A closed log that ends short of its header's end goes to the full
        // reader, which reports the missing range.
        if (m_pos >= m_size && m_pos >= header().endOffset)
            return ReadStatus::End;
        if (fill(kFrame)) {
            const char *p = m_buf.data() + (m_pos - m_bufPos);
            const quint32 marker = le32(p);
            const quint32 length = le32(p + 4);
            const quint32 crc = le32(p + 8);
            if (marker == emb::redo::kRecordMarker && length <= emb::redo::kMaxPayload
                && m_pos + kFrame + length <= m_size && fill(kFrame + qsizetype(length))) {
                p = m_buf.data() + (m_pos - m_bufPos);
                // The CRC covers the length field and then the payload.
                const quint32 actual = emb::redo::crc32(p + kFrame, qsizetype(length), emb::redo::crc32(p + 4, 4));
                if (actual == crc && decode(p + kFrame, qsizetype(length), out)) {
                    // Numbered before m_pos moves, so the offset is the frame's start.
                    numberRecord(out, m_pos);
                    m_pos += kFrame + length;
                    ++m_records;
                    return ReadStatus::Record;
                }
            }
        }
        // Something is not whole or not sound: the full reader takes over
        // after the records already returned and reports it its own way.
        m_slow = true;
        // The handle and buffer are released, and the full reader skips the m_records already
        // returned; if it cannot reach them, an error is returned.
        m_file.close();
        m_buf = {};
        for (quint64 i = 0; i < m_records; ++i)
            if (m_reader.next(m_record) != ReadStatus::Record)
                return ReadStatus::Error;
    }
    return slowNext(out);
}

} // namespace tarnwick::logminer
