#pragma once
// Arenas for the tests and benchmarks that run DSP records and stages on their own: a
// zero-filled arena over its own storage, allocated as the processor allocates its arena
// (calloc: zero-filled, aligned for any record, and a large one costs only the pages touched).

#include "morrowick/buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace test_support {

struct Arena {
    explicit Arena(uint32_t capacity)
        : storage(static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1)))
    {
        memory.capacity = storage != nullptr ? capacity : 0;
        memory.used = 0;
        memory.base = storage.get();
    }
    // How far into the arena a block handed out from it starts, in bytes.
    ptrdiff_t offset(const void* p) const { return static_cast<const uint8_t*>(p) - memory.base; }

    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> storage;
    morrowick::Memory memory {};

    // A moved arena keeps its storage, so the blocks handed out stay valid.
    Arena(Arena&&) = default;
    Arena& operator=(Arena&&) = default;
};
static_assert(morrowick::memory_alignment <= alignof(std::max_align_t), "calloc's alignment serves the arena");

} // namespace test_support
