// The wet/dry crossfader.

#include "arena.h"
#include "channels.h"
#include "morrowick/buffer.h"
#include "morrowick/curve.h"
#include "morrowick/mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace morrowick;

namespace {

using test_support::Arena;
using test_support::Channels;

} // namespace

namespace {

struct MixFixture {
    MixFixture(int dry_channels, int max_block, int ramp) : arena(1 << 16)
    {
        // The record starts as a repeated byte pattern, so every field the tests expect to be zero
        // or false must have been set by mix_prepare.
        Mix garbage;
        std::memset(&garbage, 0x77, sizeof garbage);
        mix = garbage; // mix_prepare zero-fills the record itself
        // The dry buffer comes out of the arena, so its channel pointers stay valid only while the
        // fixture lives.
        mix_prepare(&mix, dry_channels, max_block, ramp, &arena.memory);
    }
    // Declared before mix, so it is built first and destroyed last; the dry channels point into
    // its memory.
    Arena arena;
    Mix mix;
};

} // namespace

TEST(Mix, PrepareZeroFillsAndCarvesTheDryBuffer)
{
    MixFixture f(2, 128, 2400);
    EXPECT_EQ(f.mix.ramp_samples, 2400);
    EXPECT_EQ(f.mix.mix, 0.0f);
    EXPECT_EQ(f.mix.dry.num_channels, 2);
    EXPECT_EQ(f.mix.dry.num_samples, 128);
    EXPECT_FALSE(f.mix.dry_gain.initialized);
    EXPECT_FALSE(f.mix.wet_gain.initialized);
    // The dry channels are carved in turn from the start of the arena: 128 samples of 4-byte
    // floats put channel 1 at byte 512.
    EXPECT_EQ(f.arena.offset(f.mix.dry.channels[0]), 0);
    EXPECT_EQ(f.arena.offset(f.mix.dry.channels[1]), 512);
}

