// The main delay: echo timing and levels through the block function at 48 kHz with spread
// and repeats, its gains and lengths as a stage alone, repeats at 1 and silence without repeats.

#include "instance_48k.h"

#include "MainDelay.h"
#include "prepared_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace signal_test;
using namespace instance_48k;

namespace {

// Only the main delay is heard, through still vibratos and an open high cut: fully wet, no
// shimmer, no modulation, no resonance, cutoff 20 kHz, no oversampling.
void hear_main_delay_alone(AudioPluginAudioProcessor& p)
{
    set_plain(p.wetParam, 1.0f);
    set_plain(p.shimmerParam, 0.0f);
    set_plain(p.modulationDepthParam, 0.0f);
    set_plain(p.filterResonanceParam, 0.0f);
    set_plain(p.filterCutoffParam, 20000.0f);
    set_plain(p.oversamplingFactorParam, 0.0f);
}

struct EchoCase {
    const char* name;
    bool baseSync;
    float baseMs;
    int baseNote;
    bool offsetSync;
    float offsetMs;
    int offsetNote;
    double bpm;
    float spread;
    float repeats;
    int lenL; // expected line lengths in samples
    int lenR;
};

const EchoCase echo_cases[] = {
    // 100 ms and 100 + 50 ms.
    { "Milliseconds", false, 100.0f, 15, false, 50.0f, 15, 120.0, 0.25f, 0.5f, 4800, 7200 },
    // "1/16" and "1/32" at 120 bpm (24000 samples a beat): 6000 and 6000 + 3000; ping-pong.
    { "SyncedPingPong", true, 500.0f, 9, true, 750.0f, 6, 120.0, 1.0f, 0.6f, 6000, 9000 },
    // "1/8" at 90 bpm (32000 samples a beat); an offset of 0 ms still adds the 50 ms minimum.
    { "SyncedBaseZeroOffset", true, 500.0f, 12, false, 0.0f, 15, 90.0, 0.0f, 0.9f, 16000, 18400 },
};

class Echo : public testing::TestWithParam<EchoCase> {};

size_t first_nonzero(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

TEST_P(Echo, ArrivesAfterBothVibratosAndTheLineWithSpreadAndRepeatsLevels)
{
    // An impulse in the very first sample after preparation (the lines take their first lengths
    // at once), and one a second later.
    const EchoCase& e = GetParam();
    for (const size_t t0 : { (size_t) 0, (size_t) 48000 }) {
        SCOPED_TRACE(testing::Message() << "impulse at " << t0);
        Prepared run(e.bpm);
        AudioPluginAudioProcessor& p = run.p();
        hear_main_delay_alone(p);
        set_plain(p.delayBaseSyncParam, e.baseSync ? 1.0f : 0.0f);
        set_plain(p.delayOffsetSyncParam, e.offsetSync ? 1.0f : 0.0f);
        set_plain(p.delayTimeBaseParam, e.baseMs);
        set_plain(p.delayTimeOffsetParam, e.offsetMs);
        set_plain(p.delayTempoBaseParam, (float) e.baseNote);
        set_plain(p.delayTempoOffsetParam, (float) e.offsetNote);
        set_plain(p.spreadParam, e.spread);
        set_plain(p.repeatsParam, e.repeats);
        ASSERT_EQ(p.delayTimeBaseParam->get(), e.baseMs);
        ASSERT_EQ(p.delayTimeOffsetParam->get(), e.offsetMs);
        run.prepare();

        Stereo io(4 * 48000);
        io.left[t0] = 1.0f;
        run.run(io);

        EXPECT_EQ(run.state().params.delayBase + run.state().params.delayOffset, e.lenR);
        EXPECT_EQ(run.state().params.delayBase, e.lenL);

        // Vibratos at modulation 0 delay by their 30 ms centre: 1440 samples each.
        const size_t vibratos = 2 * 1440;
        const size_t firstLeft = t0 + vibratos + (size_t) e.lenL;
        const size_t firstRight = firstLeft + (size_t) e.lenR;
        const size_t secondLeft = firstLeft + (size_t) e.lenL;
        EXPECT_EQ(first_nonzero(io.left), firstLeft);

        // The first echo passed the input gain and the feedback gain once, then the filter's
        // first impulse-response sample g^2 / (1 + g)^2 (g = tan(pi 20 kHz / 48 kHz), resonance
        // 0) and the make-up gain 1.25. The filter's cutoff glides up from 0 Hz after
        // preparation: echoes of the first impulse still meet it a few tens of hertz short of
        // 20 kHz, which costs them up to half a percent.
        const double levelTolerance = t0 == 0 ? 1e-2 : 1e-3;
        const double ratioTolerance = t0 == 0 ? 5e-3 : 1e-4;
        const double r = e.repeats;
        const double inputGain = r - r * std::pow(std::max(0.0, 4.0 * r - 3.0), 2.0);
        const double g = std::tan(M_PI * 20000.0 / 48000.0);
        const double firstLevel = inputGain * r * g * g / ((1.0 + g) * (1.0 + g)) * 1.25;
        const double echo = io.left[firstLeft];
        EXPECT_NEAR(echo, firstLevel, levelTolerance * firstLevel);

        // The right line hears the left echo through the spread, one feedback later.
        if (e.spread > 0.0f) {
            EXPECT_EQ(first_nonzero(io.right), firstRight);
            EXPECT_NEAR(io.right[firstRight] / echo, e.spread * r, ratioTolerance);
        } else {
            EXPECT_EQ(first_nonzero(io.right), io.size()) << "without spread the right line stays silent";
        }
        // The left line keeps the part the spread does not send across.
        EXPECT_NEAR(io.left[secondLeft] / echo, (1.0 - e.spread) * r, ratioTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Echo, testing::ValuesIn(echo_cases),
                         [](const testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST(Silence, FullyWetWithoutRepeatsOrShimmerIsSilent)
{
    Prepared run;
    set_plain(run.p().wetParam, 1.0f);
    set_plain(run.p().repeatsParam, 0.0f);
    set_plain(run.p().shimmerParam, 0.0f);
    run.prepare();
    Stereo io = noise(48000, 11);
    run.run(io);
    for (size_t i = 2400; i < io.size(); ++i) {
        ASSERT_EQ(io.left[i], 0.0f) << i;
        ASSERT_EQ(io.right[i], 0.0f) << i;
    }
}

TEST(Silence, TurningRepeatsAndShimmerDownLetsTheTailsDieOut)
{
    Prepared run;
    set_plain(run.p().wetParam, 1.0f);
    run.prepare();
    Stereo io = noise(6 * 48000, 12);
    process(run.p(), io, block, 0, 48000);
    set_plain(run.p().repeatsParam, 0.0f);
    set_plain(run.p().shimmerParam, 0.0f);
    process(run.p(), io, block, 48000);
    // The longest tail is the output diffuser's chain of eight stages, about two seconds; what
    // is left after that is the filter's decay towards the flush-to-zero threshold.
    for (size_t i = 4 * 48000; i < io.size(); ++i) {
        ASSERT_LT(std::fabs(io.left[i]), 1e-30f) << i;
        ASSERT_LT(std::fabs(io.right[i]), 1e-30f) << i;
    }
}

using StageState = test_support::PreparedState;

} // namespace

TEST(MainDelay, InputFeedbackAndSpreadGainsGlideOverTheGivenRamp)
{
    // The lines prefilled (left 1, right 0, or both silent) and read a second behind, so that
    // what each read gives is known; what is written back is then the gains alone: the output
    // is the feedback gain times the left read, the left line takes ((right - left) spread +
    // left) feedback + input x input gain, the right line the mirror of that. Repeats go from
    // 0.5 to 1 and spread from 0 to 1 at a sub-block start; every gain glides in equal steps
    // over the 2400-sample ramp: feedback 0.5 to 1, input (r - r max(0, 4r - 3)^2) 0.5 to 0,
    // spread 0 to 1.
    struct Case {
        const char* name;
        float leftFill;
        float input;
    };
    const Case cases[] = { { "left line holding 1, no input", 1.0f, 0.0f }, { "empty lines, input of 1", 0.0f, 1.0f } };
    constexpr float sr = 48000.0f;
    constexpr int block = 4096;
    constexpr int first = 512;
    constexpr int ramp = 2400;
    constexpr int changed = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageState prepared(sr, block);
        DspState* state = prepared.state;
        ASSERT_NE(state, nullptr);
        morrowick::block::Delay& left = state->delayLeft;
        morrowick::block::Delay& right = state->delayRight;
        std::fill(left.buffer.channels[0], left.buffer.channels[0] + left.buffer.num_samples, c.leftFill);
        const MainDelayLengths lengths { 48000.0f, 48000.0f };
        std::vector<float> inL(block, c.input), inR(block, c.input);
        morrowick::Buffer io {};
        io.num_channels = 2;
        io.channels[0] = inL.data();
        io.channels[1] = inR.data();

        state->params.repeats = 0.5f;
        state->params.spread = 0.0f;
        io.num_samples = first;
        main_delay_process(state, &io, lengths, ramp);
        state->params.repeats = 1.0f;
        state->params.spread = 1.0f;
        io.num_samples = changed;
        main_delay_process(state, &io, lengths, ramp);

        for (int j = 0; j < changed; ++j) {
            const float step = j + 1 >= ramp ? 1.0f : (float) (j + 1) / (float) ramp;
            const float feedback = 0.5f + 0.5f * step;
            const float input = 0.5f - 0.5f * step;
            const float spread = step;
            const float yL = c.leftFill;
            const float writtenLeft = ((0.0f - yL) * spread + yL) * feedback + c.input * input;
            const float writtenRight = ((yL - 0.0f) * spread + 0.0f) * feedback + c.input * input;
            ASSERT_NEAR(state->delayOutput.channels[0][j], feedback * yL, 1e-4f) << "sample " << j;
            ASSERT_NEAR(left.buffer.channels[0][first + j], writtenLeft, 1e-4f) << "sample " << j;
            ASSERT_NEAR(right.buffer.channels[0][first + j], writtenRight, 1e-4f) << "sample " << j;
        }
    }
}

TEST(MainDelay, LinesAreAtLeastTwentyMillisecondsAndAtMostTheirTwoSeconds)
{
    struct Case {
        int32_t base;
        int32_t offset;
        float left;
        float right;
    };
    // At 48 kHz: 20 ms = 960 samples, the lines hold 96000.
    const Case cases[] = { { 100, 0, 960, 960 }, { 959, 2, 960, 961 }, { 24000, 12000, 24000, 36000 },
                           { 90000, 12000, 90000, 96000 }, { 200000, 0, 96000, 96000 } };
    StageState prepared(48000.0f, 512);
    DspState* state = prepared.state;
    ASSERT_NE(state, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.offset);
        state->params.delayBase = c.base;
        state->params.delayOffset = c.offset;
        const MainDelayLengths lengths = main_delay_lengths(state);
        EXPECT_EQ(lengths.left, c.left);
        EXPECT_EQ(lengths.right, c.right);
    }
}

// ---- Repeats at 1 -------------------------------------------------------------------------

namespace {

// Only the main delay is heard: fully wet, no shimmer, both vibratos static at their 30 ms
// centre (1440 samples each), no spread, the output filter wide open. Lines of 100 ms (4800
// samples) and 100 + 50 ms (7200).
constexpr size_t loadAt = 48000; // an impulse, once the lines' first jump is over
constexpr size_t vibratoDelays = 2 * 1440;
constexpr size_t leftLength = 4800;
constexpr size_t rightLength = 7200;
// Repeats goes from 0.5 to 1 here, at a call boundary; the gains then ramp for 50 ms.
constexpr size_t repeatsOneAt = 57344;
constexpr size_t rampsOverAt = repeatsOneAt + 2400;
// The first output echo of each line made only of reads after the ramps: its content was read
// from the line at 63840 (left: the impulse's third pass, right: its second) and written back
// as it was.
constexpr size_t firstSteadyEcho = loadAt + vibratoDelays + 3 * leftLength;
static_assert(loadAt + vibratoDelays / 2 + 3 * leftLength > rampsOverAt);
static_assert(loadAt + vibratoDelays / 2 + 2 * rightLength > rampsOverAt);
static_assert(firstSteadyEcho == loadAt + vibratoDelays + 2 * rightLength);

// Impulses of 1 on both channels at the given samples; repeats 0.5 until repeatsOneAt, then 1.
Stereo run_main_delay_into_repeats_one(const std::vector<size_t>& impulses, size_t total)
{
    Prepared run;
    AudioPluginAudioProcessor& p = run.p();
    hear_main_delay_alone(p);
    set_plain(p.spreadParam, 0.0f);
    set_plain(p.delayTimeBaseParam, 100.0f);
    set_plain(p.delayTimeOffsetParam, 50.0f);
    set_plain(p.repeatsParam, 0.5f);
    run.prepare();

    Stereo io(total);
    for (size_t t : impulses)
        io.left[t] = io.right[t] = 1.0f;
    process(p, io, block, 0, repeatsOneAt);
    set_plain(p.repeatsParam, 1.0f);
    EXPECT_EQ(p.repeatsParam->get(), 1.0f);
    EXPECT_EQ(p.wetParam->get(), 1.0f);
    process(p, io, block, repeatsOneAt);
    EXPECT_EQ(run.state().params.delayBase, (int) leftLength);
    EXPECT_EQ(run.state().params.delayBase + run.state().params.delayOffset, (int) rightLength);
    return io;
}

} // namespace

TEST(RepeatsAtOne, TheMainDelayTakesNoNewInput)
{
    // The input gain r - r max(0, 4r - 3)^2 is 0 at r = 1: an impulse fed once the ramps are over
    // leaves the output exactly as it is without it. (It comes between the echoes: at repeats
    // below 1 its own echoes would be heard at 87680 on the left and 90080 on the right.)
    const size_t total = 2 * 48000 + 48000;
    const size_t secondImpulse = 80000;
    static_assert(secondImpulse > rampsOverAt);
    const Stereo with = run_main_delay_into_repeats_one({ loadAt, secondImpulse }, total);
    const Stereo without = run_main_delay_into_repeats_one({ loadAt }, total);
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(with.left[i], without.left[i]) << i;
        ASSERT_EQ(with.right[i], without.right[i]) << i;
    }
    EXPECT_NE(without.left[firstSteadyEcho + 5 * leftLength], 0.0f) << "the earlier impulse still echoes";
    EXPECT_NE(without.right[firstSteadyEcho + 3 * rightLength], 0.0f);
}

TEST(RepeatsAtOne, TheMainDelayRecirculatesAtUnitGain)
{
    // Once the feedback gain has reached 1 every pass writes back exactly what it read, so the
    // output repeats with each line's period: every echo at the level of the first steady one,
    // filter and vibratos being the same for each pass.
    const size_t total = 5 * 48000;
    const Stereo out = run_main_delay_into_repeats_one({ loadAt }, total);
    struct Channel {
        const char* name;
        const std::vector<float>& samples;
        size_t period;
    };
    const Channel channels[] = { { "left", out.left, leftLength }, { "right", out.right, rightLength } };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.name);
        const float first = c.samples[firstSteadyEcho];
        ASSERT_GT(std::fabs(first), 0.05f) << "the echo is there";
        int echoes = 0;
        for (size_t echo = firstSteadyEcho + c.period; echo < total; echo += c.period, ++echoes)
            EXPECT_NEAR(c.samples[echo] / first, 1.0f, 1e-6f) << "echo at " << echo;
        EXPECT_GE(echoes, 20);
        // Sample by sample, each period of the output is the one before it.
        for (size_t i = firstSteadyEcho - c.period / 2; i + c.period < total; ++i)
            ASSERT_NEAR(c.samples[i + c.period], c.samples[i], 1e-6f * std::fabs(first)) << i;
    }
}

