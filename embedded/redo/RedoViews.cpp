/*
 * Defines the three redo views as ViewProviders. Each one pairs a column list with a refresh
 * function that clears its rows and refills them from the tw_redo_* tables on every query,
 * checking whether files exist on disk as it goes. Every refresh returns no rows when
 * tw_redo_state is missing, and it only reads, so querying a view never creates tables. The values
 * a refresh adds must stay in the order of its view's columns.
 */
#include "RedoViews.h"

#include "RedoLog.h"
#include "Sql.h"

#include <QFileInfo>

namespace emb::redo {

namespace {

// Shared descriptor for every numeric column of the three views.
ColumnDesc num(const char *name)
{
    ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = OraType::Number;
    c.byteSize = 22;
    c.scale = -127;
    return c;
}

// Byte and character lengths are both size, e.g. text("STATUS", 16) sets 16 and 16.
ColumnDesc text(const char *name, int size)
{
    ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = OraType::Varchar2;
    c.byteSize = size;
    c.charSize = size;
    return c;
}

ColumnDesc date(const char *name)
{
    ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = OraType::Date;
    c.byteSize = 7;
    return c;
}

Value n(qint64 v) { return Value::integer(v); }
// A null QString becomes a NULL value rather than text.
Value s(const QString &v) { return v.isNull() ? Value::null() : Value::text(v); }
Value s(const char *v) { return Value::text(QString::fromLatin1(v)); }
Value yesNo(bool v) { return s(v ? "YES" : "NO"); }

// Stored times of 0 and NULL both show as a NULL DATE, so a time never set does not appear as the
// epoch.
Value timeValue(const SqlStmt &q, int col)
{
    if (q.isNull(col) || q.i64(col) == 0)
        return Value::null(OraType::Date);
    return Value::dateTime(dateTimeFromTime(q.i64(col)), OraType::Date);
}

Value scnValue(const SqlStmt &q, int col)
{
    return q.isNull(col) ? Value::null(OraType::Number) : n(q.i64(col));
}

// NEXT_CHANGE# of the CURRENT group: the highest SCN the release shows
// (2^48 - 1 before 12c, 2^64 - 1 up to 19.4, a lower ceiling from 19.5 on).
// The larger ones pass 64-bit integers, so they travel as their digits.
Value infiniteScn(Session &session)
{
    // Only the first two dot-separated parts count: "19.3.0" gives 19 and 3 and the 2^64 - 1
    // digits, "19.5" the lower ceiling, "11.2" the 2^48 - 1 integer; an unparsable version gives
    // major 0 and takes the pre-12 branch.
    const QString version = session.instance()->version();
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    const int minor = version.section(QLatin1Char('.'), 1, 1).toInt();
    if (major < 12)
        return n(281474976710655LL);
    if (major > 19 || (major == 19 && minor >= 5))
        return Value::text(QStringLiteral("9295429630892703743"), OraType::Number);
    return Value::text(QStringLiteral("18446744073709551615"), OraType::Number);
}

bool hasState(sqlite3 *db)
{
    SqlStmt q(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'tw_redo_state'");
    return q.step() && q.i64(0) > 0;
}

void fillLog(Session &session, ViewRows &rows)
{
    rows.clear();
    sqlite3 *db = session.sqlite();
    if (!hasState(db))
        return;
    // The correlated subquery counts member rows per group for MEMBERS, so a group without members
    // shows 0.
    SqlStmt q(db, "SELECT g.group_no, g.sequence, g.bytes, g.archived, g.status, g.first_scn, g.first_time,"
                  " g.next_scn, g.next_time, (SELECT COUNT(*) FROM tw_redo_member m WHERE m.group_no = g.group_no)"
                  " FROM tw_redo_group g ORDER BY g.group_no");
    while (q.step()) {
        const QString status = q.text(4);
        const bool current = status == QLatin1String("CURRENT");
        const bool unused = status == QLatin1String("UNUSED");
        // THREAD# is always 1 and CON_ID 0. An UNUSED group shows FIRST_CHANGE# and NEXT_CHANGE#
        // as 0 and both times NULL whatever is stored; a CURRENT group shows infiniteScn and a
        // NULL NEXT_TIME.
        rows.add({n(q.i64(0)), n(1), n(q.i64(1)), n(q.i64(2)), n(kBlockSize), n(q.i64(9)),
                  yesNo(q.i64(3) != 0), s(status), n(unused ? 0 : q.i64(5)),
                  unused ? Value::null(OraType::Date) : timeValue(q, 6),
                  current ? infiniteScn(session) : (unused ? n(0) : scnValue(q, 7)),
                  current || unused ? Value::null(OraType::Date) : timeValue(q, 8), n(0)});
    }
}

void fillLogfile(Session &session, ViewRows &rows)
{
    rows.clear();
    sqlite3 *db = session.sqlite();
    if (!hasState(db))
        return;
    SqlStmt q(db, "SELECT group_no, status, path FROM tw_redo_member ORDER BY group_no, member_no");
    while (q.step()) {
        const QString path = memberOnDisk(session.instance()->folder(), q.text(2));
        // A member that is gone from disk is what Oracle calls INVALID once
        // it looks; the row stays.
        QString status = q.text(1);
        // Only an empty stored status is replaced: a member with a stored status keeps it even
        // when its file is gone, and an empty status with the file present shows as NULL.
        if (status.isEmpty() && !QFileInfo::exists(path))
            status = QStringLiteral("INVALID");
        rows.add({n(q.i64(0)), status.isEmpty() ? Value::null() : s(status), s("ONLINE"), s(path), s("NO"), n(0)});
    }
}

void fillArchived(Session &session, ViewRows &rows)
{
    rows.clear();
    sqlite3 *db = session.sqlite();
    if (!hasState(db))
        return;
    SqlStmt q(db, "SELECT recid, stamp, name, sequence, resetlogs_scn, resetlogs_time, resetlogs_id, first_scn,"
                  " first_time, next_scn, next_time, blocks, completion_time, dict_begin, dict_end"
                  " FROM tw_redo_archive ORDER BY recid");
    while (q.step()) {
        const QString path = session.instance()->pathOnDisk(q.text(2));
        // A file removed behind the server's back is shown as Oracle shows it
        // once RMAN has crosschecked the archive: EXPIRED, name kept, not
        // DELETED (that is RMAN's own deletion, which clears the name).
        const bool onDisk = QFileInfo::exists(path);
        // DEST_ID and THREAD# are fixed at 1; STATUS is A while the file exists and X when it does
        // not, and DICTIONARY_BEGIN/END come from the dict_begin and dict_end flags.
        rows.add({n(q.i64(0)), n(q.i64(1)), s(path), n(1), n(1), n(q.i64(3)), n(q.i64(4)), timeValue(q, 5),
                  n(q.i64(6)), n(q.i64(7)), timeValue(q, 8), n(q.i64(9)), timeValue(q, 10), n(q.i64(11)),
                  n(kBlockSize), s("ARCH"), s("ARCH"), s("NO"), s("YES"), s("NO"), s("NO"), s(onDisk ? "A" : "X"),
                  timeValue(q, 12), yesNo(q.i64(13) != 0), yesNo(q.i64(14) != 0), n(0), s("NO"), s("NO"), n(0)});
    }
}

} // namespace

QList<ViewProvider> redoViews()
{
    ViewProvider log;
    log.name = QStringLiteral("v$log");
    // This list's order must match the values fillLog adds; the same holds for the two lists below
    // and their fill functions.
    log.columns = {num("GROUP#"), num("THREAD#"), num("SEQUENCE#"), num("BYTES"), num("BLOCKSIZE"),
                   num("MEMBERS"), text("ARCHIVED", 3), text("STATUS", 16), num("FIRST_CHANGE#"),
                   date("FIRST_TIME"), num("NEXT_CHANGE#"), date("NEXT_TIME"), num("CON_ID")};
    log.refresh = fillLog;

    ViewProvider logfile;
    logfile.name = QStringLiteral("v$logfile");
    logfile.columns = {num("GROUP#"), text("STATUS", 7), text("TYPE", 7), text("MEMBER", 513),
                       text("IS_RECOVERY_DEST_FILE", 3), num("CON_ID")};
    logfile.refresh = fillLogfile;

    ViewProvider arch;
    arch.name = QStringLiteral("v$archived_log");
    arch.columns = {num("RECID"), num("STAMP"), text("NAME", 513), num("DEST_ID"), num("THREAD#"),
                    num("SEQUENCE#"), num("RESETLOGS_CHANGE#"), date("RESETLOGS_TIME"), num("RESETLOGS_ID"),
                    num("FIRST_CHANGE#"), date("FIRST_TIME"), num("NEXT_CHANGE#"), date("NEXT_TIME"),
                    num("BLOCKS"), num("BLOCK_SIZE"), text("CREATOR", 7), text("REGISTRAR", 7),
                    text("STANDBY_DEST", 3), text("ARCHIVED", 3), text("APPLIED", 9), text("DELETED", 3),
                    text("STATUS", 1), date("COMPLETION_TIME"), text("DICTIONARY_BEGIN", 3),
                    text("DICTIONARY_END", 3), num("BACKUP_COUNT"), text("IS_RECOVERY_DEST_FILE", 3),
                    text("COMPRESSED", 3), num("CON_ID")};
    arch.refresh = fillArchived;
    return {log, logfile, arch};
}

} // namespace emb::redo
