// The delay lengths of a call at 48 kHz: tempo-synchronised and clamped lengths, and the values
// published for the editor's knobs.

#include "instance_48k.h"

#include "MainDelay.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace signal_test;
using namespace instance_48k;

namespace {

// The note index of "1/4", the centre of the 0..30 note list.
constexpr float quarterNote = 15.0f;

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

} // namespace
