#pragma once

#include <QDateTime>
#include <QString>

// Widget-free pieces of the log explorer: date literals and the statements
// that list the log files a user can mine.

// The number in decimal, with a leading "0" below 10 ("00" to "09").
QString TwoDigits(quint16 value);

// An Oracle date expression for the moment, to the second:
// TO_DATE('dd.mm.yyyy hh:mi:ss', 'DD.MM.YYYY HH24:MI:SS'). Milliseconds are
// dropped, not rounded, so the literal never names a later second.
QString FormatOraDate(const QDateTime &moment);

// Which side of the moment a time-filtered list keeps. Both include the
// moment itself.
enum class TimestampBound { AtOrAfter, AtOrBefore };

// The statement that lists the online redo log members (redo) or the archived
// log files: file name, first time, first change. Filtered, it keeps only the
// files whose first time lies on the given side of the moment.
QString AvailableLogsSql(bool redo, bool filtered, TimestampBound bound,
                         const QDateTime &moment);
