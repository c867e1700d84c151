#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The log map's arithmetic, apart from any widget: which redo each thread
// has on the server, where its sequence skips, which logs the server lists
// without a file to read, and which files cover a time window.

// One row of v$log joined with v$logfile (one per member) or of
// v$archived_log.
struct LogMapRecord
{
    bool online = false;
    int thread = 1;
    qint64 sequence = 0;
    QDateTime firstTime;       // invalid when the server has none
    QDateTime nextTime;        // invalid for the CURRENT group
    QString firstChange;       // SCNs as text: NEXT_CHANGE# of CURRENT passes 64 bits
    QString nextChange;
    QString fileName;          // member or archive name; empty when the server cleared it
    QString firstTimeText;     // the texts the log lists show
    QString firstChangeText;
    QString logStatus;         // v$log STATUS (CURRENT, ACTIVE, INACTIVE, UNUSED ...)
    bool fileMissing = false;  // the server says the file cannot be read
    QString missingReason;
};

// Whether the server says an archived log's file is gone: its name cleared,
// DELETED = YES, or STATUS D (deleted), X (expired by a crosscheck) or
// U (unavailable). The reason names what the server said, or is empty.
QString ArchivedFileMissing(const QString &name, const QString &status, const QString &deleted);
// Whether an online member is unreadable: v$logfile STATUS INVALID or DELETED.
QString OnlineMemberMissing(const QString &memberStatus);

// One sequence of one thread, with every file the server lists for it.
struct LogMapSpan
{
    int thread = 1;
    qint64 sequence = 0;
    QDateTime first;
    QDateTime next;            // invalid: still being written (CURRENT)
    QString firstChange;
    QString nextChange;
    bool current = false;
    QList<LogMapRecord> files; // archived copies first, then online members
    // No file of this sequence can be read.
    bool missing() const;
    // The file to mine: an archived copy on disk before an online member.
    std::optional<LogMapRecord> usableFile() const;
};

// Sequences of a thread that the server lists nowhere.
struct LogMapGap
{
    int thread = 1;
    qint64 fromSequence = 0; // first missing sequence
    qint64 toSequence = 0;   // last missing sequence
    QDateTime from;          // NEXT_TIME of the sequence before
    QDateTime to;            // FIRST_TIME of the sequence after
};

struct LogMapData
{
    QList<LogMapSpan> spans;  // by thread, then sequence
    QList<LogMapGap> gaps;
    QList<int> threads;       // in ascending order
    QDateTime start;          // earliest first time
    QDateTime end;            // latest next time (or first time of a CURRENT log)
    // Set when the records cannot make a true picture (a log without a first
    // time, times that run backwards); the map then shows this text instead.
    QString problem;
    bool drawable() const { return problem.isEmpty() && !spans.isEmpty(); }
};

// Groups the records by thread and sequence and finds the gaps. Online groups
// never used (UNUSED, no first time) hold no redo and are left out.
LogMapData BuildLogMap(const QList<LogMapRecord> &records);

// The files that cover a time window, one per sequence, by thread and
// sequence; whole is false when some moment of the window has no readable
// log, and the reasons say where.
struct LogWindowChoice
{
    QList<LogMapRecord> files;
    bool whole = false;
    QStringList reasons;
};
LogWindowChoice ChooseLogsForWindow(const LogMapData &map, const QDateTime &from, const QDateTime &to);
