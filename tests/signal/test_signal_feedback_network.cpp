// The feedback delay network: eight seeded lines, a partial Householder mix that follows the
// diffusion, one block of feedback delay at sqrt(shimmer), crossfaded with its own input.

#include "DspState.h"
#include "FeedbackNetwork.h"
#include "arena.h"
#include "hash_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 512;

// PCG32 written out from its definition: output = ((st >> 18) ^ st) >> 27 (low 32 bits)
// rotated right by st >> 59, taken before the step st = st * 6364136223846793005 + 109.
uint32_t reference_pcg32(uint64_t& st)
{
    const uint64_t old = st;
    st = old * 6364136223846793005ull + 109ull;
    const uint32_t xorshifted = (uint32_t) (((old >> 18) ^ old) >> 27);
    const uint32_t rot = (uint32_t) (old >> 59);
    return rot == 0 ? xorshifted : (xorshifted >> rot) | (xorshifted << (32 - rot));
}

// Line i lies between (8 - i) x 37.5 ms + 200 ms and 37.5 ms more, at a seeded point.
std::vector<int> reference_line_lengths(float sample_rate)
{
    std::vector<int> lengths;
    uint64_t st = 0xceedd2ea55313896ull;
    for (int i = 0; i < 8; ++i) {
        const float u = (float) reference_pcg32(st) * 2.3283064e-10f;
        const float lo = (float) (9 - i) * 0.0375f + 0.2f;
        const float hi = (float) (8 - i) * 0.0375f + 0.2f;
        lengths.push_back((int) std::lround(((lo - hi) * u + hi) * sample_rate));
    }
    return lengths;
}

// The network's records inside a zero-filled DspState, with their own arena.
struct NetworkFixture {
    test_support::Arena arena;
    std::unique_ptr<DspState> state = std::make_unique<DspState>();
    std::vector<std::vector<float>> channels;
    morrowick::Buffer W {};

    explicit NetworkFixture(float sample_rate, int block = kBlock)
        : arena((uint32_t) (4.5 * sample_rate * 4 * 2) + (uint32_t) block * 4 * 40 + 65536),
          channels(8, std::vector<float>(block))
    {
        feedback_network_prepare(&state->feedbackNetwork, &state->networkFeedbackDelay, &state->shimmerMix,
                                 sample_rate, block, &arena.memory);
        for (int c = 0; c < 8; ++c)
            W.channels[c] = channels[c].data();
        W.num_channels = 8;
        W.num_samples = block;
    }

    // One sub-block: `input(c, i)` of the whole stream goes in, the network's output comes back.
    template <typename Input>
    void process(int start, float shimmer, float diffusion, Input input)
    {
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < W.num_samples; ++i)
                channels[c][i] = input(c, start + i);
        feedback_network_process(state.get(), &W, shimmer, diffusion);
    }

    // Everything the network holds: the eight lines and the one-block feedback delay.
    double stored_energy() const
    {
        double energy = 0.0;
        for (const morrowick::block::Delay& line : state->feedbackNetwork.delays)
            for (int i = 0; i < line.buffer.num_samples; ++i)
                energy += (double) line.buffer.channels[0][i] * line.buffer.channels[0][i];
        const morrowick::Buffer& feedback = state->networkFeedbackDelay.buffer;
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < feedback.num_samples; ++i)
                energy += (double) feedback.channels[c][i] * feedback.channels[c][i];
        return energy;
    }
};

float noise(int channel, int i)
{
    return test_support::hash_noise(channel, i);
}

TEST(FeedbackNetwork, LineLengthsFollowTheSeededGenerator)
{
    struct Case {
        float sample_rate;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {48000.0f, {25562, 22444, 21665, 20355, 17853, 16363, 13844, 11617}},
        {44100.0f, {23485, 20620, 19905, 18701, 16402, 15033, 12719, 10673}},
        {96000.0f, reference_line_lengths(96000.0f)},
    };
    // The test's own generator reproduces the published lengths before it is trusted at 96 kHz.
    EXPECT_EQ(reference_line_lengths(48000.0f), cases[0].lengths);
    EXPECT_EQ(reference_line_lengths(44100.0f), cases[1].lengths);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        NetworkFixture f(c.sample_rate);
        for (int i = 0; i < 8; ++i) {
            const morrowick::block::Delay& line = f.state->feedbackNetwork.delays[i];
            EXPECT_EQ(line.buffer.num_samples, c.lengths[i]) << "line " << i;
            EXPECT_EQ(line.buffer.num_channels, 1);
            EXPECT_EQ(line.delay, (float) c.lengths[i]);
            EXPECT_EQ(line.length[0], c.lengths[i]);
            // Line i lies within its 37.5 ms slot.
            const double seconds = c.lengths[i] / (double) c.sample_rate;
            EXPECT_GE(seconds, 0.2 + (8 - i) * 0.0375 - 1e-4);
            EXPECT_LE(seconds, 0.2 + (9 - i) * 0.0375 + 1e-4);
        }
    }
}

