// The shimmer path: its gain laws, the stereo stage, the pitch filter's resonance, the pitch
// feedback ring, oversampling changes, and clean output in every configuration.

#include "DspState.h"
#include "ShimmerPath.h"
#include "hash_noise.h"
#include "prepared_state.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A fully prepared DspState in its own zero-filled arena, and a stereo sub-block to feed it.
struct ShimmerFixture {
    test_support::PreparedState prepared;
    DspState* state = nullptr;
    std::vector<float> left, right;
    morrowick::Buffer io {};
    int ramp50 = 0;

    ShimmerFixture(float sample_rate, int max_block)
        : prepared(sample_rate, max_block), state(prepared.state), left(max_block), right(max_block)
    {
        io.channels[0] = left.data();
        io.channels[1] = right.data();
        io.num_channels = 2;
        ramp50 = (int) (sample_rate / 1000.0f * 50.0f);
    }

    // One sub-block of n samples with the main delay at lenL / lenR; returns nothing, the
    // result is V = shimmerBuffer channels 0 and 1.
    void process(int n, float lenL, float lenR)
    {
        io.num_samples = n;
        shimmer_path_process(state, &io, n, lenL, lenR, ramp50);
    }

    float v(int channel, int i) const { return state->shimmerBuffer.channels[channel][i]; }
};

float noise(uint32_t i)
{
    return test_support::hash_noise(0, (int) i);
}

TEST(ShimmerPath, ShimmerSetsEveryLoopGainByItsLaw)
{
    // pitch gain s^(1/4), network input gain 1 - (2s - 1)^4, network feedback sqrt(s), and the
    // network's wet share s.
    struct Case {
        float shimmer, pitch, network, feedback, mix;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.25f, 0.7071f, 0.9375f, 0.5f, 0.25f},
        {0.5f, 0.8409f, 1.0f, 0.7071f, 0.5f},
        {0.75f, 0.9306f, 0.9375f, 0.8660f, 0.75f},
        {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shimmer);
        ShimmerFixture f(48000.0f, 512);
        ASSERT_NE(f.state, nullptr);
        f.state->params.shimmer = c.shimmer;
        for (int i = 0; i < 512; ++i)
            f.left[i] = f.right[i] = noise((uint32_t) i);
        f.process(512, 24000.0f, 36000.0f);
        EXPECT_NEAR(f.state->pitchGainCurve.target, c.pitch, 1e-4f);
        EXPECT_NEAR(f.state->networkGainCurve.target, c.network, 1e-4f);
        EXPECT_NEAR(f.state->feedbackNetwork.feedback, c.feedback, 1e-4f);
        EXPECT_NEAR(f.state->shimmerMix.mix, c.mix, 1e-6f);
    }
}

TEST(ShimmerPath, PitchGainRampLastsFiftyMillisecondsAtEveryFactor)
{
    // The ramp counts oversampled samples: 2400 x F at 48 kHz, of which one sub-block of
    // 512 x F has run after the call that sets it.
    for (int exponent = 0; exponent <= 3; ++exponent) {
        SCOPED_TRACE(exponent);
        ShimmerFixture f(48000.0f, 512);
        f.state->params.oversample = exponent;
        f.state->params.shimmer = 0.5f;
        f.process(512, 24000.0f, 24000.0f);
        f.state->params.shimmer = 1.0f;
        f.process(512, 24000.0f, 24000.0f);
        const int factor = 1 << exponent;
        EXPECT_EQ(f.state->pitchGainCurve.countdown, 2400 * factor - 512 * factor);
    }
}

