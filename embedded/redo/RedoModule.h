#pragma once

// The redo module's entry points for the core and for LogMiner.
//
// installRedo() registers, with emb::Extensions: the redo sink factory (one
// writer per opened instance), the views v$log, v$logfile and
// v$archived_log, the command "alter system switch logfile", and the
// instance set-up that creates the first online log groups. Modules.cpp
// calls it once.

#include "RedoFormat.h"
#include "server/Server.h"

#include <QList>

namespace emb {
// What Modules.cpp calls; forwards to redo::installRedo().
void installRedoModule();
} // namespace emb

namespace emb::redo {

void installRedo();

// Highest SCN handed out so far by the session's instance (v$database
// CURRENT_SCN); 0 before the first change.
quint64 currentScn(Session &session);

// Appends a dictionary to the redo stream (dbms_logmnr_d.build with
// STORE_IN_REDO_LOGS): DictBegin, one DictObject per table, DictEnd, written
// and synced as one unit. The logs holding the begin and the end are marked
// DICTIONARY_BEGIN / DICTIONARY_END in v$archived_log. Returns the SCN of
// DictBegin. Throws emb::DbError when the write fails.
quint64 writeDictionary(Session &session, const std::vector<DictObject> &objects);

// Switches to the next online group and archives the full one, as
// "alter system switch logfile" does. Throws emb::DbError.
void switchLogfile(Session &session);

// One log file as the views list it.
struct LogFileInfo
{
    QString path;
    bool online = false;     // online member (else archived log)
    int group = 0;           // online: GROUP#
    quint64 sequence = 0;
    quint64 firstScn = 0;
    QDateTime firstTime;     // wall clock
    quint64 nextScn = 0;     // 0: still being written (CURRENT)
    QDateTime nextTime;
    bool existsOnDisk = false;
};

// Every online member and archived log the instance knows, also those whose
// file has gone from disk.
QList<LogFileInfo> listLogFiles(Session &session);

} // namespace emb::redo
