// The main path through the block function at 48 kHz: echo timing and levels of the stereo
// delay, tempo-synchronised and clamped lengths with their published values, bypass, silence,
// and the pure pieces of a call: the sub-block schedule, the speed snapping and the exponent;
// and the vibrato against its definition.

#include "signal_test_support.h"

#include "BlockSchedule.h"
#include "ControlTick.h"
#include "MainDelay.h"
#include "Vibrato.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace signal_test;

namespace {

constexpr double rate = 48000.0;
constexpr int block = 512;

// A prepared instance at 48 kHz with a play head.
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

struct Prepared {
    std::unique_ptr<AudioPluginAudioProcessor> processor = make_processor();
    TempoPlayHead playHead;

    explicit Prepared(std::optional<double> bpm = 120.0)
    {
        playHead.bpm = bpm;
        processor->setPlayHead(&playHead);
    }
    void prepare() { processor->prepareToPlay(rate, block); }
    AudioPluginAudioProcessor& p() { return *processor; }
    const DspState& state() { return *processor->dspState; }
    void run(Stereo& io) { process(*processor, io, block); }
    void run_silence(int samples)
    {
        Stereo io((size_t) samples);
        run(io);
    }
    // Prepares and runs one block of silence (the block function works the lengths out from
    // the parameters), then gives the state.
    const DspState& settle()
    {
        prepare();
        run_silence(block);
        return state();
    }
    // The base line synchronised to the host tempo, at the note with this index.
    void sync_base(float note)
    {
        set_plain(processor->delayBaseSyncParam, 1.0f);
        set_plain(processor->delayTempoBaseParam, note);
    }
};

// The note index of "1/4", the centre of the 0..30 note list.
constexpr float quarterNote = 15.0f;

// ---- Echoes -------------------------------------------------------------------------------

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

// ---- Tempo and published lengths ---------------------------------------------------------

struct TempoCase {
    double bpm;
    int samples; // "1/4" at 48 kHz
};

TEST(TempoSync, QuarterNoteFollowsTheHostTempo)
{
    const TempoCase cases[] = { { 120.0, 24000 }, { 90.0, 32000 }, { 150.0, 19200 }, { 60.0, 48000 }, { 240.0, 12000 } };
    for (const TempoCase& c : cases) {
        Prepared run(c.bpm);
        run.sync_base(quarterNote);
        EXPECT_EQ(run.settle().params.delayBase, c.samples) << c.bpm << " bpm";
        EXPECT_FLOAT_EQ(run.p().effectiveDelayBase.load(), 0.5f) << "index 15 of 0..30";
    }
}

TEST(TempoSync, ATempoThatIsNotAFinitePositiveNumberReadsAs120)
{
    const double unusable[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), -120.0, 0.0 };
    for (const double bpm : unusable) {
        Prepared run(bpm);
        run.sync_base(quarterNote);
        EXPECT_EQ(run.settle().params.delayBase, 24000) << bpm;
    }
}

TEST(TempoSync, WithoutAPlayHeadOrATempoTheTempoIs120)
{
    for (int variant = 0; variant < 3; ++variant) {
        Prepared run(std::nullopt);
        if (variant == 0)
            run.p().setPlayHead(nullptr);
        if (variant == 1)
            run.playHead.hasPosition = false;
        run.sync_base(quarterNote);
        EXPECT_EQ(run.settle().params.delayBase, 24000) << "variant " << variant;
    }
}

// One line's length as its parameters set it at 120 bpm: in samples, and normalised on the
// line's knob as the editor shows it.
struct PublishedCase {
    const char* name;
    bool offsetLine; // the offset line, else the base line
    bool synced;
    float setting; // milliseconds, or the note index when synced
    int samples;
    float shown;
};

const PublishedCase published_cases[] = {
    // An offset of 0 ms is the 50 ms minimum: 50 of 0..2000 ms on the knob.
    { "ZeroOffsetShowsTheFiftyMillisecondMinimum", true, false, 0.0f, 2400, 0.025f },
    // Clamped to two seconds; the knob shows "1/1", index 21 of 0..30.
    { "TwoWholeNotesAt120ClampToTwoSecondsAndShowAWholeNote", false, true, 24.0f, 96000, 0.7f },
    // "1/128" at 120 bpm is 750 samples; the 2400-sample minimum lies above "1/64D" (2250),
    // index 5 of 0..30.
    { "ANoteShorterThanTheMinimumShowsTheLongestNoteBelowIt", true, true, 0.0f, 2400, 5.0f / 30.0f },
    { "HalfASecondIs24000SamplesAndTheKnobsCentre", false, false, 500.0f, 24000, 0.5f },
};

