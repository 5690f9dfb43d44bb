// The arena, the linear ramp, the buffer-times-ramp operation and the wet/dry crossfader.

#include "arena.h"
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

// A curve that is initialised and idle at `value`.
Curve idle_at(float value)
{
    // A zero-filled curve is not yet initialised, so its first target is taken at once whatever
    // the ramp length; one curve_next then leaves it idle with current at `value` and countdown 0.
    Curve c {};
    curve_set_target(&c, value, 0);
    curve_next(&c);
    return c;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Arena

TEST(Arena, ServesBlocksFrontToBackAndRefusesWhatDoesNotFit)
{
    // 64-byte blocks are already aligned, so alignment changes nothing here.
    Arena a(100);
    // The first block starts at the base, offset 0, and moves used to 64.
    uint8_t* first = memory_allocate(&a.memory, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a.offset(first), 0);
    EXPECT_EQ(a.memory.used, 64u);

    // 64 more would end at 128, past the capacity of 100, so it is refused.
    EXPECT_EQ(memory_allocate(&a.memory, 64), nullptr);
    EXPECT_EQ(a.memory.used, 64u) << "a refused request leaves used unchanged";

    // 64 is already a 16-byte boundary, so these 36 bytes start at 64 and end exactly at the
    // capacity.
    uint8_t* third = memory_allocate(&a.memory, 36);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(a.offset(third), 64);
    EXPECT_EQ(a.memory.used, 100u);

    // With used at 100, even a single byte lies past the end.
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
    // The cases share one arena and run in order: each expected offset and used value depends on
    // where the case before left used, so reordering or inserting a case changes the numbers after
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at used " << a.memory.used);
        uint8_t* p = memory_allocate(&a.memory, c.size);
        if (c.served) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(a.offset(p), c.offset);
            // Besides the exact offset, the remainder by memory_alignment checks the boundary
            // itself.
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
    // Used becomes 17; rounding it up gives 32, which is past the capacity of 20.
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
    // Each size is tried after a 4-byte block and on a fresh arena. After the block, used rounds
    // up to 16, and 16 + (UINT32_MAX - 15) wraps to exactly 0 in 32 bits, while 16 + (UINT32_MAX -
    // 16) gives UINT32_MAX. Both must be refused with used unchanged.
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
    // Filling the record with a byte pattern means every field checked below, including the unused
    // channel pointers that must end up null, has to be written by buffer_prepare itself.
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
    // 84 is 64 + 20: padding is added before a block is handed out, never after the last one, so
    // used is not rounded up to 96.
    EXPECT_EQ(a.memory.used, 84u);
}

TEST(Buffer, ChannelsThatDoNotFitStayNull)
{
    Arena a(64);
    Buffer b {};
    // Two 32-byte arrays fill the 64 bytes, so the third request is refused and used stays at 64.
    buffer_prepare(&b, 3, 8, &a.memory); // 32 bytes each: the third does not fit
    EXPECT_NE(b.channels[0], nullptr);
    EXPECT_NE(b.channels[1], nullptr);
    EXPECT_EQ(b.channels[2], nullptr);
    EXPECT_EQ(a.memory.used, 64u);
}

// ---------------------------------------------------------------------------------------------
// Curve

TEST(Curve, FirstTargetIsTakenAtOnce)
{
    // The 100-sample ramp is ignored because this is the curve's first target; every sample reads
    // 0.7 at once.
    Curve c {};
    curve_set_target(&c, 0.7f, 100);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(curve_next(&c), 0.7f) << i;
    EXPECT_EQ(c.current, 0.7f);
    EXPECT_EQ(c.countdown, 0);
}

TEST(Curve, RampsLinearlyAndEndsOnTheTarget)
{
    Curve c = idle_at(0.0f);
    // From 0 to 1 over 4 samples the step is 0.25, so the values run 0.25, 0.5, 0.75, 1, then hold
    // at 1.
    curve_set_target(&c, 1.0f, 4);
    const float expected[] = { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(curve_next(&c), expected[i]) << i;
        if (i == 3) {
            EXPECT_EQ(c.current, 1.0f) << "current is exactly the target after the last step";
            EXPECT_EQ(c.countdown, 0);
        }
    }
}

TEST(Curve, RampOfLengthZeroTakesEffectAtOnce)
{
    Curve c = idle_at(0.0f);
    // A ramp length of 0 jumps on the very next sample.
    curve_set_target(&c, 1.0f, 0);
    EXPECT_EQ(curve_next(&c), 1.0f);
    EXPECT_EQ(c.current, 1.0f);
    EXPECT_EQ(curve_next(&c), 1.0f);
}

TEST(Curve, ChangesTooSmallToHearAreIgnored)
{
    const float one_ulp_above = std::nextafter(1.0f, 2.0f);     // 1 + 2^-23
    const float two_ulps_above = std::nextafter(one_ulp_above, 2.0f); // 1 + 2^-22
    struct Case { float target; float value; bool ignored; };
    const Case cases[] = {
        { 1.0f, one_ulp_above, true },       // d = 2^-23 <= (1 + 2^-23) * 2^-23
        { 1.0f, two_ulps_above, false },     // d = 2^-22 > (1 + 2^-22) * 2^-23
        { one_ulp_above, 1.0f, true },       // the signed larger of the two counts
        { 1.0f, 1.0f, true },                // no difference
        { -1.0f, -1.0f, true },              // negative: only an exact match is ignored
        { -1.0f, std::nextafter(-1.0f, -2.0f), false },
        { -1.0f, std::nextafter(-1.0f, 0.0f), false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.target << " -> " << k.value);
        // Each case starts from an idle curve at the old target, so an ignored change leaves
        // target and countdown exactly as idle_at set them.
        Curve c = idle_at(k.target);
        curve_set_target(&c, k.value, 10);
        if (k.ignored) {
            EXPECT_EQ(c.target, k.target);
            EXPECT_EQ(c.countdown, 0);
        } else {
            EXPECT_EQ(c.target, k.value);
            EXPECT_EQ(c.countdown, 10);
        }
    }
}

TEST(Curve, DifferencesBelowTheSmallestNormalFloatAreIgnored)
{
    // 1e-39 is subnormal: less than 1.17549435e-38 away from 0.
    Curve c = idle_at(0.0f);
    // 1e-39 from 0 is below the smallest normal float, so target and countdown stay as they were.
    curve_set_target(&c, 1e-39f, 10);
    EXPECT_EQ(c.target, 0.0f);
    EXPECT_EQ(c.countdown, 0);
    Curve d = idle_at(0.0f);
    curve_set_target(&d, -2e-38f, 10); // normal: heard
    EXPECT_EQ(d.target, -2e-38f);
}

TEST(Curve, TinyChangeInTheMiddleOfARampChangesNothing)
{
    Curve c = idle_at(0.0f);
    curve_set_target(&c, 1.0f, 10);
    for (int i = 0; i < 3; ++i)
        curve_next(&c);
    // A snapshot three samples into the ramp; an ignored target must leave every field of the
    // running ramp as it was.
    const Curve before = c;
    curve_set_target(&c, std::nextafter(1.0f, 2.0f), 10);
    EXPECT_EQ(c.target, before.target);
    EXPECT_EQ(c.step, before.step);
    EXPECT_EQ(c.countdown, before.countdown);
    EXPECT_EQ(c.current, before.current);
}

TEST(Curve, NegativeRampLengthEndsAtTheTarget)
{
    // Mend: a ramp that never runs still leaves current at the target that is heard.
    Curve c = idle_at(0.0f);
    // A negative ramp length acts like 0: the next sample is the target and the countdown ends at
    // 0, never below.
    curve_set_target(&c, 1.0f, -5);
    EXPECT_EQ(curve_next(&c), 1.0f);
    EXPECT_EQ(c.current, 1.0f);
    EXPECT_EQ(c.countdown, 0);
    // The next ramp starts from 1, where the sound is.
    curve_set_target(&c, 0.0f, 4);
    // The new ramp runs from 1 to 0 over 4 samples, so its first step gives 1 - 0.25.
    EXPECT_EQ(curve_next(&c), 0.75f);
}

// ---------------------------------------------------------------------------------------------
// buffer_multiply

namespace {

// Owns one vector per channel with `guard` extra samples past num_samples, and points a Buffer
// view at them. A test can then read the guard to see whether a call wrote beyond the samples the
// view declares.
struct Channels {
    Channels(int channels, int samples, int guard = 0)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(samples + guard), 0.0f))
    {
        view = Buffer {};
        view.num_channels = channels;
        view.num_samples = samples;
        for (size_t c = 0; c < data.size(); ++c)
            view.channels[c] = data[c].data();
    }
    std::vector<std::vector<float>> data;
    Buffer view;
};

} // namespace

