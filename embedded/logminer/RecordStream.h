#pragma once

// The records of one redo log file as LogMiner reads them: in large blocks,
// each record's fields pointing into the read buffer instead of being copied
// into Qt strings. Records that are not plain row changes or transaction
// bounds (DDL, dictionary records), and everything after the first record
// that is not whole and sound, come from emb::redo::RedoLogReader, so damaged
// files, cut-short tails and corruption ranges read exactly as it reports
// them.

#include "redo/RedoLogReader.h"

#include <QFile>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::logminer {

// One record; the views stay valid until the next call of next().
struct RecordView
{
    struct Session
    {
        std::string_view username, osUser, machine, program, terminal;
        quint32 sessionNo = 0, serialNo = 0, auditSessionId = 0;
    };
    struct Column
    {
        quint16 colNo = 0;
        quint16 type = 0;
        bool hasOld = false, oldNull = false, hasNew = false, newNull = false;
        std::string_view oldValue, newValue; // Oracle internal bytes
    };

    emb::redo::RecordKind kind = emb::redo::RecordKind::Start;
    quint64 scn = 0;
    qint64 time = 0;
    emb::redo::Xid xid;
    quint32 objNo = 0, dataObjNo = 0;
    std::string_view owner, table, tablespace, rowId;
    Session session;
    std::vector<Column> columns;
    std::string_view ddlText;
    const std::vector<emb::redo::DictObject> *dict = nullptr; // never null after next()
    bool compensation = false; // a row change made by a rollback to a savepoint
    emb::redo::LogPosition position;
    quint32 ssn = 0;
};

class RecordStream
{
public:
    explicit RecordStream(const QString &path);
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    bool open();
    const emb::redo::LogHeader &header() const { return m_reader.header(); }
    emb::redo::ReadStatus next(RecordView &out);
    const emb::redo::ReadError &error() const { return m_reader.error(); }

private:
    bool fill(qsizetype n);
    bool decode(const char *payload, qsizetype size, RecordView &out);
    bool viewOfDecoded(RecordView &out);
    emb::redo::ReadStatus slowNext(RecordView &out);
    void numberRecord(RecordView &out, quint64 offset);

    emb::redo::RedoLogReader m_reader; // the header, and every record once m_slow is set
    QFile m_file;
    bool m_slow = false;
    quint64 m_size = 0;
    quint64 m_pos = 0;     // next record's offset
    quint64 m_records = 0; // records returned so far
    std::vector<char> m_buf;
    quint64 m_bufPos = 0;  // file offset of m_buf[0]
    qsizetype m_bufLen = 0;
    emb::redo::Record m_record; // the last record decoded in full
    std::string m_texts[10];    // its texts in UTF-8
    emb::redo::Xid m_ssnXid;
    quint32 m_ssn = 0;
    static const std::vector<emb::redo::DictObject> s_noDict;
};

} // namespace tarnwick::logminer
