/*
 * Turns the server's log records into a map and picks the files that cover a time window.
 * BuildLogMap folds the records into one LogMapSpan per thread and sequence in a QMap, whose
 * values come out by thread and then sequence. It refuses the whole map when any record lacks a
 * first time or has times running backwards, and otherwise records the skips between neighbouring
 * sequences. ChooseLogsForWindow walks each thread's spans in that order, keeping a covered-up-to
 * time and writing a reason for every stretch of the window that no readable file covers.
 */
#include "logminer/LogMap.h"

#include "oracle/OraFormat.h"

#include <QMap>
#include <QPair>

#include <algorithm>

namespace {

// (5, 5) gives "sequence 5" and (5, 7) gives "sequences 5 to 7".
QString Sequences(qint64 from, qint64 to)
{
    return from == to ? QStringLiteral("sequence %1").arg(from) : QStringLiteral("sequences %1 to %2").arg(from).arg(to);
}

QString Time(const QDateTime &t)
{
    return FormatDateTime(t);
}

} // namespace

// Checked in order: an empty name first, then DELETED or status D, then X, then U. Any other
// status gives empty text, and the file counts as present.
QString ArchivedFileMissing(const QString &name, const QString &status, const QString &deleted)
{
    if (name.isEmpty())
        return QStringLiteral("the server lists no file name");
    if (deleted.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || status == QLatin1String("D"))
        return QStringLiteral("deleted");
    if (status == QLatin1String("X"))
        return QStringLiteral("expired: not found on disk");
    if (status == QLatin1String("U"))
        return QStringLiteral("unavailable");
    return QString();
}

// Any other status, an empty one included, gives empty text, and the member counts as readable.
QString OnlineMemberMissing(const QString &memberStatus)
{
    if (memberStatus == QLatin1String("INVALID"))
        return QStringLiteral("member invalid: not readable");
    if (memberStatus == QLatin1String("DELETED"))
        return QStringLiteral("member deleted");
    return QString();
}

bool LogMapSpan::missing() const
{
    return !usableFile().has_value();
}

std::optional<LogMapRecord> LogMapSpan::usableFile() const
{
    // Archived records are tried in the first pass and online ones in the second, so an archived
    // copy on disk wins over every online member. Within a pass the first in list order wins. The
    // result is empty when every file is missing or none is listed.
    for (bool online : {false, true})
        for (const LogMapRecord &file : files)
            if (file.online == online && !file.fileMissing)
                return file;
    return std::nullopt;
}

LogMapData BuildLogMap(const QList<LogMapRecord> &records)
{
    LogMapData map;
    QMap<QPair<int, qint64>, LogMapSpan> spans;
    QStringList noFirstTime;
    QStringList backwards;
    for (const LogMapRecord &r : records) {
        // A group never written to has no sequence of its own yet.
        if (r.online && (r.logStatus == QLatin1String("UNUSED") || r.sequence == 0))
            continue;
        const QString which = QStringLiteral("thread %1 sequence %2").arg(r.thread).arg(r.sequence);
        if (!r.firstTime.isValid()) {
            if (!noFirstTime.contains(which))
                noFirstTime << which;
            continue;
        }
        // Only an online group in CURRENT state may lack a next time. Every other record needs one
        // that is not earlier than its first time, or the whole map is refused.
        const bool current = r.online && r.logStatus == QLatin1String("CURRENT");
        if ((!r.nextTime.isValid() && !current) || (r.nextTime.isValid() && r.nextTime < r.firstTime)) {
            if (!backwards.contains(which))
                backwards << which;
            continue;
        }
        // operator[] creates an empty span for the first record of a key, and fresh marks that
        // case.
        LogMapSpan &span = spans[qMakePair(r.thread, r.sequence)];
        const bool fresh = span.files.isEmpty();
        span.thread = r.thread;
        span.sequence = r.sequence;
        // An archived copy holds the closed log's bounds; the online group
        // may already be reused for a later sequence but then is not this one.
        if (fresh || !r.online) {
            span.first = r.firstTime;
            span.next = r.nextTime;
            span.firstChange = r.firstChange;
            span.nextChange = r.nextChange;
        }
        span.current = span.current || current;
        // Archived copies are prepended and online members appended; usableFile and the tip's file
        // list follow this order.
        if (r.online)
            span.files.append(r);
        else
            span.files.prepend(r);
    }
    // Checked only after every record is read, so the message names each offending log. A missing
    // first time is reported in place of backward times.
    if (!noFirstTime.isEmpty()) {
        map.problem = QStringLiteral("The log map cannot be drawn: the server gives no first time for %1.")
                          .arg(noFirstTime.join(QStringLiteral(", ")));
        return map;
    }
    if (!backwards.isEmpty()) {
        map.problem = QStringLiteral("The log map cannot be drawn: the server gives no next time, or one before "
                                     "the first time, for %1.")
                          .arg(backwards.join(QStringLiteral(", ")));
        return map;
    }
    map.spans = spans.values();
    for (int i = 0; i < map.spans.size(); ++i) {
        const LogMapSpan &s = map.spans.at(i);
        if (!map.threads.contains(s.thread))
            map.threads << s.thread;
        if (!map.start.isValid() || s.first < map.start)
            map.start = s.first;
        // A span with no next time reaches the map's end only at its first time.
        const QDateTime last = s.next.isValid() ? s.next : s.first;
        if (!map.end.isValid() || last > map.end)
            map.end = last;
        // Only neighbours of the same thread in key order are compared. Thread 1 with sequences 10
        // and 13 gives a gap of 11 to 12, from 10's next time to 13's first time. The first span
        // of a thread follows another thread, so no gap is found before it.
        if (i > 0) {
            const LogMapSpan &before = map.spans.at(i - 1);
            if (before.thread == s.thread && s.sequence > before.sequence + 1)
                map.gaps.append(LogMapGap{s.thread, before.sequence + 1, s.sequence - 1, before.next, s.first});
        }
    }
    std::sort(map.threads.begin(), map.threads.end());
    return map;
}

