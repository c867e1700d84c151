/*
 * Builds SQL text pieces: quoted literals and identifiers with embedded quotes doubled, and SQLite
 * table names joining owner and name with one dot, with '%' and '.' percent-encoded so the split
 * is unambiguous.
 */
#include "SqlQuote.h"

namespace emb {

QString quoteSqlString(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString quoteSqlIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

namespace {
QString encodePart(const QString &part)
{
    QString out = part;
    // '%' is encoded first, so the '%' that '%2E' introduces is not encoded again. 'A.B%' gives
    // 'A%2EB%25'.
    return out.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('.'), QStringLiteral("%2E"));
}
QString decodePart(const QString &part)
{
    QString out = part;
    // Decoding runs in reverse order, so a literal '%2E', stored as '%252E', returns as '%2E' and
    // not '.'.
    return out.replace(QStringLiteral("%2E"), QStringLiteral(".")).replace(QStringLiteral("%25"), QStringLiteral("%"));
}
} // namespace

QString tableStoreName(const QString &owner, const QString &name)
{
    return encodePart(owner) + QLatin1Char('.') + encodePart(name);
}

bool splitTableStoreName(const QString &stored, QString *owner, QString *name)
{
    const qsizetype dot = stored.indexOf(QLatin1Char('.'));
    if (dot < 0 || stored.indexOf(QLatin1Char('.'), dot + 1) >= 0)
        return false;
    *owner = decodePart(stored.left(dot));
    *name = decodePart(stored.mid(dot + 1));
    return true;
}

} // namespace emb
