/*
 * Maps a version of 18 or later whose second field is 0 to its .3 update, so "19.0.0.0.0" becomes
 * "19.3.0.0.0"; any other text is returned unchanged.
 */
#include "Version.h"

#include <QStringList>

namespace emb {

QString fullVersion(const QString &version)
{
    QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts[0].toInt() < 18 || parts[1].toInt() != 0)
        return version;
    parts[1] = QStringLiteral("3");
    return parts.join(QLatin1Char('.'));
}

} // namespace emb