class PublishedLength : public testing::TestWithParam<PublishedCase> {};

TEST_P(PublishedLength, InSamplesAndOnTheKnob)
{
    const PublishedCase& c = GetParam();
    Prepared run(120.0);
    AudioPluginAudioProcessor& p = run.p();
    set_plain(c.offsetLine ? p.delayOffsetSyncParam : p.delayBaseSyncParam, c.synced ? 1.0f : 0.0f);
    if (c.synced)
        set_plain(c.offsetLine ? p.delayTempoOffsetParam : p.delayTempoBaseParam, c.setting);
    else
        set_plain(c.offsetLine ? p.delayTimeOffsetParam : p.delayTimeBaseParam, c.setting);
    const DspState& state = run.settle();
    EXPECT_EQ(c.offsetLine ? state.params.delayOffset : state.params.delayBase, c.samples);
    EXPECT_FLOAT_EQ((c.offsetLine ? p.effectiveDelayOffset : p.effectiveDelayBase).load(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishedLength, testing::ValuesIn(published_cases),
                         [](const testing::TestParamInfo<PublishedCase>& info) { return std::string(info.param.name); });

TEST(PublishedLengths, LongestBasePlusLongestOffsetClampsTheRightLineToTwoSeconds)
{
    Prepared run;
    set_plain(run.p().delayTimeBaseParam, 2000.0f);
    set_plain(run.p().delayTimeOffsetParam, 2000.0f);
    const MainDelayLengths lengths = main_delay_lengths(&run.settle());
    EXPECT_EQ(lengths.left, 96000.0f);
    EXPECT_EQ(lengths.right, 96000.0f);
    EXPECT_EQ(run.state().delayRight.jump_delay, 96000.0f);
}

TEST(PublishedLengths, AnEmptyCallStillPublishes)
{
    Prepared run;
    set_plain(run.p().delayTimeOffsetParam, 0.0f);
    run.prepare();
    run.p().effectiveDelayOffset.store(-1.0f);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    run.p().processBlock(empty, midi);
    EXPECT_FLOAT_EQ(run.p().effectiveDelayOffset.load(), 0.025f);
}

// ---- Bypass and silence -------------------------------------------------------------------

TEST(Bypass, OutputEqualsTheInputBitForBitOnceTheMixHasRamped)
{
    Prepared run;
    run.prepare();
    const Stereo input = noise(3 * 48000, 7);
    Stereo io = input;
    const size_t bypassAt = 48000;
    process(run.p(), io, block, 0, bypassAt);
    EXPECT_FALSE(bit_identical(io.left, input.left));
    set_plain(run.p().isBypassedParam, 1.0f);
    process(run.p(), io, block, bypassAt);

    // 50 ms (2400 samples) of crossfade from the first call that sees the bypass.
    for (size_t i = bypassAt + 2400; i < input.size(); ++i) {
        ASSERT_EQ(io.left[i], input.left[i]) << i;
        ASSERT_EQ(io.right[i], input.right[i]) << i;
    }
    bool crossfading = false;
    for (size_t i = bypassAt; i < bypassAt + 2400; ++i)
        crossfading = crossfading || io.left[i] != input.left[i];
    EXPECT_TRUE(crossfading) << "the bypass fades rather than switching";
}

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

// ---- Sub-block schedule -------------------------------------------------------------------

struct Expected {
    int start;
    int length;
    bool tick;
};

struct ScheduleCase {
    const char* name;
    int total;
    int cap;
    int spacing;
    std::vector<Expected> subBlocks;
};

class Schedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, CutsAtTheCapAndAtTicksButNotAtTheTickThatStartsASubBlock)
{
    const ScheduleCase& c = GetParam();
    SubBlockSchedule schedule = sub_block_schedule_start(c.total, c.cap, c.spacing);
    std::vector<Expected> got;
    SubBlock sub {};
    while (sub_block_schedule_next(&schedule, &sub))
        got.push_back({ sub.start, sub.length, sub.tick });
    ASSERT_EQ(got.size(), c.subBlocks.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, c.subBlocks[i].start) << i;
        EXPECT_EQ(got[i].length, c.subBlocks[i].length) << i;
        EXPECT_EQ(got[i].tick, c.subBlocks[i].tick) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Schedule,
    testing::Values(
        ScheduleCase { "CapBelowSpacing", 1000, 300, 480,
                       { { 0, 300, true }, { 300, 180, false }, { 480, 300, true }, { 780, 180, false }, { 960, 40, true } } },
        ScheduleCase { "CapAboveSpacing", 4800, 4096, 480, { { 0, 4096, true }, { 4096, 704, false } } },
        ScheduleCase { "OneBlockOneTick", 512, 512, 480, { { 0, 512, true } } },
        ScheduleCase { "CapBelowSpacingTicksEverySpacing", 1000, 200, 441,
                       { { 0, 200, true }, { 200, 200, false }, { 400, 41, false }, { 441, 200, true },
                         { 641, 200, false }, { 841, 41, false }, { 882, 118, true } } },
        ScheduleCase { "LongSubBlockLeavesTheCountdownNegative", 1000, 500, 441,
                       { { 0, 500, true }, { 500, 500, false } } },
        ScheduleCase { "EmptyCall", 0, 512, 480, {} }),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

TEST(Schedule, TickSpacingIsAHundredthOfTheTruncatedRate)
{
    EXPECT_EQ(control_tick_spacing(48000.0f), 480);
    EXPECT_EQ(control_tick_spacing(44100.0f), 441);
    EXPECT_EQ(control_tick_spacing(22050.0f), 220);
    EXPECT_EQ(control_tick_spacing(192000.0f), 1920);
}

TEST(Schedule, CapIsTheShortestBlockLine)
{
    // At 48 kHz with 512-sample blocks the first diffuser stage's lines are raised to 512; at
    // 44.1 kHz with 16384-sample blocks every diffuser line is, and the feedback network's
    // shortest line (10673 samples) decides. Preparation keeps the cap for every call.
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    EXPECT_EQ(sub_block_cap(processor->dspState), 512);
    EXPECT_EQ(processor->dspState->subBlockCap, 512);

    const uint32_t capacity = dsp_arena_capacity(44100.0f, 16384);
    test_support::Arena arena(capacity);
    const DspState* state = dsp_state_prepare(&arena.memory, 44100.0f, 16384);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(sub_block_cap(state), 10673);
    EXPECT_EQ(state->subBlockCap, 10673);
}

// ---- Control tick -------------------------------------------------------------------------

TEST(ControlTick, SpeedsSnapToTheNearestOctaveTiesToTheEarlierCandidate)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, -0.25f }, { 0.75f, 0.5f }, { 1.5f, 1.0f }, { -1.5f, -2.0f }, { -0.375f, -0.5f },
        { -1.9f, -2.0f }, { 1.9f, 2.0f }, { 2.0f, 2.0f }, { -2.0f, -2.0f }, { 0.3f, 0.25f },
        { -0.7f, -0.5f }, { 0.26f, 0.25f }, { 1.2f, 1.0f },
    };
    for (const auto& [speed, snapped] : cases)
        EXPECT_EQ(speed_snap(speed), snapped) << speed;
}

