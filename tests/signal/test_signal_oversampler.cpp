// The oversampler: half-band allpass cascades up to 2x, 4x and 8x and back down.

#include "Oversampler.h"
#include "arena.h"
#include "hash_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The half-band coefficients of stages 1, 2 and 3, as the design tables give them.
const std::vector<std::vector<float>> kStageCoefficients = {
    {0.036681503f, 0.13654763f, 0.27463177f, 0.42313862f, 0.5610987f, 0.67754006f, 0.76974183f,
     0.83988965f, 0.8922608f, 0.931542f, 0.96209455f, 0.9878164f},
    {0.041893993f, 0.16890348f, 0.39056078f, 0.74389577f},
    {0.055748682f, 0.2430512f, 0.64669913f},
};

constexpr int kMaxBlock = 64;

// An oversampler carved from its own zero-filled arena, with a stereo block to feed it.
struct OversamplerFixture {
    test_support::Arena arena;
    std::unique_ptr<Oversampler> oversampler = std::make_unique<Oversampler>();
    std::vector<float> left, right;
    morrowick::Buffer block {};

    // The arena gets 3 stages × 2 channels × 8 blocks of floats plus 4096 bytes; at the default of
    // 64 that is 12288 + 4096 = 16384 bytes, which the stage buffer test checks preparation stays
    // within.
    explicit OversamplerFixture(int max_block = kMaxBlock)
        : arena(3 * 2 * 8 * (uint32_t) max_block * (uint32_t) sizeof(float) + 4096), left(max_block), right(max_block)
    {
        // Preparation carves the stage buffers from the arena, so the arena must be sized before
        // this call.
        oversampler_prepare(oversampler.get(), max_block, &arena.memory);
        // The oversampler reads this block and writes its result back into it, so after
        // oversampler_down the results land in left and right.
        block.channels[0] = left.data();
        block.channels[1] = right.data();
        block.num_channels = 2;
        block.num_samples = max_block;
    }

    // Sets num_samples to n and fills both channels from positions offset to offset + n - 1, so
    // successive calls with a growing offset continue one signal; n must not exceed the size the
    // vectors were built with.
    void set_block(int n, float (*signal)(int channel, int i), int offset = 0)
    {
        block.num_samples = n;
        for (int i = 0; i < n; ++i) {
            left[i] = signal(0, offset + i);
            right[i] = signal(1, offset + i);
        }
    }
};

// A straightforward model of one half-band filter: two chains of first-order allpass
// sections y[t] = a (x[t] - y[t-1]) + x[t-1], the even coefficients in one chain, the odd in
// the other, each with its own arrays of past inputs and outputs.
struct ReferenceHalfband {
    // Coefficients split by parity: a[0] takes indices 0, 2, 4, … and a[1] takes 1, 3, 5, …; stage
    // 1's twelve give six each, stage 3's three give two and one.
    std::vector<float> a[2];
    std::vector<float> previous_in[2];
    std::vector<float> previous_out[2];

    explicit ReferenceHalfband(const std::vector<float>& coefficients)
    {
        for (size_t k = 0; k < coefficients.size(); ++k)
            a[k % 2].push_back(coefficients[k]);
        for (int p = 0; p < 2; ++p) {
            previous_in[p].assign(a[p].size(), 0.0f);
            previous_out[p].assign(a[p].size(), 0.0f);
        }
    }

    // Passes x through each section of one path in turn, each output feeding the next section; the
    // memories persist between calls, so the model carries its state across blocks just as the
    // filters under test must.
    float run(int path, float x)
    {
        for (size_t k = 0; k < a[path].size(); ++k) {
            const float y = (x - previous_out[path][k]) * a[path][k] + previous_in[path][k];
            previous_in[path][k] = x;
            previous_out[path][k] = y;
            x = y;
        }
        return x;
    }

