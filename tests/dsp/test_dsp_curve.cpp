// The linear ramp, and the buffer-times-ramp operation.

#include "channels.h"
#include "morrowick/buffer.h"
#include "morrowick/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace morrowick;

namespace {

using test_support::Channels;

// A curve that is initialised and idle at `value`.
Curve idle_at(float value)
{
    // A zero-initialised Curve takes its first target at once, so a ramp length of 0 here and one
    // curve_next leave current on value with countdown 0.
    Curve c {};
    curve_set_target(&c, value, 0);
    curve_next(&c);
    return c;
}

} // namespace

// No ramp runs even though 100 samples are asked for, because this curve has not yet taken any
// target.
TEST(Curve, FirstTargetIsTakenAtOnce)
{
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
    // Over 4 samples the step is (1 - 0) / 4 = 0.25. Each partial sum is exact in float, so the
    // outputs can be compared with ==.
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
    // A length of 0 makes the very next sample the target; there is no sample in between.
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
    // Each case starts idle at target and asks for a 10-sample ramp. An ignored change keeps the
    // old target with countdown 0, while a heard one stores value and countdown 10.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.target << " -> " << k.value);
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
    curve_set_target(&c, 1e-39f, 10);
    EXPECT_EQ(c.target, 0.0f);
    EXPECT_EQ(c.countdown, 0);
    // 2e-38 is above the smallest normal float, so this change from 0 is kept even though it is
    // tiny.
    Curve d = idle_at(0.0f);
    curve_set_target(&d, -2e-38f, 10); // normal: heard
    EXPECT_EQ(d.target, -2e-38f);
}

TEST(Curve, TinyChangeInTheMiddleOfARampChangesNothing)
{
    Curve c = idle_at(0.0f);
    curve_set_target(&c, 1.0f, 10);
    // Three of ten steps leave the ramp at 0.3 with countdown 7, so it is still mid-ramp when the
    // one-ulp change arrives.
    for (int i = 0; i < 3; ++i)
        curve_next(&c);
    // The whole struct is copied so that the four fields can each be checked as unchanged after
    // the ignored change.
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
    // A negative length acts like 0: the first sample is already the target.
    curve_set_target(&c, 1.0f, -5);
    EXPECT_EQ(curve_next(&c), 1.0f);
    EXPECT_EQ(c.current, 1.0f);
    EXPECT_EQ(c.countdown, 0);
    // The next ramp starts from 1, where the sound is.
    curve_set_target(&c, 0.0f, 4);
    // The ramp from 1 to 0 over 4 steps by -0.25, so its first output is 0.75, not 0 - 0.25.
    EXPECT_EQ(curve_next(&c), 0.75f);
}

// ---------------------------------------------------------------------------------------------
// buffer_multiply

TEST(BufferMultiply, EveryChannelGetsTheSameRampThenTheTarget)
{
    // Channel c holds c + 1 in every sample, so each channel's expected output differs and a
    // channel getting the wrong gain is caught.
    Channels b(8, 64);
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 64; ++i)
            b.view.channels[c][i] = static_cast<float>(c + 1);

    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 1.0f, 10); // step 0.1: ten ramp samples left
    // The gain sequence the ramp defines: 0 + step, + step, ... (ten values).
    float gains[10];
    float g = 0.0f;
    const float step = 1.0f / 10.0f;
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
    // All channels share one curve, so it moves by the 64 samples of one channel.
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
    // 100 - 16 = 84: one channel's 16 samples are taken from the countdown.
    EXPECT_EQ(curve.countdown, 84);
}

TEST(BufferMultiply, AbsurdCountdownNeverWritesPastTheBuffer)
{
    // Mend: r = clamp(countdown, 0, n).
    Channels b(2, 64, 16);
    // Every float, including the 16 past the 64 the view covers, starts at 3. Any write beyond the
    // view would then show as a value other than 3.
    for (auto& ch : b.data)
        for (float& x : ch)
            x = 3.0f;
    Curve curve = idle_at(0.0f);
    curve_set_target(&curve, 1.0f, 1000000);
    buffer_multiply(&b.view, &curve, 1.0f);
    for (auto& ch : b.data)
        for (size_t i = 64; i < 80; ++i)
            ASSERT_EQ(ch[i], 3.0f) << "the guard after the buffer is untouched";
    // Only the 64 samples of the block are ramped. The remaining 999936 stay for later blocks.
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

    curve_set_target(&curve, 0.0f, 4);
    for (float& x : b.data[0])
        x = 1.0f;
    buffer_multiply(&b.view, &curve, 1.0f);
    // The ramp runs from 1 down to 0 in four steps of 0.25, then holds at 0 for the rest of the
    // block.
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
    // Comparing bytes covers every field of the curve, including ones the test does not name.
    EXPECT_EQ(std::memcmp(&curve, &before, sizeof curve), 0);
}
