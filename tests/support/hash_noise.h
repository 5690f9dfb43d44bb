#pragma once
// A fixed test signal with energy across the whole band: white noise in -1 .. 1 from an integer
// hash of the channel and the sample index, the same on every run and every machine, and
// different on every channel.

#include <cstdint>

namespace test_support {

inline float hash_noise(int channel, int i)
{
    uint32_t h = (uint32_t) i * 2654435761u + (uint32_t) channel * 40503u + 12345u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float) (h & 0xffff) / 32768.0f - 1.0f;
}

} // namespace test_support