TEST(RepeatsAtOne, TheFeedbackGainGlidesFromHalfToOneOver50Milliseconds)
{
    // Impulses written before the change, each read back from the left line k samples after
    // it: the echo heard is the input gain at the write (0.5), the feedback gain at the read,
    // the output filter's first impulse-response sample and the make-up gain. The feedback gain
    // glides from 0.5 to 1 in equal steps over 50 ms, 2400 samples, from the change on.
    const size_t ks[] = { 0, 600, 1199, 1800, 2300, 2399, 3000 };
    std::vector<size_t> impulses;
    for (size_t k : ks)
        impulses.push_back(repeatsOneAt + k - vibratoDelays / 2 - leftLength);
    const Stereo io = run_main_delay_into_repeats_one(impulses, repeatsOneAt + 4000 + vibratoDelays);
    const double g = std::tan(M_PI * 20000.0 / 48000.0);
    const double filterAndMakeUp = g * g / ((1.0 + g) * (1.0 + g)) * 1.25;
    for (size_t k : ks) {
        SCOPED_TRACE(testing::Message() << k << " samples after the change");
        const double feedback = k + 1 >= 2400 ? 1.0 : 0.5 + 0.5 * (double) (k + 1) / 2400.0;
        EXPECT_NEAR(io.left[repeatsOneAt + k + vibratoDelays / 2], 0.5 * feedback * filterAndMakeUp,
                    1e-3 * filterAndMakeUp);
    }
}
