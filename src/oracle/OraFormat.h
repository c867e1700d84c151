#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The one shape of every date-time the program shows, in lists and pickers
// alike: the locale's short date with the year always in four digits, a
// blank, and the locale's long time (with seconds) less its time zone, which
// would name the machine's zone rather than the value's (a DATE has none).
// The format uses QDateTime's pattern letters, so a picker can show it too.
QString DateTimeFormat(const QLocale &locale = QLocale());

// A moment in that shape; empty text for an invalid moment.
QString FormatDateTime(const QDateTime &value, const QLocale &locale = QLocale());
