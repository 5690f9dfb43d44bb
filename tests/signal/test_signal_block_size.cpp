// The same sound at every block size: the signal path is prepared for a block size chosen from
// the sample rate alone, so neither the size a host announces nor the size of its calls changes
// a single output bit. (The sound itself at each rate's prepared size is pinned by the recorded
// renders of the first-notes tests, made before the block size was fixed.)

#include "block_size_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace signal_test;
using namespace block_size_test;

namespace {

Stereo render(double rate, int announced, int call, const Setting& setting, double seconds)
{
    auto processor = make_processor();
    applySetting(*processor, setting);
    processor->prepareToPlay(rate, announced);
    Stereo io = burstThenSilence(rate, seconds);
    process(*processor, io, call);
    return io;
}

// Compares a render with the reference render and says how far apart they are when they differ.
void expectSameRender(const Stereo& reference, const Stereo& other, const std::string& what)
{
    EXPECT_EQ(fingerprint(other), fingerprint(reference))
        << what << ": differs by " << differenceDb(reference, other) << " dB";
}

TEST(InternalBlock, IsTheSmallestPowerOfTwoHoldingAtLeast8Milliseconds)
{
    // 8 ms of the rate, rounded up to a power of two: 44.1 and 48 kHz share 512, and every
    // doubling of the rate doubles the block, so the block lasts the same time at every rate of
    // a family (11.6 ms at 44.1 kHz and its multiples, 10.7 ms at 48 kHz and its multiples).
    const std::pair<float, int> cases[] = {
        { 8000.0f, 64 },     { 11025.0f, 128 },   { 16000.0f, 128 },   { 22050.0f, 256 },
        { 32000.0f, 256 },   { 32001.0f, 512 },   { 44100.0f, 512 },   { 48000.0f, 512 },
        { 64000.0f, 512 },   { 88200.0f, 1024 },  { 96000.0f, 1024 },  { 176400.0f, 2048 },
        { 192000.0f, 2048 }, { 352800.0f, 4096 }, { 384000.0f, 4096 }, { 705600.0f, 8192 },
        { 768000.0f, 8192 },
    };
    for (const auto& [rate, block] : cases) {
        EXPECT_EQ(dsp_internal_block(rate), block) << rate;
        const double ms = 1000.0 * block / rate;
        EXPECT_GE(ms, 8.0) << rate;
        EXPECT_LT(ms, 16.0) << rate;
    }
}

TEST(InternalBlock, IsPreparedWhateverTheHostAnnounces)
{
    for (const int announced : { 1, 64, 512, 4096, 8192, 1 << 20, 0, -1 }) {
        auto processor = make_processor();
        processor->prepareToPlay(96000.0, announced);
        ASSERT_NE(processor->dspState, nullptr) << announced;
        const DspState& s = *processor->dspState;
        EXPECT_EQ(s.maxBlock, 1024) << announced;
        EXPECT_EQ(s.delayOutput.num_samples, 1024) << announced;
        // The loops that hold one block: the pitch feedback's quarter second plus one block, the
        // feedback network's one-block return.
        EXPECT_EQ(s.pitchFeedbackDelay.buffer.num_samples, 24000 + 1024) << announced;
        EXPECT_EQ(s.networkFeedbackDelay.buffer.num_samples, 1024) << announced;
        EXPECT_EQ(processor->arena.capacity, dsp_arena_capacity(96000.0f, 1024)) << announced;
    }
}

const int callSizes[] = { 1, 64, 256, 512, 1000, 4096 };
const int announcedMaxima[] = { 64, 256, 512, 1000, 4096, 8192 };

TEST(CallSizes, EveryCallSizeAndAnnouncedMaximumAt48kHzSoundsTheSame)
{
    const Stereo reference = render(48000.0, 512, 512, everyLoop, 2.0);
    for (const int announced : announcedMaxima)
        for (const int call : callSizes)
            expectSameRender(reference, render(48000.0, announced, call, everyLoop, 2.0),
                             "announced " + std::to_string(announced) + ", calls of " + std::to_string(call));
}

TEST(CallSizes, At8xTheSmallestAndLargestSizesSoundTheSame)
{
    const Stereo reference = render(48000.0, 512, 512, everyLoopAt8x, 2.0);
    for (const int announced : { 64, 8192 })
        for (const int call : { 1, 1000, 4096 })
            expectSameRender(reference, render(48000.0, announced, call, everyLoopAt8x, 2.0),
                             "announced " + std::to_string(announced) + ", calls of " + std::to_string(call));
}

TEST(CallSizes, OtherRatesSoundTheSameAtTheSmallestAndLargestSizes)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 64000.0, 96000.0, 192000.0 }) {
        const int block = dsp_internal_block((float) rate);
        const Stereo reference = render(rate, block, block, everyLoop, 1.5);
        for (const int announced : { 64, 8192 })
            for (const int call : { 64, 1000, 4096 })
                expectSameRender(reference, render(rate, announced, call, everyLoop, 1.5),
                                 std::to_string((int) rate) + " Hz, announced " + std::to_string(announced)
                                     + ", calls of " + std::to_string(call));
    }
}

} // namespace
