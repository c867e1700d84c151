#pragma once

// The process's peak resident memory, for the benchmarks' figures (Linux).

#include <QByteArray>
#include <QFile>

// A size line of /proc/self/status ("VmHWM", "VmRSS") in KiB, -1 where it
// cannot be read.
inline long StatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak resident set size in KiB.
inline long PeakRssKb()
{
    return StatusKb("VmHWM");
}

// Resident set size now in KiB.
inline long RssKb()
{
    return StatusKb("VmRSS");
}

// Starts a new peak measurement (writing 5 to clear_refs resets VmHWM).
inline void ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