TEST(ControlTick, OversamplingExponentRoundsTiesToEvenWithinZeroToThree)
{
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 1.0f, 1 }, { 2.0f, 2 }, { 3.0f, 3 }, { 0.5f, 0 },
                                            { 1.5f, 2 }, { 2.5f, 2 }, { -1.0f, 0 }, { 7.0f, 3 } };
    for (const auto& [value, exponent] : cases)
        EXPECT_EQ(oversampling_exponent(value), exponent) << value;
}

TEST(ControlTick, BypassZeroesTheWetShareAndTheSnapshotFollowsTheParameters)
{
    Prepared run;
    AudioPluginAudioProcessor& p = run.p();
    set_plain(p.wetParam, 0.8f);
    set_plain(p.speed0Param, 0.7f);
    set_plain(p.speed1Param, -1.2f);
    set_plain(p.oversamplingFactorParam, 3.0f);
    set_plain(p.filterCutoffParam, 1000.0f);
    const ParameterSnapshot& s = run.settle().params;
    EXPECT_FLOAT_EQ(s.wet, 0.8f);
    EXPECT_EQ(s.speedLeft, 0.5f);
    EXPECT_EQ(s.speedRight, -1.0f);
    EXPECT_EQ(s.oversample, 3);
    EXPECT_NEAR(s.filterCutoff, 1000.0f, 0.01f);

    set_plain(p.isBypassedParam, 1.0f);
    run.run_silence(block);
    EXPECT_EQ(run.state().params.wet, 0.0f);
}

} // namespace

