#pragma once
// Multichannel sample views and the bump-allocated memory arena every DSP record is carved from.

#include <cstdint>

namespace morrowick {

// Most channels a view can address (the shimmer path's network uses 8).
constexpr int buffer_max_channels = 16;

// A non-owning view of up to 16 channels of samples; copies share the samples.
struct Buffer {
    float* channels[buffer_max_channels];
    int32_t num_channels;
    int32_t num_samples;
};

// The arena: one zero-filled block, handed out front to back and dropped whole.
struct Memory {
    uint32_t capacity;
    uint32_t used;
    uint8_t* base;
};

// Every block handed out starts at this alignment from the arena's base, so any record
// (pointers, floats, 64-bit integers) can live in it.
constexpr uint32_t memory_alignment = 16;

// Returns `size` bytes of the arena, or null (and no change) when they do not fit.
uint8_t* memory_allocate(Memory* memory, uint32_t size);

// The channel count of a view limited to 0..buffer_max_channels, for loops that must never
// index past the view's pointer array.
inline int buffer_channel_count(const Buffer* buffer)
{
    const int n = buffer->num_channels;
    return n < 0 ? 0 : (n > buffer_max_channels ? buffer_max_channels : n);
}

// True when the a_count floats from a and the b_count floats from b share no memory (a count
// below 0 is taken as 0). Lets a stage run two channels side by side only when writing one
// cannot change what the other reads.
inline bool buffer_ranges_apart(const float* a, int a_count, const float* b, int b_count)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t a_bytes = sizeof(float) * static_cast<uintptr_t>(a_count > 0 ? a_count : 0);
    const uintptr_t b_bytes = sizeof(float) * static_cast<uintptr_t>(b_count > 0 ? b_count : 0);
    if (a_bytes == 0 || b_bytes == 0)
        return true; // an empty range shares nothing, wherever it starts
    return x >= y ? x - y >= b_bytes : y - x >= a_bytes;
}

// The same for two ranges of n floats each.
inline bool buffer_ranges_apart(const float* a, const float* b, int n)
{
    return buffer_ranges_apart(a, n, b, n);
}

// Clears the view, then carves one array of `num_samples` floats per channel, in channel order.
void buffer_prepare(Buffer* buffer, int num_channels, int num_samples, Memory* memory);

} // namespace morrowick