TEST(ShimmerPath, FullSpreadRemovesWhatBothPitchChannelsShare)
{
    // Identical left and right, no input diffusion and equal speeds and lengths keep the two
    // pitch channels identical up to the stereo stage; at spread 1 it leaves half their
    // difference, nothing, so nothing enters the pitch feedback ring. At spread 0 it does.
    struct Case {
        float spread;
        int exponent;
        bool silent_ring;
    };
    const Case cases[] = {{1.0f, 0, true}, {1.0f, 1, true}, {1.0f, 3, true}, {0.0f, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("spread " + std::to_string(c.spread) + ", exponent " + std::to_string(c.exponent));
        ShimmerFixture f(48000.0f, 256);
        ParameterSnapshot& p = f.state->params;
        p.spread = c.spread;
        p.diffusion = 0.0f;
        p.speedLeft = p.speedRight = 0.5f;
        p.oversample = c.exponent;
        p.shimmer = 0.5f;
        for (int block = 0; block < 40; ++block) {
            for (int i = 0; i < 256; ++i)
                f.left[i] = f.right[i] = noise((uint32_t) (block * 256 + i));
            f.process(256, 4800.0f, 4800.0f);
        }
        const morrowick::block::Delay& ring = f.state->pitchFeedbackDelay;
        double energy = 0.0;
        for (int c2 = 0; c2 < 2; ++c2)
            for (int i = 0; i < ring.buffer.num_samples; ++i)
                energy += (double) ring.buffer.channels[c2][i] * ring.buffer.channels[c2][i];
        if (c.silent_ring)
            EXPECT_EQ(energy, 0.0);
        else
            EXPECT_GT(energy, 1.0);
    }
}

TEST(ShimmerPath, StereoStageAndNetworkGainsGlideToNewSettingsOver50Milliseconds)
{
    // Two runs alike but for one change at a sub-block start; the changed run's output is the
    // other's times the ratio of the gains that changed, sample by sample. For its first quarter
    // second the network's lines give nothing, so the network hands out its dry input times its
    // dry share 1 - shimmer. With identical left and right, no diffusion and equal speeds:
    //  - the pitch channels 0 and 1 are identical up to the stereo stage, which leaves
    //    x (1 - 2g), g the ramped spread / 2: spread 0 to 1 scales them by 1 - t;
    //  - channel 2 takes the input times the network gain 1 - (2 shimmer - 1)^4 (no pitch stage):
    //    shimmer 0.5 to 0.75 takes it from 1 to 0.9375 and the dry share from 0.5 to 0.25.
    // t runs from 0 to 1 in equal steps over 50 ms, 2400 samples.
    struct Case {
        const char* name;
        void (*change)(ParameterSnapshot&);
        int channels[2];
        double (*ratio)(double t);
    };
    const Case cases[] = {
        { "spread 0 to 1, pitch channels", [](ParameterSnapshot& p) { p.spread = 1.0f; }, { 0, 1 },
          [](double t) { return 1.0 - t; } },
        { "shimmer 0.5 to 0.75, a network channel", [](ParameterSnapshot& p) { p.shimmer = 0.75f; }, { 2, 3 },
          [](double t) { return (1.0 - 0.0625 * t) * (0.5 - 0.25 * t) / 0.5; } },
    };
    constexpr int block = 512;
    constexpr int changeAt = 4; // blocks
    const int ramp = 2400;      // 50 ms at 48 kHz
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShimmerFixture still(48000.0f, block), moved(48000.0f, block);
        for (ShimmerFixture* f : { &still, &moved }) {
            ParameterSnapshot& p = f->state->params;
            p.spread = 0.0f;
            p.diffusion = 0.0f;
            p.speedLeft = p.speedRight = 1.0f;
            p.shimmer = 0.5f;
        }
        int checked = 0;
        for (int b = 0; b < changeAt + 6; ++b) {
            if (b == changeAt)
                c.change(moved.state->params);
            for (ShimmerFixture* f : { &still, &moved }) {
                for (int i = 0; i < block; ++i)
                    f->left[i] = f->right[i] = noise((uint32_t) (b * block + i));
                f->process(block, 4800.0f, 4800.0f);
            }
            for (int i = 0; i < block; ++i) {
                const int j = (b - changeAt) * block + i;
                const double t = j < 0 ? 0.0 : j + 1 >= ramp ? 1.0 : (double) (j + 1) / ramp;
                for (int channel : c.channels) {
                    const float reference = still.v(channel, i);
                    ASSERT_NEAR(moved.v(channel, i), c.ratio(t) * reference, 1e-4f * std::fabs(reference) + 1e-6f)
                        << "channel " << channel << ", sample " << j << " after the change";
                    checked += reference != 0.0f;
                }
            }
        }
        EXPECT_GT(checked, 8000) << "the reference run must carry signal";
    }
}

TEST(ShimmerPath, PitchFeedbackRingIsAQuarterSecondPlusOneBlock)
{
    ShimmerFixture f(48000.0f, 512);
    const morrowick::block::Delay& ring = f.state->pitchFeedbackDelay;
    EXPECT_EQ(ring.buffer.num_samples, 12512);
    // Each sub-block writes its n samples and moves on by n, wrapping at the ring's length.
    int expected = 0;
    for (int n : {512, 300, 512, 1, 512}) {
        f.process(n, 24000.0f, 24000.0f);
        expected = (expected + n) % 12512;
        EXPECT_EQ(ring.write_pos[0], expected);
        EXPECT_EQ(ring.write_pos[1], expected);
    }
    for (int k = 0; k < 30; ++k) {
        f.process(512, 24000.0f, 24000.0f);
        expected = (expected + 512) % 12512;
    }
    EXPECT_EQ(ring.write_pos[0], expected);
}

