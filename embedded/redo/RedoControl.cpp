#include "RedoLog.h"

#include "RedoLogReader.h"
#include "Sql.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <optional>

#include <unistd.h>

// The control state of the redo stream: layout, groups and members (stored
// relative to the instance folder), the state row, and the recovery that
// makes the current log end where the committed data ends.

namespace emb::redo {

namespace {

constexpr const char *kOnlineFolder = "onlinelog";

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


} // namespace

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

QString memberOnDisk(const QString &instanceFolder, const QString &stored)
{
    return QDir::isRelativePath(stored) ? QDir::cleanPath(instanceFolder + QLatin1Char('/') + stored) : stored;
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


// Members are stored relative to the instance folder, so a copy of the
// folder writes its own files, never those of the instance it was copied from.
QString RedoLog::memberPath(int group, int member) const
{
    return QStringLiteral("%1/redo%2%3.log")
        .arg(QLatin1String(kOnlineFolder))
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
        members.emplace_back(int(q.i64(0)), onDisk(q.text(1)));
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

// The state row commits with the data in one SQLite transaction, so its
// end offset is where the committed stream ends. Records past it were
// written by a commit whose database transaction never completed (the
// process died between the two, or the commit failed): they go, and the
// stream says what the data says. Their SCNs and transaction numbers stay
// used, so none is ever handed out twice. A log shorter than the state
// (cut by hand) ends at its last whole record.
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
    s.endOffset = std::min(s.endOffset, reader.goodEnd());
    for (auto &m : m_open) {
        m.file->resize(qint64(s.endOffset));
        if (m_sync == SyncMode::Fsync)
            ::fsync(m.file->handle());
    }
}

QString RedoLog::onDisk(const QString &stored) const
{
    return memberOnDisk(m_instance->folder(), stored);
}

namespace {

// A connection of its own for the checks made while the instance opens.
struct OwnConnection
{
    sqlite3 *db = nullptr;
    ~OwnConnection() { sqlite3_close_v2(db); }
};

} // namespace

// Members stored as absolute paths (instances made before paths were kept
// relative) are to become relative when they lie in the instance folder or
// in the folder it was copied from (same DBID). One that lies elsewhere
// belongs to another instance: writing there would mix two streams, so the
// instance is refused. Returns the members to store relative.
std::vector<RedoLog::MemberMove> RedoLog::checkMemberPaths(sqlite3 *db)
{
    const QDir folder(m_instance->folder());
    std::vector<MemberMove> moves;
    SqlStmt q(db, "SELECT group_no, member_no, path FROM tw_redo_member ORDER BY group_no, member_no");
    while (q.step()) {
        const QString stored = q.text(2);
        // An absolute path into the folder this one was copied from names
        // the copy's own member.
        const QString own = QDir::isRelativePath(stored) ? stored : m_instance->pathOnDisk(stored);
        const QString relative = QDir::cleanPath(QDir::isRelativePath(own) ? own : folder.relativeFilePath(own));
        if (relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") || QDir::isAbsolutePath(relative)) {
            const int group = int(q.i64(0));
            throw DbError(QStringList{
                QStringLiteral("ORA-00313: open failed for members of log group %1 of thread 1").arg(group),
                onlineLine(group, memberOnDisk(folder.path(), stored))});
        }
        if (relative != stored)
            moves.push_back(MemberMove{int(q.i64(0)), int(q.i64(1)), relative});
    }
    return moves;
}

// A quick look without the write lock: is any member stored absolute, or
// does the current log's first member not end where the state says?
bool RedoLog::needsRecovery(sqlite3 *db)
{
    {
        SqlStmt q(db, "SELECT COUNT(*) FROM tw_redo_member WHERE path LIKE '/%' OR path LIKE '%..%' OR path LIKE '_:%'");
        if (q.step() && q.i64(0) > 0)
            return true;
    }
    SqlStmt q(db, "SELECT s.end_offset, m.path FROM tw_redo_state s JOIN tw_redo_member m ON m.group_no = s.cur_group"
                  " WHERE s.id = 1 AND m.status IS NULL ORDER BY m.member_no LIMIT 1");
    if (!q.step())
        return false;
    const QFileInfo file(onDisk(q.text(1)));
    return (file.exists() && quint64(file.size()) != quint64(q.i64(0))) || groupsDisagree(db);
}

// Runs as the instance opens, before any session reads or writes the logs:
// under the write lock, no commit is between its redo write and its
// database commit, so whatever lies past the committed end is a leftover of
// a process that died there.
void RedoLog::recover()
{
    OwnConnection c;
    const QByteArray path = QFile::encodeName(m_instance->databasePath());
    if (sqlite3_open_v2(path.constData(), &c.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return; // the core reports a database it cannot open
    sqlite3_busy_timeout(c.db, 2000);
    {
        SqlStmt known(c.db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'tw_redo_state'");
        if (!known.step() || known.i64(0) == 0)
            return;
    }
    if (!needsRecovery(c.db))
        return;
    checkMemberPaths(c.db);
    // A session holding the write lock for long (uncommitted work) must not
    // keep the instance from opening: its own commit reconciles first.
    std::optional<WriteTxn> txn;
    try {
        txn.emplace(c.db);
    } catch (const DbError &) {
        return;
    }
    for (const MemberMove &m : checkMemberPaths(c.db)) {
        SqlStmt u(c.db, "UPDATE tw_redo_member SET path = ? WHERE group_no = ? AND member_no = ?");
        u.bind(1, m.relative).bind(2, m.group).bind(3, m.member).run();
    }
    State s = loadState(c.db);
    try {
        agreeGroups(c.db, s);
        reconcile(c.db, s);
    } catch (const DbError &) {
        // A current log that cannot be opened is reported by the first write,
        // as before; the instance still opens for reading.
        m_open.clear();
        m_openGroup = 0;
        return;
    }
    saveState(c.db, s);
    txn->commit();
    m_open.clear();
    m_openGroup = 0;
}

} // namespace emb::redo