    // Both paths see the same input sample and their outputs interleave, path 0 first, so 64
    // samples in give 128 out.
    std::vector<float> up(const std::vector<float>& in)
    {
        std::vector<float> out;
        for (float x : in) {
            const float even = run(0, x);
            out.push_back(even);
            out.push_back(run(1, x));
        }
        return out;
    }

    // Takes samples in pairs, the later one to path 0 and the earlier to path 1, and averages the
    // two results; 128 samples in give 64 out, and a trailing odd sample would be dropped.
    std::vector<float> down(const std::vector<float>& in)
    {
        std::vector<float> out;
        for (size_t i = 0; i + 1 < in.size(); i += 2) {
            const float path0 = run(0, in[i + 1]);
            const float path1 = run(1, in[i]);
            out.push_back((path0 + path1) * 0.5f);
        }
        return out;
    }
};

// Per stage and channel one up and one down filter, used in the order of the cascade table:
// up through stages 1, 2, 3; down always from stage 3 towards stage 1.
struct ReferenceOversampler {
    // Each channel has its own up and down filter per stage, so every direction, stage and channel
    // keeps separate memories.
    std::vector<ReferenceHalfband> up[2], down[2];

    ReferenceOversampler()
    {
        for (int c = 0; c < 2; ++c)
            for (const auto& coefficients : kStageCoefficients) {
                up[c].emplace_back(coefficients);
                down[c].emplace_back(coefficients);
            }
    }

    // Runs stages from stage 1 upwards: exponent 2 uses stages 1 and 2 and turns 64 samples into
    // 256.
    std::vector<float> raise(int channel, std::vector<float> x, int exponent)
    {
        for (int s = 0; s < exponent; ++s)
            x = up[channel][s].up(x);
        return x;
    }

    // Always starts from stage 3 (index 2), whatever the exponent: exponent 1 comes down through
    // stage 3 alone, and exponent 2 through stages 3 then 2, so stage 1's down filter is used only
    // at exponent 3.
    std::vector<float> lower(int channel, std::vector<float> x, int exponent)
    {
        for (int step = 0; step < exponent; ++step)
            x = down[channel][2 - step].down(x);
        return x;
    }
};

// The tests rely on the same channel and index always giving the same value, so the fixture, the
// model and separate fixtures all see identical input.
float noise(int channel, int i)
{
    return test_support::hash_noise(channel, i);
}

// A constant (DC) input on both channels, for checking that the filters settle to unit gain.
float constant(int, int) { return 0.7f; }

// Every up and down filter of every stage and channel must hold its stage's coefficients in table
// order, start with silent input memories, and the oversampler must start at exponent 0.
TEST(Oversampler, PreparationStoresTheHalfbandCoefficientsInEveryFilter)
{
    OversamplerFixture f;
    for (int s = 0; s < 3; ++s) {
        const auto& expected = kStageCoefficients[s];
        for (int c = 0; c < 2; ++c) {
            for (const HalfbandFilter* filter : {&f.oversampler->stages[s].up[c], &f.oversampler->stages[s].down[c]}) {
                ASSERT_EQ(filter->num_sections, (int) expected.size()) << "stage " << s + 1;
                for (size_t k = 0; k < expected.size(); ++k)
                    EXPECT_EQ(filter->sections[k].coefficient, expected[k]) << "stage " << s + 1 << " k " << k;
                EXPECT_EQ(filter->inputs[0], 0.0f);
                EXPECT_EQ(filter->inputs[1], 0.0f);
            }
        }
    }
    EXPECT_EQ(f.oversampler->exponent, 0);
}