namespace {

// The vibrato exactly as its definition reads, kept as the yardstick for the processing code
// (which runs the two channels side by side and works the glide length out once): channel
// after channel, the delay set, read and written sample by sample.
void reference_vibrato(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                       float excursion, morrowick::Buffer* io, int ramp)
{
    const float length = (float) line->buffer.num_samples;
    for (int c = 0; c < 2; ++c) {
        morrowick::curve_set_target(&depths[c], modulation, ramp);
        const float k = lfos[c].k;
        float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i) {
            const float d = morrowick::curve_next(&depths[c]);
            const float s0 = lfos[c].s;
            const float c0 = lfos[c].c;
            lfos[c].s = s0 * (1.0f - k * k) + k * c0;
            lfos[c].c = c0 - k * s0;
            line->delay = length * 0.5f + d * d * (length * excursion) * s0;
            const float y = morrowick::block::delay_process_sample_read(line, c);
            morrowick::block::delay_process_sample_write_internal(line, c, x[i]);
            x[i] = y;
        }
    }
}

// A vibrato line with its oscillators and depth ramps, carved from its own arena.
struct VibratoRig {
    test_support::Arena arena { 1u << 20 };
    morrowick::block::Delay line {};
    Lfo lfos[2] { { 0.0f, 1.0f, 0.0009f }, { 0.3f, 0.95f, 0.0011f } };
    morrowick::Curve depths[2] {};

    VibratoRig() { morrowick::block::delay_prepare(&line, 2, 2880, 48000.0f, &arena.memory); }
};

} // namespace

TEST(Vibrato, MatchesItsDefinitionBitForBit)
{
    // Depth ramps started and cut by block ends, blocks of many sizes, and (second run) two
    // channels viewing the same samples, which must be delayed one after the other.
    for (bool shared : { false, true }) {
        SCOPED_TRACE(shared ? "shared samples" : "two channels");
        VibratoRig fast, slow;
        const float modulations[] = { 0.5f, 0.5f, 1.0f, 0.0f, 0.8f, 0.8f, 0.25f };
        const int sizes[] = { 256, 1, 37, 480, 2400, 256, 99 };
        uint32_t noise = 3;
        for (int block = 0; block < 70; ++block) {
            const int n = sizes[block % 7];
            std::vector<float> a[2], b[2];
            for (int c = 0; c < 2; ++c) {
                a[c].resize((size_t) n);
                for (float& x : a[c]) {
                    noise = noise * 1664525u + 1013904223u;
                    x = (float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
                }
                b[c] = a[c];
            }
            morrowick::Buffer io[2] {};
            for (int k = 0; k < 2; ++k) {
                std::vector<float>* v = k == 0 ? a : b;
                io[k].num_channels = 2;
                io[k].num_samples = n;
                io[k].channels[0] = v[0].data();
                io[k].channels[1] = shared ? v[0].data() : v[1].data();
            }
            const float modulation = modulations[(block / 3) % 7];
            vibrato_process(&fast.line, fast.lfos, fast.depths, modulation, input_vibrato_excursion, &io[0], 2400);
            reference_vibrato(&slow.line, slow.lfos, slow.depths, modulation, input_vibrato_excursion, &io[1], 2400);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(std::memcmp(a[c].data(), b[c].data(), sizeof(float) * (size_t) n), 0) << "block " << block;
                ASSERT_EQ(std::memcmp(fast.line.buffer.channels[c], slow.line.buffer.channels[c], sizeof(float) * 2880), 0);
                ASSERT_EQ(fast.line.write_pos[c], slow.line.write_pos[c]);
                ASSERT_EQ(std::memcmp(&fast.line.read_curve[c], &slow.line.read_curve[c], sizeof(morrowick::Curve)), 0);
                ASSERT_EQ(std::memcmp(&fast.lfos[c], &slow.lfos[c], sizeof(Lfo)), 0);
                ASSERT_EQ(std::memcmp(&fast.depths[c], &slow.depths[c], sizeof(morrowick::Curve)), 0);
            }
            ASSERT_EQ(fast.line.delay, slow.line.delay);
        }
    }
}

