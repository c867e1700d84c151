/*
 * Decodes the listed redo files into v$logmnr_contents rows. A Pass reads each file's records in
 * order and holds each transaction's rows in an OpenTxn until its COMMIT or ROLLBACK. It builds
 * SQL_REDO and SQL_UNDO from the dictionary and adds MISSING_SCN rows for gaps found by findGaps
 * and CORRUPTED_BLOCKS rows for skipped corruption. mine runs the Pass on a worker thread, which
 * hands rows through Handover in batches to the calling thread. Only the calling thread writes
 * them into the ContentsWriter, and it calls poll between batches. Rows hold string views into
 * texts, sessions and dictionary tables that the Pass and the rows' pins keep alive.
 */
#include "Miner.h"

#include "MinerErrors.h"
#include "RecordStream.h"
#include "SqlText.h"

#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tarnwick::logminer {

namespace {

using Record = RecordView;
using emb::redo::RecordKind;

// OPERATION / OPERATION_CODE pairs.
struct Op
{
    const char *name;
    int code;
};
constexpr Op kInsert{"INSERT", 1};
constexpr Op kDelete{"DELETE", 2};
constexpr Op kUpdate{"UPDATE", 3};
constexpr Op kDdl{"DDL", 5};
constexpr Op kStart{"START", 6};
constexpr Op kCommit{"COMMIT", 7};
constexpr Op kMissingScn{"MISSING_SCN", 34};
constexpr Op kRollback{"ROLLBACK", 36};
// Oracle documents no code for this row; 0 groups it with other internal rows.
constexpr Op kCorruptedBlocks{"CORRUPTED_BLOCKS", 0};

// ROWID text for rows that name no table row (START, COMMIT, ROLLBACK, DDL). It is 18 characters
// long, the same length as a real ROWID.
constexpr const char *kNoRowid = "AAAAAAAAAAAAAAAAAA";

std::string str(std::string_view s)
{
    return std::string(s);
}

// File and block of an 18-character extended ROWID (OOOOOOFFFBBBBBBRRR, base 64).
bool rowidFileAndBlock(std::string_view rowid, qint64 &file, qint64 &block)
{
    // Only an 18-character text whose every character is in the 64-symbol alphabet parses;
    // anything else returns false and leaves file and block untouched. Characters 6 to 8 form the
    // file and characters 9 to 14 the block. The object and row digits are checked but dropped.
    // For example, "AAAAAA" + "AAB" + "AAAAAK" + "AAA" gives file 1 and block 10 (K is 10).
    if (rowid.size() != 18)
        return false;
    auto digit = [](char c) {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : (c == '/' ? 63 : -1);
    };
    qint64 parts[2] = {0, 0};
    for (std::size_t i = 0; i < 18; ++i) {
        const int d = digit(rowid[i]);
        if (d < 0)
            return false;
        if (i >= 6 && i < 9)
            parts[0] = (parts[0] << 6) | d;
        else if (i >= 9 && i < 15)
            parts[1] = (parts[1] << 6) | d;
    }
    file = parts[0];
    block = parts[1];
    return true;
}

struct TxnSession
{
    // `info` is built once from the other fields, in SESSION_INFO's format, so every row of the
    // session can point at the same text.
    std::string username, osUser, machine, program, terminal, info;
    qint64 sessionNo = 0, serialNo = 0, audit = 0;
};

struct OpenTxn
{
    quint64 startScn = 0;
    qint64 startTime = 0;
    std::shared_ptr<const TxnSession> session;
    // Both kept rows and compensation rows sit here in record order. The rollback walk in finish
    // depends on that order.
    std::vector<ContentsRow> rows; // all rows, for COMMITTED_DATA_ONLY and for compensation at rollback
};

// Where the pass puts its rows, in view order.
class RowSink
{
public:
    virtual ~RowSink() = default;
    virtual void add(ContentsRow &&row) = 0;
};

class Pass
{
public:
    // SCN bounds, when either one is nonzero, replace the time bounds entirely (see inRange). The
    // given dictionary is copied so that DDL tracking can change the copy without touching the
    // settings.
    Pass(const MineSettings &s, RowSink &out)
        : m_s(s)
        , m_out(out)
        , m_committedOnly(s.options & kCommittedDataOnly)
        , m_tracking(s.options & kDdlDictTracking)
        , m_fromRedo(s.options & kDictFromRedoLogs)
        , m_useScn(s.startScn != 0 || s.endScn != 0)
    {
        m_style.literals = s.literals.get();
        m_style.delimiter = !(s.options & kNoSqlDelimiter);
        m_style.rowid = !(s.options & kNoRowidInStmt);
        m_style.pretty = s.options & kPrintPrettySql;
        if (s.dictionary)
            m_dict = std::make_unique<MinerDictionary>(*s.dictionary);
        // A dictionary from the redo stream exists only once its records are read.
        if (m_fromRedo)
            m_dict.reset();
        m_columns.reserve(64);
    }