// Walking stage 1 left, stage 1 right, stage 2 left and so on, each channel must start at least 8
// × 64 = 512 floats after the previous one, so no two stage buffers overlap.
TEST(Oversampler, StageBuffersHoldEightBlocksOfTwoChannelsCarvedInStageOrder)
{
    OversamplerFixture f;
    const float* previous = nullptr;
    for (int s = 0; s < 3; ++s) {
        const morrowick::Buffer& b = f.oversampler->stage_buffers[s];
        EXPECT_EQ(b.num_channels, 2);
        EXPECT_EQ(b.num_samples, 8 * kMaxBlock);
        for (int c = 0; c < 2; ++c) {
            ASSERT_NE(b.channels[c], nullptr);
            if (previous != nullptr)
                EXPECT_GE(b.channels[c], previous + 8 * kMaxBlock) << "stage " << s + 1 << " channel " << c;
            previous = b.channels[c];
        }
    }
    EXPECT_LE(f.arena.memory.used, f.arena.memory.capacity);
}

TEST(Oversampler, FirstUpSampledPairOfAnImpulseIsTheProductOfEachPathsCoefficients)
{
    // From silent memories an impulse passes each section scaled by its coefficient only.
    OversamplerFixture f;
    // With every memory at zero, each section's first output is just its coefficient times its
    // input, so each path's first sample is the product of that path's coefficients.
    f.set_block(1, [](int, int i) { return i == 0 ? 1.0f : 0.0f; });
    const morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, 1);
    float even = 1.0f, odd = 1.0f;
    for (size_t k = 0; k < kStageCoefficients[0].size(); ++k)
        (k % 2 == 0 ? even : odd) *= kStageCoefficients[0][k];
    EXPECT_FLOAT_EQ(up.channels[0][0], even);
    EXPECT_FLOAT_EQ(up.channels[0][1], odd);
    EXPECT_FLOAT_EQ(up.channels[1][0], even);
    EXPECT_FLOAT_EQ(up.channels[1][1], odd);
}

// For each exponent from 0 to 3 a fresh fixture gets 200 blocks of 0.7; from block 150 onwards
// (9600 input samples) every up sample and every down sample must be within 1e-5 of 0.7.
TEST(Oversampler, ConstantInputSettlesToTheSameConstantUpAndDownAtEveryFactor)
{
    for (int exponent = 0; exponent <= 3; ++exponent) {
        SCOPED_TRACE("exponent " + std::to_string(exponent));
        OversamplerFixture f;
        for (int block = 0; block < 200; ++block) {
            f.set_block(kMaxBlock, constant);
            const morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, exponent);
            ASSERT_EQ(up.num_samples, kMaxBlock << exponent);
            // The first 150 blocks are left unchecked so that the filters' start-up transient can
            // die away.
            const bool settled = block >= 150;
            for (int c = 0; c < 2 && settled; ++c)
                for (int i = 0; i < up.num_samples; ++i)
                    ASSERT_NEAR(up.channels[c][i], 0.7f, 1e-5f) << "up, channel " << c << " sample " << i;
            oversampler_down(f.oversampler.get(), &f.block);
            for (int c = 0; c < 2 && settled; ++c)
                for (int i = 0; i < kMaxBlock; ++i)
                    ASSERT_NEAR(f.block.channels[c][i], 0.7f, 1e-5f) << "down, channel " << c << " sample " << i;
        }
    }
}

// At exponent 0 the up buffer and the oversampler's output must point at the input vectors
// themselves, and going down must leave their bytes exactly as they were.
TEST(Oversampler, FactorOnePassesTheInputThroughUntouchedInItsOwnStorage)
{
    OversamplerFixture f;
    f.set_block(kMaxBlock, noise);
    // Copies taken before processing, for a byte comparison afterwards.
    const std::vector<float> left = f.left, right = f.right;

    const morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, 0);
    EXPECT_EQ(up.channels[0], f.left.data());
    EXPECT_EQ(up.channels[1], f.right.data());
    EXPECT_EQ(up.num_samples, kMaxBlock);
    EXPECT_EQ(f.oversampler->output.channels[0], f.left.data());
    EXPECT_EQ(f.oversampler->output.channels[1], f.right.data());

    oversampler_down(f.oversampler.get(), &f.block);
    EXPECT_EQ(std::memcmp(f.left.data(), left.data(), sizeof(float) * kMaxBlock), 0);
    EXPECT_EQ(std::memcmp(f.right.data(), right.data(), sizeof(float) * kMaxBlock), 0);
}

