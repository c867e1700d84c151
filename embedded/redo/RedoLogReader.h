#pragma once

// Streams the records of one redo log file (online member or archived log),
// one at a time, without loading the file.
//
//   RedoLogReader reader(path);
//   if (!reader.open()) -> reader.error()
//   Record r;
//   while (true) {
//       switch (reader.next(r)) {
//       case ReadStatus::Record: ... use r ...; continue;
//       case ReadStatus::Corrupt: reader.error() has the damaged block range;
//                                 next() goes on after it (SKIP_CORRUPTION)
//                                 or the caller stops (ORA-00368);
//                                 continue or break;
//       case ReadStatus::End: clean end, including a record cut short by a
//                             crash at the end of a log still being written
//                             (a closed log whose records stop before the
//                             end its header names reports Corrupt first);
//       case ReadStatus::Error: reading failed (I/O); stop.
//       }
//   }
//
// The reader never checks the DBID against anything: header().dbid is there
// for the caller to compare (a foreign log is a caller's error).

#include "RedoFormat.h"

#include <QFile>

namespace emb::redo {

enum class ReadStatus { Record, End, Corrupt, Error };

struct ReadError
{
    enum Code {
        None,
        FileMissing,  // no such file: ORA-00308 / ORA-27037
        FileUnreadable, // no regular file, or it cannot be opened: message holds the OS error lines
        NotRedoLog,   // no redo header: too short or wrong magic
        HeaderCorrupt, // header checksum fails
        UnsupportedVersion,
        RecordCorrupt, // a record's checksum or framing fails
    };
    Code code = None;
    QString message;        // plain English, names the file
    quint32 firstBlock = 0; // RecordCorrupt: damaged blocks, inclusive
    quint32 lastBlock = 0;
    quint64 nearScn = 0;    // RecordCorrupt: SCN of the last good record
    qint64 nearTime = 0;

    // Oracle-style error lines for this failure (ORA-00368 + ORA-00353 +
    // ORA-00334 for corruption, ORA-00308 + ORA-27037 for a missing file ...),
    // one line per error, no trailing newline.
    QString oracleText(const QString &path, bool archived) const;
};

class RedoLogReader
{
public:
    explicit RedoLogReader(QString path);
    RedoLogReader(const RedoLogReader &) = delete;
    RedoLogReader &operator=(const RedoLogReader &) = delete;

    bool open();
    const LogHeader &header() const { return m_header; }
    ReadStatus next(Record &out);
    const ReadError &error() const { return m_error; }
    const QString &path() const { return m_path; }
    // Offset just past the last whole good record read so far.
    quint64 goodEnd() const { return m_goodEnd; }
    quint64 fileSize() const { return m_size; }

    // Reads only the header; convenience for the views and for LogMiner's
    // add_logfile checks.
    static bool readHeader(const QString &path, LogHeader *header, ReadError *error);

private:
    bool fill(qsizetype need);
    ReadStatus corruptFrom(quint64 start, bool cutShort);
    bool tailIsZero(quint64 from);
    ReadStatus endOfRecords();

    QString m_path;
    QFile m_file;
    LogHeader m_header;
    ReadError m_error;
    QByteArray m_buf;     // window of the file starting at m_bufPos
    quint64 m_bufPos = 0;
    quint64 m_pos = 0;    // next record's offset
    quint64 m_size = 0;
    quint64 m_goodEnd = 0;
    quint64 m_reportedEnd = 0; // end of the last damaged range reported
    quint64 m_lastScn = 0;
    qint64 m_lastTime = 0;
    Xid m_ssnXid;
    quint32 m_ssn = 0;
};

// Decodes one record payload (without the frame); false if it is malformed.
bool decodeRecord(const char *data, qsizetype size, Record &out);
bool decodeHeader(const QByteArray &block, LogHeader &out, ReadError *error);

} // namespace emb::redo