    void run()
    {
        // Gap rows go between files. After each file, a gap that starts at the next sequence gets
        // its MISSING_SCN row before the following file is read.
        const std::vector<LogGap> gaps = findGaps(m_s.files);
        for (std::size_t f = 0; f < m_s.files.size(); ++f) {
            if (f > 0)
                for (const LogGap &g : gaps)
                    if (g.fromSequence == m_s.files[f - 1].header.sequence + 1)
                        missingRow(g, m_s.files[f - 1]);
            readFile(m_s.files[f]);
        }
        // Transactions still open at the end of the files: shown as they are,
        // unless only committed data is asked for.
        if (!m_committedOnly) {
            std::vector<OpenTxn *> open;
            for (OpenTxn &txn : m_open)
                if (!txn.rows.empty())
                    open.push_back(&txn);
            // Leftover transactions come out in the order of their first row's SCN. They go
            // through output, so the range filter applies, and they get no commit columns.
            std::sort(open.begin(), open.end(),
                      [](const OpenTxn *a, const OpenTxn *b) { return a->rows.front().scn < b->rows.front().scn; });
            for (OpenTxn *txn : open)
                for (ContentsRow &row : txn->rows)
                    output(std::move(row));
        }
        m_open.clear();
    }

private:
    bool inRange(quint64 scn, qint64 time) const
    {
        // With SCN bounds, both ends are inclusive and endScn 0 means no upper bound. For example,
        // with startScn 100 and endScn 0, SCN 99 is dropped and SCN 100 is kept. The time bounds
        // are also inclusive, and each one is optional.
        if (m_useScn)
            return scn >= m_s.startScn && (m_s.endScn == 0 || scn <= m_s.endScn);
        if (m_s.startTime && time < *m_s.startTime)
            return false;
        return !(m_s.endTime && time > *m_s.endTime);
    }

    void output(ContentsRow &&row)
    {
        if (inRange(row.scn, row.timestamp))
            m_out.add(std::move(row));
    }

    void readFile(const MineFile &file)
    {
        RecordStream reader(file.path);
        if (!reader.open())
            throw errors::readFailure(reader.error().oracleText(file.path, !file.online));
        Record r;
        for (;;) {
            // With SKIP_CORRUPTION, a corrupt stretch becomes one CORRUPTED_BLOCKS row and reading
            // goes on. Without it, a corrupt stretch fails the pass just as a read error does.
            switch (reader.next(r)) {
            case emb::redo::ReadStatus::Record:
                record(r, file);
                continue;
            case emb::redo::ReadStatus::Corrupt:
                if (!(m_s.options & kSkipCorruption))
                    throw errors::readFailure(reader.error().oracleText(file.path, !file.online));
                corruptRow(reader.error(), file);
                continue;
            case emb::redo::ReadStatus::End:
                return;
            case emb::redo::ReadStatus::Error:
                throw errors::readFailure(reader.error().oracleText(file.path, !file.online));
            }
        }
    }

