// The delay line: block delay, gliding per-sample reads, crossfaded jumps and length switches.

#include "arena.h"
#include "channels.h"
#include "morrowick/delay.h"

#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace morrowick;
using namespace morrowick::block;
using test_support::Arena;
using test_support::Io;

namespace {

// A line prepared in its own arena.
struct Line {
    Line(int channels, int length, float sample_rate) : arena(1u << 22)
    {
        delay_prepare(&d, channels, length, sample_rate, &arena.memory);
    }
    Arena arena;
    Delay d {};
};

} // namespace

TEST(DelayConstants, AreTruncatedFromSinglePrecisionMilliseconds)
{
    // ms = rate / 1000 in single precision. At 44.1 kHz, ms = 44.09999847; its products with
    // 10 and 20 fall exactly halfway between two floats and round (to even) up to 441 and 882:
    // in double precision they would truncate to 440 and 881 (8810).
    struct Case { float rate; int glide; int read_fade; int write_fade; };
    const Case cases[] = {
        { 48000.0f, 480, 9600, 960 },
        { 44100.0f, 441, 8820, 882 },
        { 96000.0f, 960, 19200, 1920 },
        { 22050.0f, 220, 4410, 441 },
        { 0.0f, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(delay_glide_samples(c.rate), c.glide);
        EXPECT_EQ(delay_read_fade_samples(c.rate), c.read_fade);
        EXPECT_EQ(delay_write_fade_samples(c.rate), c.write_fade);
    }
}

TEST(DelayWrap, IsTheTrueModuloForEveryPosition)
{
    struct Case {
        int position;
        int ring;
        int wrapped;
    };
    const Case cases[] = {
        { 0, 5, 0 },   { 4, 5, 4 },   { 5, 5, 0 },    { 9, 5, 4 },   { 10, 5, 0 },
        { 23, 5, 3 },  { -1, 5, 4 },  { -5, 5, 0 },   { -6, 5, 4 },  { -23, 5, 2 },
        { 0, 1, 0 },   { -1, 1, 0 },  { 7, 1, 0 },    { INT_MAX, 7, 1 }, { INT_MIN, 7, 5 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(delay_wrap(c.position, c.ring), c.wrapped) << c.position << " mod " << c.ring;
}

TEST(DelayPrepare, SetsLengthsAndCarvesTheRingThenTheScratch)
{
    Line line(2, 4800, 48000.0f);
    const Delay& d = line.d;
    EXPECT_EQ(d.sample_rate, 48000.0f);
    EXPECT_EQ(d.delay, 4800.0f);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(d.length[c], c < 2 ? 4800 : 0) << c;
        EXPECT_EQ(d.active_length[c], c < 2 ? 4800 : 0) << c;
        EXPECT_EQ(d.write_pos[c], 0);
        EXPECT_EQ(d.read_fade[c].state, 0);
        EXPECT_EQ(d.write_fade[c].state, 0);
        EXPECT_EQ(d.write_fade[c].gain, 0.0f);
        EXPECT_FALSE(d.read_curve[c].initialized);
    }
    EXPECT_EQ(d.buffer.num_channels, 2);
    EXPECT_EQ(d.buffer.num_samples, 4800);
    EXPECT_EQ(d.scratch.num_channels, 1);
    EXPECT_EQ(d.scratch.num_samples, 4800);
    const uint8_t* base = line.arena.memory.base;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d.buffer.channels[0]) - base, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d.buffer.channels[1]) - base, 19200);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d.scratch.channels[0]) - base, 38400);
    EXPECT_EQ(d.jump_delay, 0.0f);
}

