#pragma once

// LogMiner in the embedded server: sys.dbms_logmnr, sys.dbms_logmnr_d, their
// constants, v$logmnr_contents and v$logmnr_logs.

namespace tarnwick::logminer {

// Registers the procedures, constants and views with emb::Extensions.
void installLogMiner();

} // namespace tarnwick::logminer