    void base(ContentsRow &row, const Record &r, const MineFile &file)
    {
        row.scn = r.scn;
        row.timestamp = r.time;
        row.xidUsn = r.xid.usn;
        row.xidSlt = r.xid.slot;
        row.xidSqn = r.xid.sqn;
        row.thread = file.header.thread;
        row.sequence = r.position.sequence;
        row.rbaBlock = r.position.block();
        row.rbaByte = r.position.byteOffset();
        // " 0x<sequence:6>.<block:8>.<byte:4> "
        char *p = row.rsId;
        auto hex = [&p](quint64 v, int digits) {
            for (int d = digits - 1; d >= 0; --d)
                *p++ = "0123456789abcdef"[(v >> (4 * d)) & 15];
        };
        *p++ = ' ';
        *p++ = '0';
        *p++ = 'x';
        // RS_ID is " 0x" followed by the sequence in 6 hex digits (8 when it exceeds 0xffffff),
        // the block in 8, and the byte offset in 4, with a space at each end. For example,
        // sequence 0x2a, block 0x10 and byte 0x1c give " 0x00002a.00000010.001c ", which is 27
        // bytes with the terminator and fits in rsId.
        hex(r.position.sequence, r.position.sequence > 0xffffff ? 8 : 6);
        *p++ = '.';
        hex(r.position.block(), 8);
        *p++ = '.';
        hex(r.position.byteOffset(), 4);
        *p++ = ' ';
        *p = 0;
        row.ssn = r.ssn;
    }

    void sessionColumns(ContentsRow &row, const std::shared_ptr<const TxnSession> &session)
    {
        const TxnSession &s = *session;
        row.username = s.username;
        row.osUsername = s.osUser;
        row.machineName = s.machine;
        row.sessionInfo = s.info;
        row.sessionNo = s.sessionNo;
        row.serialNo = s.serialNo;
        row.auditSessionId = s.audit;
        // The row's session views point into this TxnSession. pins[0] keeps it alive after
        // sessionOf replaces the cached entry.
        row.pins[0] = session;
    }

    // Sessions repeat from transaction to transaction: the last one of each
    // SESSION# and SERIAL# is reused while what it reported stays the same.
    std::shared_ptr<const TxnSession> sessionOf(const Record &r)
    {
        // SESSION# fills the high 32 bits and SERIAL# the low 32 bits. When any reported field
        // differs, a new TxnSession replaces the cached one, and rows made earlier keep the old
        // one through their pins.
        const quint64 key = (quint64(r.session.sessionNo) << 32) | r.session.serialNo;
        std::shared_ptr<const TxnSession> &known = m_sessions[key];
        if (known && known->audit == r.session.auditSessionId && known->username == r.session.username
            && known->osUser == r.session.osUser && known->machine == r.session.machine
            && known->program == r.session.program && known->terminal == r.session.terminal)
            return known;
        auto p = std::make_shared<TxnSession>();
        TxnSession &s = *p;
        s.username = str(r.session.username);
        s.osUser = str(r.session.osUser);
        s.machine = str(r.session.machine);
        s.program = str(r.session.program);
        s.terminal = str(r.session.terminal);
        s.sessionNo = r.session.sessionNo;
        s.serialNo = r.session.serialNo;
        s.audit = r.session.auditSessionId;
        s.info = "login_username=" + s.username + " client_info= OS_username=" + s.osUser
            + " Machine_name=" + s.machine + " OS_terminal=" + s.terminal
            + " OS_process_id= OS_program_name=" + s.program;
        known = p;
        return p;
    }

    static quint64 xidKey(const emb::redo::Xid &x)
    {
        // usn takes bits 48 to 63, slot takes bits 32 to 47, and sqn takes the low 32 bits. For
        // example, usn 3, slot 5 and sqn 7 give 0x0003000500000007.
        return (quint64(x.usn) << 48) | (quint64(x.slot) << 32) | x.sqn;
    }

    OpenTxn &txnOf(const Record &r)
    {
        auto it = m_open.find(xidKey(r.xid));
        if (it == m_open.end()) {
            // A transaction whose START lies before the first listed file.
            it = m_open.insert(xidKey(r.xid), OpenTxn{});
            it->startScn = r.scn;
            it->startTime = r.time;
            it->session = sessionOf(r);
        }
        return it.value();
    }

