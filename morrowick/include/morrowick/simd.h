#pragma once
// The widest vector instructions the library uses, chosen once when the program loads: AVX2
// where the processor has it (x86-64), else the baseline that every x86-64 processor has. Both
// paths do the same operations in the same order on every sample, so they give the same bits;
// the environment variable TARNOVA_SIMD=baseline forces the baseline path (the tests run both).

namespace morrowick {

enum class SimdLevel {
    baseline,
    avx2,
};

SimdLevel simd_level();

} // namespace morrowick

// Marks a function compiled for AVX2 next to its baseline twin; it may only run where
// simd_level() is avx2. (Only functions so marked use AVX2, so nothing shared with the rest of
// the program, such as an inline function of a header, is ever built for it.)
#if defined(__x86_64__) && defined(__GNUC__)
#define MORROWICK_HAS_AVX2_PATH 1
#define MORROWICK_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define MORROWICK_HAS_AVX2_PATH 0
#define MORROWICK_TARGET_AVX2
#endif
