#pragma once

// Binds of the embedded OCI library: by position or by name, their values
// read from the client's buffers when the statement runs.

#include "OciHandles.h"

#include <utility>
#include <vector>

namespace embOci {

using BindRow = std::vector<std::pair<QString, emb::Value>>;

// The values of every bind for each of `rows` iterations, all read before
// anything runs, so a value that cannot be read leaves nothing done.
std::vector<BindRow> BindRows(OCIStmt *stmt, ub4 rows);

// Placeholder names of a statement in order of first appearance, upper
// case, without the colon (":1" gives "1").
QStringList Placeholders(const QString &sql);

} // namespace embOci
