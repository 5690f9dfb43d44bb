#include "morrowick/simd.h"

#include <cstdlib>
#include <cstring>

namespace morrowick {

namespace {

SimdLevel simd_choose()
{
    const char* forced = std::getenv("TARNOVA_SIMD");
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0)
        return SimdLevel::baseline;
#if MORROWICK_HAS_AVX2_PATH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::avx2;
#endif
    return SimdLevel::baseline;
}

// Chosen as the library loads, so the render thread never reads the environment.
const SimdLevel simd_chosen = simd_choose();

} // namespace

SimdLevel simd_level()
{
    return simd_chosen;
}

} // namespace morrowick
