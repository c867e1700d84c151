#include "FuzzTargets.h"

// libFuzzer entry of the value target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::printValue(data, size);
    return 0;
}
