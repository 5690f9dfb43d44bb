// The nonlinear low-pass filter: cutoff smoothing and limit, linearity, saturation, channels.

#include "channels.h"
#include "flush_denormals.h"
#include "morrowick/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace morrowick;
using namespace morrowick::block;
using test_support::Io;

namespace {

Filter reset_filter(float sample_rate, float cutoff, float resonance)
{
    Filter f {};
    f.cutoff = cutoff;
    f.resonance = resonance;
    filter_reset(&f, sample_rate);
    return f;
}

// The filter exactly as its definition reads, every step per sample, kept as the yardstick for
// the processing code (whatever it hoists out of its loops must not change a bit).
void reference_process(Filter* f, Buffer* io)
{
    for (int c = 0; c < io->num_channels; ++c) {
        for (int i = 0; i < io->num_samples; ++i) {
            float x = io->channels[c][i];
            const float T = 1.0f / f->sample_rate;
            f->cutoff = std::min(f->sample_rate * 0.46f, f->cutoff);
            const float k = (48000.0f / f->sample_rate) * 0.001f;
            f->smoothed_cutoff[c] += (f->cutoff - f->smoothed_cutoff[c]) * k;
            f->g = std::tan(((f->smoothed_cutoff[c] * 6.2831855f) * T) * 0.5f) * (2.0f / T) * T * 0.5f;
            const float r1 = std::sqrt(f->resonance);
            const float R = 1.0f - std::sqrt(r1);
            f->damping = R;
            const float q = f->resonance * f->resonance;
            const float g = f->g;
            const float s1 = f->states[c].s1;
            const float s2 = f->states[c].s2;
            const float v = ((x - (2.0f * R + g) * s1) - s2) * (1.0f / (g * g + (2.0f * R * g + 1.0f))) * g;
            const float b = s1 + v;
            const float u1 = v + b;
            f->states[c].s1 = (std::sin(r1 * u1) - u1) * q + u1;
            const float w = b * f->g;
            const float y = s2 + w;
            const float u2 = w + y;
            f->states[c].s2 = (std::sin(r1 * u2) - u2) * q + u2;
            io->channels[c][i] = y;
        }
    }
}

void fill_noise(Io& io, std::mt19937& rng, float amplitude)
{
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (auto& ch : io.data)
        for (float& x : ch)
            x = u(rng);
}

} // namespace

TEST(FilterReset, SetsTheRateAndSilencesEveryChannelKeepingCutoffAndResonance)
{
    Filter f;
    std::memset(&f, 0x3f, sizeof f);
    f.cutoff = 1234.0f;
    f.resonance = 0.25f;
    filter_reset(&f, 44100.0f);
    EXPECT_EQ(f.sample_rate, 44100.0f);
    EXPECT_EQ(f.cutoff, 1234.0f);
    EXPECT_EQ(f.resonance, 0.25f);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(f.states[c].s1, 0.0f);
        EXPECT_EQ(f.states[c].s2, 0.0f);
        EXPECT_EQ(f.smoothed_cutoff[c], 0.0f);
    }
    EXPECT_EQ(f.g, 0.0f);
    EXPECT_EQ(f.damping, 0.0f);
}

TEST(FilterProcess, CutoffGlidesFromZeroAtOneThousandthPerSample)
{
    Filter f = reset_filter(48000.0f, 1000.0f, 0.0f);
    Io io(1, 1);
    filter_process(&f, &io.view);
    EXPECT_EQ(f.smoothed_cutoff[0], 1.0f) << "1000 x 0.001 after the first sample";
    Io rest(1, 999);
    filter_process(&f, &rest.view);
    // 1000 x (1 - 0.999^1000) = 632.3046 Hz after 1000 samples.
    EXPECT_NEAR(f.smoothed_cutoff[0], 632.3046f, 0.01f);
}

TEST(FilterProcess, SmoothingTakesTheSameTimeAtAnyRate)
{
    // k = (48000 / rate) x 0.001: at 96 kHz half a thousandth per sample, so 2000 samples there
    // come as close as 1000 at 48 kHz.
    Filter f = reset_filter(96000.0f, 1000.0f, 0.0f);
    Io io(1, 2000);
    filter_process(&f, &io.view);
    EXPECT_NEAR(f.smoothed_cutoff[0], 1000.0 * (1.0 - std::pow(1.0 - 0.0005, 2000)), 0.01);
}

TEST(FilterProcess, CutoffAboveTheLimitIsStoredAtTheLimit)
{
    // 0.46 x 48000 = 22080: the limit sits below half the rate.
    Filter f = reset_filter(48000.0f, 30000.0f, 0.5f);
    Io io(1, 1);
    filter_process(&f, &io.view);
    EXPECT_EQ(f.cutoff, 22080.0f);
}

