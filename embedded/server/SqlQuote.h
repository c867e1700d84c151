#pragma once

#include <QString>

namespace emb {

QString quoteSqlString(const QString &text); // 'text' with quotes doubled
QString quoteSqlIdent(const QString &name);  // "name" with quotes doubled

// The SQLite name of a user table: owner and name joined by a dot, each with
// its own dots (and the escape) encoded, so that "SCOTT.X"."SECRET" and
// "SCOTT"."X.SECRET" never share one table. Names without dots keep their form.
QString tableStoreName(const QString &owner, const QString &name);
// Splits a SQLite table name back into owner and name; false for a name of another form.
bool splitTableStoreName(const QString &stored, QString *owner, QString *name);

} // namespace emb