    void record(const Record &r, const MineFile &file)
    {
        switch (r.kind) {
        case RecordKind::Start: {
            OpenTxn t;
            t.startScn = r.scn;
            t.startTime = r.time;
            t.session = sessionOf(r);
            // QHash::insert replaces any open transaction already held under the same XID.
            OpenTxn &txn = m_open.insert(xidKey(r.xid), std::move(t)).value();
            ContentsRow row;
            base(row, r, file);
            control(row, kStart, "set transaction read write;", txn);
            keep(txn, std::move(row));
            return;
        }
        case RecordKind::Insert:
        case RecordKind::Update:
        case RecordKind::Delete: {
            if (m_fromRedo && !m_dict)
                return; // before the dictionary in the stream: nothing can be decoded yet
            OpenTxn &txn = txnOf(r);
            ContentsRow row;
            base(row, r, file);
            sessionColumns(row, txn.session);
            dml(row, r);
            if (r.compensation)
                compensationText(row);
            keep(txn, std::move(row));
            return;
        }
        case RecordKind::Ddl: {
            OpenTxn &txn = txnOf(r);
            ContentsRow row;
            base(row, r, file);
            sessionColumns(row, txn.session);
            row.operation = kDdl.name;
            row.operationCode = kDdl.code;
            row.segOwner = keepText(str(r.owner));
            row.segName = keepText(str(r.table));
            row.tableName = row.segName;
            row.segType = 2;
            row.segTypeName = "TABLE";
            row.setRowId(kNoRowid);
            row.dataObj = r.objNo;
            row.dataObjd = r.dataObjNo;
            row.sqlRedo = str(r.ddlText);
            if (m_style.delimiter && (row.sqlRedo.empty() || row.sqlRedo.back() != ';'))
                row.sqlRedo += ';';
            row.info = "USER_DDL";
            // The change goes into the Pass's own dictionary copy, and only when a non-catalog
            // dictionary is loaded. Without one (redo dictionary not yet read), the DDL row is
            // still kept but changes nothing.
            if (m_tracking && m_dict && m_dict->source != MinerDictionary::Source::OnlineCatalog)
                for (const auto &object : *r.dict)
                    m_dict->apply(object); // rows already made keep the old table through their pins
            keep(txn, std::move(row));
            return;
        }
        case RecordKind::Commit:
        case RecordKind::Rollback:
            finish(r, file, r.kind == RecordKind::Commit);
            return;
        case RecordKind::DictBegin:
            // Outside DICT_FROM_REDO_LOGS, m_building stays null, so the DictObject and DictEnd
            // records below are ignored.
            if (m_fromRedo)
                m_building = std::make_unique<MinerDictionary>();
            return;
        case RecordKind::DictObject:
            if (m_building)
                for (const auto &object : *r.dict)
                    m_building->apply(object);
            return;
        case RecordKind::DictEnd:
            if (m_building) {
                m_building->source = MinerDictionary::Source::RedoLogs;
                // Only at DictEnd does the built dictionary replace the current one. Until then,
                // DML records keep being skipped or decoded with the previous dictionary.
                m_dict = std::move(m_building);
            }
            return;
        }
    }

    void control(ContentsRow &row, const Op &op, const char *redo, const OpenTxn &txn)
    {
        sessionColumns(row, txn.session);
        row.operation = op.name;
        row.operationCode = op.code;
        row.segTypeName = "UNKNOWN";
        row.setRowId(kNoRowid);
        row.sqlRedo = redo;
    }

    // A transaction's rows wait for its end: the redo stream holds each
    // transaction whole, so this keeps SCN order, and a rollback can still
    // add the changes that undid them.
    void keep(OpenTxn &txn, ContentsRow &&row)
    {
        txn.rows.push_back(std::move(row));
    }

