/*
 * Writes transactions into a ring of redo log groups on disk and keeps their bookkeeping in SQLite
 * tables for state, groups, members and archives. commit and rollback turn a Transaction into
 * START, change records and COMMIT or ROLLBACK; appendRecords encodes them once, switches group
 * when they would overflow the current log, then stamps consecutive SCNs and a shared XID and
 * writes the same bytes to every open member. switchGroup closes the full log by rewriting its
 * header, archives it in archive-log mode and formats the next group. State, m_open and
 * m_lastAppend tie database rows to file contents, and commitFailed undoes an append whose
 * database commit failed.
 */
#include "RedoLog.h"

#include "OracleValue.h"
#include "RedoLogReader.h"
#include "Sql.h"
#include "server/PrivateFiles.h"
#include "server/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <csignal>
#include <unistd.h>

namespace emb::redo {

namespace {

// The kill tests stop a process at one step of a log switch, between its
// file writes and its database commit: TARNWICK_REDO_KILL_AT names the step,
// and after a colon which time the step is reached (the first by default).
void killPoint(const char *step)
{
    // Read once per process; a value such as "switch-closed:2" kills at the second time that step
    // is reached, and a missing or non-positive count means the first.
    static const QByteArray wanted = qgetenv("TARNWICK_REDO_KILL_AT");
    // Counts only hits of the named step, since any other step returns before the increment.
    static int reached = 0;
    if (wanted.isEmpty() || wanted.split(':').value(0) != step)
        return;
    const int nth = std::max(1, wanted.split(':').value(1).toInt());
    if (++reached == nth)
        ::raise(SIGKILL);
}

constexpr quint64 kUndoSegments = 10;
constexpr quint64 kSlots = 32;

// Writes the low n bytes of v little-endian, the byte order the redo format uses for all integers.
void putLe(char *p, quint64 v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

// Puts SCN and XID into an encoded record (their places in the payload are
// fixed) and renews its checksum, so records are encoded once, before the
// writer knows which SCNs they get.
void stamp(QByteArray &framed, quint64 scn, const Xid &xid)
{
    // The 12 frame bytes (marker, length, CRC) precede the payload; SCN sits at payload byte 2 and
    // usn, slot and sqn at 18, 20 and 22, as encodeRecord lays them out. The CRC is then
    // recomputed over the length field and the whole payload, the span encodeRecord covers.
    char *p = framed.data();
    char *payload = p + 12;
    putLe(payload + 2, scn, 8);
    putLe(payload + 18, xid.usn, 2);
    putLe(payload + 20, xid.slot, 2);
    putLe(payload + 22, xid.sqn, 4);
    quint32 crc = crc32(p + 4, 4);
    crc = crc32(payload, framed.size() - 12, crc);
    putLe(p + 8, crc, 4);
}

// A value outside the four cases falls back to Insert.
RecordKind kindOf(ChangeOp op)
{
    switch (op) {
    case ChangeOp::Insert: return RecordKind::Insert;
    case ChangeOp::Update: return RecordKind::Update;
    case ChangeOp::Delete: return RecordKind::Delete;
    case ChangeOp::Ddl: return RecordKind::Ddl;
    }
    return RecordKind::Insert;
}

// code is written only on the fallback path; callers detect the fallback by comparing it with the
// column's type.
QByteArray valueBytes(const Value &v, OraType type, quint16 *code)
{
    try {
        return encodeValue(v, type);
    } catch (const DbError &) {
        // SQLite keeps what it was given: a text that is no number in a
        // NUMBER column is recorded as the text it is.
        *code = quint16(ColType::Varchar2);
        return v.toText().toUtf8();
    }
}

} // namespace

// Spreads a transaction counter over 10 undo segments and 32 slots: usn cycles 1 to 10, slot
// advances every 10 transactions and sqn every 320, starting at 1. Counter 345 gives usn 6, slot
// 2, sqn 2.
Xid xidFromCounter(quint64 n)
{
    Xid x;
    x.usn = quint16(n % kUndoSegments + 1);
    x.slot = quint16((n / kUndoSegments) % kSlots);
    x.sqn = quint32(n / (kUndoSegments * kSlots) + 1);
    return x;
}

// The inverse of xidFromCounter, e.g. 6.2.2 gives 320 + 20 + 5 = 345. An Xid with usn or sqn 0
// cannot come from it and maps to 0, the same value as counter 0 (1.0.1).
quint64 counterFromXid(const Xid &x)
{
    if (x.usn == 0 || x.sqn == 0)
        return 0;
    return (quint64(x.sqn) - 1) * kUndoSegments * kSlots + quint64(x.slot) * kUndoSegments + (x.usn - 1);
}

RedoLog::RedoLog(Instance &instance)
    : m_instance(&instance),
      m_layout(layoutOf(instance)),
      m_dbid(quint64(instance.dbid())),
      m_dbName(instance.dbName())
{
}

RedoLog::~RedoLog() = default;

// Formats every member of a group with the header alone, truncating what was there. markMember
// records each outcome, no status when good and INVALID otherwise; only when no member could be
// written does ORA-00313 get thrown, listing every failed member, so one good member keeps the
// group usable.
void RedoLog::createGroupFiles(sqlite3 *db, int group, const LogHeader &header)
{
    const QByteArray head = encodeHeader(header);
    SqlStmt q(db, "SELECT member_no, path FROM tw_redo_member WHERE group_no = ? ORDER BY member_no");
    q.bind(1, group);
    std::vector<std::pair<int, QString>> members;
    while (q.step())
        members.emplace_back(int(q.i64(0)), onDisk(q.text(1)));
    QStringList failed;
    int good = 0;
    for (const auto &[no, path] : members) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // Unless the mode is Fsync the header is only flushed, not synced to disk.
        bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size() && f.flush();
        makePrivate(path);
        if (ok && m_sync == SyncMode::Fsync)
            ok = ::fsync(f.handle()) == 0;
        markMember(db, group, no, ok ? nullptr : "INVALID");
        if (ok)
            ++good;
        else
            failed << onlineLine(group, path);
    }
    if (good == 0) {
        QStringList lines{QStringLiteral("ORA-00313: open failed for members of log group %1 of thread 1").arg(group)};
        lines << failed;
        throw DbError(lines);
    }
}

// Copies the first member with no status that still exists on disk to
// archiveDir/1_<sequence>_<resetlogsId>.arc, records it in tw_redo_archive and marks the group
// archived, turning ACTIVE into INACTIVE. Returns false with an ORA message in error on failure,
// and false without one when the group row is missing.
bool RedoLog::archiveGroup(sqlite3 *db, int group, QString *error)
{
    SqlStmt g(db, "SELECT sequence, first_scn, first_time, next_scn, next_time, dict_begin, dict_end"
                  " FROM tw_redo_group WHERE group_no = ?");
    g.bind(1, group);
    if (!g.step())
        return false;
    const quint64 seq = quint64(g.i64(0));
    const quint64 firstScn = quint64(g.i64(1));
    const qint64 firstTime = g.i64(2);
    const quint64 nextScn = quint64(g.i64(3));
    const qint64 nextTime = g.i64(4);
    const bool dictBegin = g.i64(5) != 0;
    const bool dictEnd = g.i64(6) != 0;
    const State s = loadState(db);

    QString source;
    {
        SqlStmt m(db, "SELECT path FROM tw_redo_member WHERE group_no = ? AND status IS NULL ORDER BY member_no");
        m.bind(1, group);
        while (m.step()) {
            if (QFileInfo::exists(onDisk(m.text(0)))) {
                source = onDisk(m.text(0));
                break;
            }
        }
    }
    const QString name = QStringLiteral("%1/1_%2_%3.arc").arg(m_layout.archiveDir).arg(seq).arg(s.resetlogsId);
    if (source.isEmpty()) {
        *error = QStringLiteral("ORA-00255: error archiving log %1 of thread 1, sequence # %2").arg(group).arg(seq);
        return false;
    }
    if (!QDir().mkpath(m_layout.archiveDir)) {
        *error = QStringLiteral("ORA-19504: failed to create file \"%1\"").arg(name);
        return false;
    }
    QFile in(source);
    WholeFile out(name);
    if (!in.open(QIODevice::ReadOnly) || !out.open()) {
        *error = QStringLiteral("ORA-19504: failed to create file \"%1\"").arg(name);
        return false;
    }
    // The archive is whole or absent: a copy cut short by a full disk would
    // be listed as the log and lose the redo it is missing.
    const qint64 size = in.size();
    // Copies in 1 MiB chunks up to the size taken at the start; an empty read before that point
    // counts as a write error.
    while (out.written() < size) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || !out.write(chunk)) {
            *error = QStringLiteral("ORA-19502: write error on file \"%1\", block number %2")
                         .arg(name)
                         .arg(out.written() / kBlockSize);
            return false;
        }
    }
    const qint64 copied = out.written();
    if (!out.commit()) {
        *error = QStringLiteral("ORA-19502: write error on file \"%1\", block number %2").arg(name).arg(copied / kBlockSize);
        return false;
    }
    makePrivate(name);
    const QDateTime now = m_instance->now();
    // One more than the largest recid so far, or 1 for an empty table.
    qint64 recid = 1;
    {
        SqlStmt r(db, "SELECT COALESCE(MAX(recid), 0) + 1 FROM tw_redo_archive");
        if (r.step())
            recid = r.i64(0);
    }
    // Kept relative to the instance folder when inside it: a copy of the
    // folder lists its own archives, not the original's.
    const QString absolute = QFileInfo(name).absoluteFilePath();
    const QString relative = QDir(m_instance->folder()).relativeFilePath(absolute);
    // A path that leads out of the folder ("../") or onto another root stays absolute.
    const QString stored = relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative) ? absolute : relative;
    SqlStmt ins(db, "INSERT INTO tw_redo_archive(recid, stamp, name, sequence, first_scn, first_time, next_scn,"
                    " next_time, blocks, completion_time, dict_begin, dict_end, resetlogs_id, resetlogs_scn,"
                    " resetlogs_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Blocks are rounded up: 1300 bytes copied gives (1300 + 511) / 512 = 3.
    ins.bind(1, recid).bind(2, stampOf(now)).bind(3, stored).bind(4, qint64(seq))
        .bind(5, qint64(firstScn)).bind(6, firstTime).bind(7, qint64(nextScn)).bind(8, nextTime)
        .bind(9, (copied + kBlockSize - 1) / kBlockSize).bind(10, timeFromDateTime(now)).bind(11, dictBegin ? 1 : 0)
        .bind(12, dictEnd ? 1 : 0).bind(13, qint64(s.resetlogsId)).bind(14, qint64(s.resetlogsScn))
        .bind(15, s.resetlogsTime);
    ins.run();
    SqlStmt u(db, "UPDATE tw_redo_group SET archived = 1, status = CASE WHEN status = 'ACTIVE' THEN 'INACTIVE'"
                  " ELSE status END WHERE group_no = ?");
    u.bind(1, group).run();
    return true;
}