// The right channel is overwritten through the buffer that up returns; since at factor 1 that
// buffer is the input, the 0.25s must still be there after down.
TEST(Oversampler, FactorOneKeepsWhatTheStagesInBetweenWroteIntoTheInput)
{
    // At factor 1 the oversampled work runs on the input itself; the way down must not undo it.
    OversamplerFixture f;
    f.set_block(8, noise);
    morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, 0);
    for (int i = 0; i < 8; ++i)
        up.channels[1][i] = 0.25f;
    oversampler_down(f.oversampler.get(), &f.block);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(f.right[i], 0.25f);
}

// One model and one oversampler run side by side over six blocks, so filter memories carry across
// blocks in both; block 2 is a single sample. ASSERT_FLOAT_EQ allows a few units in the last
// place.
TEST(Oversampler, MatchesTheCascadeModelWithTheDownCascadeStartingAtStageThree)
{
    // The model keeps separate arrays for every stage output, so it also shows that the
    // in-place down stages (8n into the same buffer as 4n, and so on) lose nothing.
    for (int exponent = 1; exponent <= 3; ++exponent) {
        SCOPED_TRACE("exponent " + std::to_string(exponent));
        OversamplerFixture f;
        ReferenceOversampler model;
        for (int block = 0; block < 6; ++block) {
            const int n = block == 2 ? 1 : kMaxBlock;
            // The offset of block × 64 keeps the noise running on rather than repeating each
            // block.
            f.set_block(n, noise, block * kMaxBlock);
            std::vector<float> expected_up[2], expected_down[2];
            for (int c = 0; c < 2; ++c) {
                expected_up[c] = model.raise(c, std::vector<float>(f.block.channels[c], f.block.channels[c] + n), exponent);
                expected_down[c] = model.lower(c, expected_up[c], exponent);
            }
            const morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, exponent);
            ASSERT_EQ(up.num_samples, n << exponent);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < up.num_samples; ++i)
                    ASSERT_FLOAT_EQ(up.channels[c][i], expected_up[c][i]) << "up, channel " << c << " sample " << i;
            oversampler_down(f.oversampler.get(), &f.block);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ((int) expected_down[c].size(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_FLOAT_EQ(f.block.channels[c][i], expected_down[c][i]) << "down, channel " << c << " sample " << i;
            }
        }
    }
}