TEST(DelayPrepare, LengthBelowOneIsPreparedAsOneSample)
{
    // Mend: a ring of 0 samples could not be indexed or wrapped.
    for (int length : { 0, -5 }) {
        Line line(1, length, 48000.0f);
        EXPECT_EQ(line.d.buffer.num_samples, 1);
        EXPECT_EQ(line.d.length[0], 1);
        EXPECT_EQ(line.d.active_length[0], 1);
        EXPECT_EQ(line.d.delay, 1.0f);
        // It runs: the per-sample path and the block path stay inside the one sample.
        for (int i = 0; i < 10; ++i) {
            delay_process_sample_read(&line.d, 0);
            delay_process_sample_write_internal(&line.d, 0, 1.0f);
            EXPECT_EQ(line.d.write_pos[0], 0);
        }
        Io io(1, 1, 2.0f);
        delay_process(&line.d, &io.view);
        EXPECT_EQ(line.d.write_pos[0], 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Block delay

TEST(DelayBlock, ReturnsTheInputThousandSamplesLaterWrappingAt4800)
{
    Line line(2, 4800, 48000.0f);
    line.d.delay = 1000.0f;
    const int block = 256;
    const int total = 40 * block; // more than two trips round the ring
    Io io(2, block);
    Buffer& b = io.view;
    for (int start = 0; start < total; start += block) {
        for (int i = 0; i < block; ++i) {
            b.channels[0][i] = static_cast<float>(start + i + 1);
            b.channels[1][i] = -static_cast<float>(start + i + 1);
        }
        delay_process(&line.d, &b);
        for (int i = 0; i < block; ++i) {
            const int n = start + i;
            const float expected = n < 1000 ? 0.0f : static_cast<float>(n - 1000 + 1);
            ASSERT_EQ(b.channels[0][i], expected) << "sample " << n;
            ASSERT_EQ(b.channels[1][i], -expected) << "sample " << n;
        }
        EXPECT_EQ(line.d.write_pos[0], (start + block) % 4800);
        EXPECT_EQ(line.d.write_pos[1], (start + block) % 4800);
    }
}

TEST(DelayBlock, DelayOfTheWholeRingDelaysByTheRing)
{
    // The diffuser's use: delay == length.
    Line line(1, 300, 48000.0f);
    Io io(1, 100);
    Buffer& b = io.view;
    for (int start = 0; start < 1200; start += 100) {
        for (int i = 0; i < 100; ++i)
            b.channels[0][i] = static_cast<float>(start + i + 1);
        delay_process(&line.d, &b);
        for (int i = 0; i < 100; ++i) {
            const int n = start + i;
            ASSERT_EQ(b.channels[0][i], n < 300 ? 0.0f : static_cast<float>(n - 300 + 1)) << n;
        }
    }
}

TEST(DelayBlock, UsesNeitherGlideNorFadesNorLengths)
{
    Line line(1, 480, 48000.0f);
    line.d.delay = 100.0f;
    line.d.length[0] = 20; // ignored by the block process
    line.d.jump_delay = 7.0f;
    Io io(1, 64, 1.0f);
    delay_process(&line.d, &io.view);
    EXPECT_EQ(line.d.active_length[0], 480);
    EXPECT_EQ(line.d.read_fade[0].state, 0);
    EXPECT_EQ(line.d.write_fade[0].state, 0);
    EXPECT_FALSE(line.d.read_curve[0].initialized);
}

TEST(DelayBlock, DelaysOutsideTheLineAreClampedIntoIt)
{
    // Mend: not a number or negative reads as delay 0, beyond the line as the line's length;
    // no index outside the buffer.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float delay; float behaves_as; };
    const Case cases[] = {
        { std::nanf(""), 0.0f }, { -inf, 0.0f }, { -5.0f, 0.0f }, { -1e30f, 0.0f },
        { inf, 480.0f }, { 1e30f, 480.0f }, { 5000.0f, 480.0f }, { 481.0f, 480.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        Line bad(1, 480, 48000.0f);
        Line good(1, 480, 48000.0f);
        bad.d.delay = c.delay;
        good.d.delay = c.behaves_as;
        Io a(1, 96);
        Io e(1, 96);
        Buffer& ab = a.view;
        Buffer& eb = e.view;
        for (int start = 0; start < 2000; start += 96) {
            for (int i = 0; i < 96; ++i)
                ab.channels[0][i] = eb.channels[0][i] = static_cast<float>(start + i + 1);
            delay_process(&bad.d, &ab);
            delay_process(&good.d, &eb);
            ASSERT_EQ(a.data, e.data);
        }
    }
}

TEST(DelayBlock, BlockLongerThanTheRingDoesNothing)
{
    Line line(1, 64, 48000.0f);
    Io io(1, 65, 3.0f);
    delay_process(&line.d, &io.view);
    EXPECT_EQ(line.d.write_pos[0], 0);
    for (float x : io.data[0])
        EXPECT_EQ(x, 3.0f);
}

// ---------------------------------------------------------------------------------------------
// Per-sample reads

namespace {

// One read then one write of (n + 1) for global sample n; returns the read.
float step(Delay* d, int n, int channel = 0)
{
    const float y = delay_process_sample_read(d, channel);
    delay_process_sample_write_internal(d, channel, static_cast<float>(n + 1));
    return y;
}

// Steps a fresh line from sample 0 at one steady delay for `samples` samples; returns the
// number of the next sample.
int run_steady(Delay* d, float delay, int samples)
{
    d->delay = delay;
    int n = 0;
    for (; n < samples; ++n)
        step(d, n);
    return n;
}

} // namespace

TEST(DelayRead, ReadBeforeAnyWriteIsSilent)
{
    Line line(1, 4800, 48000.0f);
    line.d.buffer.channels[0][0] = 5.0f; // even with something in the ring
    line.d.delay = 0.0f;
    EXPECT_EQ(delay_process_sample_read(&line.d, 0), 0.0f);
}

TEST(DelayRead, FreshLineReadsAtItsFirstDelayAtOnce)
{
    Line line(1, 4800, 48000.0f);
    line.d.delay = 2400.0f;
    for (int n = 0; n < 6000; ++n) {
        const float y = step(&line.d, n);
        ASSERT_EQ(line.d.read_curve[0].current, 2400.0f) << "no glide from 0, sample " << n;
        ASSERT_EQ(y, n < 2400 ? 0.0f : static_cast<float>(n - 2400 + 1)) << n;
    }
}

TEST(DelayRead, DelayChangeGlidesOver480SamplesInEqualSteps)
{
    Line line(1, 4800, 48000.0f);
    int n = run_steady(&line.d, 100.0f, 1000);
    line.d.delay = 580.0f;
    // (580 - 100) / 480 = 1 sample per sample: 101, 102, ..., 580, then 580.
    for (int k = 1; k <= 600; ++k, ++n) {
        const float y = step(&line.d, n);
        const int expected_delay = k <= 480 ? 100 + k : 580;
        ASSERT_EQ(line.d.read_curve[0].current, static_cast<float>(expected_delay)) << k;
        ASSERT_EQ(y, static_cast<float>(n + 1 - expected_delay)) << k;
    }
}

TEST(DelayRead, JumpFadesOutJumpsAndFadesInWithOneSilentSample)
{
    Line line(1, 4800, 48000.0f);
    line.d.delay = 100.0f;
    for (int n = 0; n < 4800; ++n) {
        delay_process_sample_read(&line.d, 0);
        delay_process_sample_write_internal(&line.d, 0, 1.0f);
    }
    // The caller moves the glide target along with the jump, so nothing glides afterwards.
    line.d.jump_delay = 1000.0f;
    line.d.delay = 1000.0f;
    const int F = 9600;
    std::vector<float> read(2 * F + 10);
    float* gains = read.data();
    for (int n = 0; n < 2 * F + 10; ++n) {
        gains[n] = delay_process_sample_read(&line.d, 0);
        delay_process_sample_write_internal(&line.d, 0, 1.0f);
    }
    EXPECT_EQ(gains[0], 1.0f) << "the sample that notices the change keeps full gain";
    for (int k = 0; k < F; ++k) // counter F-1 .. 0
        ASSERT_EQ(gains[1 + k], static_cast<float>(F - 1 - k) / static_cast<float>(F)) << k;
    for (int k = 0; k < F; ++k)
        ASSERT_EQ(gains[1 + F + k], 1.0f - static_cast<float>(F - 1 - k) / static_cast<float>(F)) << k;
    for (int k = 2 * F + 1; k < 2 * F + 10; ++k)
        EXPECT_EQ(gains[k], 1.0f);
    int zeros = 0;
    for (float g : read)
        zeros += g == 0.0f;
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(line.d.applied_jump[0], 1000.0f);
    EXPECT_EQ(line.d.read_curve[0].current, 1000.0f);
    EXPECT_EQ(line.d.read_fade[0].state, 0);
}

TEST(DelayRead, FreshReaderTakesItsFirstJumpDelayAtOnce)
{
    // A reader that has never read has nothing to fade away from: the jump delay found at its
    // first read is where it reads from the first sample on, at full gain, with no glide. Later
    // changes fade as usual.
    Line line(1, 4800, 48000.0f);
    line.d.jump_delay = 1000.0f;
    line.d.delay = 1000.0f;
    for (int n = 0; n < 3000; ++n) {
        const float y = step(&line.d, n);
        ASSERT_EQ(y, n < 1000 ? 0.0f : static_cast<float>(n - 1000 + 1)) << n;
        ASSERT_EQ(line.d.read_fade[0].state, 0) << n;
        ASSERT_EQ(line.d.read_curve[0].current, 1000.0f) << n;
    }
    EXPECT_EQ(line.d.applied_jump[0], 1000.0f);
    line.d.jump_delay = 500.0f;
    line.d.delay = 500.0f;
    step(&line.d, 3000);
    EXPECT_EQ(line.d.read_fade[0].state, 1) << "a later jump fades out first";
}

TEST(DelayRead, TheJumpMovesTheReadToTheJumpDelay)
{
    Line line(1, 48000, 48000.0f);
    int n = run_steady(&line.d, 100.0f, 2000);
    line.d.jump_delay = 1000.0f;
    line.d.delay = 1000.0f; // does not glide while the fades run
    const int F = 9600;
    // Change noticed (gain 1, delay 100), fade-out at 100 (the last one at gain 0), then the
    // fade-in reads at 1000.
    EXPECT_EQ(step(&line.d, n), static_cast<float>(n + 1 - 100));
    ++n;
    for (int k = 0; k < F; ++k, ++n) {
        const float gain = static_cast<float>(F - 1 - k) / static_cast<float>(F);
        ASSERT_EQ(step(&line.d, n), static_cast<float>(n + 1 - 100) * 1.0f * gain) << k;
    }
    for (int k = 0; k < F; ++k, ++n) {
        const float gain = 1.0f - static_cast<float>(F - 1 - k) / static_cast<float>(F);
        ASSERT_EQ(step(&line.d, n), static_cast<float>(n + 1 - 1000) * 1.0f * gain) << k;
    }
    EXPECT_EQ(step(&line.d, n), static_cast<float>(n + 1 - 1000));
}

TEST(DelayRead, PositionRoundedToTheRingLengthReadsIndexZero)
{
    Line line(1, 4800, 48000.0f);
    float* x = line.d.buffer.channels[0];
    for (int i = 0; i < 4800; ++i)
        x[i] = static_cast<float>(i + 1);
    line.d.write_fade[0].gain = 1.0f;
    // p = 0 - 1e-5 = -1e-5; adding 4800 rounds to exactly 4800, which the second loop takes
    // back to 0: index 0, no interpolation, no index 4800.
    line.d.delay = 1e-5f;
    EXPECT_EQ(delay_process_sample_read(&line.d, 0), 1.0f);
}

TEST(DelayRead, PositionMinusHalfReadsBetweenTheLastSampleAndTheFirst)
{
    Line line(1, 4800, 48000.0f);
    float* x = line.d.buffer.channels[0];
    x[4799] = 2.0f;
    x[0] = 4.0f;
    line.d.write_fade[0].gain = 1.0f;
    line.d.delay = 0.5f;
    EXPECT_EQ(delay_process_sample_read(&line.d, 0), 3.0f);
}

TEST(DelayRead, DelaysOutsideTheLineAreClampedIntoIt)
{
    // Mend: not a number, negative or beyond the line: clamped to 0..4800, which both read the
    // sample at the write position; no endless loop adding the length, no index outside.
    const float inf = std::numeric_limits<float>::infinity();
    for (float delay : { std::nanf(""), inf, -inf, -5.0f, -1e30f, 1e30f, 1e9f, 4800.0f, 0.0f }) {
        SCOPED_TRACE(delay);
        Line line(1, 4800, 48000.0f);
        float* x = line.d.buffer.channels[0];
        for (int i = 0; i < 4800; ++i)
            x[i] = static_cast<float>(i + 1);
        line.d.write_fade[0].gain = 1.0f;
        line.d.write_pos[0] = 123;
        line.d.delay = delay;
        EXPECT_EQ(delay_process_sample_read(&line.d, 0), 124.0f);
    }
}

TEST(DelayRead, ChannelsAreIndependent)
{
    Line line(2, 4800, 48000.0f);
    line.d.delay = 10.0f;
    for (int n = 0; n < 100; ++n) {
        const float a = delay_process_sample_read(&line.d, 0);
        delay_process_sample_write_internal(&line.d, 0, static_cast<float>(n + 1));
        const float b = delay_process_sample_read(&line.d, 1);
        delay_process_sample_write_internal(&line.d, 1, -static_cast<float>(n + 1));
        ASSERT_EQ(a, n < 10 ? 0.0f : static_cast<float>(n - 9));
        ASSERT_EQ(b, -a);
    }
}

// ---------------------------------------------------------------------------------------------
// Length switch

TEST(DelayWrite, LengthSwitchFadesOutSilencesTheNewLengthAndFadesIn)
{
    Line line(1, 4800, 48000.0f);
    Delay& d = line.d;
    for (int n = 0; n < 3000; ++n)
        delay_process_sample_write_internal(&d, 0, 1.0f);
    ASSERT_EQ(d.write_pos[0], 3000);
    d.length[0] = 2400;

    const int W = 960;
    struct Written { int position; float value; };
    std::vector<Written> out;
    for (int n = 0; n < 1 + W + 2400 + W + 5; ++n) {
        const int position = d.write_pos[0];
        delay_process_sample_write_internal(&d, 0, 1.0f);
        out.push_back({ position, d.buffer.channels[0][position] });
    }
    // One sample at full gain, W fading out (the last at 0), 2400 zeros, W fading in (the last
    // at full gain), then full gain.
    std::vector<float> expected { 1.0f };
    for (int k = 0; k < W; ++k)
        expected.push_back(static_cast<float>(W - 1 - k) / static_cast<float>(W));
    for (int k = 0; k < 2400; ++k)
        expected.push_back(0.0f);
    for (int k = 0; k < W; ++k)
        expected.push_back(1.0f - static_cast<float>(W - 1 - k) / static_cast<float>(W));
    for (int k = 0; k < 5; ++k)
        expected.push_back(1.0f);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k].value, expected[k]) << k;

    // Positions: 3000..3960 up to the end of the fade-out, then (3961 mod 2400) = 1561 onwards,
    // wrapping at 2400.
    for (size_t k = 0; k < out.size(); ++k) {
        const int position = k <= static_cast<size_t>(W)
            ? 3000 + static_cast<int>(k)
            : (1561 + static_cast<int>(k) - (W + 1)) % 2400;
        ASSERT_EQ(out[k].position, position) << k;
    }
    EXPECT_EQ(d.active_length[0], 2400);
    EXPECT_EQ(d.write_fade[0].state, 0);
}

TEST(DelayWrite, ReaderAndWriterFadesMultiply)
{
    Line line(1, 4800, 48000.0f);
    line.d.delay = 0.0f;
    line.d.write_fade[0].gain = 0.5f; // as in the middle of a length switch
    line.d.read_fade[0].state = 1;    // fading out, 5 samples left of 9600
    line.d.read_fade[0].counter = 5;
    line.d.buffer.channels[0][0] = 8.0f;
    EXPECT_EQ(delay_process_sample_read(&line.d, 0), (8.0f * 0.5f) * (4.0f / 9600.0f));
}

TEST(DelayWrite, LengthsOutsideTheRingNeverWriteOutsideIt)
{
    // Mend: the writer only switches to lengths within 1..B, and a position modulo a length of
    // 0 or less (or beyond B) wraps at B instead of dividing by zero.
    for (int length : { 0, -3, 10000 }) {
        SCOPED_TRACE(length);
        Line line(1, 480, 48000.0f);
        line.d.length[0] = length;
        for (int n = 0; n < 5000; ++n) {
            delay_process_sample_write_internal(&line.d, 0, 1.0f);
            ASSERT_GE(line.d.write_pos[0], 0);
            ASSERT_LT(line.d.write_pos[0], 480);
        }
        EXPECT_EQ(line.d.active_length[0], length < 1 ? 1 : 480);
    }
    Line line(1, 480, 48000.0f);
    line.d.active_length[0] = 0;
    line.d.length[0] = 480;
    for (int n = 0; n < 2000; ++n) {
        delay_process_sample_write_internal(&line.d, 0, 1.0f);
        ASSERT_LT(line.d.write_pos[0], 480);
    }
}

TEST(DelayWrite, LineWithoutSampleRateDoesNotHangInAFade)
{
    // With rate 0 every fade has length 0: the fades finish at once instead of counting down
    // from -1 for ever (and no division by zero).
    Line line(1, 64, 0.0f);
    line.d.length[0] = 32;
    // A first read, so that the jump below is not the one a fresh reader takes at once.
    delay_process_sample_read(&line.d, 0);
    line.d.jump_delay = 10.0f;
    for (int n = 0; n < 200; ++n) {
        const float y = delay_process_sample_read(&line.d, 0);
        ASSERT_TRUE(std::isfinite(y));
        delay_process_sample_write_internal(&line.d, 0, 1.0f);
    }
    EXPECT_EQ(line.d.read_fade[0].state, 0);
    EXPECT_EQ(line.d.write_fade[0].state, 0);
    EXPECT_EQ(line.d.applied_jump[0], 10.0f);
    EXPECT_EQ(line.d.active_length[0], 32);
}

// Writing a run of samples at once

TEST(DelayWrite, WriteSamplesStoresExactlyWhatPerSampleWritesStore)
{
    // The same samples through both lines, one with the run writer, one sample by sample, while
    // the lengths switch (shorter with the position beyond the new length, beyond the ring,
    // below one) in the middle of runs and runs cross the wrap.
    Line fast(2, 4800, 48000.0f), slow(2, 4800, 48000.0f);
    struct Run { int n; int left_length; int right_length; };
    const Run runs[] = { { 256, 4800, 4800 }, { 3000, 4800, 2400 }, { 1, 2400, 2400 }, { 37, 2400, 9000 },
                         { 4800, 1000, 9000 }, { 999, 1000, 0 }, { 4800, 3333, 1 }, { 2000, 3333, 4800 },
                         { 4800, 3333, 4800 }, { 4800, 4800, 4800 } };
    uint32_t noise = 99;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const Run& run : runs) {
            fast.d.length[0] = slow.d.length[0] = run.left_length;
            fast.d.length[1] = slow.d.length[1] = run.right_length;
            std::vector<float> in(static_cast<size_t>(run.n));
            for (int c = 0; c < 2; ++c) {
                for (float& x : in) {
                    noise = noise * 1664525u + 1013904223u;
                    x = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
                }
                delay_write_samples(&fast.d, c, in.data(), run.n);
                for (float x : in)
                    delay_process_sample_write_internal(&slow.d, c, x);
                SCOPED_TRACE(testing::Message() << "run of " << run.n << ", channel " << c);
                ASSERT_EQ(std::memcmp(fast.d.buffer.channels[c], slow.d.buffer.channels[c], 4800 * sizeof(float)), 0);
                ASSERT_EQ(fast.d.write_pos[c], slow.d.write_pos[c]);
                ASSERT_EQ(fast.d.active_length[c], slow.d.active_length[c]);
                ASSERT_EQ(fast.d.write_fade[c].state, slow.d.write_fade[c].state);
                ASSERT_EQ(fast.d.write_fade[c].counter, slow.d.write_fade[c].counter);
                ASSERT_EQ(fast.d.write_fade[c].gain, slow.d.write_fade[c].gain);
            }
        }
    }
}