// Without resonance nothing bounds the states but the filter's own stability, which a cutoff
// at half the rate loses in single precision (the prewarped gain runs into the tens of
// thousands). A minute of noise with the cutoff at 20 kHz, at rates where that is above the
// limit, must come out finite and no louder than the noise.
TEST(FilterProcess, StaysStableWithTheCutoffAtItsLimitAtEveryRate)
{
    for (const float rate : { 8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 37800.0f, 40000.0f }) {
        for (const float resonance : { 0.0f, 0.05f }) {
            Filter f = reset_filter(rate, 20000.0f, resonance);
            std::mt19937 rng(7);
            Io io(2, 512);
            float loudest = 0.0f;
            for (int block = 0; block < static_cast<int>(rate * 60.0f / 512.0f); ++block) {
                fill_noise(io, rng, 0.25f);
                filter_process(&f, &io.view);
                for (const auto& ch : io.data)
                    for (const float y : ch) {
                        ASSERT_TRUE(std::isfinite(y)) << rate << " Hz, resonance " << resonance << ", block " << block;
                        loudest = std::max(loudest, std::fabs(y));
                    }
            }
            EXPECT_LT(loudest, 1.0f) << rate << " Hz, resonance " << resonance;
        }
    }
}

TEST(FilterProcess, EmptyBufferChangesNothing)
{
    Filter f = reset_filter(48000.0f, 30000.0f, 0.5f);
    Io io(2, 0);
    filter_process(&f, &io.view);
    EXPECT_EQ(f.cutoff, 30000.0f);
    EXPECT_EQ(f.smoothed_cutoff[0], 0.0f);
}