    void finish(const Record &r, const MineFile &file, bool committed)
    {
        const auto it = m_open.find(xidKey(r.xid));
        OpenTxn txn = it == m_open.end() ? OpenTxn{r.scn, r.time, sessionOf(r), {}} : std::move(it.value());
        if (it != m_open.end())
            m_open.erase(it);
        ContentsRow end;
        base(end, r, file);
        control(end, committed ? kCommit : kRollback, committed ? "commit;" : "rollback;", txn);
        if (committed) {
            end.cscn = r.scn;
            // With COMMITTED_DATA_ONLY, only the commit's own SCN and time are range-checked. Each
            // row of an in-range transaction is emitted straight to m_out, even rows whose own SCN
            // falls outside the range.
            if (m_committedOnly) {
                // Whole, in commit order, each row knowing where its transaction began and ended.
                if (!inRange(r.scn, r.time))
                    return;
                txn.rows.push_back(std::move(end));
                for (ContentsRow &row : txn.rows) {
                    row.startScn = txn.startScn;
                    row.commitScn = r.scn;
                    row.cscn = r.scn;
                    row.startTimestamp = txn.startTime;
                    row.commitTimestamp = r.time;
                    m_out.add(std::move(row));
                }
                return;
            }
            // Without COMMITTED_DATA_ONLY, each row is filtered on its own SCN or time, and only
            // the COMMIT row carries CSCN.
            for (ContentsRow &row : txn.rows)
                output(std::move(row));
            output(std::move(end));
            return;
        }
        if (m_committedOnly)
            return;
        // The rollback's own changes: each change undone, last first, as the
        // server applied them. Changes a rollback to a savepoint took back
        // already are not undone twice: walking back, each compensation met
        // stands for the nearest earlier change not yet taken back.
        std::vector<ContentsRow> undone;
        int pending = 0;
        // For example, take kept rows INSERT a, UPDATE b, a compensation for b, DELETE c. Walking
        // back: DELETE c is undone, the compensation sets pending to 1, UPDATE b uses up that
        // pending count and is skipped, and INSERT a is undone. The result is INSERT c followed by
        // DELETE a, both at the rollback's SCN.
        for (auto row = txn.rows.rbegin(); row != txn.rows.rend(); ++row) {
            if (row->operationCode != kInsert.code && row->operationCode != kDelete.code
                && row->operationCode != kUpdate.code)
                continue;
            if (row->rollback) {
                ++pending;
                continue;
            }
            if (pending > 0) {
                --pending;
                continue;
            }
            ContentsRow c = *row;
            c.scn = r.scn;
            c.timestamp = r.time;
            c.rollback = 1;
            // INSERT and DELETE swap their operations, while UPDATE stays UPDATE. rollbackText
            // then builds the statement from the row's SQL_UNDO.
            if (c.operationCode == kInsert.code) {
                c.operation = kDelete.name;
                c.operationCode = kDelete.code;
            } else if (c.operationCode == kDelete.code) {
                c.operation = kInsert.name;
                c.operationCode = kInsert.code;
            }
            rollbackText(c);
            undone.push_back(std::move(c));
        }
        // Output order: the transaction's own rows, then the undoing rows, then the ROLLBACK row
        // marked ROLLBACK = 1.
        for (ContentsRow &row : txn.rows)
            output(std::move(row));
        for (ContentsRow &row : undone)
            output(std::move(row));
        end.rollback = 1;
        output(std::move(end));
    }

