// Each input is a host state block, restored into one plug-in instance the way a host restores
// a project.

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A host hands the block over with its size as an int; libFuzzer's inputs are far smaller.
    const fuzz_support::RunningAnInput running;
    fuzz_support::processor().setStateInformation(data, static_cast<int>(size));
    return 0;
}