TEST(ShimmerPath, PitchChannelsReadTheFeedbackRingFromItsWritePosition)
{
    // The ring is read from its write position on (what was written one ring length ago).
    // Diffusion 0 and factor 1 hand the read samples straight to the pitch filter and the
    // speed delay, whose own ring keeps them (from position 0, one sample per sample); silent
    // input keeps everything else out.
    ShimmerFixture f(48000.0f, 512);
    ParameterSnapshot& p = f.state->params;
    p.diffusion = 0.0f;
    p.oversample = 0;
    p.filterCutoff = 20000.0f;
    morrowick::block::Delay& ring = f.state->pitchFeedbackDelay;
    ASSERT_EQ(ring.write_pos[0], 0);
    ring.buffer.channels[0][100] = 1.0f;
    ring.buffer.channels[1][101] = -1.0f;
    f.process(128, 24000.0f, 24000.0f);

    const float* pitch0 = f.state->speedDelay.buffer.channels[0];
    const float* pitch1 = f.state->speedDelay.buffer.channels[1];
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(pitch0[i], 0.0f) << i;
        ASSERT_EQ(pitch1[i], 0.0f) << i;
    }
    EXPECT_GT(pitch0[100], 0.0f);
    EXPECT_EQ(pitch1[100], 0.0f);
    EXPECT_LT(pitch1[101], 0.0f);
}

TEST(ShimmerPath, PitchFilterResonanceStaysOffUpToHalfAndReachesAQuarter)
{
    struct Case {
        float resonance, pitch_resonance;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.0f}, {0.75f, 0.0625f}, {1.0f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resonance);
        ShimmerFixture f(48000.0f, 64);
        f.state->params.filterResonance = c.resonance;
        f.state->params.filterCutoff = 3000.0f;
        f.process(64, 2400.0f, 2400.0f);
        EXPECT_FLOAT_EQ(f.state->filter1.resonance, c.pitch_resonance);
        EXPECT_EQ(f.state->filter1.cutoff, 3000.0f);
    }
}

TEST(ShimmerPath, ChangingFrom2xTo4xRestartsThePitchFilterAndMutesTheSpeedDelay)
{
    // 48 kHz, sub-blocks of 512, main delay 4800 samples (100 ms), cutoff 20 kHz.
    ShimmerFixture f(48000.0f, 512);
    ParameterSnapshot& p = f.state->params;
    p.oversample = 1;
    p.filterCutoff = 20000.0f;
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 512; ++i)
                f.left[i] = f.right[i] = 0.1f * noise((uint32_t) (b * 512 + i));
            f.process(512, 4800.0f, 4800.0f);
        }
    };
    run(20);
    const morrowick::block::Filter& filter = f.state->filter1;
    const morrowick::block::Delay& speed = f.state->speedDelay;
    EXPECT_EQ(filter.sample_rate, 96000.0f);
    EXPECT_EQ(speed.active_length[0], 9600);
    EXPECT_EQ(speed.write_fade[0].state, 0);
    EXPECT_GT(filter.smoothed_cutoff[0], 19000.0f);

    p.oversample = 2;
    run(1);
    EXPECT_EQ(f.state->lastOversampling, 2);
    EXPECT_EQ(filter.sample_rate, 192000.0f);
    // Glide from 0 Hz over 2048 samples of 0.00025 each: 20000 x (1 - 0.99975^2048).
    const double glided = 20000.0 * (1.0 - std::pow(1.0 - 0.00025, 2048));
    EXPECT_NEAR(filter.smoothed_cutoff[0], glided, glided * 1e-3);
    EXPECT_NEAR(filter.smoothed_cutoff[1], glided, glided * 1e-3);
    EXPECT_EQ(speed.length[0], 19200);
    EXPECT_EQ(speed.length[1], 19200);

    // The write fade (960 samples of the 192 kHz stream) has run out within the first
    // sub-block; then 19200 silent samples and 960 up: 1 + 960 + 19200 = 20161 samples, done
    // in the tenth sub-block of 2048, faded in by the eleventh.
    for (int block = 1; block <= 11; ++block) {
        SCOPED_TRACE(block);
        if (block > 1)
            run(1);
        for (int c = 0; c < 2; ++c) {
            if (block <= 9) {
                EXPECT_EQ(speed.write_fade[c].state, 2);
                EXPECT_EQ(speed.write_fade[c].gain, 0.0f);
            } else if (block == 10) {
                EXPECT_EQ(speed.write_fade[c].state, 3);
            } else {
                EXPECT_EQ(speed.write_fade[c].state, 0);
                EXPECT_EQ(speed.write_fade[c].gain, 1.0f);
            }
        }
    }
    EXPECT_EQ(speed.active_length[0], 19200);
}