// A group whose every member is gone holds nothing that could still be
// archived; it may be reused (its sequence is simply missing from the
// archive, as after Oracle's "clear unarchived logfile").
bool RedoLog::anyMemberOnDisk(sqlite3 *db, int group)
{
    SqlStmt m(db, "SELECT path FROM tw_redo_member WHERE group_no = ?");
    m.bind(1, group);
    while (m.step())
        if (QFileInfo::exists(onDisk(m.text(0))))
            return true;
    return false;
}

// The steps run in a fixed order, each followed by a kill point: close the old header, archive it,
// make sure the target group may be overwritten, format it, then mark it CURRENT. s is updated in
// place (curGroup, curSeq, endOffset) and the caller saves it.
void RedoLog::switchGroup(sqlite3 *db, State &s, const QDateTime &now)
{
    const int old = s.curGroup;
    // The new log starts at the SCN after the last one written, and that same SCN becomes the old
    // log's NEXT_CHANGE#.
    const quint64 nextScn = s.lastScn + 1;
    try {
        // Opens the old group's members so their headers can be rewritten.
        openCurrent(db, s);
    } catch (const DbError &) {
        // No member of the full group can be opened: it is closed without
        // rewriting its header, so the instance can move on to a whole group.
        m_open.clear();
    }

    // Close the full log: its header gets NEXT_CHANGE# and NEXT_TIME.
    {
        SqlStmt g(db, "SELECT first_scn, first_time, dict_begin, dict_end FROM tw_redo_group WHERE group_no = ?");
        g.bind(1, old);
        // The header is rebuilt from the group row, since State only knows where the log ended;
        // without a row, first SCN and time stay 0.
        LogHeader h = newHeader(s, s.curSeq, 0, QDateTime());
        if (g.step()) {
            h.firstScn = quint64(g.i64(0));
            h.firstTime = g.i64(1);
            h.dictBegin = g.i64(2) != 0;
            h.dictEnd = g.i64(3) != 0;
        }
        h.nextScn = nextScn;
        h.nextTime = timeFromDateTime(now);
        h.endOffset = s.endOffset;
        const QByteArray head = encodeHeader(h);
        // Synced whatever m_sync says; a member whose header cannot be rewritten is marked INVALID
        // and the switch continues.
        for (auto &m : m_open) {
            if (!m.file->seek(0) || m.file->write(head) != head.size() || !m.file->flush()
                || ::fsync(m.file->handle()) != 0)
                markMember(db, old, m.memberNo, "INVALID");
        }
        SqlStmt u(db, "UPDATE tw_redo_group SET next_scn = ?, next_time = ?, status = 'ACTIVE', archived = 0"
                      " WHERE group_no = ?");
        u.bind(1, qint64(nextScn)).bind(2, h.nextTime).bind(3, old).run();
    }
    m_open.clear();
    m_openGroup = 0;
    killPoint("switch-closed");

    // Archive it now; a failure leaves it ACTIVE and not archived, and it is
    // tried again before the group is reused. In NOARCHIVELOG mode nothing
    // is archived and a filled group is simply overwritten when its turn comes.
    const bool archiving = m_instance->archiveLogMode();
    if (archiving) {
        QString archiveError;
        // The result is not checked here; a group left unarchived is tried again below before it
        // is reused.
        archiveGroup(db, old, &archiveError);
    }
    killPoint("switch-archived");

    // Groups are numbered from 1 and taken in turn: with 3 groups, group 3 is followed by group 1.
    const int target = old % m_layout.groups + 1;
    if (archiving) {
        SqlStmt t(db, "SELECT status, archived FROM tw_redo_group WHERE group_no = ?");
        t.bind(1, target);
        // A used but unarchived target must be archived before it is overwritten; if that fails
        // while a member still exists, the switch stops with ORA-00257.
        if (t.step() && t.text(0) != QLatin1String("UNUSED") && t.i64(1) == 0) {
            QString err;
            if (!archiveGroup(db, target, &err) && anyMemberOnDisk(db, target)) {
                QStringList lines{QStringLiteral("ORA-00257: archiver error. Connect internal only, until freed.")};
                if (!err.isEmpty())
                    lines << err;
                throw DbError(lines);
            }
        }
    }
    const quint64 seq = s.curSeq + 1;
    // Throws ORA-00313 when no member can be formatted, before the group row is changed.
    createGroupFiles(db, target, newHeader(s, seq, nextScn, now));
    killPoint("switch-formatted");
    SqlStmt u(db, "UPDATE tw_redo_group SET sequence = ?, bytes = ?, first_scn = ?, first_time = ?, next_scn = NULL,"
                  " next_time = NULL, status = 'CURRENT', archived = 0, dict_begin = 0, dict_end = 0"
                  " WHERE group_no = ?");
    u.bind(1, qint64(seq)).bind(2, m_layout.logSize).bind(3, qint64(nextScn)).bind(4, timeFromDateTime(now))
        .bind(5, target).run();
    s.curGroup = target;
    s.curSeq = seq;
    // A fresh log's records start right after the header block.
    s.endOffset = kHeaderSize;
    ++m_switches;
    openCurrent(db, s);
}