TEST(DelayBlock, ReadBlockViewGivesTheSamplesOfReadBlockCopyingOnlyAcrossTheWrap)
{
    Line line(1, 1000, 48000.0f);
    Delay& d = line.d;
    float* ring = d.buffer.channels[0];
    for (int i = 0; i < 1000; ++i)
        ring[i] = static_cast<float>(i + 1);
    std::vector<float> scratch(1000, -1.0f), copy(1000);
    const float delays[] = { 0.0f, 1.0f, 300.7f, 999.0f, 1000.0f, 2000.0f, -5.0f,
                             std::numeric_limits<float>::quiet_NaN() };
    for (int write_pos : { 0, 1, 500, 999 }) {
        for (float delay : delays) {
            for (int n : { 1, 200, 1000 }) {
                SCOPED_TRACE(testing::Message() << write_pos << " " << delay << " " << n);
                d.write_pos[0] = write_pos;
                d.delay = delay;
                delay_read_block(&d, 0, copy.data(), n);
                const float* view = delay_read_block_view(&d, 0, scratch.data(), n);
                ASSERT_EQ(std::memcmp(view, copy.data(), static_cast<size_t>(n) * sizeof(float)), 0);
                // The first sample read is ring[start]: in one piece the view is the ring itself.
                const int start = static_cast<int>(copy[0]) - 1;
                if (start + n <= 1000)
                    EXPECT_EQ(view, ring + start);
                else
                    EXPECT_EQ(view, scratch.data());
            }
        }
    }
}
