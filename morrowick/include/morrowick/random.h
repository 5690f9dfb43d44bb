#pragma once
// PCG32 (64-bit state, XSH-RR output): the library's one pseudo-random generator. The diffuser
// draws its line lengths and permutations from it, the plug-in's feedback network its own
// values with another seed; a fixed seed makes every instance identical.

#include <cstdint>

namespace morrowick {

// The LCG step of PCG32 (O'Neill's 64-bit multiplier) and the increment the library uses.
constexpr uint64_t pcg32_multiplier = 6364136223846793005ULL;
constexpr uint64_t pcg32_increment = 109;

// 2^-32: turns a 32-bit draw into a value in 0..1.
constexpr float pcg32_to_unit = 2.3283064e-10f;

// Returns the XSH-RR output of the old state and advances the state. There is no seeding step:
// a seed is simply the first state.
inline uint32_t pcg32_next(uint64_t* state)
{
    const uint64_t x = *state;
    *state = x * pcg32_multiplier + pcg32_increment;
    const uint32_t xorshifted = static_cast<uint32_t>((x >> 45) ^ (x >> 27));
    const uint32_t rotation = static_cast<uint32_t>(x >> 59);
    return (xorshifted >> rotation) | (xorshifted << ((32u - rotation) & 31u));
}

// A uniform value float(draw) * 2^-32, in single precision (the float conversion can round the
// largest draws up to exactly 1).
inline float pcg32_uniform(uint64_t* state)
{
    return static_cast<float>(pcg32_next(state)) * pcg32_to_unit;
}

} // namespace morrowick
