#include "Extension.h"

// The one place where the core meets its modules: each module declares its
// install function below and calls it in installModules(); the install
// function registers views, procedures, commands and the redo sink with
// Extensions. The core calls installModules() before it opens an instance.

namespace emb {

void installModules()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    void installLogMinerModule(); installLogMinerModule(); // embedded/logminer/LogMiner.h
    void installRedoModule(); installRedoModule(); // redo/RedoModule.h
    void installSleepPackages(); installSleepPackages(); // server/SleepPackage.cpp
}

} // namespace emb