TEST(FeedbackNetwork, PreparesTheFeedbackDelayTheMixAndAHouseholderRampFromOne)
{
    NetworkFixture f(48000.0f);
    const FeedbackNetwork& network = f.state->feedbackNetwork;
    EXPECT_TRUE(network.householderCurve.initialized);
    EXPECT_EQ(network.householderCurve.current, 1.0f);
    EXPECT_EQ(network.householderCurve.target, 1.0f);
    EXPECT_EQ(network.householderCurve.countdown, 0);
    for (const morrowick::Curve& curve : network.feedbackCurves)
        EXPECT_FALSE(curve.initialized);
    EXPECT_EQ(network.scratch.num_channels, 1);
    EXPECT_EQ(network.scratch.num_samples, kBlock);

    const morrowick::block::Delay& feedback = f.state->networkFeedbackDelay;
    EXPECT_EQ(feedback.buffer.num_channels, 8);
    EXPECT_EQ(feedback.buffer.num_samples, kBlock);
    EXPECT_EQ(feedback.delay, (float) kBlock);

    const morrowick::Mix& mix = f.state->shimmerMix;
    EXPECT_EQ(mix.dry.num_channels, 8);
    EXPECT_EQ(mix.dry.num_samples, kBlock);
    EXPECT_EQ(mix.ramp_samples, 2400); // 50 ms at 48 kHz
    EXPECT_LE(f.arena.memory.used, f.arena.memory.capacity);
}

TEST(FeedbackNetwork, ImpulseReturnsAfterItsLineAndOneBlockScaledBySqrtShimmer)
{
    // Diffusion 0 keeps the lines apart. With shimmer 0.64 the dry share is 0.36, the wet share
    // 0.64 and the feedback 0.8: the impulse leaves line 3 after its length, comes back into it
    // one block later and leaves it again, 0.8 times as loud.
    constexpr float kShimmer = 0.64f;
    const int line = 3;
    const int length = 20355; // line 3 at 48 kHz
    NetworkFixture f(48000.0f);
    const int total = 2 * length + kBlock + 2 * kBlock;
    std::vector<std::vector<float>> out(8);
    for (int start = 0; start < total; start += kBlock) {
        f.process(start, kShimmer, 0.0f, [&](int c, int i) { return c == line && i == 0 ? 1.0f : 0.0f; });
        for (int c = 0; c < 8; ++c)
            out[c].insert(out[c].end(), f.channels[c].begin(), f.channels[c].end());
    }
    const int first = length, second = 2 * length + kBlock;
    for (int c = 0; c < 8; ++c) {
        for (int i = 0; i < total; ++i) {
            float expected = 0.0f;
            if (c == line && i == 0)
                expected = 1.0f - kShimmer;
            else if (c == line && i == first)
                expected = kShimmer;
            else if (c == line && i == second)
                expected = kShimmer * 0.8f;
            ASSERT_NEAR(out[c][i], expected, 1e-6f) << "channel " << c << " sample " << i;
        }
    }
}

TEST(FeedbackNetwork, ShimmerZeroPassesTheInputThroughUnchanged)
{
    for (float diffusion : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(diffusion);
        NetworkFixture f(48000.0f);
        for (int start = 0; start < 60 * kBlock; start += kBlock) {
            f.process(start, 0.0f, diffusion, noise);
            for (int c = 0; c < 8; ++c)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_EQ(f.channels[c][i], noise(c, start + i)) << "channel " << c << " sample " << start + i;
        }
    }
}

TEST(FeedbackNetwork, ShimmerOneHoldsTheTailWithoutLossAtDiffusionZeroAndOne)
{
    // A burst goes in, then silence. At shimmer 1 the feedback is 1 and the Householder mix is
    // orthogonal at diffusion 0 (identity) and 1 (full reflection), so what the network holds
    // keeps its energy. Halfway, the part common to all lines is cancelled on every pass.
    struct Case {
        float diffusion;
        bool lossless;
    };
    const Case cases[] = {{0.0f, true}, {1.0f, true}, {0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diffusion);
        NetworkFixture f(48000.0f);
        double burst = 0.0;
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 0; i < kBlock; ++i)
                burst += (double) noise(ch, i) * noise(ch, i);
        f.process(0, 1.0f, c.diffusion, noise);
        EXPECT_NEAR(f.stored_energy(), burst, burst * 1e-6);

        // Eight seconds, about twenty passes through the longest line.
        for (int start = kBlock; start < 8 * 48000; start += kBlock) {
            f.process(start, 1.0f, c.diffusion, [](int, int) { return 0.0f; });
            if (c.lossless)
                ASSERT_NEAR(f.stored_energy(), burst, burst * 1e-3) << "at sample " << start;
        }
        if (!c.lossless)
            EXPECT_LT(f.stored_energy(), burst * 0.9);
    }
}