    void dml(ContentsRow &row, const Record &r)
    {
        const Op &op = r.kind == RecordKind::Insert ? kInsert : (r.kind == RecordKind::Delete ? kDelete : kUpdate);
        row.operation = op.name;
        row.operationCode = op.code;
        row.setRowId(r.rowId);
        row.dataObj = r.objNo;
        row.dataObjd = r.dataObjNo;
        row.segType = 2;
        // ABS_FILE# and DATA_BLK# are filled only when the ROWID parses, and stay NULL otherwise.
        if (qint64 file = 0, block = 0; rowidFileAndBlock(r.rowId, file, block)) {
            row.absFile = file;
            row.dataBlock = block;
        }
        const std::shared_ptr<const DictTable> table = m_dict ? m_dict->find(r.objNo) : nullptr;
        m_columns.clear();
        m_names.clear();
        bool mismatch = false;
        if (table) {
            row.segOwner = table->owner;
            row.segName = table->name;
            row.tableName = table->name;
            row.segTypeName = "TABLE";
            row.tableSpace = table->tablespace;
            row.pins[1] = table;
            for (const auto &c : r.columns) {
                // A column number that is 0, past the table's definition, or unnamed there means
                // the dictionary does not match the redo. The row then gets mismatch texts instead
                // of statements.
                if (c.colNo == 0 || c.colNo > table->columns.size() || table->columns[c.colNo - 1u].name.empty()) {
                    mismatch = true;
                    break;
                }
                const DictColumnDef &def = table->columns[c.colNo - 1u];
                m_columns.push_back(change(c, def.name, def.type));
            }
        } else {
            // Without a dictionary entry, the owner is UNKNOWN, the table is "OBJ# <n>", and
            // columns are named "COL <n>". For example, object 5123 with column 2 gives OBJ# 5123
            // and COL 2.
            row.segOwner = "UNKNOWN";
            row.segName = unknownName(r.objNo);
            row.tableName = row.segName;
            row.segTypeName = "UNKNOWN";
            m_names.reserve(r.columns.size());
            for (const auto &c : r.columns)
                m_names.push_back("COL " + std::to_string(c.colNo));
            for (std::size_t i = 0; i < r.columns.size(); ++i)
                m_columns.push_back(change(r.columns[i], m_names[i], ColType::Other));
        }
        if (mismatch) {
            row.sqlRedo = "Dictionary Version Mismatch";
            row.sqlUndo = row.sqlRedo;
            row.undoNull = false;
            // Both SQL texts say the same thing, and STATUS is INVALID_SQL. rollbackText and
            // compensationText check STATUS, so they never replace this text with ROWID
            // statements.
            row.status = kInvalidSql;
            row.info = "Dictionary Mismatch";
            return;
        }
        const TableName name{row.segOwner, row.segName};
        const std::string_view rowidText(row.rowId);
        row.sqlRedo.reserve(256);
        row.sqlUndo.reserve(256);
        switch (r.kind) {
        case RecordKind::Insert:
            appendInsert(row.sqlRedo, m_style, name, m_columns, true);
            appendDelete(row.sqlUndo, m_style, name, m_columns, true, rowidText);
            break;
        case RecordKind::Delete:
            appendDelete(row.sqlRedo, m_style, name, m_columns, false, rowidText);
            appendInsert(row.sqlUndo, m_style, name, m_columns, false);
            break;
        default:
            // The redo WHERE offset is only held until compensationText, which runs right after
            // dml for the same record. The undo offset stays on the row, because rollbackText may
            // need it much later.
            m_redoWhereAt = appendUpdate(row.sqlRedo, m_style, name, m_columns, true, rowidText);
            row.undoWhereAt = appendUpdate(row.sqlUndo, m_style, name, m_columns, false, rowidText);
            break;
        }
        row.undoNull = false;
    }

    // A change the rollback made (the row's operation already turned round): the
    // statement that made it, with the row named by its ROWID alone, and no SQL_UNDO.
    // An INSERT re-creates a deleted row whole; without ROWIDs in the statements
    // the row is named by its values, as the change it undoes named it.
    void rollbackText(ContentsRow &c) const
    {
        // A mismatch row (nonzero STATUS) or a row without a ROWID falls to the first branch and
        // takes SQL_UNDO whole. An UPDATE keeps the SET part of its SQL_UNDO up to undoWhereAt and
        // then gets a WHERE on the ROWID alone.
        const bool byRowid = m_style.rowid && c.status == 0 && c.rowId[0] != '\0';
        if (c.operationCode == kInsert.code || !byRowid) {
            c.sqlRedo = std::move(c.sqlUndo);
        } else if (c.operationCode == kDelete.code) {
            c.sqlRedo.clear();
            c.sqlRedo += "delete from ";
            appendTableName(c.sqlRedo, {c.segOwner, c.segName});
            appendRowidWhere(c.sqlRedo, m_style, c.rowId, false);
        } else {
            c.sqlRedo.assign(c.sqlUndo, 0, c.undoWhereAt);
            appendRowidWhere(c.sqlRedo, m_style, c.rowId, true);
        }
        c.sqlUndo.clear();
        c.undoNull = true;
    }

    // A compensation read from the redo (a rollback to a savepoint made it): its
    // text as rollbackText gives the change a whole rollback makes, from the
    // compensation's own images, which are the taken-back change's turned round.
    void compensationText(ContentsRow &c) const
    {
        c.rollback = 1;
        // A mismatch row keeps its texts, including SQL_UNDO, and is only flagged as a rollback.
        if (c.status != 0)
            return;
        const bool byRowid = m_style.rowid && c.rowId[0] != '\0';
        if (byRowid && c.operationCode == kDelete.code) {
            c.sqlRedo.clear();
            c.sqlRedo += "delete from ";
            appendTableName(c.sqlRedo, {c.segOwner, c.segName});
            appendRowidWhere(c.sqlRedo, m_style, c.rowId, false);
        } else if (byRowid && c.operationCode == kUpdate.code) {
            // This depends on m_redoWhereAt being set by the dml call just made for this same
            // record. An INSERT, or any row named by values, keeps the SQL_REDO that dml wrote.
            c.sqlRedo.resize(m_redoWhereAt);
            appendRowidWhere(c.sqlRedo, m_style, c.rowId, true);
        }
        c.sqlUndo.clear();
        c.undoNull = true;
    }