// A log's FIRST_TIME is the time of its first change. A log opened by the
// real clock and first written under a simulated clock that runs earlier
// (the demo's history) takes the earlier time, so times never run backwards
// from one log to the next.
void RedoLog::lowerFirstTime(sqlite3 *db, const State &s, qint64 firstRecordTime)
{
    // The header and row change only when the group's first_time is later than the record and no
    // other closed group's next_time lies after it, so FIRST_TIME never drops below the end of an
    // earlier log.
    SqlStmt g(db, "SELECT first_scn, first_time, dict_begin, dict_end FROM tw_redo_group WHERE group_no = ?");
    g.bind(1, s.curGroup);
    if (!g.step() || g.i64(1) <= firstRecordTime)
        return;
    SqlStmt prev(db, "SELECT COALESCE(MAX(next_time), 0) FROM tw_redo_group WHERE group_no <> ? AND next_time IS NOT NULL");
    prev.bind(1, s.curGroup);
    if (prev.step() && prev.i64(0) > firstRecordTime)
        return;
    LogHeader h = newHeader(s, s.curSeq, quint64(g.i64(0)), QDateTime());
    h.firstTime = firstRecordTime;
    h.dictBegin = g.i64(2) != 0;
    h.dictEnd = g.i64(3) != 0;
    const QByteArray head = encodeHeader(h);
    for (auto &m : m_open)
        if (m.file->seek(0))
            m.file->write(head);
    SqlStmt u(db, "UPDATE tw_redo_group SET first_time = ? WHERE group_no = ?");
    u.bind(1, firstRecordTime).bind(2, s.curGroup).run();
}

