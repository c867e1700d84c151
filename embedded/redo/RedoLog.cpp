#include "RedoLog.h"

#include "OracleValue.h"
#include "RedoLogReader.h"
#include "Sql.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

namespace emb::redo {

namespace {

constexpr quint64 kUndoSegments = 10;
constexpr quint64 kSlots = 32;

const char *const kSchema =
    "CREATE TABLE IF NOT EXISTS tw_redo_state(id INTEGER PRIMARY KEY CHECK(id = 1), dbid INTEGER,"
    " resetlogs_id INTEGER, resetlogs_scn INTEGER, resetlogs_time INTEGER, last_scn INTEGER,"
    " next_txn INTEGER, cur_group INTEGER, cur_seq INTEGER, end_offset INTEGER);"
    "CREATE TABLE IF NOT EXISTS tw_redo_group(group_no INTEGER PRIMARY KEY, sequence INTEGER,"
    " bytes INTEGER, first_scn INTEGER, first_time INTEGER, next_scn INTEGER, next_time INTEGER,"
    " status TEXT, archived INTEGER, dict_begin INTEGER, dict_end INTEGER);"
    "CREATE TABLE IF NOT EXISTS tw_redo_member(group_no INTEGER, member_no INTEGER, path TEXT,"
    " status TEXT, PRIMARY KEY(group_no, member_no));"
    "CREATE TABLE IF NOT EXISTS tw_redo_archive(recid INTEGER PRIMARY KEY, stamp INTEGER, name TEXT,"
    " sequence INTEGER, first_scn INTEGER, first_time INTEGER, next_scn INTEGER, next_time INTEGER,"
    " blocks INTEGER, completion_time INTEGER, dict_begin INTEGER, dict_end INTEGER,"
    " resetlogs_id INTEGER, resetlogs_scn INTEGER, resetlogs_time INTEGER);";

// Seconds since 1988-01-01, the base Oracle's stamps and resetlogs ids count from.
qint64 stampOf(const QDateTime &t)
{
    static const QDateTime base(QDate(1988, 1, 1), QTime(0, 0), Qt::UTC);
    return base.secsTo(dateTimeFromTime(timeFromDateTime(t)));
}

QString onlineLine(int group, const QString &path)
{
    return QStringLiteral("ORA-00312: online log %1 thread 1: '%2'").arg(group).arg(path);
}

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

struct RedoLog::State
{
    quint64 dbid = 0;
    quint64 resetlogsId = 0;
    quint64 resetlogsScn = 0;
    qint64 resetlogsTime = 0;
    quint64 lastScn = 0;
    quint64 nextTxn = 0;
    int curGroup = 1;
    quint64 curSeq = 1;
    quint64 endOffset = kHeaderSize;
};

Xid xidFromCounter(quint64 n)
{
    Xid x;
    x.usn = quint16(n % kUndoSegments + 1);
    x.slot = quint16((n / kUndoSegments) % kSlots);
    x.sqn = quint32(n / (kUndoSegments * kSlots) + 1);
    return x;
}

quint64 counterFromXid(const Xid &x)
{
    if (x.usn == 0 || x.sqn == 0)
        return 0;
    return (quint64(x.sqn) - 1) * kUndoSegments * kSlots + quint64(x.slot) * kUndoSegments + (x.usn - 1);
}

RedoLayout layoutOf(const Instance &instance)
{
    const QJsonObject cfg = instance.config();
    const QJsonObject redo = cfg.value(QStringLiteral("redo")).toObject();
    auto pick = [&](const char *mine, const char *core, const char *core2, qint64 def) {
        if (redo.contains(QLatin1String(mine)))
            return qint64(redo.value(QLatin1String(mine)).toDouble(double(def)));
        if (cfg.contains(QLatin1String(core)))
            return qint64(cfg.value(QLatin1String(core)).toDouble(double(def)));
        if (cfg.contains(QLatin1String(core2)))
            return qint64(cfg.value(QLatin1String(core2)).toDouble(double(def)));
        return def;
    };
    RedoLayout l;
    l.groups = int(std::clamp<qint64>(pick("groups", "logGroups", "log_groups", 3), 2, 16));
    l.members = int(std::clamp<qint64>(pick("members", "logMembers", "log_members", 2), 1, 4));
    l.logSize = std::clamp<qint64>(pick("log_size", "logSizeBytes", "log_size_bytes", 4 * 1024 * 1024),
                                   16 * 1024, qint64(1) << 32);
    l.onlineDir = instance.folder() + QStringLiteral("/onlinelog");
    const QString dest = redo.value(QStringLiteral("archive_dest")).toString();
    l.archiveDir = dest.isEmpty() ? instance.folder() + QStringLiteral("/archivelog") : dest;
    return l;
}

void ensureSchema(sqlite3 *db)
{
    execSql(db, kSchema);
}

RedoLog::RedoLog(Instance &instance)
    : m_instance(&instance),
      m_layout(layoutOf(instance)),
      m_dbid(quint64(instance.dbid())),
      m_dbName(instance.dbName())
{
}

RedoLog::~RedoLog() = default;

QString RedoLog::memberPath(int group, int member) const
{
    return QStringLiteral("%1/redo%2%3.log")
        .arg(m_layout.onlineDir)
        .arg(group, 2, 10, QLatin1Char('0'))
        .arg(QChar(QLatin1Char('a').unicode() + member - 1));
}

LogHeader RedoLog::newHeader(const State &s, quint64 sequence, quint64 firstScn, const QDateTime &firstTime) const
{
    LogHeader h;
    h.dbid = m_dbid;
    h.dbName = m_dbName;
    h.sequence = sequence;
    h.resetlogsId = s.resetlogsId;
    h.resetlogsScn = s.resetlogsScn;
    h.resetlogsTime = s.resetlogsTime;
    h.firstScn = firstScn;
    h.firstTime = timeFromDateTime(firstTime);
    return h;
}

void RedoLog::initialise(sqlite3 *db)
{
    ensureSchema(db);
    {
        SqlStmt q(db, "SELECT COUNT(*) FROM tw_redo_state");
        if (q.step() && q.i64(0) > 0)
            return;
    }
    const QDateTime now = m_instance->now();
    State s;
    s.dbid = m_dbid;
    s.resetlogsTime = timeFromDateTime(now);
    s.resetlogsId = quint64(std::max<qint64>(1, stampOf(now)));
    s.resetlogsScn = 1;
    s.lastScn = 0;
    s.curGroup = 1;
    s.curSeq = 1;
    s.endOffset = kHeaderSize;
    SqlStmt ins(db, "INSERT INTO tw_redo_state(id, dbid, resetlogs_id, resetlogs_scn, resetlogs_time,"
                    " last_scn, next_txn, cur_group, cur_seq, end_offset) VALUES (1, ?, ?, ?, ?, 0, 0, 1, 1, ?)");
    ins.bind(1, qint64(s.dbid)).bind(2, qint64(s.resetlogsId)).bind(3, qint64(s.resetlogsScn))
        .bind(4, s.resetlogsTime).bind(5, qint64(kHeaderSize)).run();

    if (!QDir().mkpath(m_layout.onlineDir))
        throw DbError(QStringList{QStringLiteral("ORA-00301: error in adding log file '%1' - file cannot be created")
                                      .arg(m_layout.onlineDir)});
    QDir().mkpath(m_layout.archiveDir);
    SqlStmt gi(db, "INSERT OR REPLACE INTO tw_redo_group(group_no, sequence, bytes, first_scn, first_time,"
                   " next_scn, next_time, status, archived, dict_begin, dict_end)"
                   " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?, 0, 0, 0)");
    SqlStmt mi(db, "INSERT OR REPLACE INTO tw_redo_member(group_no, member_no, path, status) VALUES (?, ?, ?, NULL)");
    for (int g = 1; g <= m_layout.groups; ++g) {
        const bool current = g == 1;
        gi.bind(1, g).bind(2, current ? 1 : 0).bind(3, m_layout.logSize).bind(4, current ? 1 : 0)
            .bind(5, current ? s.resetlogsTime : 0).bind(6, current ? QStringLiteral("CURRENT") : QStringLiteral("UNUSED"));
        gi.run();
        gi.reset();
        for (int m = 1; m <= m_layout.members; ++m) {
            mi.bind(1, g).bind(2, m).bind(3, memberPath(g, m));
            mi.run();
            mi.reset();
        }
        createGroupFiles(db, g, newHeader(s, current ? 1 : 0, current ? 1 : 0, current ? now : QDateTime()));
    }
}

RedoLog::State RedoLog::loadState(sqlite3 *db)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_schemaReady) {
            ensureSchema(db);
            m_schemaReady = true;
        }
        SqlStmt q(db, "SELECT dbid, resetlogs_id, resetlogs_scn, resetlogs_time, last_scn, next_txn,"
                      " cur_group, cur_seq, end_offset FROM tw_redo_state WHERE id = 1");
        if (q.step()) {
            State s;
            s.dbid = quint64(q.i64(0));
            s.resetlogsId = quint64(q.i64(1));
            s.resetlogsScn = quint64(q.i64(2));
            s.resetlogsTime = q.i64(3);
            s.lastScn = quint64(q.i64(4));
            s.nextTxn = quint64(q.i64(5));
            s.curGroup = int(q.i64(6));
            s.curSeq = quint64(q.i64(7));
            s.endOffset = quint64(q.i64(8));
            return s;
        }
        initialise(db);
    }
    throw DbError(600, QStringLiteral("internal error code, arguments: [redo], [no log state]"));
}

