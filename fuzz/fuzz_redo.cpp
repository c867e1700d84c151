#include "FuzzTargets.h"

// libFuzzer entry of the redo target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::readRedo(data, size);
    return 0;
}