// Returns 0 when the state row is absent.
quint64 RedoLog::currentScn(sqlite3 *db)
{
    ensureSchema(db);
    SqlStmt q(db, "SELECT last_scn FROM tw_redo_state WHERE id = 1");
    return q.step() ? quint64(q.i64(0)) : 0;
}

void RedoLog::appendRecords(sqlite3 *db, std::vector<Record> &records, const QDateTime &now, bool dictBegin,
                            bool dictEnd)
{
    // Cleared first, so a call that fails leaves nothing for commitFailed to undo.
    m_lastAppend.reset();
    State s = loadState(db);
    reconcile(db, s);

    std::vector<QByteArray> encoded;
    encoded.reserve(records.size());
    qsizetype total = 0;
    for (const Record &r : records) {
        encoded.push_back(encodeRecord(r));
        total += encoded.back().size();
    }
    // Switches only when the current log already holds records and the batch would pass logSize; a
    // batch larger than a whole log still goes into an empty one. With logSize 1048576 and
    // endOffset 1048000, a 1000-byte batch switches.
    const bool switched = s.endOffset > kHeaderSize && s.endOffset + quint64(total) > quint64(m_layout.logSize);
    if (switched)
        switchGroup(db, s, now);

    // One XID per batch, taken from nextTxn; all its records share it.
    const Xid xid = xidFromCounter(s.nextTxn++);
    QByteArray buf;
    buf.reserve(total);
    for (size_t i = 0; i < records.size(); ++i) {
        // SCNs are handed out after any switch, so the first record of a new log gets the nextScn
        // switchGroup gave it as FIRST_CHANGE#.
        records[i].scn = ++s.lastScn;
        records[i].xid = xid;
        stamp(encoded[i], records[i].scn, xid);
        buf.append(encoded[i]);
    }
    const quint64 at = s.endOffset;
    s.endOffset += quint64(buf.size());
    // State is saved in the database before the files are written.
    saveState(db, s);
    // A batch that begins the log may pull FIRST_TIME back to its first record's time.
    if (at == kHeaderSize)
        lowerFirstTime(db, s, records.front().time);
    if (dictBegin || dictEnd) {
        // MAX keeps a flag set once it is set for this group.
        SqlStmt u(db, "UPDATE tw_redo_group SET dict_begin = MAX(dict_begin, ?), dict_end = MAX(dict_end, ?)"
                      " WHERE group_no = ?");
        u.bind(1, dictBegin ? 1 : 0).bind(2, dictEnd ? 1 : 0).bind(3, s.curGroup).run();
    }

    int written = 0;
    QStringList failed;
    for (auto &m : m_open) {
        // Every open member gets the same bytes at the same offset; a member that fails is cut
        // back to at, so it holds no partial batch.
        bool ok = m.file->seek(qint64(at)) && m.file->write(buf) == buf.size() && m.file->flush();
        if (ok && m_sync == SyncMode::Fsync)
            ok = ::fsync(m.file->handle()) == 0;
        if (ok) {
            ++written;
        } else {
            failed << onlineLine(s.curGroup, m.path) << QStringLiteral("ORA-27072: File I/O error: %1").arg(m.file->errorString());
            m.file->resize(qint64(at));
        }
    }
    // When no member took the write, all are truncated back and closed, and ORA-00345 gives the
    // start block and the batch size in blocks: at 1024 with 700 bytes gives block 2 count 2.
    if (written == 0) {
        for (auto &m : m_open)
            m.file->resize(qint64(at));
        m_open.clear();
        m_openGroup = 0;
        QStringList lines{QStringLiteral("ORA-00345: redo log write error block %1 count %2")
                              .arg(at / kBlockSize)
                              .arg((quint64(buf.size()) + kBlockSize - 1) / kBlockSize)};
        lines << failed;
        throw DbError(lines);
    }
    if (switched)
        killPoint("switch-written");
    // Set only once at least one member holds the batch; commitFailed uses it.
    m_lastAppend = Append{s.curSeq, at, s.endOffset};
    if (!failed.isEmpty()) {
        // A member that could not take the write drops out of the group;
        // the others carry the stream on.
        std::vector<OpenMember> keep;
        for (auto &m : m_open) {
            // A member whose size is not the new end drops out as INVALID.
            if (quint64(m.file->size()) == s.endOffset)
                keep.push_back(std::move(m));
            else
                markMember(db, s.curGroup, m.memberNo, "INVALID");
        }
        m_open = std::move(keep);
    }
}