    static ColumnChange change(const RecordView::Column &c, std::string_view name, ColType type)
    {
        ColumnChange x;
        x.name = name;
        x.type = type;
        x.hasOld = c.hasOld;
        x.oldValue = {c.oldValue, c.oldNull};
        x.hasNew = c.hasNew;
        // Each image travels as its value together with its own NULL flag, so a NULL and an empty
        // value stay distinct.
        x.newValue = {c.newValue, c.newNull};
        return x;
    }

    void missingRow(const LogGap &g, const MineFile &before)
    {
        ContentsRow row;
        row.scn = g.fromScn;
        // The gap is stamped with the earlier file's next time, or with its first time when the
        // next time is 0. Like corrupt rows, it skips the range filter.
        row.timestamp = before.header.nextTime ? before.header.nextTime : before.header.firstTime;
        row.hasXid = false;
        row.operation = kMissingScn.name;
        row.operationCode = kMissingScn.code;
        row.thread = g.thread;
        row.sequence = g.fromSequence;
        row.sqlRedo = "";
        row.status = kHoleInLogstream;
        // The text goes into m_texts because row.info is only a view.
        row.info = keepText("Missing SCN " + std::to_string(g.fromScn) + " - " + std::to_string(g.toScn));
        m_out.add(std::move(row));
    }

    void corruptRow(const emb::redo::ReadError &e, const MineFile &file)
    {
        ContentsRow row;
        row.scn = e.nearScn;
        // The row is placed at the SCN and time the reader reports near the corruption, falling
        // back to the file's first time. RBA_BLK is the first skipped block.
        row.timestamp = e.nearTime ? e.nearTime : file.header.firstTime;
        row.hasXid = false;
        row.operation = kCorruptedBlocks.name;
        row.operationCode = kCorruptedBlocks.code;
        row.thread = file.header.thread;
        row.sequence = file.header.sequence;
        row.rbaBlock = e.firstBlock;
        row.status = kCorruptionSkipped;
        row.info = keepText("corrupt blocks " + std::to_string(e.firstBlock) + " to " + std::to_string(e.lastBlock)
                            + " skipped");
        m_out.add(std::move(row));
    }

    const MineSettings &m_s;
    RowSink &m_out;
    const bool m_committedOnly;
    const bool m_tracking;
    const bool m_fromRedo;
    const bool m_useScn;
    StatementStyle m_style;
    std::unique_ptr<MinerDictionary> m_dict;
    std::unique_ptr<MinerDictionary> m_building;
    QHash<quint64, OpenTxn> m_open;
    std::vector<ColumnChange> m_columns;
    std::size_t m_redoWhereAt = 0; // where the WHERE clause of the last UPDATE's SQL_REDO starts
    std::vector<std::string> m_names;
    // Texts that rows point at and that outlive any one record: names of
    // objects without a dictionary entry, DDL targets, INFO of gap rows.
    std::deque<std::string> m_texts;
    QHash<quint32, std::string_view> m_unknownNames;
    std::unordered_map<quint64, std::shared_ptr<const TxnSession>> m_sessions;

    std::string_view keepText(std::string text)
    {
        // A deque never moves its elements on emplace_back, so every earlier view from keepText
        // stays valid for the whole pass.
        return m_texts.emplace_back(std::move(text));
    }

    std::string_view unknownName(quint32 objNo)
    {
        // Each object number gets one kept text, so rows of the same unknown object share a single
        // string.
        auto it = m_unknownNames.constFind(objNo);
        if (it == m_unknownNames.constEnd())
            it = m_unknownNames.insert(objNo, keepText("OBJ# " + std::to_string(objNo)));
        return it.value();
    }
};

} // namespace

