#pragma once

// The decoding pass: reads the chosen log files record by record, applies the
// dictionary, the range and the options, and streams v$logmnr_contents rows
// into a ContentsWriter. Nothing of a file is held beyond the record at hand
// and the rows of transactions still open.

#include "ContentsTable.h"
#include "MinerDictionary.h"
#include "ValueText.h"
#include "redo/RedoFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarnwick::logminer {

struct MineFile
{
    QString path;
    emb::redo::LogHeader header;
    bool online = false;
};

struct MineSettings
{
    std::vector<MineFile> files; // in sequence order
    quint64 startScn = 0;        // 0: from the first record
    quint64 endScn = 0;          // 0: to the last record
    std::optional<qint64> startTime, endTime; // instance clock; used only without an SCN bound
    qint64 options = 0;
    std::shared_ptr<const MinerDictionary> dictionary; // null: none
    std::shared_ptr<const LiteralStyle> literals;
    ReleaseRules rules;
};

// One gap in the file list: sequences or SCNs that no listed file covers.
struct LogGap
{
    quint32 thread = 1;
    quint64 fromSequence = 0, toSequence = 0; // missing sequences, inclusive
    quint64 fromScn = 0, toScn = 0;
};
std::vector<LogGap> findGaps(const std::vector<MineFile> &files);

// Runs the pass; throws emb::DbError for a read failure (ORA-00368 ... without
// SKIP_CORRUPTION, ORA-00308 for a file gone since add_logfile).
// poll runs between batches of rows; what it throws (a break: ORA-01013)
// stops the pass and comes out.
void mine(const MineSettings &settings, ContentsWriter &out, const std::function<void()> &poll = {});

} // namespace tarnwick::logminer
