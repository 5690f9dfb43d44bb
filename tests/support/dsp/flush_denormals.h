#pragma once
// Denormal results flushed to zero and denormal inputs read as zero while an object lives, as
// the block function runs the signal path (the x86-64 control register's FTZ and DAZ bits).

#include <xmmintrin.h>

namespace test_support {

class FlushDenormals {
public:
    FlushDenormals() { _mm_setcsr(previous | flush_to_zero | denormals_are_zero); }
    ~FlushDenormals() { _mm_setcsr(previous); }

    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    static constexpr unsigned flush_to_zero = 0x8000;
    static constexpr unsigned denormals_are_zero = 0x0040;
    const unsigned previous = _mm_getcsr();
};

} // namespace test_support
