#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// A DATE value as the user reads dates: the locale's short date, a blank and
// its long time form, without a time zone (a DATE has none).
QString OraDateText(const QDateTime &value, const QLocale &locale = QLocale());