TEST(FilterProcess, WithoutResonanceTheFilterIsLinear)
{
    Filter a = reset_filter(48000.0f, 2000.0f, 0.0f);
    Filter b = a;
    Io x(2, 4096), y(2, 4096);
    std::mt19937 rng(11);
    fill_noise(x, rng, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            y.view.channels[c][i] = 2.0f * x.view.channels[c][i];
    filter_process(&a, &x.view);
    filter_process(&b, &y.view);
    // Doubling is exact in binary floating point, and every step is linear.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(y.view.channels[c][i], 2.0f * x.view.channels[c][i]) << c << " " << i;
}

TEST(FilterProcess, WithoutResonanceConstantInputPassesOnceOpen)
{
    // A low-pass passes DC: after the cutoff has opened, a constant comes out unchanged.
    Filter f = reset_filter(48000.0f, 5000.0f, 0.0f);
    Io io(1, 48000);
    for (float& x : io.data[0])
        x = 0.5f;
    filter_process(&f, &io.view);
    EXPECT_NEAR(io.data[0].back(), 0.5f, 1e-5f);
}

TEST(FilterProcess, AtFullResonanceTheStatesStayWithinOne)
{
    Filter f = reset_filter(48000.0f, 3000.0f, 1.0f);
    Io io(2, 512);
    std::mt19937 rng(2);
    for (int block = 0; block < 200; ++block) {
        fill_noise(io, rng, 10.0f);
        filter_process(&f, &io.view);
        for (size_t c = 0; c < 2; ++c) {
            ASSERT_LE(std::fabs(f.states[c].s1), 1.0f + 1e-6f);
            ASSERT_LE(std::fabs(f.states[c].s2), 1.0f + 1e-6f);
            for (float y : io.data[c])
                ASSERT_TRUE(std::isfinite(y));
        }
    }
    EXPECT_EQ(f.damping, 0.0f);
}

TEST(FilterProcess, AtFullResonanceEachNewStateIsTheSineOfItsLinearUpdate)
{
    Filter f = reset_filter(48000.0f, 3000.0f, 1.0f);
    f.smoothed_cutoff[0] = 3000.0f;
    f.states[0] = { 0.3f, -0.2f };
    Io io(1, 1);
    io.view.channels[0][0] = 0.7f;
    // The linear update in double precision, with R = 0, from the same g.
    const double g = std::tan(3.14159265358979 * 3000.0 / 48000.0);
    const double s1 = 0.3, s2 = -0.2, x = 0.7;
    const double v = (x - g * s1 - s2) / (g * g + 1.0) * g;
    const double b = s1 + v;
    const double u1 = v + b;
    const double w = b * g;
    const double y = s2 + w;
    const double u2 = w + y;
    filter_process(&f, &io.view);
    EXPECT_NEAR(f.states[0].s1, std::sin(u1), 1e-5);
    EXPECT_NEAR(f.states[0].s2, std::sin(u2), 1e-5);
    EXPECT_NEAR(io.view.channels[0][0], y, 1e-5);
}

TEST(FilterProcess, TwoChannelsUseOnlyTheFirstTwoEntries)
{
    Filter f = reset_filter(48000.0f, 1000.0f, 0.3f);
    for (int c = 2; c < 16; ++c) {
        f.states[c] = { 0.125f * c, -0.5f * c };
        f.smoothed_cutoff[c] = 100.0f + c;
    }
    const Filter before = f;
    Io io(2, 64);
    std::mt19937 rng(4);
    fill_noise(io, rng, 1.0f);
    filter_process(&f, &io.view);
    for (int c = 2; c < 16; ++c) {
        EXPECT_EQ(f.states[c].s1, before.states[c].s1);
        EXPECT_EQ(f.states[c].s2, before.states[c].s2);
        EXPECT_EQ(f.smoothed_cutoff[c], before.smoothed_cutoff[c]);
    }
    EXPECT_NE(f.smoothed_cutoff[0], 0.0f);
    EXPECT_NE(f.smoothed_cutoff[1], 0.0f);
}

TEST(FilterProcess, MatchesItsDefinitionBitForBit)
{
    struct Case { float rate; int channels; int block; };
    for (Case k : { Case { 48000.0f, 2, 256 }, Case { 44100.0f, 8, 100 }, Case { 192000.0f, 1, 33 },
                    Case { 96000.0f, 16, 64 } }) {
        SCOPED_TRACE(k.rate);
        Filter f = reset_filter(k.rate, 800.0f, 0.0f);
        Filter r = f;
        Io a(k.channels, k.block), b(k.channels, k.block);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> cutoff(20.0f, 120000.0f);
        std::uniform_real_distribution<float> resonance(0.0f, 1.0f);
        for (int block = 0; block < 40; ++block) {
            fill_noise(a, rng, 2.0f);
            b.data = a.data;
            f.cutoff = r.cutoff = cutoff(rng); // sometimes above half the rate
            f.resonance = r.resonance = block % 5 == 0 ? 0.0f : (block % 7 == 0 ? 1.0f : resonance(rng));
            filter_process(&f, &a.view);
            reference_process(&r, &b.view);
            ASSERT_EQ(a.data, b.data) << "block " << block;
            ASSERT_EQ(std::memcmp(&f, &r, sizeof f), 0) << "block " << block;
        }
    }
}

TEST(FilterProcess, NeverResetLeavesTheInputUnchanged)
{
    // Mend: a zero-filled record has rate 0; every coefficient would divide by it.
    Filter f {};
    f.cutoff = 1000.0f;
    f.resonance = 0.5f;
    Io io(2, 64);
    std::mt19937 rng(8);
    fill_noise(io, rng, 1.0f);
    const auto input = io.data;
    filter_process(&f, &io.view);
    EXPECT_EQ(io.data, input);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(f.smoothed_cutoff[c], 0.0f);
    EXPECT_EQ(f.g, 0.0f);
}

namespace {

// Bitwise equality of two sets of channels (NaNs included, and +0 told from -0).
bool same_bits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0)
            return false;
    return true;
}

} // namespace

TEST(FilterProcess, SettledCutoffWithoutResonanceMatchesItsDefinitionBitForBit)
{
    // Long enough at one cutoff for the glide to settle on its last float value (about 60000
    // samples at 384 kHz), without resonance: the path the plug-in takes by default. Silences
    // let the states decay through the signed zeros; odd channel counts leave one channel alone.
    struct Case { float rate; float cutoff; int channels; int block; };
    for (Case k : { Case { 48000.0f, 20000.0f, 2, 256 }, Case { 384000.0f, 20000.0f, 2, 4096 },
                    Case { 44100.0f, 30000.0f, 3, 512 }, Case { 96000.0f, 1000.0f, 1, 1000 },
                    Case { 192000.0f, 5000.0f, 5, 77 } }) {
        SCOPED_TRACE(k.rate);
        Filter f = reset_filter(k.rate, k.cutoff, 0.0f);
        Filter r = f;
        Io a(k.channels, k.block), b(k.channels, k.block);
        std::mt19937 rng(3);
        const int blocks = 90000 / k.block + 40;
        for (int block = 0; block < blocks; ++block) {
            if (block % 9 < 5)
                fill_noise(a, rng, 1.0f);
            else
                for (auto& ch : a.data)
                    std::fill(ch.begin(), ch.end(), block % 9 == 8 ? -0.0f : 0.0f);
            b.data = a.data;
            filter_process(&f, &a.view);
            reference_process(&r, &b.view);
            ASSERT_TRUE(same_bits(a.data, b.data)) << "block " << block;
            ASSERT_EQ(std::memcmp(&f, &r, sizeof f), 0) << "block " << block;
        }
        // The glide has indeed settled: one more step leaves the cutoff where it is.
        const float limited = std::min(k.rate * 0.46f, k.cutoff);
        const float next = f.smoothed_cutoff[0] + (limited - f.smoothed_cutoff[0]) * ((48000.0f / k.rate) * 0.001f);
        EXPECT_EQ(next, f.smoothed_cutoff[0]);
    }
}

