#pragma once

#include <QString>

namespace emb {

// The release update a version text stands for. From 18c on, VERSION keeps
// the base release ("19.0.0.0.0") while VERSION_FULL and the banner's
// "Version" line name the release update; the first on-premises update of
// 18c, 19c and 21c was .3, which is what an instance of a base release runs.
QString fullVersion(const QString &version);

} // namespace emb