LogWindowChoice ChooseLogsForWindow(const LogMapData &map, const QDateTime &fromIn, const QDateTime &toIn)
{
    LogWindowChoice choice;
    if (!map.drawable()) {
        choice.reasons << (map.problem.isEmpty() ? QStringLiteral("The server lists no logs.") : map.problem);
        return choice;
    }
    const QDateTime from = std::min(fromIn, toIn);
    const QDateTime to = std::max(fromIn, toIn);
    for (int thread : map.threads) {
        const QString prefix = QStringLiteral("Thread %1: ").arg(thread);
        QDateTime covered = from; // every moment before it is covered
        bool open = false;        // reached a log still being written
        for (const LogMapSpan &s : map.spans) {
            // After an open log, the rest of the thread is skipped: that log is taken to cover the
            // window to its end.
            if (s.thread != thread || open)
                continue;
            if (s.next.isValid() && s.next <= from)
                continue;
            // Spans run in sequence order, so the first span starting after the window ends this
            // thread.
            if (s.first > to)
                break;
            if (s.first > covered) {
                QString why;
                // A gap whose last sequence comes just before this span explains the hole;
                // otherwise plain wording is used.
                for (const LogMapGap &g : map.gaps)
                    if (g.thread == thread && g.toSequence + 1 == s.sequence)
                        why = QStringLiteral("%1 not listed by the server (%2 to %3)")
                                  .arg(Sequences(g.fromSequence, g.toSequence), Time(g.from), Time(g.to));
                // E.g. a window from 10:00 to 12:00 whose first span starts at 10:30: covered is
                // still the window's start, which gives "no log before" 10:30.
                if (why.isEmpty())
                    why = covered == from && s.first > from
                              ? QStringLiteral("no log before %1").arg(Time(s.first))
                              : QStringLiteral("no log from %1 to %2").arg(Time(covered), Time(s.first));
                choice.reasons << prefix + why;
            }
            if (const auto file = s.usableFile()) {
                choice.files << *file;
                if (s.next.isValid())
                    covered = std::max(covered, s.next);
                else
                    open = true;
            } else {
                // The reason comes from the first file, which is an archived copy when there is
                // one. The stretch still counts as covered, so the next span reports no second
                // hole for it.
                const QString reason = s.files.isEmpty() ? QString() : s.files.constFirst().missingReason;
                choice.reasons << prefix
                                      + QStringLiteral("%1 is listed but its file is missing (%2)")
                                            .arg(Sequences(s.sequence, s.sequence), reason);
                covered = s.next.isValid() ? std::max(covered, s.next) : to;
                if (!s.next.isValid())
                    open = true;
            }
        }
        // When coverage stops before the window's end and no open log was reached, the rest of the
        // window is reported.
        if (!open && covered < to) {
            QString why;
            for (const LogMapGap &g : map.gaps)
                if (g.thread == thread && g.from <= covered && covered < g.to)
                    why = QStringLiteral("%1 not listed by the server (%2 to %3)")
                              .arg(Sequences(g.fromSequence, g.toSequence), Time(g.from), Time(g.to));
            if (why.isEmpty())
                why = covered == from ? QStringLiteral("no log from %1 to %2").arg(Time(from), Time(to))
                                      : QStringLiteral("no log after %1").arg(Time(covered));
            choice.reasons << prefix + why;
        }
    }
    // Whole is true only when no reason was written and at least one file was chosen.
    choice.whole = choice.reasons.isEmpty() && !choice.files.isEmpty();
    return choice;
}
