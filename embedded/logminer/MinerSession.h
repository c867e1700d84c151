#pragma once

// One database session's LogMiner: its list of log files, whether mining has
// started and with what, and whether v$logmnr_contents is filled. The state
// lives exactly as long as the session's SQLite connection.

#include "Miner.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace emb {
class Session;
class ViewRows;
}

namespace tarnwick::logminer {

struct StartRequest
{
    quint64 startScn = 0;
    quint64 endScn = 0;
    std::optional<QDateTime> startTime, endTime; // wall clock
    QString dictFileName;
    qint64 options = 0;
};

class MinerSession
{
public:
    // The state of the session, created on first use when `create` is set.
    static MinerSession *of(emb::Session &session, bool create);
    MinerSession() = default;
    ~MinerSession();
    MinerSession(const MinerSession &) = delete;
    MinerSession &operator=(const MinerSession &) = delete;

    void addLogfile(emb::Session &session, const QString &fileName, qint64 options);
    void start(emb::Session &session, const StartRequest &request);
    void fillContents(emb::Session &session, emb::ViewRows &rows);
    void fillLogs(emb::Session &session, emb::ViewRows &rows) const;
    void end();
    bool active() const { return m_active; }

private:
    bool m_active = false;  // a LogMiner session exists (files added or started)
    bool m_started = false;
    bool m_filled = false;
    bool m_indexed = false;
    QString m_table; // where the view's rows live
    qint64 m_rows = 0; // how many were written there
    QString m_file;  // the private database file holding them, if any
    std::vector<MineFile> m_files; // in the order added
    MineSettings m_settings;
};

// dbms_logmnr_d.build.
void buildDictionary(emb::Session &session, const QString &fileName, const QString &location, qint64 options);

} // namespace tarnwick::logminer
