#include "morrowick/buffer.h"

namespace morrowick {

uint8_t* memory_allocate(Memory* memory, uint32_t size)
{
    // Every block starts on an aligned offset. All comparisons are against the room left, so
    // neither the padding nor a request near UINT32_MAX can wrap around.
    const uint32_t used = memory->used;
    const uint32_t room = memory->capacity - used; // used never exceeds capacity
    const uint32_t misalignment = used % memory_alignment;
    const uint32_t padding = misalignment == 0 ? 0 : memory_alignment - misalignment;
    if (padding > room || size > room - padding)
        return nullptr;
    const uint32_t start = used + padding;
    memory->used = start + size;
    return memory->base + start;
}

void buffer_prepare(Buffer* buffer, int num_channels, int num_samples, Memory* memory)
{
    *buffer = Buffer {};
    // A view addresses at most buffer_max_channels arrays.
    if (num_channels > buffer_max_channels)
        num_channels = buffer_max_channels;
    if (num_channels < 0)
        num_channels = 0;
    // A negative count asks for an impossible size, which the arena refuses (null channels).
    const uint32_t bytes = static_cast<uint32_t>(num_samples) * static_cast<uint32_t>(sizeof(float));
    const bool representable = num_samples >= 0
        && static_cast<uint64_t>(num_samples) * sizeof(float) <= UINT32_MAX;
    for (int c = 0; c < num_channels; ++c)
        buffer->channels[c] = representable
            ? reinterpret_cast<float*>(memory_allocate(memory, bytes))
            : nullptr;
    buffer->num_channels = num_channels;
    buffer->num_samples = num_samples;
}

} // namespace morrowick