namespace {

using StageState = test_support::PreparedState;

} // namespace

TEST(Vibrato, SwingsAroundThirtyMillisecondsBySixAtTheInputAndFourAndAHalfAtTheOutput)
{
    // A ramp x[n] = n read at a delay D comes out as n - D (the linear interpolation is exact on
    // a ramp), so the delay of every sample is read off the output. Over more than one period of
    // each oscillator (0.5 and 0.9 Hz at the input, 1.0 and 0.43 Hz at the output) the delay
    // must span 30 ms plus and minus the excursion times the depth squared. The 10 ms glide
    // that follows the moving delay trims the swing by well under a sample.
    struct Case {
        const char* name;
        void (*stage)(DspState*, morrowick::Buffer*, int);
        float modulation;
        double excursionMs;
    };
    const Case cases[] = {
        { "input, full depth", input_vibrato_process, 1.0f, 6.0 },
        { "input, half depth", input_vibrato_process, 0.5f, 6.0 * 0.25 },
        { "output, full depth", output_vibrato_process, 1.0f, 4.5 },
        { "output, half depth", output_vibrato_process, 0.5f, 4.5 * 0.25 },
    };
    constexpr float sr = 48000.0f;
    constexpr int block = 512;
    constexpr int total = 248 * block; // 2.65 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageState prepared(sr, block);
        DspState* state = prepared.state;
        ASSERT_NE(state, nullptr);
        state->params.modulation = c.modulation;
        std::vector<float> left(total), right(total);
        for (int n = 0; n < total; ++n)
            left[(size_t) n] = right[(size_t) n] = (float) n;
        for (int start = 0; start < total; start += block) {
            morrowick::Buffer io {};
            io.num_channels = 2;
            io.num_samples = block;
            io.channels[0] = left.data() + start;
            io.channels[1] = right.data() + start;
            c.stage(state, &io, 2400); // the 50 ms depth ramp
        }
        const double centre = 30.0 * 48.0;
        const double swing = c.excursionMs * 48.0;
        for (const std::vector<float>* channel : { &left, &right }) {
            double lowest = 1e9, highest = -1e9;
            for (int n = 4096; n < total; ++n) {
                const double delay = (double) n - (double) (*channel)[(size_t) n];
                lowest = std::min(lowest, delay);
                highest = std::max(highest, delay);
            }
            EXPECT_NEAR(highest, centre + swing, 1.0);
            EXPECT_NEAR(lowest, centre - swing, 1.0);
        }
    }
}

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

// ---- Bypass release -----------------------------------------------------------------------

