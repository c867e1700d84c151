// Recovery of a log switch cut short. The switch closes the full log's
// header, archives it and formats the next group before the commit that
// records it in the control state; a process killed in between leaves the
// full log's header closed while the state still writes into it, and the
// next group formatted (perhaps holding the records of a commit that never
// happened) while the state still names its earlier sequence.

#include "RedoLog.h"

#include "RedoLogReader.h"
#include "Sql.h"

#include <QFile>

#include <unistd.h>

namespace emb::redo {

namespace {

struct GroupRow
{
    int group = 0;
    quint64 sequence = 0;
    quint64 firstScn = 0;
    qint64 firstTime = 0;
    bool dictBegin = false;
    bool dictEnd = false;
    QStringList members; // on disk, usable ones first
};

} // namespace

bool RedoLog::groupsDisagree(sqlite3 *db)
{
    SqlStmt st(db, "SELECT cur_group, cur_seq FROM tw_redo_state WHERE id = 1");
    if (!st.step())
        return false;
    const int current = int(st.i64(0));
    SqlStmt q(db, "SELECT g.group_no, g.sequence, (SELECT path FROM tw_redo_member m WHERE m.group_no = g.group_no"
                  " AND m.status IS NULL ORDER BY m.member_no LIMIT 1) FROM tw_redo_group g");
    while (q.step()) {
        if (q.isNull(2))
            continue;
        LogHeader h;
        ReadError e;
        if (!RedoLogReader::readHeader(onDisk(q.text(2)), &h, &e))
            continue;
        if (h.sequence != quint64(q.i64(1)) || (int(q.i64(0)) == current && h.nextScn != 0))
            return true;
    }
    return false;
}

void RedoLog::agreeGroups(sqlite3 *db, State &s)
{
    std::vector<GroupRow> groups;
    {
        SqlStmt q(db, "SELECT group_no, sequence, first_scn, first_time, dict_begin, dict_end FROM tw_redo_group");
        while (q.step())
            groups.push_back(GroupRow{int(q.i64(0)), quint64(q.i64(1)), quint64(q.i64(2)), q.i64(3), q.i64(4) != 0,
                                      q.i64(5) != 0, {}});
    }
    for (GroupRow &g : groups) {
        SqlStmt m(db, "SELECT path FROM tw_redo_member WHERE group_no = ? AND status IS NULL ORDER BY member_no");
        m.bind(1, g.group);
        while (m.step())
            g.members << onDisk(m.text(0));
        if (g.members.isEmpty())
            continue;
        RedoLogReader reader(g.members.first());
        if (!reader.open())
            continue;
        const LogHeader found = reader.header();
        if (g.group == s.curGroup) {
            if (found.sequence != s.curSeq || found.nextScn == 0)
                continue;
            // The state still writes into this log: its header is that of an
            // open log again, as the state describes it.
            LogHeader h = newHeader(s, s.curSeq, g.firstScn, QDateTime());
            h.firstTime = g.firstTime;
            h.dictBegin = g.dictBegin;
            h.dictEnd = g.dictEnd;
            const QByteArray head = encodeHeader(h);
            for (const QString &path : g.members) {
                QFile f(path);
                if (f.open(QIODevice::ReadWrite | QIODevice::Unbuffered) && f.write(head) == head.size())
                    ::fsync(f.handle());
            }
            continue;
        }
        if (found.sequence == g.sequence)
            continue;
        // Formatted by a switch the state never recorded. Whatever it holds
        // never happened; its SCNs and transaction numbers stay used so that
        // none is handed out twice. Its earlier contents were archived before
        // the switch took it, so it becomes an unused group.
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
        s.lastScn = std::max(s.lastScn, found.firstScn);
        SqlStmt u(db, "UPDATE tw_redo_group SET sequence = 0, first_scn = 0, first_time = 0, next_scn = NULL,"
                      " next_time = NULL, status = 'UNUSED', archived = 0, dict_begin = 0, dict_end = 0"
                      " WHERE group_no = ?");
        u.bind(1, g.group).run();
        createGroupFiles(db, g.group, newHeader(s, 0, 0, QDateTime()));
    }
}

} // namespace emb::redo
