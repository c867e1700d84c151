#pragma once

// v$log, v$logfile and v$archived_log over the redo module's state tables
// and the files on disk.

#include "server/Extension.h"

namespace emb::redo {

QList<ViewProvider> redoViews();

} // namespace emb::redo