TEST(FeedbackNetwork, DiffusionOutsideTheRangeActsAsItsNearestEnd)
{
    struct Case {
        float diffusion, clamped;
    };
    const Case cases[] = {{-0.5f, 0.0f}, {1.5f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diffusion);
        NetworkFixture outside(48000.0f), inside(48000.0f);
        for (int start = 0; start < 60 * kBlock; start += kBlock) {
            outside.process(start, 0.7f, c.diffusion, noise);
            inside.process(start, 0.7f, c.clamped, noise);
            for (int ch = 0; ch < 8; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    ASSERT_EQ(outside.channels[ch][i], inside.channels[ch][i]);
        }
        EXPECT_EQ(outside.state->feedbackNetwork.householder, c.clamped);
    }
}

TEST(FeedbackNetwork, FullDiffusionSpreadsOneLineOverAllEight)
{
    // At diffusion 1 the first return of a single line reaches every channel: -1/4 of it on the
    // other seven and 1 - 1/4 on its own.
    const int line = 0;
    const int length = 25562;
    NetworkFixture f(48000.0f);
    std::vector<float> at_return(8, 0.0f);
    for (int start = 0; start <= length; start += kBlock) {
        f.process(start, 1.0f, 1.0f, [&](int c, int i) { return c == line && i == 0 ? 1.0f : 0.0f; });
        if (length >= start && length < start + kBlock)
            for (int c = 0; c < 8; ++c)
                at_return[c] = f.channels[c][length - start];
    }
    for (int c = 0; c < 8; ++c)
        EXPECT_NEAR(at_return[c], c == line ? 0.75f : -0.25f, 1e-6f) << "channel " << c;
}

} // namespace

namespace {

// A network whose eight lines hold 1.0 everywhere, so that for its first quarter second every
// line gives out 1 on every sample, whatever goes in.
NetworkFixture network_of_ones()
{
    NetworkFixture f(48000.0f);
    for (morrowick::block::Delay& line : f.state->feedbackNetwork.delays)
        std::fill(line.buffer.channels[0], line.buffer.channels[0] + line.buffer.num_samples, 1.0f);
    return f;
}

// The gain on sample j (from 0) of a linear ramp from `from` to `to` over `length` samples.
float ramp_at(int j, float from, float to, int length)
{
    return j + 1 >= length ? to : from + (to - from) * (float) (j + 1) / (float) length;
}

constexpr int network_ramp = 500; // both network ramps glide over 500 samples

} // namespace

TEST(FeedbackNetwork, HouseholderStrengthGlidesFromFullToTheDiffusionOver500Samples)
{
    // Eight equal line outputs of 1 and strength h: each channel becomes 1 - (h / 4) 8 = 1 - 2h.
    // With no input the mix gives out shimmer times that. After preparation the strength starts
    // at 1 and glides to the first diffusion value.
    NetworkFixture f = network_of_ones();
    const float shimmer = 0.5f;
    f.process(0, shimmer, 0.0f, [](int, int) { return 0.0f; });
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < kBlock; ++j) {
            const float h = ramp_at(j, 1.0f, 0.0f, network_ramp);
            ASSERT_NEAR(f.channels[c][j], shimmer * (1.0f - 2.0f * h), 2e-5f) << "channel " << c << ", sample " << j;
        }
}

TEST(FeedbackNetwork, FeedbackGainGlidesToTheNewSqrtShimmerOver500Samples)
{
    // With the Householder strength at 0 every line's output of 1 is written into the one-block
    // feedback delay scaled by the feedback gain alone, so after a block the delay holds that
    // gain sample by sample: sqrt(0.25) = 0.5 gliding to sqrt(0.81) = 0.9.
    NetworkFixture f = network_of_ones();
    f.process(0, 0.25f, 0.0f, [](int, int) { return 0.0f; });
    f.process(kBlock, 0.81f, 0.0f, [](int, int) { return 0.0f; });
    const morrowick::block::Delay& feedback = f.state->networkFeedbackDelay;
    ASSERT_EQ(feedback.buffer.num_samples, kBlock);
    ASSERT_EQ(feedback.write_pos[0], 0) << "two whole blocks written";
    for (int c = 0; c < 8; ++c)
        for (int j = 0; j < kBlock; ++j)
            ASSERT_NEAR(feedback.buffer.channels[c][j], ramp_at(j, 0.5f, 0.9f, network_ramp), 2e-5f)
                << "channel " << c << ", sample " << j;
}
