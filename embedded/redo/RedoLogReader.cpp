/*
 * Reads one redo log file record by record. open() accepts only a regular, readable file, decodes
 * its header and puts the read position just past it. next() then walks the frames (marker,
 * length, CRC, payload), decoding each into a Record stamped with the log sequence, its file
 * offset and a counter within its transaction. A bad frame goes to corruptFrom(), which either
 * treats the damage as the clean end of a crashed write or reports the damaged block range and
 * resumes at the next good frame. When records run out, endOfRecords() checks them against the end
 * the header records; all reads go through one buffer that fill() refills around m_pos.
 */
#include "RedoLogReader.h"

#include "ByteIo.h"

#include <QFileInfo>

#include <cstring>

namespace emb::redo {

namespace {

// Every read pulls at least this many bytes, so walking small frames does not seek once per
// record.
constexpr qsizetype kChunk = 256 * 1024;
// A frame header: marker, payload length and CRC, each a quint32.
constexpr qsizetype kFrame = 12;

// The lines Oracle puts under ORA-27041 for an operating system error.
QString osErrorLines(int errorNumber, const char *text)
{
    return QStringLiteral("Linux-x86_64 Error: %1: %2\nAdditional information: 3").arg(errorNumber).arg(QLatin1String(text));
}

// Renders a record time the way ORA-00353 prints it.
QString hexDate(qint64 time)
{
    return dateTimeFromTime(time).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

} // namespace

// Online logs are always named as group 1 here; FileMissing and FileUnreadable use the
// archived-log wording whatever `archived` says.
QString ReadError::oracleText(const QString &path, bool archived) const
{
    const QString logLine = archived ? QStringLiteral("ORA-00334: archived log: '%1'").arg(path)
                                     : QStringLiteral("ORA-00312: online log 1 thread 1: '%1'").arg(path);
    switch (code) {
    case None:
        return {};
    case FileMissing:
        return QStringLiteral("ORA-00308: cannot open archived log '%1'\n"
                              "ORA-27037: unable to obtain file status\n"
                              "Linux-x86_64 Error: 2: No such file or directory\n"
                              "Additional information: 7")
            .arg(path);
    case FileUnreadable:
        return QStringLiteral("ORA-00308: cannot open archived log '%1'\n"
                              "ORA-27041: unable to open file\n%2")
            .arg(path, message);
    case NotRedoLog:
    case UnsupportedVersion:
        return QStringLiteral("ORA-00317: file type 0 in header is not log file\n%1").arg(logLine);
    case HeaderCorrupt:
        return QStringLiteral("ORA-00368: checksum error in redo log block\n"
                              "ORA-00353: log corruption near block 0 change 0 time 00/00/0000 00:00:00\n%1")
            .arg(logLine);
    case RecordCorrupt:
        return QStringLiteral("ORA-00368: checksum error in redo log block\n"
                              "ORA-00353: log corruption near block %1 change %2 time %3\n%4")
            .arg(firstBlock)
            .arg(nearScn)
            .arg(nearTime ? hexDate(nearTime) : QStringLiteral("00/00/0000 00:00:00"), logLine);
    }
    // A code the switch does not list falls back to the plain message.
    return message;
}

RedoLogReader::RedoLogReader(QString path) : m_path(std::move(path)), m_file(m_path) {}

bool RedoLogReader::open()
{
    // Cleared first so a failure from an earlier open() does not outlive this one.
    m_error = {};
    QFileInfo fi(m_path);
    if (!fi.exists()) {
        m_error.code = ReadError::FileMissing;
        m_error.message = QStringLiteral("log file %1 does not exist").arg(m_path);
        return false;
    }
    // Only a regular file can be a log: opening a named pipe would wait for
    // a writer forever, and a directory or device holds no redo.
    if (!fi.isFile()) {
        m_error.code = ReadError::FileUnreadable;
        m_error.message = fi.isDir() ? osErrorLines(21, "Is a directory") : osErrorLines(22, "Invalid argument");
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error.code = ReadError::FileUnreadable;
        m_error.message = m_file.error() == QFileDevice::PermissionsError ? osErrorLines(13, "Permission denied")
                                                                            : osErrorLines(5, "Input/output error");
        return false;
    }
    m_size = quint64(m_file.size());
    const QByteArray head = m_file.read(kHeaderSize);
    if (!decodeHeader(head, m_header, &m_error)) {
        m_error.message = QStringLiteral("%1: %2").arg(m_path, m_error.message);
        return false;
    }
    // Resets every read position so reopening starts again at the first record with nothing
    // reported yet.
    m_pos = kHeaderSize;
    m_goodEnd = kHeaderSize;
    m_reportedEnd = 0;
    m_buf.clear();
    m_bufPos = 0;
    return true;
}

// The header and error are copied out even when open() fails, so callers get the reason along with
// false.
bool RedoLogReader::readHeader(const QString &path, LogHeader *header, ReadError *error)
{
    RedoLogReader r(path);
    const bool ok = r.open();
    if (header)
        *header = r.header();
    if (error)
        *error = r.error();
    return ok;
}

// Makes bytes [off, off + n) available in m_buf; false when they pass the end
// of the file or cannot be read.
bool RedoLogReader::fill(qsizetype n)
{
    // The offset is m_pos, not a parameter: callers set m_pos before calling.
    const quint64 off = m_pos;
    if (off + quint64(n) > m_size)
        return false;
    // The range already lies in the buffer, so nothing is read.
    if (off >= m_bufPos && off + quint64(n) <= m_bufPos + quint64(m_buf.size()))
        return true;
    if (!m_file.seek(qint64(off)))
        return false;
    // A 12-byte request still reads a whole kChunk, so the next several frames come from memory.
    m_buf = m_file.read(std::max(n, kChunk));
    m_bufPos = off;
    return m_buf.size() >= n;
}

// Scans from `from` to the end in chunks of at most kChunk, moving m_pos as it goes; a failed read
// counts as not zero.
bool RedoLogReader::tailIsZero(quint64 from)
{
    for (quint64 off = from; off < m_size;) {
        m_pos = off;
        const qsizetype n = std::min<qsizetype>(kChunk, qsizetype(m_size - off));
        if (!fill(n))
            return false;
        const char *p = m_buf.constData() + (off - m_bufPos);
        for (qsizetype i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        off += quint64(n);
    }
    return true;
}

ReadStatus RedoLogReader::next(Record &out)
{
    // Errors left by open() stick: no record is read from a file whose header failed or that never
    // opened.
    if (m_error.code == ReadError::FileMissing || m_error.code == ReadError::FileUnreadable
        || m_error.code == ReadError::NotRedoLog || m_error.code == ReadError::HeaderCorrupt
        || m_error.code == ReadError::UnsupportedVersion || !m_file.isOpen())
        return ReadStatus::Error;
    // Any RecordCorrupt report lasts only until the next call.
    m_error = {};
    if (m_pos >= m_size)
        return endOfRecords();
    // Fewer than 12 bytes left is the end of the records, not an error; a failed read of a full
    // frame is.
    if (!fill(kFrame))
        return m_pos + kFrame > m_size ? endOfRecords() : ReadStatus::Error;

    const char *p = m_buf.constData() + (m_pos - m_bufPos);
    ByteReader fr(p, kFrame);
    const quint32 marker = fr.get<quint32>();
    const quint32 len = fr.get<quint32>();
    const quint32 crc = fr.get<quint32>();

    // A wrong marker or an oversized length is damage, never a cut-short write.
    if (marker != kRecordMarker || len > kMaxPayload)
        return corruptFrom(m_pos, false);
    if (m_pos + kFrame + len > m_size) {
        // Cut short: the end of a crashed write, unless good records follow.
        return corruptFrom(m_pos, true);
    }
    if (!fill(kFrame + qsizetype(len)))
        return ReadStatus::Error;
    p = m_buf.constData() + (m_pos - m_bufPos);
    // The CRC chains the length field and the payload; the marker and the CRC field itself are not
    // covered.
    quint32 actual = crc32(p + 4, 4);
    actual = crc32(p + kFrame, qsizetype(len), actual);
    if (actual != crc)
        return corruptFrom(m_pos, false);
    Record rec;
    if (!decodeRecord(p + kFrame, qsizetype(len), rec))
        return corruptFrom(m_pos, false);

    rec.position.sequence = m_header.sequence;
    rec.position.fileOffset = m_pos;
    // Counts consecutive records of one transaction: Start X, change X, change X gives 0, 1, 2,
    // and a following record of Y restarts at 0.
    if (rec.kind == RecordKind::Start || !(rec.xid == m_ssnXid)) {
        m_ssn = 0;
        m_ssnXid = rec.xid;
    } else {
        ++m_ssn;
    }
    rec.ssn = m_ssn;
    m_pos += kFrame + len;
    // The end of the last whole record, which endOfRecords() compares with the header's end.
    m_goodEnd = m_pos;
    m_lastScn = rec.scn;
    m_lastTime = rec.time;
    out = std::move(rec);
    return ReadStatus::Record;
}

// A bad frame at `start`: look for the next whole good record. None found
// and the damage is a frame cut short by the end of the file, a tail too
// short for a frame, or only zeros: a crash mid-write, the clean end of the
// stream. Otherwise the damaged range is reported and reading resumes after
// it (or at the end of the file).
ReadStatus RedoLogReader::corruptFrom(quint64 start, bool cutShort)
{
    // Builds the marker byte by byte, lowest byte first, so it can be searched for as raw bytes.
    char markerBytes[4];
    for (int i = 0; i < 4; ++i)
        markerBytes[i] = char((kRecordMarker >> (8 * i)) & 0xff);
    const QByteArray needle(markerBytes, 4);

    quint64 resume = m_size;
    // The search starts one byte after the bad frame so that frame is not found again.
    quint64 scan = start + 1;
    while (scan + kFrame <= m_size) {
        m_pos = scan;
        if (!fill(std::min<qsizetype>(kChunk, qsizetype(m_size - scan))))
            break;
        const qsizetype idx = m_buf.indexOf(needle, qsizetype(scan - m_bufPos));
        if (idx < 0) {
            // Backs up three bytes so a marker split across two chunks is still found in the next
            // one.
            scan = m_bufPos + quint64(m_buf.size()) - 3;
            if (m_bufPos + quint64(m_buf.size()) >= m_size)
                break;
            continue;
        }
        const quint64 cand = m_bufPos + quint64(idx);
        m_pos = cand;
        // A marker counts only when its length, bounds and CRC all check out; otherwise the search
        // goes on one byte further.
        if (cand + kFrame <= m_size && fill(kFrame)) {
            ByteReader fr(m_buf.constData() + (cand - m_bufPos), kFrame);
            fr.get<quint32>();
            const quint32 len = fr.get<quint32>();
            const quint32 crc = fr.get<quint32>();
            if (len <= kMaxPayload && cand + kFrame + len <= m_size && fill(kFrame + qsizetype(len))) {
                const char *p = m_buf.constData() + (cand - m_bufPos);
                quint32 actual = crc32(p + 4, 4);
                actual = crc32(p + kFrame, qsizetype(len), actual);
                if (actual == crc) {
                    resume = cand;
                    break;
                }
            }
        }
        scan = cand + 1;
    }

    // No good record found, and the damage is a cut-short frame, a tail too short for a frame, or
    // only zeros: the clean end of a crashed write.
    if (resume == m_size && (cutShort || start + kFrame > m_size || tailIsZero(start))) {
        m_pos = m_size;
        return endOfRecords();
    }
    m_error.code = ReadError::RecordCorrupt;
    // firstBlock holds the bad frame's start, lastBlock the byte just before where reading
    // resumes.
    m_error.firstBlock = quint32(start / kBlockSize);
    m_error.lastBlock = quint32((resume - 1) / kBlockSize);
    m_error.nearScn = m_lastScn;
    m_error.nearTime = m_lastTime;
    m_error.message = QStringLiteral("%1: checksum error in redo log blocks %2 to %3")
                          .arg(m_path)
                          .arg(m_error.firstBlock)
                          .arg(m_error.lastBlock);
    m_pos = resume;
    // Lets endOfRecords() count this range as already reported.
    m_reportedEnd = resume;
    return ReadStatus::Corrupt;
}

// The records ran out. A log closed at a switch knows where they end: if
// they stop short of that (a file cut or copied short), the missing range is
// damage, reported once like any other, never a clean end.
ReadStatus RedoLogReader::endOfRecords()
{
    // Counts whichever reached farther: the last good record or the last damage already reported.
    const quint64 reached = std::max(m_goodEnd, m_reportedEnd);
    // An endOffset of 0 means the header records no end, so running out of records is a clean end.
    if (m_header.endOffset == 0 || reached >= m_header.endOffset)
        return ReadStatus::End;
    m_error.code = ReadError::RecordCorrupt;
    m_error.firstBlock = quint32(reached / kBlockSize);
    m_error.lastBlock = quint32((m_header.endOffset - 1) / kBlockSize);
    m_error.nearScn = m_lastScn;
    m_error.nearTime = m_lastTime;
    m_error.message = QStringLiteral("%1: redo log blocks %2 to %3 are missing (the file ends before its records do)")
                          .arg(m_path)
                          .arg(m_error.firstBlock)
                          .arg(m_error.lastBlock);
    // The next call reaches endOfRecords() again with m_pos at the end of the file and now returns
    // End, so the missing range is reported once.
    m_reportedEnd = m_header.endOffset;
    m_pos = m_size;
    return ReadStatus::Corrupt;
}

} // namespace emb::redo