TEST(ShimmerPath, ShimmerZeroSilencesThePathOnceTheTailsHaveRun)
{
    juce::ScopedNoDenormals noDenormals;
    ShimmerFixture f(48000.0f, 512);
    ParameterSnapshot& p = f.state->params;
    p.diffusion = 1.0f;
    p.shimmer = 0.5f;
    int t = 0;
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b, t += 512) {
            for (int i = 0; i < 512; ++i) {
                f.left[i] = noise((uint32_t) (t + i));
                f.right[i] = noise((uint32_t) (t + i + 77777));
            }
            f.process(512, 24000.0f, 30000.0f);
        }
    };
    // Both diffusers at full diffusion take two seconds or more before anything comes out.
    run(300);
    double energy = 0.0;
    for (int i = 0; i < 512; ++i)
        energy += (double) f.v(0, i) * f.v(0, i);
    EXPECT_GT(energy, 0.0);
    // Shimmer 0: the gains ramp down over 50 ms, the output diffuser's lines (under 2.2 s
    // through all eight stages) empty, and then nothing but zeros comes out.
    p.shimmer = 0.0f;
    run(300);
    for (int k = 0; k < 20; ++k) {
        run(1);
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(f.v(0, i), 0.0f) << "block " << k << " sample " << i;
            ASSERT_EQ(f.v(1, i), 0.0f) << "block " << k << " sample " << i;
        }
    }
}

TEST(ShimmerPath, OutputStaysFiniteAndNormalAcrossRatesBlocksAndFactors)
{
    // Loud noise with random parameter changes every sub-block, with sub-blocks from one
    // sample to the maximum block and every oversampling factor, as the processor runs it
    // (denormals flushed).
    juce::ScopedNoDenormals noDenormals;
    const float speeds[] = {-2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f};
    struct Case {
        float sample_rate;
        int max_block;
    };
    const Case cases[] = {{8000.0f, 1}, {8000.0f, 512}, {44100.0f, 37}, {48000.0f, 512}, {96000.0f, 4096}, {192000.0f, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.sample_rate) + ", block " + std::to_string(c.max_block));
        ShimmerFixture f(c.sample_rate, c.max_block);
        ASSERT_NE(f.state, nullptr);
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const int total = (int) (c.sample_rate * 0.75f);
        int exponent = 0;
        for (int done = 0, block = 0; done < total; ++block) {
            const int n = std::min(c.max_block, 1 + (int) (rng() % (unsigned) c.max_block));
            ParameterSnapshot& p = f.state->params;
            if (block % 7 == 0)
                exponent = (int) (rng() % 4);
            p.oversample = exponent;
            p.shimmer = block % 11 == 0 ? 1.0f : unit(rng);
            p.diffusion = unit(rng);
            p.spread = unit(rng);
            p.speedLeft = speeds[rng() % 8];
            p.speedRight = speeds[rng() % 8];
            p.filterCutoff = 20.0f + 19980.0f * unit(rng);
            p.filterResonance = unit(rng);
            const float shortest = c.sample_rate / 1000.0f * 20.0f;
            const float lenL = std::floor(shortest + unit(rng) * (2.0f * c.sample_rate - shortest));
            const float lenR = std::floor(shortest + unit(rng) * (2.0f * c.sample_rate - shortest));
            for (int i = 0; i < n; ++i) {
                f.left[i] = (block % 13 == 0 ? 100.0f : 1.0f) * noise((uint32_t) (done + i));
                f.right[i] = noise((uint32_t) (done + i + 31337));
            }
            f.process(n, lenL, lenR);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i) {
                    const float y = f.v(ch, i);
                    ASSERT_TRUE(std::isfinite(y)) << "block " << block << " sample " << i;
                    ASSERT_TRUE(y == 0.0f || std::fabs(y) >= FLT_MIN) << "block " << block << " sample " << i;
                }
            done += n;
        }
    }
}

} // namespace