namespace {

struct BypassReleaseCase {
    const char* name;
    float shimmer;
    float modulation;
    float spread;
    float oversampling;
    bool echoPositionsFixed; // static vibratos and no shimmer: the impulse's echoes fall on
                             // exact samples
};

const BypassReleaseCase bypass_release_cases[] = {
    { "MainDelayOnly", 0.0f, 0.0f, 0.0f, 0.0f, true },
    { "WholePath", 0.75f, 0.5f, 0.5f, 2.0f, false },
};

// Names the case in failure messages.
void PrintTo(const BypassReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class BypassRelease : public testing::TestWithParam<BypassReleaseCase> {};

// Lines of 250 ms (12000 samples) and 300 ms; an impulse at 1 s, once the lines' first jump is
// over; bypass from a call boundary before its first echo until 640 ms later; a noise burst
// while bypassed, which enters the lines as well.
constexpr size_t impulseAt = 48000;
constexpr size_t echoSpacing = 12000;
constexpr size_t firstEcho = impulseAt + 2 * 1440 + echoSpacing;
constexpr size_t bypassOnAt = 49024;
constexpr size_t bypassOffAt = bypassOnAt + 30720;
constexpr size_t burstFrom = 52000;
constexpr size_t burstTo = 56000;
constexpr size_t mixRamp = 2400; // 50 ms
constexpr size_t releaseTotal = 3 * 48000;
static_assert(bypassOnAt < firstEcho && bypassOnAt + mixRamp <= burstFrom && burstTo < bypassOffAt);

Stereo bypass_release_input()
{
    Stereo input(releaseTotal);
    input.left[impulseAt] = input.right[impulseAt] = 1.0f;
    const Stereo burst = noise(burstTo - burstFrom, 21, 0.25f);
    for (size_t i = burstFrom; i < burstTo; ++i) {
        input.left[i] = burst.left[i - burstFrom];
        input.right[i] = burst.right[i - burstFrom];
    }
    return input;
}

// The input through a fresh instance in the same calls, with bypass on over bypassOnAt ..
// bypassOffAt or never.
Stereo run_with_bypass(const BypassReleaseCase& c, bool bypass)
{
    Prepared run;
    AudioPluginAudioProcessor& p = run.p();
    set_plain(p.wetParam, 0.5f);
    set_plain(p.repeatsParam, 0.6f);
    set_plain(p.delayTimeBaseParam, 250.0f);
    set_plain(p.delayTimeOffsetParam, 50.0f);
    set_plain(p.shimmerParam, c.shimmer);
    set_plain(p.modulationDepthParam, c.modulation);
    set_plain(p.spreadParam, c.spread);
    set_plain(p.oversamplingFactorParam, c.oversampling);
    set_plain(p.filterCutoffParam, 20000.0f);
    set_plain(p.filterResonanceParam, 0.0f);
    run.prepare();
    Stereo io = bypass_release_input();
    process(p, io, block, 0, bypassOnAt);
    if (bypass)
        set_plain(p.isBypassedParam, 1.0f);
    process(p, io, block, bypassOnAt, bypassOffAt);
    set_plain(p.isBypassedParam, 0.0f);
    process(p, io, block, bypassOffAt);
    return io;
}

} // namespace

TEST_P(BypassRelease, TheTailsRunOnUnderneathAndAreHeardWhereTheyHaveGotTo)
{
    // Bypass only takes the wet share to 0: the wet signal goes on being computed exactly as in
    // a run without bypass. Once the 50 ms fade back in is over, both gains sit on their targets
    // again, so the output is the same crossfade of the same dry and wet signals as in that run,
    // bit for bit.
    const BypassReleaseCase& c = GetParam();
    const Stereo input = bypass_release_input();
    const Stereo bypassed = run_with_bypass(c, true);
    const Stereo reference = run_with_bypass(c, false);

    size_t wetHeardWhileBypassed = 0;
    for (size_t i = bypassOnAt + mixRamp; i < bypassOffAt; ++i) {
        ASSERT_EQ(bypassed.left[i], input.left[i]) << i;
        ASSERT_EQ(bypassed.right[i], input.right[i]) << i;
        wetHeardWhileBypassed += reference.left[i] != input.left[i];
    }
    EXPECT_GT(wetHeardWhileBypassed, 0u) << "without bypass the echoes sound there";

    bool fading = false;
    for (size_t i = bypassOffAt; i < bypassOffAt + mixRamp; ++i)
        fading = fading || bypassed.left[i] != reference.left[i];
    EXPECT_TRUE(fading) << "the release fades back in rather than switching";

    for (size_t i = bypassOffAt + mixRamp; i < releaseTotal; ++i) {
        ASSERT_EQ(bypassed.left[i], reference.left[i]) << i;
        ASSERT_EQ(bypassed.right[i], reference.right[i]) << i;
    }

    if (c.echoPositionsFixed) {
        // The impulse's left echoes every 12000 samples: one heard before the bypass, one
        // hidden by it, the next ones after the release, where they would have been anyway.
        for (size_t echo = firstEcho; echo < releaseTotal; echo += echoSpacing) {
            if (echo >= bypassOnAt + mixRamp && echo < bypassOffAt + mixRamp)
                continue;
            // Before it only the filter's decay of earlier sound, far below the echo.
            EXPECT_GT(std::fabs(bypassed.left[echo]), 1e-3f) << "echo at " << echo;
            EXPECT_LT(std::fabs(bypassed.left[echo - 1]), 1e-6f * std::fabs(bypassed.left[echo]))
                << "echo at " << echo << " starts there";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BypassRelease, testing::ValuesIn(bypass_release_cases),
                         [](const testing::TestParamInfo<BypassReleaseCase>& info) { return std::string(info.param.name); });