void RedoLog::saveState(sqlite3 *db, const State &s)
{
    SqlStmt u(db, "UPDATE tw_redo_state SET last_scn = ?, next_txn = ?, cur_group = ?, cur_seq = ?,"
                  " end_offset = ? WHERE id = 1");
    u.bind(1, qint64(s.lastScn)).bind(2, qint64(s.nextTxn)).bind(3, s.curGroup).bind(4, qint64(s.curSeq))
        .bind(5, qint64(s.endOffset)).run();
}

void RedoLog::markMember(sqlite3 *db, int group, int memberNo, const char *status)
{
    SqlStmt u(db, "UPDATE tw_redo_member SET status = ? WHERE group_no = ? AND member_no = ?");
    if (status)
        u.bind(1, QString::fromLatin1(status));
    else
        u.bindNull(1);
    u.bind(2, group).bind(3, memberNo).run();
}

void RedoLog::openCurrent(sqlite3 *db, const State &s)
{
    if (m_openGroup == s.curGroup && m_openSequence == s.curSeq && !m_open.empty())
        return;
    m_open.clear();
    m_openGroup = 0;
    QStringList failed;
    SqlStmt q(db, "SELECT member_no, path FROM tw_redo_member WHERE group_no = ? AND status IS NULL ORDER BY member_no");
    q.bind(1, s.curGroup);
    std::vector<std::pair<int, QString>> members;
    while (q.step())
        members.emplace_back(int(q.i64(0)), q.text(1));
    for (const auto &[no, path] : members) {
        auto f = std::make_unique<QFile>(path);
        if (!f->exists() || !f->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            markMember(db, s.curGroup, no, "INVALID");
            failed << onlineLine(s.curGroup, path);
            continue;
        }
        m_open.push_back(OpenMember{no, path, std::move(f)});
    }
    if (m_open.empty()) {
        QStringList lines{QStringLiteral("ORA-00313: open failed for members of log group %1 of thread 1").arg(s.curGroup)};
        lines << failed;
        lines << QStringLiteral("ORA-27037: unable to obtain file status");
        throw DbError(lines);
    }
    m_openGroup = s.curGroup;
    m_openSequence = s.curSeq;
}

