#pragma once

// Oracle datetime format masks (DD-MON-RR, DD.MM.YYYY HH24:MI:SS, ...) and
// number masks (FM999.99), for TO_CHAR, TO_DATE and NLS rendering.

#include <QDateTime>
#include <QString>

namespace emb {

// Renders a date-time with an Oracle format mask; throws DbError ORA-01821 for an unknown element.
QString formatOraDate(const QDateTime &value, const QString &mask);
// Parses text with an Oracle format mask relative to `now` (for RR and missing fields); throws DbError.
QDateTime parseOraDate(const QString &text, const QString &mask, const QDateTime &now);
// Renders a number with an Oracle number mask (9, 0, ., ,, FM, S, $); '#' fill when it does not fit.
QString formatOraNumber(double value, const QString &mask);

} // namespace emb
