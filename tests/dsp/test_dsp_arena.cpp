// The arena, and the buffers carved from it.

#include "arena.h"
#include "morrowick/buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace morrowick;

namespace {

using test_support::Arena;

} // namespace

TEST(Arena, ServesBlocksFrontToBackAndRefusesWhatDoesNotFit)
{
    // 64-byte blocks are already aligned, so alignment changes nothing here.
    Arena a(100);
    uint8_t* first = memory_allocate(&a.memory, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.offset(first), 0);
    EXPECT_EQ(a.memory.used, 64u);

    EXPECT_EQ(memory_allocate(&a.memory, 64), nullptr);
    EXPECT_EQ(a.memory.used, 64u) << "a refused request leaves used unchanged";

    uint8_t* third = memory_allocate(&a.memory, 36);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(a.offset(third), 64);
    EXPECT_EQ(a.memory.used, 100u);

    EXPECT_EQ(memory_allocate(&a.memory, 1), nullptr);
    EXPECT_EQ(a.memory.used, 100u);
}

TEST(Arena, EveryBlockStartsOnASixteenByteBoundary)
{
    // Mend: `used` is rounded up to memory_alignment before a block is handed out.
    struct Case { uint32_t size; bool served; ptrdiff_t offset; uint32_t used_after; };
    const Case cases[] = {
        { 4, true, 0, 4 },     // first block at the base
        { 4, true, 16, 20 },   // 4 rounded up to 16
        { 36, true, 32, 68 },  // 20 rounded up to 32
        { 32, false, 0, 68 },  // would need 80..112 of 100: refused, used unchanged
        { 20, true, 80, 100 }, // 68 rounded up to 80, ends exactly at the capacity
        { 0, false, 0, 100 },  // even nothing: the next boundary (112) lies past the end
    };
    Arena a(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at used " << a.memory.used);
        uint8_t* p = memory_allocate(&a.memory, c.size);
        if (c.served) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(a.offset(p), c.offset);
            EXPECT_EQ(a.offset(p) % memory_alignment, 0);
        } else {
            EXPECT_EQ(p, nullptr);
        }
        EXPECT_EQ(a.memory.used, c.used_after);
    }
}

TEST(Arena, PaddingThatDoesNotFitIsRefused)
{
    Arena a(20);
    ASSERT_NE(memory_allocate(&a.memory, 17), nullptr);
    // The next boundary (32) is past the capacity; the 3 bytes left are not handed out.
    EXPECT_EQ(memory_allocate(&a.memory, 3), nullptr);
    EXPECT_EQ(a.memory.used, 17u);
}

TEST(Arena, HugeRequestsNearUint32MaxDoNotWrapAround)
{
    // Mend: used + size would wrap to a small number and pass a naive bounds check.
    const uint32_t sizes[] = { UINT32_MAX, UINT32_MAX - 8, UINT32_MAX - 15, UINT32_MAX - 16,
                               UINT32_MAX - 100, 0x80000000u };
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        Arena a(100);
        ASSERT_NE(memory_allocate(&a.memory, 4), nullptr);
        EXPECT_EQ(memory_allocate(&a.memory, size), nullptr);
        EXPECT_EQ(a.memory.used, 4u);
        Arena fresh(100);
        EXPECT_EQ(memory_allocate(&fresh.memory, size), nullptr);
        EXPECT_EQ(fresh.memory.used, 0u);
    }
}

TEST(Buffer, PrepareClearsTheViewAndCarvesOneAlignedArrayPerChannel)
{
    Arena a(1024);
    Buffer b;
    std::memset(&b, 0x5a, sizeof b); // garbage, as in a record that was never cleared
    buffer_prepare(&b, 3, 5, &a.memory);
    EXPECT_EQ(b.num_channels, 3);
    EXPECT_EQ(b.num_samples, 5);
    // 5 floats are 20 bytes, so the arrays follow at 32-byte steps.
    EXPECT_EQ(a.offset(b.channels[0]), 0);
    EXPECT_EQ(a.offset(b.channels[1]), 32);
    EXPECT_EQ(a.offset(b.channels[2]), 64);
    for (int c = 3; c < buffer_max_channels; ++c)
        EXPECT_EQ(b.channels[c], nullptr) << c;
    EXPECT_EQ(a.memory.used, 84u);
}

TEST(Buffer, ChannelsThatDoNotFitStayNull)
{
    Arena a(64);
    Buffer b {};
    buffer_prepare(&b, 3, 8, &a.memory); // 32 bytes each: the third does not fit
    EXPECT_NE(b.channels[0], nullptr);
    EXPECT_NE(b.channels[1], nullptr);
    EXPECT_EQ(b.channels[2], nullptr);
    EXPECT_EQ(a.memory.used, 64u);
}