// A transaction without changes writes nothing. Otherwise it becomes START, one record per change
// and COMMIT or ROLLBACK, all with the same session details.
void RedoLog::write(Session &session, const Transaction &txn, bool committed)
{
    if (txn.changes.isEmpty())
        return;
    SessionInfo who;
    who.username = txn.session.username;
    who.osUser = txn.session.osUser;
    who.machine = txn.session.machine;
    who.program = txn.session.program;
    who.terminal = txn.session.terminal;
    who.sessionNo = quint32(txn.session.sessionNo);
    who.serialNo = quint32(txn.session.serialNo);
    // The audit session id takes the session number.
    who.auditSessionId = quint32(txn.session.sessionNo);

    std::vector<Record> records;
    records.reserve(size_t(txn.changes.size()) + 2);
    Record start;
    start.kind = RecordKind::Start;
    // START takes the transaction's start time, or the first change's time when none was kept.
    start.time = timeFromDateTime(txn.startTime.isValid() ? txn.startTime : txn.changes.first().time);
    start.session = who;
    records.push_back(start);
    for (const Change &c : txn.changes) {
        Record r;
        r.kind = kindOf(c.op);
        r.time = timeFromDateTime(c.time);
        r.objNo = quint32(c.objNo);
        r.dataObjNo = quint32(c.dataObjNo);
        r.owner = c.owner;
        r.table = c.table;
        r.tablespace = c.tablespace;
        r.rowId = c.rowid;
        r.session = who;
        r.compensation = c.compensation;
        // A DDL change carries one DictObject describing the object after the statement; its
        // columns are numbered from 1 in the order given, and a verb starting with DROP marks it
        // dropped.
        if (c.op == ChangeOp::Ddl) {
            r.ddlText = c.ddl.text;
            DictObject o;
            o.objNo = r.objNo;
            o.dataObjNo = r.dataObjNo;
            o.owner = c.owner;
            o.name = c.table;
            o.objectType = c.ddl.objectType.isEmpty() ? QStringLiteral("TABLE") : c.ddl.objectType;
            o.tablespace = c.tablespace;
            o.dropped = c.ddl.verb.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive);
            quint16 colNo = 0;
            for (const ColumnDesc &d : c.ddl.columns) {
                DictColumn dc;
                dc.colNo = ++colNo;
                dc.name = d.name;
                dc.type = quint16(colTypeOf(d.type));
                dc.length = quint32(d.byteSize);
                dc.precision = qint16(d.precision);
                dc.scale = qint16(d.scale);
                dc.nullable = d.nullable;
                o.columns.push_back(dc);
            }
            r.dict.push_back(std::move(o));
        }
        r.columns.reserve(size_t(c.columns.size()));
        for (const ColumnImage &img : c.columns) {
            ColumnValue v;
            v.colNo = quint16(img.colNo);
            v.type = quint16(colTypeOf(img.type));
            quint16 oldType = v.type;
            quint16 newType = v.type;
            v.hasOld = img.hasOld;
            v.oldNull = img.hasOld && img.oldValue.isNull();
            if (v.hasOld && !v.oldNull)
                v.oldValue = valueBytes(img.oldValue, img.type, &oldType);
            v.hasNew = img.hasNew;
            v.newNull = img.hasNew && img.newValue.isNull();
            if (v.hasNew && !v.newNull)
                v.newValue = valueBytes(img.newValue, img.type, &newType);
            // If either image fell back to text in valueBytes, the column is recorded as VARCHAR2.
            if (oldType != v.type || newType != v.type)
                v.type = quint16(ColType::Varchar2);
            r.columns.push_back(std::move(v));
        }
        records.push_back(std::move(r));
    }
    Record end;
    end.kind = committed ? RecordKind::Commit : RecordKind::Rollback;
    end.time = timeFromDateTime(txn.endTime.isValid() ? txn.endTime : txn.changes.last().time);
    end.session = who;
    records.push_back(end);
    // The end time, or the instance clock when none is set, is what a switch during this append
    // writes as NEXT_TIME and FIRST_TIME.
    appendRecords(session.sqlite(), records, txn.endTime.isValid() ? txn.endTime : m_instance->now(), false, false);
}