// With two dry channels and eight wet ones, wet channel c takes dry channel c % 2, so channels 0,
// 2, 4 and 6 carry the left input.
TEST(Mix, DryOnlySpreadsTheSavedStereoSignalOverEightChannels)
{
    MixFixture f(2, 64, 100);
    Channels input(2, 64);
    for (int i = 0; i < 64; ++i) {
        input.view.channels[0][i] = 0.5f + static_cast<float>(i);
        input.view.channels[1][i] = -0.25f - static_cast<float>(i);
    }
    f.mix.mix = 0.0f;
    mix_process_dry(&f.mix, &input.view);

    Channels wet(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            wet.view.channels[c][i] = 100.0f + static_cast<float>(c);
    // At mix 0 the first call sets the gains directly, with no ramp, so every wet sample is
    // replaced by the dry one from sample 0 on.
    mix_process_wet(&f.mix, &wet.view);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(wet.view.channels[c][i], input.view.channels[c % 2][i]) << "channel " << c << " sample " << i;
}

TEST(Mix, WetOnlyLeavesTheWetSignalUnchanged)
{
    MixFixture f(2, 64, 100);
    Channels input(2, 64);
    for (int i = 0; i < 64; ++i)
        input.view.channels[0][i] = input.view.channels[1][i] = 7.0f;
    // At mix 1 the dry gain is 0 and the wet gain 1, so the wet samples must come back bit for
    // bit.
    f.mix.mix = 1.0f;
    mix_process_dry(&f.mix, &input.view);
    Channels wet(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            wet.view.channels[c][i] = 0.125f * static_cast<float>(i - c);
    const auto original = wet.data;
    mix_process_wet(&f.mix, &wet.view);
    EXPECT_EQ(wet.data, original);
}

TEST(Mix, ChangingTheMixRampsBothGainsOverTheRampLength)
{
    MixFixture f(1, 8, 4);
    Channels input(1, 8);
    Channels wet(1, 8);
    // First block at mix 0 sets both gains at once.
    f.mix.mix = 0.0f;
    mix_process_dry(&f.mix, &input.view);
    // This first pair of calls marks both gains initialized, so the next change of mix ramps
    // instead of jumping.
    mix_process_wet(&f.mix, &wet.view);

    // Then mix 1: dry 1 -> 0 and wet 0 -> 1 over 4 samples. dry 1, wet 2:
    // (0.75 + 0.5), (0.5 + 1), (0.25 + 1.5), (0 + 2), then 2.
    for (float& x : input.data[0])
        x = 1.0f;
    for (float& x : wet.data[0])
        x = 2.0f;
    f.mix.mix = 1.0f;
    mix_process_dry(&f.mix, &input.view);
    mix_process_wet(&f.mix, &wet.view);
    const float expected[] = { 1.25f, 1.5f, 1.75f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(wet.view.channels[0][i], expected[i]) << i;
    // The 4-sample ramp ends inside the 8-sample block, so both gains sit exactly on their targets
    // afterwards.
    EXPECT_EQ(f.mix.dry_gain.current, 0.0f);
    EXPECT_EQ(f.mix.wet_gain.current, 1.0f);
}

TEST(Mix, HalfMixIsTheLinearCrossfade)
{
    MixFixture f(2, 4, 10);
    Channels input(2, 4);
    Channels wet(2, 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i) {
            input.view.channels[c][i] = 1.0f;
            wet.view.channels[c][i] = 3.0f;
        }
    f.mix.mix = 0.5f;
    mix_process_dry(&f.mix, &input.view);
    mix_process_wet(&f.mix, &wet.view);
    // 0.5 x 1 + 0.5 x 3 = 2 is exact in float, so exact equality holds.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(wet.view.channels[c][i], 0.5f * 1.0f + 0.5f * 3.0f);
}

TEST(Mix, ProcessDryCopiesOnlyTheInputsSampleCount)
{
    MixFixture f(2, 16, 10);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            f.mix.dry.channels[c][i] = -1.0f;
    // Three input channels against two dry channels: only the first two are saved, and only 5 of
    // the 16 samples.
    Channels input(3, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i)
            input.view.channels[c][i] = static_cast<float>(10 * c + i);
    mix_process_dry(&f.mix, &input.view);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.mix.dry.channels[c][i], static_cast<float>(10 * c + i));
        // Samples past the input's length keep the -1 marker, so a shorter block does not clear
        // the rest of the buffer.
        for (int i = 5; i < 16; ++i)
            EXPECT_EQ(f.mix.dry.channels[c][i], -1.0f);
    }
}

TEST(Mix, WetWithoutDryChannelsDoesNothing)
{
    // Mend: no division by a zero channel count.
    MixFixture f(0, 16, 10);
    Channels wet(2, 16);
    for (auto& ch : wet.data)
        for (float& x : ch)
            x = 0.5f;
    f.mix.mix = 0.3f;
    // With zero dry channels the wet samples keep their 0.5.
    mix_process_wet(&f.mix, &wet.view);
    for (auto& ch : wet.data)
        for (float x : ch)
            EXPECT_EQ(x, 0.5f);
}

TEST(Mix, CallsBeyondWhatTheBuffersHoldDoNothing)
{
    // Mend: a block longer than the saved dry buffer, or an input lacking dry channels, would
    // write or read past the arrays.
    MixFixture f(2, 16, 10);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            f.mix.dry.channels[c][i] = -1.0f;

    Channels mono(1, 16);
    // One channel is too few for the two the dry buffer saves, so the call is refused and the -1
    // markers survive.
    mix_process_dry(&f.mix, &mono.view);
    Channels too_long(2, 32);
    // 32 samples exceed the 16 prepared for, so this call is refused as well.
    mix_process_dry(&f.mix, &too_long.view);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(f.mix.dry.channels[c][i], -1.0f);

    Channels wet_too_long(2, 32);
    for (auto& ch : wet_too_long.data)
        for (float& x : ch)
            x = 4.0f;
    // A wet block longer than the dry buffer leaves its samples at 4 and the gains uninitialized,
    // showing the call ends before any gain step.
    mix_process_wet(&f.mix, &wet_too_long.view);
    for (auto& ch : wet_too_long.data)
        for (float x : ch)
            ASSERT_EQ(x, 4.0f);
    EXPECT_FALSE(f.mix.wet_gain.initialized);

    Channels wide(2, 16);
    Buffer too_wide = wide.view;
    // A count of 17 channels is refused too, and the gains stay uninitialized.
    too_wide.num_channels = 17;
    mix_process_wet(&f.mix, &too_wide);
    EXPECT_FALSE(f.mix.wet_gain.initialized);
}
