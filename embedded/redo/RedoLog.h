#pragma once

// The redo writer of one instance: turns the transactions the core hands
// over into records, appends them to every member of the current online
// group, switches groups when the current one is full and archives the full
// one. Its state (SCN, transaction counter, groups, members, archived logs)
// lives in the instance's SQLite database and is read under the database's
// write lock, so every process that opens the instance continues the same
// stream.

#include "RedoFormat.h"
#include "server/Change.h"

#include <QFile>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace emb::redo {

// How hard a commit pushes its records to disk.
enum class SyncMode {
    Fsync, // fsync every member at each commit (the default)
    Flush, // write in order without fsync; the workload generator uses it and syncs at its end
};

struct RedoLayout
{
    int groups = 3;
    int members = 2;
    qint64 logSize = 4 * 1024 * 1024;
    QString onlineDir;
    QString archiveDir;
};

// Reads the layout from instance.json ("redo" object: groups, members,
// log_size, archive_dest; else the core's logGroups/logMembers/logSizeBytes).
RedoLayout layoutOf(const Instance &instance);

// Creates the state tables when they are missing (idempotent).
void ensureSchema(sqlite3 *db);

class RedoLog : public RedoSink
{
public:
    explicit RedoLog(Instance &instance);
    ~RedoLog() override;

    void commit(Session &session, const Transaction &txn) override;
    void rollback(Session &session, const Transaction &txn) override;
    // Cuts the records of the last commit off again when the database could
    // not commit and no writer has come after them.
    void commitFailed(Session &session, const Transaction &txn) override;

    // Creates the groups and their member files for a new instance (or one
    // that has none yet). Runs inside a write transaction on `db`.
    void initialise(sqlite3 *db);

    quint64 currentScn(sqlite3 *db);
    quint64 writeDictionary(Session &session, const std::vector<DictObject> &objects);
    void switchLogfile(Session &session);

    void setSyncMode(SyncMode mode) { m_sync = mode; }
    SyncMode syncMode() const { return m_sync; }
    void syncNow(); // fsync the current members
    int switchCount() const { return m_switches; }

    const RedoLayout &layout() const { return m_layout; }
    quint64 dbid() const { return m_dbid; }

    // Makes the logs agree with the committed data as the instance opens
    // (cuts records of commits that never reached the database) and checks
    // that every member lies in the instance folder (ORA-00313 otherwise).
    void recover();

private:
    struct State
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
    struct OpenMember
    {
        int memberNo = 0;
        QString path;
        std::unique_ptr<QFile> file;
    };

    void write(Session &session, const Transaction &txn, bool committed);
    void appendRecords(sqlite3 *db, std::vector<Record> &records, const QDateTime &now,
                       bool dictBegin, bool dictEnd);
    State loadState(sqlite3 *db);
    void saveState(sqlite3 *db, const State &s);
    void reconcile(sqlite3 *db, State &s);
    void openCurrent(sqlite3 *db, const State &s);
    void switchGroup(sqlite3 *db, State &s, const QDateTime &now);
    void createGroupFiles(sqlite3 *db, int group, const LogHeader &header);
    bool archiveGroup(sqlite3 *db, int group, QString *error);
    bool anyMemberOnDisk(sqlite3 *db, int group);
    LogHeader newHeader(const State &s, quint64 sequence, quint64 firstScn, const QDateTime &firstTime) const;
    void markMember(sqlite3 *db, int group, int memberNo, const char *status);
    void lowerFirstTime(sqlite3 *db, const State &s, qint64 firstRecordTime);
    QString memberPath(int group, int member) const; // as stored: relative to the instance folder
    QString onDisk(const QString &stored) const;      // a stored member path as a path on disk
    bool needsRecovery(sqlite3 *db);
    // A switch is written to the files before its database commit: a
    // process killed between the two leaves group files that the control
    // state does not know. These find and undo that.
    bool groupsDisagree(sqlite3 *db);
    void agreeGroups(sqlite3 *db, State &s);
    struct MemberMove
    {
        int group = 0;
        int member = 0;
        QString relative;
    };
    std::vector<MemberMove> checkMemberPaths(sqlite3 *db); // ORA-00313 for a member outside the folder

    Instance *m_instance;
    RedoLayout m_layout;
    quint64 m_dbid = 0;
    QString m_dbName;
    SyncMode m_sync = SyncMode::Fsync;
    int m_switches = 0;
    bool m_schemaReady = false; // the state tables are known to exist
    // Files of the current group as last opened by this process.
    int m_openGroup = 0;
    quint64 m_openSequence = 0;
    std::vector<OpenMember> m_open;
    // Where the last append of this writer went, for commitFailed().
    struct Append
    {
        quint64 sequence = 0;
        quint64 at = 0;
        quint64 end = 0;
    };
    std::optional<Append> m_lastAppend;
};

// The writer of the session's instance; throws ORA-00600 when redo capture
// is off for it.
RedoLog &redoLogOf(Session &session);

// A stored member path (relative to the instance folder, or absolute as
// older instances kept them) as a path on disk.
QString memberOnDisk(const QString &instanceFolder, const QString &stored);
// "ORA-00312: online log <group> thread 1: '<path>'"
QString onlineLine(int group, const QString &path);
// Seconds since 1988-01-01, the base of Oracle's stamps and resetlogs ids.
qint64 stampOf(const QDateTime &t);

Xid xidFromCounter(quint64 n);
quint64 counterFromXid(const Xid &xid);

} // namespace emb::redo
