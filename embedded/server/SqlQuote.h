#pragma once

#include <QString>

namespace emb {

QString quoteSqlString(const QString &text); // 'text' with quotes doubled
QString quoteSqlIdent(const QString &name);  // "name" with quotes doubled

} // namespace emb