// The files are the truth about the tail of the stream: a process whose
// SQLite commit failed after its records were written, or a crash in the
// middle of a write, leaves the files longer than the state says. Whole
// records found there keep their SCNs (never handed out twice); a torn tail
// is cut off.
void RedoLog::reconcile(sqlite3 *db, State &s)
{
    openCurrent(db, s);
    const quint64 size = quint64(m_open.front().file->size());
    if (size == s.endOffset)
        return;
    RedoLogReader reader(m_open.front().path);
    if (!reader.open()) {
        const ReadError &e = reader.error();
        throw DbError(e.oracleText(m_open.front().path, false).split(QLatin1Char('\n')));
    }
    if (reader.header().dbid != m_dbid || reader.header().sequence != s.curSeq) {
        throw DbError(QStringList{QStringLiteral("ORA-00305: log %1 of thread 1 inconsistent; belongs to another database")
                                      .arg(s.curGroup),
                                  onlineLine(s.curGroup, m_open.front().path)});
    }
    Record r;
    for (;;) {
        const ReadStatus st = reader.next(r);
        if (st == ReadStatus::Record) {
            s.lastScn = std::max(s.lastScn, r.scn);
            s.nextTxn = std::max(s.nextTxn, counterFromXid(r.xid) + 1);
        } else if (st != ReadStatus::Corrupt) {
            break;
        }
    }
    s.endOffset = reader.goodEnd();
    for (auto &m : m_open)
        m.file->resize(qint64(s.endOffset));
}

