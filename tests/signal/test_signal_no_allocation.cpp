// The block function never allocates: every global operator new and delete of this program
// is counted while a flag is up, and the flag is up only around the block function, after a
// first warm-up call. Nor does it take a page fault: preparation commits every page of the
// arena that the signal path uses, though not the whole arena.

#include "signal_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };

void* counted_allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* counted_allocate_aligned(std::size_t size, std::align_val_t alignment)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void counted_release(void* p)
{
    if (p != nullptr && counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = counted_allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = counted_allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    if (void* p = counted_allocate_aligned(size, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    if (void* p = counted_allocate_aligned(size, a))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_release(p); }

using namespace signal_test;

namespace {

struct Counts {
    long allocations;
    long releases;
};

// Runs one call with counting on.
Counts counted_call(AudioPluginAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    allocations = 0;
    releases = 0;
    counting = true;
    processor.processBlock(buffer, midi);
    counting = false;
    return { allocations.load(), releases.load() };
}

struct AllocationCase {
    int oversampling;
    bool playHead;
    bool synced;
};

class NoAllocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(NoAllocation, TheBlockFunctionNeitherAllocatesNorFrees)
{
    const AllocationCase& c = GetParam();
    auto processor = make_processor();
    TempoPlayHead playHead;
    playHead.bpm = 97.0;
    if (c.playHead)
        processor->setPlayHead(&playHead);
    set_plain(processor->oversamplingFactorParam, (float) c.oversampling);
    set_plain(processor->delayBaseSyncParam, c.synced ? 1.0f : 0.0f);
    set_plain(processor->delayOffsetSyncParam, c.synced ? 1.0f : 0.0f);
    processor->prepareToPlay(48000.0, 512);
    ASSERT_NE(processor->dspState, nullptr);

    Stereo io = noise(48000, 13);
    float* channels[2] = { io.left.data(), io.right.data() };
    juce::AudioBuffer<float> warmUp(channels, 2, 512);
    juce::MidiBuffer midi;
    processor->processBlock(warmUp, midi);

    // Ordinary calls, with a parameter change between them; a call twice the announced size;
    // an empty call.
    const int sizes[] = { 512, 512, 100, 1, 512, 1024, 0, 512 };
    size_t start = 512;
    for (const int n : sizes) {
        set_plain(processor->repeatsParam, 0.1f + 0.1f * (float) n / 512.0f);
        float* at[2] = { io.left.data() + start, io.right.data() + start };
        juce::AudioBuffer<float> buffer(at, 2, n);
        const Counts counts = counted_call(*processor, buffer);
        EXPECT_EQ(counts.allocations, 0) << "call of " << n << " samples";
        EXPECT_EQ(counts.releases, 0) << "call of " << n << " samples";
        start += (size_t) n;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoAllocation,
                         testing::Values(AllocationCase { 0, false, false }, AllocationCase { 1, false, false },
                                         AllocationCase { 2, false, false }, AllocationCase { 3, false, false },
                                         AllocationCase { 0, true, true }, AllocationCase { 1, true, true },
                                         AllocationCase { 2, true, true }, AllocationCase { 3, true, true }),
                         [](const testing::TestParamInfo<AllocationCase>& info) {
                             return "x" + std::to_string(1 << info.param.oversampling)
                                    + (info.param.playHead ? "_playHead_synced" : "_noPlayHead");
                         });

// Page faults (minor and major) of the calling thread so far.
long page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A wet state that is not a number is cleared in the arena it already has, touching no page
// that preparation left uncommitted. A first instance clears once unwatched: that runs code (the
// clearing itself, the maths library's paths for values that are not numbers) for the first
// time, whose pages the process takes in then. A second, freshly prepared instance is watched.
TEST(NoAllocation, ClearingAStateThatIsNotANumberNeitherAllocatesNorFaults)
{
    for (const bool watched : { false, true }) {
        SCOPED_TRACE(watched ? "watched" : "warm-up");
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, 512);
        ASSERT_NE(processor->dspState, nullptr);
        Stereo io = noise(1024, 19);
        process(*processor, io, 512, 0, 512);

        morrowick::Buffer& line = processor->dspState->delayLeft.buffer;
        std::fill(line.channels[0], line.channels[0] + line.num_samples, std::numeric_limits<float>::quiet_NaN());
        float* at[2] = { io.left.data() + 512, io.right.data() + 512 };
        juce::AudioBuffer<float> buffer(at, 2, 512);
        const long faultsBefore = page_faults();
        const Counts counts = counted_call(*processor, buffer);
        if (watched)
            EXPECT_EQ(page_faults() - faultsBefore, 0);
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.releases, 0);
        // It was cleared: the line holds numbers again.
        ASSERT_NE(processor->dspState, nullptr);
        EXPECT_TRUE(std::all_of(line.channels[0], line.channels[0] + line.num_samples,
                                [](float x) { return std::isfinite(x); }));
    }
}

// Every factor after every other, the longest delays (the whole speed delay ring at 8x), the
// diffusers' taps and the feedback moving, calls of every size up to twice the prepared block:
// one run warms the code up, then a fresh preparation (a new arena) runs it again and is
// watched.
TEST(NoPageFault, TheBlockFunctionOnlyTouchesCommittedMemory)
{
    auto processor = make_processor();
    Stereo io = noise(96000, 5);
    const int sizes[] = { 512, 1, 100, 1024, 512 };
    const auto run = [&](bool watched) {
        long faults = 0;
        size_t start = 0;
        juce::MidiBuffer midi;
        for (const int factor : { 3, 0, 2, 1, 3 }) {
            set_plain(processor->oversamplingFactorParam, (float) factor);
            for (int i = 0; i < 40; ++i) {
                set_plain(processor->delayTimeBaseParam, i % 2 == 0 ? 2000.0f : 50.0f);
                set_plain(processor->delayTimeOffsetParam, 2000.0f);
                set_plain(processor->diffusionParam, (float) (i % 5) / 4.0f);
                set_plain(processor->shimmerParam, (float) (i % 3) / 2.0f);
                const int n = sizes[i % 5];
                if (start + (size_t) n > io.size())
                    start = 0;
                float* at[2] = { io.left.data() + start, io.right.data() + start };
                juce::AudioBuffer<float> buffer(at, 2, n);
                const long before = page_faults();
                processor->processBlock(buffer, midi);
                faults += page_faults() - before;
                start += (size_t) n;
            }
        }
        if (watched)
            EXPECT_EQ(faults, 0);
    };
    processor->prepareToPlay(48000.0, 512);
    ASSERT_NE(processor->dspState, nullptr);
    run(false);
    processor->prepareToPlay(48000.0, 512);
    ASSERT_NE(processor->dspState, nullptr);
    run(true);
}

TEST(NoAllocation, TheCounterSeesAnAllocation)
{
    allocations = 0;
    counting = true;
    void* p = ::operator new(16);
    counting = false;
    ::operator delete(p);
    EXPECT_EQ(allocations.load(), 1);
}

} // namespace