TEST(BufferMultiply, EveryChannelGetsTheSameRampThenTheTarget)
{
    Channels b(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            b.view.channels[c][i] = static_cast<float>(c + 1);

    Curve curve = idle_at(0.0f);
    // From 0 to 1 over 10 samples gives a step of 0.1.
    curve_set_target(&curve, 1.0f, 10); // step 0.1: ten ramp samples left
    // The gain sequence the ramp defines: 0 + step, + step, ... (ten values).
    float gains[10];
    float g = 0.0f;
    const float step = 1.0f / 10.0f;
    // The gains are summed one step at a time, not computed as (i + 1) * step, so their rounding
    // follows the ramp's own sequence and the exact comparisons below hold.
    for (float& gain : gains) {
        g = g + step;
        gain = g;
    }

    const float factor = 0.5f;
    buffer_multiply(&b.view, &curve, factor);
    for (int c = 0; c < 8; ++c) {
        const float x = static_cast<float>(c + 1);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(b.view.channels[c][i], (gains[i] * x) * factor) << "channel " << c << " sample " << i;
        for (int i = 10; i < 64; ++i)
            ASSERT_EQ(b.view.channels[c][i], x * (1.0f * factor)) << "channel " << c << " sample " << i;
    }
    EXPECT_EQ(curve.countdown, 0) << "advanced by 64 samples, not 8 x 64";
    EXPECT_EQ(curve.current, 1.0f);
    EXPECT_EQ(curve.target, 1.0f);
}

TEST(BufferMultiply, AdvancesTheCurveByOneChannelsWorth)
{
    Channels b(8, 16);
    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 1.0f, 100);
    buffer_multiply(&b.view, &curve, 1.0f);
    // Eight channels of 16 samples move the countdown only 16, from 100 to 84, because every
    // channel gets the same stretch of the ramp.
    EXPECT_EQ(curve.countdown, 84);
}