std::vector<LogGap> findGaps(const std::vector<MineFile> &files)
{
    std::vector<LogGap> gaps;
    for (std::size_t i = 1; i < files.size(); ++i) {
        const auto &a = files[i - 1].header;
        const auto &b = files[i].header;
        // Only neighbouring files in the list are compared, and only when they share a thread. The
        // files must therefore come in thread and sequence order for gaps to be found.
        if (a.thread != b.thread)
            continue;
        const bool sequenceGap = b.sequence > a.sequence + 1;
        const bool scnGap = a.nextScn != 0 && b.firstScn > a.nextScn;
        if (!sequenceGap && !scnGap)
            continue;
        LogGap g;
        g.thread = a.thread;
        g.fromSequence = a.sequence + 1;
        // An SCN-only gap covers just the next sequence. For example, a file with sequence 10 and
        // next SCN 5000 followed by one with sequence 13 and first SCN 7000 gives sequences 11 to
        // 12 and SCNs 5000 to 7000.
        g.toSequence = sequenceGap ? b.sequence - 1 : a.sequence + 1;
        g.fromScn = a.nextScn ? a.nextScn : a.firstScn;
        g.toScn = b.firstScn;
        gaps.push_back(g);
    }
    return gaps;
}

namespace {

// Decoding runs on a worker thread and hands rows over in batches; SQLite is
// written only on the calling thread, which owns the connection.
class Handover : public RowSink
{
public:
    // The worker fills batches of 256 rows. It blocks when 16 batches are queued, which bounds the
    // undelivered rows to about 4096 plus the batch being filled.
    static constexpr std::size_t kBatch = 256;
    static constexpr std::size_t kQueued = 16;

    void add(ContentsRow &&row) override
    {
        m_batch.push_back(std::move(row));
        if (m_batch.size() >= kBatch)
            flush();
    }

    void flush()
    {
        if (m_batch.empty())
            return;
        std::unique_lock lock(m_mutex);
        // A cancel wakes the worker here, and the Cancelled exception unwinds Pass::run. mine
        // catches it and ends the worker without an error.
        m_space.wait(lock, [&] { return m_queue.size() < kQueued || m_cancelled; });
        if (m_cancelled)
            throw Cancelled();
        m_queue.push_back(std::move(m_batch));
        m_batch = {};
        m_batch.reserve(kBatch);
        m_ready.notify_one();
    }

    void finish(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        // finish comes after the last flush, so take still hands out every queued batch before it
        // reports the end or the error.
        m_done = true;
        m_error = error;
        m_ready.notify_one();
    }

    // False when the worker is done and everything has been taken.
    bool take(std::vector<ContentsRow> &batch)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_queue.empty() || m_done; });
        // The worker's error is rethrown only once the queue is empty, so rows decoded before the
        // failure are written first.
        if (m_queue.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return false;
        }
        batch = std::move(m_queue.front());
        m_queue.pop_front();
        m_space.notify_one();
        return true;
    }

    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        // notify_all wakes a worker blocked in flush even when the queue is full.
        m_space.notify_all();
    }

    struct Cancelled
    {
    };

private:
    std::vector<ContentsRow> m_batch;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    std::deque<std::vector<ContentsRow>> m_queue;
    bool m_done = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

} // namespace

void mine(const MineSettings &settings, ContentsWriter &out, const std::function<void()> &poll)
{
    Handover handover;
    // The pass outlives the worker: rows may point at texts it keeps.
    Pass pass(settings, handover);
    // The worker flushes the last partial batch itself. Whether it succeeds, is cancelled or
    // fails, it always calls finish, so take cannot wait forever.
    std::thread worker([&] {
        try {
            pass.run();
            handover.flush();
            handover.finish(nullptr);
        } catch (const Handover::Cancelled &) {
            handover.finish(nullptr);
        } catch (...) {
            handover.finish(std::current_exception());
        }
    });
    try {
        std::vector<ContentsRow> batch;
        while (handover.take(batch)) {
            // poll runs on the calling thread before each batch. If it throws, the worker is
            // cancelled just as it would be for a failed write.
            if (poll)
                poll();
            for (const ContentsRow &row : batch)
                out.add(row);
        }
    } catch (...) {
        // The worker is cancelled and joined before the exception leaves, so it never outlives the
        // Handover or the Pass on this stack.
        handover.cancel();
        worker.join();
        throw;
    }
    worker.join();
}

} // namespace tarnwick::logminer