void RedoLog::commit(Session &session, const Transaction &txn)
{
    write(session, txn, true);
}

void RedoLog::rollback(Session &session, const Transaction &txn)
{
    write(session, txn, false);
}

// The database rolled back, so the state is as it was before the append. When
// the current log still ends exactly where that append ended, nobody has
// adopted its records (another writer would have moved the state past them),
// and they go. Otherwise they stay: reconcile() keeps records past the known
// end, and the stream shows a COMMIT the database lacks (see docs/redo.md).
void RedoLog::commitFailed(Session &session, const Transaction &)
{
    if (!m_lastAppend)
        return;
    const Append last = *m_lastAppend;
    m_lastAppend.reset();
    sqlite3 *db = session.sqlite();
    const State s = loadState(db);
    if (s.curSeq != last.sequence || s.endOffset != last.at)
        return;
    // Reopens the current members and stops if any one's size differs from where the append ended.
    openCurrent(db, s);
    for (const auto &m : m_open)
        if (quint64(m.file->size()) != last.end)
            return;
    for (auto &m : m_open) {
        m.file->resize(qint64(last.at));
        if (m_sync == SyncMode::Fsync)
            ::fsync(m.file->handle());
    }
}

// Writes DictBegin, one DictObject record per object and DictEnd in its own write transaction,
// flagging the group as holding both ends of a dictionary. Every record copies begin's time and
// session. Outside Fsync mode the members are synced explicitly before the commit. Returns the
// DictBegin SCN, which appendRecords stamps into the vector.
quint64 RedoLog::writeDictionary(Session &session, const std::vector<DictObject> &objects)
{
    sqlite3 *db = session.sqlite();
    WriteTxn txn(db);
    const QDateTime now = m_instance->now();
    SessionInfo who;
    who.username = session.username();
    who.sessionNo = quint32(session.sessionNumber());
    who.serialNo = quint32(session.serialNumber());
    std::vector<Record> records;
    Record begin;
    begin.kind = RecordKind::DictBegin;
    begin.time = timeFromDateTime(now);
    begin.session = who;
    records.push_back(begin);
    for (const DictObject &o : objects) {
        Record r = begin;
        r.kind = RecordKind::DictObject;
        r.objNo = o.objNo;
        r.dataObjNo = o.dataObjNo;
        r.owner = o.owner;
        r.table = o.name;
        r.tablespace = o.tablespace;
        r.dict.push_back(o);
        records.push_back(std::move(r));
    }
    Record end = begin;
    end.kind = RecordKind::DictEnd;
    records.push_back(end);
    appendRecords(db, records, now, true, true);
    if (m_sync != SyncMode::Fsync)
        syncNow();
    txn.commit();
    return records.front().scn;
}

// A switch on request. A reconcile failure is swallowed and the open members dropped, then the
// switched state is saved and committed in one transaction.
void RedoLog::switchLogfile(Session &session)
{
    sqlite3 *db = session.sqlite();
    WriteTxn txn(db);
    State s = loadState(db);
    try {
        reconcile(db, s);
    } catch (const DbError &) {
        // A current group that cannot be written is exactly what a switch
        // gets the instance away from.
        m_open.clear();
        m_openGroup = 0;
    }
    switchGroup(db, s, m_instance->now());
    saveState(db, s);
    txn.commit();
}

// Flush and fsync results are not checked.
void RedoLog::syncNow()
{
    for (auto &m : m_open) {
        m.file->flush();
        ::fsync(m.file->handle());
    }
}

// Throws ORA-00600 when the instance's redo sink is missing or is not a RedoLog.
RedoLog &redoLogOf(Session &session)
{
    auto sink = session.instance()->redoSink();
    auto *log = dynamic_cast<RedoLog *>(sink.get());
    if (!log)
        throw DbError(600, QStringLiteral("internal error code, arguments: [redo], [redo capture is off]"));
    return *log;
}

} // namespace emb::redo
