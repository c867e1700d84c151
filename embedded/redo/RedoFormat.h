#pragma once

// The on-disk form of the embedded server's redo stream, as written by the
// redo sink and read back by LogMiner.
//
// A log file is a 512-byte header block followed by records. Every record is
// framed as
//
//   u32 marker "RDRC" | u32 payload length | u32 CRC-32 of (length, payload) | payload
//
// so a damaged record is detected on its own, the reader can step over it, and
// a record cut short by a crash simply ends the stream. All integers are
// little-endian. A record's position (sequence#, block = offset / 512,
// byte = offset % 512) gives LogMiner its RS_ID; SSN is the record's index
// within its transaction's redo, starting at 0 for START.
//
// A transaction is written whole at its end, so its records are contiguous:
// START, its row changes and DDL, then COMMIT or ROLLBACK. Work rolled back
// to a savepoint (or of a statement or block that failed) stays, followed by
// the row changes that took it back, flagged as compensations, where the
// rollback happened. A transaction rolled back whole carries the changes
// that were undone but no compensations for them: a reader derives those.
// Every record has its own SCN.
//
// Column values are stored as Oracle's internal bytes together with the
// Oracle type code (OracleValue.h encodes and decodes them), so a reader can
// print SQL literals ('1', TO_DATE(...)) or HEXTORAW('c102') alike.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace emb::redo {

constexpr quint32 kBlockSize = 512;
constexpr quint32 kHeaderSize = 512;
constexpr quint32 kFormatVersion = 1;
constexpr quint32 kRecordMarker = 0x43524452; // "RDRC" on disk
constexpr quint32 kMaxPayload = 64u * 1024u * 1024u;
// The "infinite" NEXT_CHANGE# that v$log shows for the CURRENT group (19c).
constexpr quint64 kMaxScn = 18446744073709551615ull;

enum class RecordKind : quint8 {
    Start = 1,
    Insert = 2,
    Update = 3,
    Delete = 4,
    Commit = 5,
    Rollback = 6,
    Ddl = 7,
    // A dictionary written into the redo stream (dbms_logmnr_d.build with
    // STORE_IN_REDO_LOGS): DictBegin, one DictObject per table, DictEnd.
    DictBegin = 8,
    DictObject = 9,
    DictEnd = 10,
};

// Oracle's data type codes as the dictionary (col$.type#) keeps them; a
// column value carries one so a reader knows how to print its bytes.
enum class ColType : quint16 {
    Varchar2 = 1,
    Number = 2,
    Date = 12,
    Raw = 23,
    Rowid = 69,
    Char = 96,
    Clob = 112,
    Timestamp = 180,
};

struct Xid
{
    quint16 usn = 0;
    quint16 slot = 0;
    quint32 sqn = 0;

    bool isNull() const { return usn == 0 && slot == 0 && sqn == 0; }
    // The RAW(8) form of v$logmnr_contents.XID: usn, slot (2 bytes each)
    // and sqn (4 bytes), all little-endian.
    QByteArray raw() const;
    friend bool operator==(const Xid &, const Xid &) = default;
};

// Who made the change, as the session that made it reported itself.
struct SessionInfo
{
    QString username;
    QString osUser;
    QString machine;
    QString program;
    QString terminal;
    quint32 sessionNo = 0; // SESSION#
    quint32 serialNo = 0;  // SERIAL#
    quint32 auditSessionId = 0;
};

// One column of a row change: an INSERT has new images, a DELETE old images,
// an UPDATE old and new images of the columns it assigns (changed or not) and
// the old image alone of the columns supplemental logging adds to identify
// the row.
struct ColumnValue
{
    quint16 colNo = 0;                   // col# in the table, from 1
    quint16 type = quint16(ColType::Varchar2); // ColType
    bool hasOld = false;                 // an old image is recorded
    bool oldNull = false;                // ... and it is NULL
    bool hasNew = false;
    bool newNull = false;
    QByteArray oldValue;                 // Oracle internal bytes
    QByteArray newValue;
};

struct DictColumn
{
    quint16 colNo = 0;
    QString name;
    quint16 type = quint16(ColType::Varchar2);
    quint32 length = 0;     // DATA_LENGTH
    qint16 precision = -1;  // -1: none
    qint16 scale = -1;      // -1: none
    bool nullable = true;
};

// A table as the data dictionary knew it at the record's SCN. A DDL record
// carries the objects it created or changed (dropped = true for a drop).
struct DictObject
{
    quint32 objNo = 0;
    quint32 dataObjNo = 0;
    QString owner;
    QString name;
    QString objectType = QStringLiteral("TABLE");
    QString tablespace;
    bool dropped = false;
    std::vector<DictColumn> columns;
};

// Where a record starts in its log file.
struct LogPosition
{
    quint64 sequence = 0;
    quint64 fileOffset = 0;

    quint32 block() const { return quint32(fileOffset / kBlockSize); }
    quint16 byteOffset() const { return quint16(fileOffset % kBlockSize); }
    // " 0x000012.00000003.0010 ": v$logmnr_contents.RS_ID, blanks included.
    QString rsId() const;
};

struct Record
{
    RecordKind kind = RecordKind::Start;
    quint64 scn = 0;
    qint64 time = 0; // instance clock, see timeFromDateTime()
    Xid xid;

    // Row changes (and DDL: the object it names)
    quint32 objNo = 0;
    quint32 dataObjNo = 0;
    QString owner;
    QString table;
    QString tablespace;
    QString rowId; // 18-character extended ROWID addressing the row

    SessionInfo session;
    std::vector<ColumnValue> columns;

    // DDL: the statement as the user wrote it; DDL and DictObject: the
    // dictionary after the change.
    QString ddlText;
    std::vector<DictObject> dict;

    // A row change made by a rollback to a savepoint. Stored as an optional
    // flags byte after the dictionary objects, only when set, so records
    // without it read as before.
    bool compensation = false;

    // Filled by the reader, ignored by the writer.
    LogPosition position;
    quint32 ssn = 0;
};

// The instance clock as stored: the wall-clock date and time that SYSDATE
// shows, counted in milliseconds from 1970-01-01 00:00:00 of that same clock
// (no time zone and no daylight-saving shift is involved).
qint64 timeFromDateTime(const QDateTime &wallClock);
QDateTime dateTimeFromTime(qint64 time); // returned with Qt::UTC, date()/time() are the wall clock

struct LogHeader
{
    quint32 formatVersion = kFormatVersion;
    quint32 blockSize = kBlockSize;
    quint64 dbid = 0;
    QString dbName;
    quint32 thread = 1;
    quint64 sequence = 0;
    quint64 resetlogsId = 0;
    quint64 resetlogsScn = 0;
    qint64 resetlogsTime = 0;
    quint64 firstScn = 0;
    qint64 firstTime = 0;
    quint64 nextScn = 0;  // 0 while the log is being written
    qint64 nextTime = 0;  // 0 while the log is being written
    bool dictBegin = false; // holds the start of a dictionary in redo
    bool dictEnd = false;   // holds its end
    // Offset just past the last record, written when the log is closed at a
    // switch; 0 while it is being written. A closed log whose records stop
    // short of it has lost them.
    quint64 endOffset = 0;
};

// Encoding, shared by the writer and the reader.
QByteArray encodeHeader(const LogHeader &header);  // exactly kHeaderSize bytes
QByteArray encodeRecord(const Record &record);     // framed, ready to append
quint32 crc32(const char *data, qsizetype size, quint32 seed = 0);

} // namespace emb::redo