// Each 16-sample call goes up and straight back down at the listed exponent; the model is driven
// the same way, so a filter that was reset or skipped on a factor change would show up as a
// mismatch.
TEST(Oversampler, FactorChangesResumeEveryStageFromItsOwnMemories)
{
    // 8x, then 2x (stages 2 and 3 up and 2 and 1 down sit idle while stage 3 down converts
    // from 2x), then back: each filter continues where it was last used.
    const int exponents[] = {3, 1, 1, 3, 2, 0, 3, 1};
    OversamplerFixture f;
    ReferenceOversampler model;
    int offset = 0;
    for (int exponent : exponents) {
        SCOPED_TRACE("exponent " + std::to_string(exponent));
        const int n = 16;
        f.set_block(n, noise, offset);
        offset += n;
        std::vector<float> expected[2];
        for (int c = 0; c < 2; ++c)
            expected[c] = model.lower(c, model.raise(c, std::vector<float>(f.block.channels[c], f.block.channels[c] + n), exponent), exponent);
        oversampler_up(f.oversampler.get(), &f.block, exponent);
        oversampler_down(f.oversampler.get(), &f.block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_FLOAT_EQ(f.block.channels[c][i], expected[c][i]) << "channel " << c << " sample " << i;
    }
}

// One fixture processes 64 samples in one call, another the same samples one call at a time; exact
// equality of channel 0's up samples and of both down channels shows that the block length changes
// nothing.
TEST(Oversampler, OneSampleSubBlocksGiveTheSameSignalAsOneLongBlock)
{
    for (int exponent = 1; exponent <= 3; ++exponent) {
        SCOPED_TRACE("exponent " + std::to_string(exponent));
        OversamplerFixture whole, single;
        whole.set_block(kMaxBlock, noise);
        const morrowick::Buffer up = oversampler_up(whole.oversampler.get(), &whole.block, exponent);
        const std::vector<float> whole_up(up.channels[0], up.channels[0] + up.num_samples);
        oversampler_down(whole.oversampler.get(), &whole.block);

        for (int i = 0; i < kMaxBlock; ++i) {
            single.set_block(1, noise, i);
            const morrowick::Buffer one = oversampler_up(single.oversampler.get(), &single.block, exponent);
            ASSERT_EQ(one.num_samples, 1 << exponent);
            for (int k = 0; k < one.num_samples; ++k)
                ASSERT_EQ(one.channels[0][k], whole_up[(size_t) (i << exponent) + k]);
            oversampler_down(single.oversampler.get(), &single.block);
            ASSERT_EQ(single.left[0], whole.left[i]) << "sample " << i;
            ASSERT_EQ(single.right[0], whole.right[i]) << "sample " << i;
        }
    }
}

// Exponent 7 gives 4 << 3 = 32 samples and -2 gives 4, so exponents are held to the range 0 to 3.
TEST(Oversampler, OutOfBandExponentsAreHeldToTheThreeStages)
{
    OversamplerFixture f;
    f.set_block(4, constant);
    EXPECT_EQ(oversampler_up(f.oversampler.get(), &f.block, 7).num_samples, 32);
    oversampler_down(f.oversampler.get(), &f.block);
    EXPECT_EQ(oversampler_up(f.oversampler.get(), &f.block, -2).num_samples, 4);
}

} // namespace

// Blocks are 64 samples, except block 3 of one sample and block 5 of 37, and are compared with
// memcmp, so results must match the model bit for bit.
TEST(Oversampler, MatchesTheCascadeModelBitForBitOnOneAndTwoChannels)
{
    // The two channels of a stage run side by side and every filter's state stays in registers
    // for the block; each channel must still compute exactly what the model computes alone.
    for (int channels = 1; channels <= 2; ++channels) {
        for (int exponent = 1; exponent <= 3; ++exponent) {
            SCOPED_TRACE(testing::Message() << channels << " channels, exponent " << exponent);
            OversamplerFixture f;
            // set_block leaves num_channels alone, so with one channel the right vector is still
            // filled but never processed, and expected_up[1] stays empty and unchecked.
            f.block.num_channels = channels;
            ReferenceOversampler model;
            for (int block = 0; block < 8; ++block) {
                const int n = block == 3 ? 1 : (block == 5 ? 37 : kMaxBlock);
                f.set_block(n, noise, block * kMaxBlock);
                std::vector<float> expected_up[2], expected_down[2];
                for (int c = 0; c < channels; ++c) {
                    expected_up[c] = model.raise(c, std::vector<float>(f.block.channels[c], f.block.channels[c] + n), exponent);
                    expected_down[c] = model.lower(c, expected_up[c], exponent);
                }
                const morrowick::Buffer up = oversampler_up(f.oversampler.get(), &f.block, exponent);
                ASSERT_EQ(up.num_channels, channels);
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(std::memcmp(up.channels[c], expected_up[c].data(), sizeof(float) * expected_up[c].size()), 0)
                        << "up, channel " << c;
                oversampler_down(f.oversampler.get(), &f.block);
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(std::memcmp(f.block.channels[c], expected_down[c].data(), sizeof(float) * (size_t) n), 0)
                        << "down, channel " << c;
            }
        }
    }
}