TEST(BufferMultiply, AbsurdCountdownNeverWritesPastTheBuffer)
{
    // Mend: r = clamp(countdown, 0, n).
    Channels b(2, 64, 16);
    for (auto& ch : b.data)
        for (float& x : ch)
            x = 3.0f;
    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 1.0f, 1000000);
    buffer_multiply(&b.view, &curve, 1.0f);
    for (auto& ch : b.data)
        for (size_t i = 64; i < 80; ++i)
            ASSERT_EQ(ch[i], 3.0f) << "the guard after the buffer is untouched";
    // The curve still advances by only the 64 samples of the block.
    EXPECT_EQ(curve.countdown, 1000000 - 64);
}

TEST(BufferMultiply, NegativeCountdownScalesByTheTargetAndLeavesTheCurveIdleThere)
{
    Channels b(2, 32, 16);
    for (auto& ch : b.data)
        for (float& x : ch)
            x = 3.0f;
    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 0.5f, -7);
    // A negative countdown scales the whole block by the target: 3 * (0.5 * 2) = 3, while the
    // guard samples stay at 3 as they were.
    buffer_multiply(&b.view, &curve, 2.0f);
    for (auto& ch : b.data) {
        for (size_t i = 0; i < 32; ++i)
            ASSERT_EQ(ch[i], 3.0f * (0.5f * 2.0f));
        for (size_t i = 32; i < 48; ++i)
            ASSERT_EQ(ch[i], 3.0f);
    }
    EXPECT_EQ(curve.countdown, 0);
    EXPECT_EQ(curve.current, 0.5f);
}

TEST(BufferMultiply, NextRampStartsFromWhereTheSoundIs)
{
    // Mend: an instant change (ramp length 0) scales the block by the new target, so the
    // write-back leaves current there; the next ramp starts from 1, not from the old 0.
    Channels b(1, 8);
    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 1.0f, 0);
    for (float& x : b.data[0])
        x = 1.0f;
    buffer_multiply(&b.view, &curve, 1.0f);
    EXPECT_EQ(b.view.channels[0][0], 1.0f);
    EXPECT_EQ(curve.current, 1.0f);

    // The ramp starts from current, 1, down to 0 over 4 samples: 0.75, 0.5, 0.25, then 0 for the
    // rest.
    curve_set_target(&curve, 0.0f, 4);
    for (float& x : b.data[0])
        x = 1.0f;
    buffer_multiply(&b.view, &curve, 1.0f);
    const float expected[] = { 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.view.channels[0][i], expected[i]) << i;
}