TEST(FilterProcess, InfinityWithoutResonanceTurnsTheStatesNotANumberAsDefined)
{
    // (sin(0 u) - u) 0 + u is not a number for an infinite u; the settled path must hand such a
    // sample to the full expression.
    Filter f = reset_filter(48000.0f, 8000.0f, 0.0f);
    Filter r = f;
    Io a(2, 256), b(2, 256);
    std::mt19937 rng(5);
    for (int block = 0; block < 60; ++block) {
        fill_noise(a, rng, 1.0f);
        if (block == 50) // the last sample, so the states right after it are compared too
            a.data[1][255] = std::numeric_limits<float>::infinity();
        b.data = a.data;
        filter_process(&f, &a.view);
        reference_process(&r, &b.view);
        ASSERT_TRUE(same_bits(a.data, b.data)) << "block " << block;
        ASSERT_EQ(std::memcmp(&f, &r, sizeof f), 0) << "block " << block;
    }
    EXPECT_TRUE(std::isnan(f.states[1].s1));
    EXPECT_FALSE(std::isnan(f.states[0].s1));
}

TEST(FilterProcess, FlushedDenormalsWithoutResonanceMatchItsDefinitionBitForBit)
{
    // The block function flushes denormals: results that underflow become zeros of either sign,
    // and the saturation's u + 0 turns a negative zero into +0. Tiny inputs and silences, and
    // states of -0 (as a caller may set them) met by tiny negative inputs, which leave u = -0
    // (the state then differs in sign only), and small inputs whose updates underflow, while
    // the cutoff glides and once it has settled.
    test_support::FlushDenormals flush;
    Filter f = reset_filter(48000.0f, 20000.0f, 0.0f);
    Filter r = f;
    Io a(2, 256), b(2, 256);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> tiny(-4e-38f, 4e-38f);
    // Inputs a hundred times the smallest normal number: the states' updates often underflow
    // to -0 from values of either sign.
    std::uniform_real_distribution<float> small(-1e-36f, 1e-36f);
    for (int block = 0; block < 300; ++block) {
        for (auto& ch : a.data)
            for (float& x : ch)
                x = block % 4 == 0 ? 0.0f : (block % 4 == 1 ? tiny(rng) : (block % 4 == 2 ? -0.0f : small(rng)));
        if (block == 0 || block == 200) {
            for (int c = 0; c < 2; ++c) {
                f.states[c] = r.states[c] = { -0.0f, -0.0f };
                std::fill(a.data[static_cast<size_t>(c)].begin(), a.data[static_cast<size_t>(c)].end(), -2e-38f);
            }
        }
        b.data = a.data;
        filter_process(&f, &a.view);
        reference_process(&r, &b.view);
        ASSERT_TRUE(same_bits(a.data, b.data)) << "block " << block;
        ASSERT_EQ(std::memcmp(&f, &r, sizeof f), 0) << "block " << block;
    }
}

TEST(FilterProcess, ChannelsViewingTheSameSamplesAreFilteredOneAfterTheOther)
{
    // Channel 1 shows channel 0's samples: channel 0 filters them, then channel 1 filters the
    // result, as the definition's channel order says.
    for (float resonance : { 0.0f, 0.6f }) {
        SCOPED_TRACE(resonance);
        Filter f = reset_filter(48000.0f, 3000.0f, resonance);
        Filter r = f;
        Io a(1, 300), b(1, 300);
        a.view.num_channels = b.view.num_channels = 2;
        a.view.channels[1] = a.view.channels[0];
        b.view.channels[1] = b.view.channels[0];
        std::mt19937 rng(6);
        for (int block = 0; block < 20; ++block) {
            fill_noise(a, rng, 1.0f);
            b.data = a.data;
            filter_process(&f, &a.view);
            reference_process(&r, &b.view);
            ASSERT_TRUE(same_bits(a.data, b.data)) << "block " << block;
            ASSERT_EQ(std::memcmp(&f, &r, sizeof f), 0) << "block " << block;
        }
    }
}
