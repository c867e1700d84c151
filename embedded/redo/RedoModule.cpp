/*
 * Wires the redo module into the core through Extensions and offers thin entry points over the
 * instance's redo writer. installRedo only registers hooks, which the core calls later: the sink
 * factory when an instance opens, the set-up when an instance is created, the view refreshes on
 * query, and the current-SCN source. currentScn, writeDictionary and switchLogfile forward to the
 * RedoLog that redoLogOf finds for the session. listLogFiles reads the group, member and archive
 * tables directly.
 */
#include "RedoModule.h"

#include "RedoLog.h"
#include "RedoViews.h"
#include "Sql.h"

#include "server/Extension.h"

#include <QFileInfo>

namespace emb {
void installRedoModule()
{
    redo::installRedo();
}
} // namespace emb

namespace emb::redo {

void installRedo()
{
    Extensions &ext = Extensions::instance();
    // recover() runs on each new writer before it is returned, so the core only ever receives a
    // RedoLog that has been through it.
    ext.setRedoSinkFactory([](Instance &instance) -> std::shared_ptr<RedoSink> {
        auto log = std::make_shared<RedoLog>(instance);
        log->recover();
        return log;
    });
    for (const ViewProvider &v : redoViews())
        ext.addView(v);
    // The sqlite_master probe comes first because preparing a SELECT on a missing tw_redo_state
    // would throw; with the table absent, or no row with id 1, the result is nullopt.
    ext.setCurrentScnSource([](Session &session) -> std::optional<quint64> {
        // Reading only: a query must not create the state tables or take the write lock.
        sqlite3 *db = session.sqlite();
        SqlStmt known(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'tw_redo_state'");
        if (!known.step() || known.i64(0) == 0)
            return std::nullopt;
        // SQLite's two-argument MAX takes the larger value per row, e.g. last_scn 120 and
        // resetlogs_scn 500 give 500, and gives NULL if either is NULL.
        SqlStmt q(db, "SELECT MAX(last_scn, resetlogs_scn) FROM tw_redo_state WHERE id = 1");
        if (!q.step() || q.isNull(0))
            return std::nullopt;
        return quint64(q.i64(0));
    });

    CommandHandler sw;
    sw.text = QStringLiteral("alter system switch logfile");
    sw.access = Access::Catalog;
    sw.run = [](Session &session) { switchLogfile(session); };
    ext.addCommand(sw);

    // Uses the same handler as the switch command, so archiving the current log acts exactly like
    // a log switch.
    CommandHandler arch;
    arch.text = QStringLiteral("alter system archive log current");
    arch.access = Access::Catalog;
    arch.run = [](Session &session) { switchLogfile(session); };
    ext.addCommand(arch);

    // initialise runs inside one write transaction, on the instance's own RedoLog when its sink is
    // one, else on a throwaway RedoLog; if it throws, txn's destructor rolls back.
    ext.addInstanceInit([](Instance &instance, Session &sys) {
        sqlite3 *db = sys.sqlite();
        WriteTxn txn(db);
        if (auto *log = dynamic_cast<RedoLog *>(instance.redoSink().get())) {
            log->initialise(db);
        } else {
            RedoLog fresh(instance);
            fresh.initialise(db);
        }
        txn.commit();
    });
}

quint64 currentScn(Session &session)
{
    return redoLogOf(session).currentScn(session.sqlite());
}

quint64 writeDictionary(Session &session, const std::vector<DictObject> &objects)
{
    return redoLogOf(session).writeDictionary(session, objects);
}

void switchLogfile(Session &session)
{
    redoLogOf(session).switchLogfile(session);
}

QList<LogFileInfo> listLogFiles(Session &session)
{
    QList<LogFileInfo> out;
    sqlite3 *db = session.sqlite();
    ensureSchema(db);
    {
        SqlStmt q(db, "SELECT m.path, g.group_no, g.sequence, g.first_scn, g.first_time, g.next_scn, g.next_time,"
                      " g.status FROM tw_redo_member m JOIN tw_redo_group g ON g.group_no = m.group_no"
                      " ORDER BY g.group_no, m.member_no");
        while (q.step()) {
            LogFileInfo f;
            f.path = memberOnDisk(session.instance()->folder(), q.text(0));
            f.online = true;
            f.group = int(q.i64(1));
            f.sequence = quint64(q.i64(2));
            f.firstScn = quint64(q.i64(3));
            // A stored time of 0 leaves the QDateTime invalid, and a NULL next_scn becomes 0, the
            // CURRENT marker of LogFileInfo.
            if (q.i64(4))
                f.firstTime = dateTimeFromTime(q.i64(4));
            f.nextScn = q.isNull(5) ? 0 : quint64(q.i64(5));
            if (!q.isNull(6) && q.i64(6))
                f.nextTime = dateTimeFromTime(q.i64(6));
            f.existsOnDisk = QFileInfo::exists(f.path);
            out << f;
        }
    }
    SqlStmt a(db, "SELECT name, sequence, first_scn, first_time, next_scn, next_time FROM tw_redo_archive ORDER BY recid");
    while (a.step()) {
        LogFileInfo f;
        f.path = session.instance()->pathOnDisk(a.text(0));
        f.sequence = quint64(a.i64(1));
        f.firstScn = quint64(a.i64(2));
        f.firstTime = dateTimeFromTime(a.i64(3));
        f.nextScn = quint64(a.i64(4));
        f.nextTime = dateTimeFromTime(a.i64(5));
        f.existsOnDisk = QFileInfo::exists(f.path);
        out << f;
    }
    return out;
}

} // namespace emb::redo