void RedoLog::createGroupFiles(sqlite3 *db, int group, const LogHeader &header)
{
    const QByteArray head = encodeHeader(header);
    SqlStmt q(db, "SELECT member_no, path FROM tw_redo_member WHERE group_no = ? ORDER BY member_no");
    q.bind(1, group);
    std::vector<std::pair<int, QString>> members;
    while (q.step())
        members.emplace_back(int(q.i64(0)), q.text(1));
    QStringList failed;
    int good = 0;
    for (const auto &[no, path] : members) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size() && f.flush();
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
            if (QFileInfo::exists(m.text(0))) {
                source = m.text(0);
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
    QSaveFile out(name);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("ORA-19504: failed to create file \"%1\"").arg(name);
        return false;
    }
    qint64 copied = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            *error = QStringLiteral("ORA-19502: write error on file \"%1\", block number %2")
                         .arg(name)
                         .arg(copied / kBlockSize);
            return false;
        }
        copied += chunk.size();
    }
    if (!out.commit()) {
        *error = QStringLiteral("ORA-19502: write error on file \"%1\", block number %2").arg(name).arg(copied / kBlockSize);
        return false;
    }
    const QDateTime now = m_instance->now();
    qint64 recid = 1;
    {
        SqlStmt r(db, "SELECT COALESCE(MAX(recid), 0) + 1 FROM tw_redo_archive");
        if (r.step())
            recid = r.i64(0);
    }
    SqlStmt ins(db, "INSERT INTO tw_redo_archive(recid, stamp, name, sequence, first_scn, first_time, next_scn,"
                    " next_time, blocks, completion_time, dict_begin, dict_end, resetlogs_id, resetlogs_scn,"
                    " resetlogs_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ins.bind(1, recid).bind(2, stampOf(now)).bind(3, QFileInfo(name).absoluteFilePath()).bind(4, qint64(seq))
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
        if (QFileInfo::exists(m.text(0)))
            return true;
    return false;
}

