/*
 * Doubles each single quote and wraps the text in quotes: it's gives 'it''s'.
 */
#include "OraSql.h"

QString QuotedSqlString(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + result + QLatin1Char('\'');
}
