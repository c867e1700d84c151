#include "FuzzTargets.h"

// libFuzzer entry of the sql target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzzing::runSql(data, size);
    return 0;
}