TEST(BufferMultiply, IdleCurveAtItsTargetIsLeftExactlyAsItWas)
{
    Channels b(1, 8);
    Curve curve = idle_at(0.25f);
    const Curve before = curve;
    buffer_multiply(&b.view, &curve, 1.0f);
    // Compared byte for byte, so even a rewrite of a field with an equal value would fail the
    // test.
    EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0);
}

// ---------------------------------------------------------------------------------------------
// Mix

namespace {

struct MixFixture {
    MixFixture(int dry_channels, int max_block, int ramp) : arena(1 << 16)
    {
        Mix garbage;
        std::memset(&garbage, 0x77, sizeof garbage);
        mix = garbage; // mix_prepare zero-fills the record itself
        // The arena holds 1 << 16 bytes, room for the dry buffer of every fixture here.
        mix_prepare(&mix, dry_channels, max_block, ramp, &arena.memory);
    }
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
    EXPECT_EQ(f.arena.offset(f.mix.dry.channels[0]), 0);
    // 128 floats are 512 bytes, already a multiple of 16, so the second channel follows directly.
    EXPECT_EQ(f.arena.offset(f.mix.dry.channels[1]), 512);
}

TEST(Mix, DryOnlySpreadsTheSavedStereoSignalOverEightChannels)
{
    MixFixture f(2, 64, 100);
    Channels input(2, 64);
    for (int i = 0; i < 64; ++i) {
        input.view.channels[0][i] = 0.5f + static_cast<float>(i);
        input.view.channels[1][i] = -0.25f - static_cast<float>(i);
    }
    f.mix.mix = 0.0f;
    // mix_process_dry saves the input before the wet block is processed; mix_process_wet then
    // blends the saved dry signal into the wet buffer in place.
    mix_process_dry(&f.mix, &input.view);

    Channels wet(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            wet.view.channels[c][i] = 100.0f + static_cast<float>(c);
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
    f.mix.mix = 1.0f;
    mix_process_dry(&f.mix, &input.view);
    Channels wet(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            wet.view.channels[c][i] = 0.125f * static_cast<float>(i - c);
    // A copy of every channel, compared after the call, shows mix 1 leaves the wet buffer
    // untouched.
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
    // Both gain curves start uninitialised, so this first block takes dry 1 and wet 0 at once,
    // without a ramp.
    mix_process_dry(&f.mix, &input.view);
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
    // The 4-sample ramps end inside the 8-sample block, so both gains sit at their targets.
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
    // The input has a third channel and only 5 samples. The two dry channels take its first two
    // channels' first 5 samples, and the rest of the saved buffer keeps its -1 markers.
    Channels input(3, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i)
            input.view.channels[c][i] = static_cast<float>(10 * c + i);
    mix_process_dry(&f.mix, &input.view);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.mix.dry.channels[c][i], static_cast<float>(10 * c + i));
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
    // A mono input lacks the second dry channel and a 32-sample block exceeds the 16 the dry
    // buffer holds. Both calls are refused, so the -1 markers remain.
    mix_process_dry(&f.mix, &mono.view);
    Channels too_long(2, 32);
    mix_process_dry(&f.mix, &too_long.view);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(f.mix.dry.channels[c][i], -1.0f);

    Channels wet_too_long(2, 32);
    for (auto& ch : wet_too_long.data)
        for (float& x : ch)
            x = 4.0f;
    // A wet block longer than the dry buffer is left unscaled, and the wet gain is never
    // initialised, which shows the call did not touch it.
    mix_process_wet(&f.mix, &wet_too_long.view);
    for (auto& ch : wet_too_long.data)
        for (float x : ch)
            ASSERT_EQ(x, 4.0f);
    EXPECT_FALSE(f.mix.wet_gain.initialized);

    Channels wide(2, 16);
    Buffer too_wide = wide.view;
    // A channel count of 17 is refused in the same way; the gain stays uninitialised.
    too_wide.num_channels = 17;
    mix_process_wet(&f.mix, &too_wide);
    EXPECT_FALSE(f.mix.wet_gain.initialized);
}