void RedoLog::switchGroup(sqlite3 *db, State &s, const QDateTime &now)
{
    const int old = s.curGroup;
    const quint64 nextScn = s.lastScn + 1;
    try {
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
        LogHeader h = newHeader(s, s.curSeq, 0, QDateTime());
        if (g.step()) {
            h.firstScn = quint64(g.i64(0));
            h.firstTime = g.i64(1);
            h.dictBegin = g.i64(2) != 0;
            h.dictEnd = g.i64(3) != 0;
        }
        h.nextScn = nextScn;
        h.nextTime = timeFromDateTime(now);
        const QByteArray head = encodeHeader(h);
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

    // Archive it now; a failure leaves it ACTIVE and not archived, and it is
    // tried again before the group is reused.
    QString archiveError;
    archiveGroup(db, old, &archiveError);

    const int target = old % m_layout.groups + 1;
    {
        SqlStmt t(db, "SELECT status, archived FROM tw_redo_group WHERE group_no = ?");
        t.bind(1, target);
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
    createGroupFiles(db, target, newHeader(s, seq, nextScn, now));
    SqlStmt u(db, "UPDATE tw_redo_group SET sequence = ?, bytes = ?, first_scn = ?, first_time = ?, next_scn = NULL,"
                  " next_time = NULL, status = 'CURRENT', archived = 0, dict_begin = 0, dict_end = 0"
                  " WHERE group_no = ?");
    u.bind(1, qint64(seq)).bind(2, m_layout.logSize).bind(3, qint64(nextScn)).bind(4, timeFromDateTime(now))
        .bind(5, target).run();
    s.curGroup = target;
    s.curSeq = seq;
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

quint64 RedoLog::currentScn(sqlite3 *db)
{
    ensureSchema(db);
    SqlStmt q(db, "SELECT last_scn FROM tw_redo_state WHERE id = 1");
    return q.step() ? quint64(q.i64(0)) : 0;
}

void RedoLog::appendRecords(sqlite3 *db, std::vector<Record> &records, const QDateTime &now, bool dictBegin,
                            bool dictEnd)
{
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
    if (s.endOffset > kHeaderSize && s.endOffset + quint64(total) > quint64(m_layout.logSize))
        switchGroup(db, s, now);

    const Xid xid = xidFromCounter(s.nextTxn++);
    QByteArray buf;
    buf.reserve(total);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].scn = ++s.lastScn;
        records[i].xid = xid;
        stamp(encoded[i], records[i].scn, xid);
        buf.append(encoded[i]);
    }
    const quint64 at = s.endOffset;
    s.endOffset += quint64(buf.size());
    saveState(db, s);
    if (at == kHeaderSize)
        lowerFirstTime(db, s, records.front().time);
    if (dictBegin || dictEnd) {
        SqlStmt u(db, "UPDATE tw_redo_group SET dict_begin = MAX(dict_begin, ?), dict_end = MAX(dict_end, ?)"
                      " WHERE group_no = ?");
        u.bind(1, dictBegin ? 1 : 0).bind(2, dictEnd ? 1 : 0).bind(3, s.curGroup).run();
    }

    int written = 0;
    QStringList failed;
    for (auto &m : m_open) {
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
    m_lastAppend = Append{s.curSeq, at, s.endOffset};
    if (!failed.isEmpty()) {
        // A member that could not take the write drops out of the group;
        // the others carry the stream on.
        std::vector<OpenMember> keep;
        for (auto &m : m_open) {
            if (quint64(m.file->size()) == s.endOffset)
                keep.push_back(std::move(m));
            else
                markMember(db, s.curGroup, m.memberNo, "INVALID");
        }
        m_open = std::move(keep);
    }
}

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
    who.auditSessionId = quint32(txn.session.sessionNo);

    std::vector<Record> records;
    records.reserve(size_t(txn.changes.size()) + 2);
    Record start;
    start.kind = RecordKind::Start;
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

void RedoLog::syncNow()
{
    for (auto &m : m_open) {
        m.file->flush();
        ::fsync(m.file->handle());
    }
}

RedoLog &redoLogOf(Session &session)
{
    auto sink = session.instance()->redoSink();
    auto *log = dynamic_cast<RedoLog *>(sink.get());
    if (!log)
        throw DbError(600, QStringLiteral("internal error code, arguments: [redo], [redo capture is off]"));
    return *log;
}

} // namespace emb::redo
