// The block function under whatever a host may do: calls before or without a usable
// preparation, buffers without the two channels, calls longer than the announced block size,
// samples and parameter values that are not numbers or far beyond any real signal, and random
// automation at every common rate with blocks from 1 to 4096 samples.

#include "signal_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace signal_test;

namespace {

void expect_passthrough(AudioPluginAudioProcessor& processor, const char* what)
{
    const Stereo input = noise(1500, 5);
    Stereo io = input;
    process(processor, io, 512);
    EXPECT_TRUE(bit_identical(io.left, input.left)) << what;
    EXPECT_TRUE(bit_identical(io.right, input.right)) << what;
}

TEST(Unprepared, ACallBeforeAnyPreparationPassesTheInputThrough)
{
    auto processor = make_processor();
    expect_passthrough(*processor, "never prepared");
}

TEST(Unprepared, RefusedRatesPassTheInputThroughAndALaterPreparationWorks)
{
    const double refused[] = { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 100.0 };
    for (const double rate : refused) {
        auto processor = make_processor();
        processor->prepareToPlay(rate, 512);
        expect_passthrough(*processor, "refused rate");

        processor->prepareToPlay(44100.0, 512);
        ASSERT_NE(processor->dspState, nullptr);
        const Stereo input = noise(4410, 6);
        Stereo io = input;
        process(*processor, io, 512);
        EXPECT_FALSE(bit_identical(io.left, input.left)) << "prepared after " << rate;
    }
}

TEST(Channels, ABufferWithoutChannelsIsLeftAlone)
{
    for (const bool prepared : { false, true }) {
        auto processor = make_processor();
        if (prepared)
            processor->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> none(0, 512);
        juce::MidiBuffer midi;
        processor->processBlock(none, midi);
        EXPECT_EQ(none.getNumChannels(), 0);
    }
}

TEST(Channels, AOneChannelBufferPassesThroughUnchanged)
{
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    const Stereo input = noise(512, 8);
    std::vector<float> mono = input.left;
    float* channels[1] = { mono.data() };
    juce::AudioBuffer<float> buffer(channels, 1, 512);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(bit_identical(mono, input.left));
}

// ---- Calls longer than the prepared block size ---------------------------------------------

// At 48 kHz the signal path is prepared for 512-sample blocks, whatever the host announces.
struct LongCallCase {
    const char* name;
    int announced;
    int oversampling;
    std::vector<int> longCalls;  // call sizes for the instance that gets long calls
    std::vector<int> shortCalls; // the same audio cut at the prepared size
};

class LongCall : public testing::TestWithParam<LongCallCase> {};

void process_in_pattern(AudioPluginAudioProcessor& processor, Stereo& io, const std::vector<int>& pattern)
{
    juce::MidiBuffer midi;
    size_t start = 0;
    for (size_t k = 0; start < io.size(); ++k) {
        const int n = (int) std::min((size_t) pattern[k % pattern.size()], io.size() - start);
        float* channels[2] = { io.left.data() + start, io.right.data() + start };
        juce::AudioBuffer<float> buffer(channels, 2, n);
        processor.processBlock(buffer, midi);
        start += (size_t) n;
    }
}

TEST_P(LongCall, IsProcessedLikeTheSameAudioInCallsOfThePreparedSize)
{
    const LongCallCase& c = GetParam();
    const Stereo input = noise(48000, 9);
    Stereo viaLong = input;
    Stereo viaShort = input;
    for (const bool longCalls : { true, false }) {
        auto processor = make_processor();
        set_plain(processor->oversamplingFactorParam, (float) c.oversampling);
        processor->prepareToPlay(48000.0, c.announced);
        process_in_pattern(*processor, longCalls ? viaLong : viaShort, longCalls ? c.longCalls : c.shortCalls);
    }
    EXPECT_TRUE(bit_identical(viaLong.left, viaShort.left));
    EXPECT_TRUE(bit_identical(viaLong.right, viaShort.right));
    EXPECT_FALSE(bit_identical(viaLong.left, input.left));
}

INSTANTIATE_TEST_SUITE_P(Cases, LongCall,
                         testing::Values(LongCallCase { "TwiceTheBlock", 256, 1, { 1024 }, { 512 } },
                                         LongCallCase { "TwiceTheBlockAt8x", 256, 3, { 1024 }, { 512 } },
                                         LongCallCase { "TwoAndABitBlocks", 256, 2, { 1124 }, { 512, 512, 100 } },
                                         LongCallCase { "OneSampleBlocks", 1, 0, { 7 }, { 1 } }),
                         [](const testing::TestParamInfo<LongCallCase>& info) { return std::string(info.param.name); });

TEST(LongCall, AHugeAnnouncedBlockIsProcessedInPiecesOfThePreparedBlock)
{
    const Stereo input = noise(48000, 12);
    Stereo viaLong = input;
    Stereo viaPieces = input;
    for (const bool longCall : { true, false }) {
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, 1 << 20);
        process_in_pattern(*processor, longCall ? viaLong : viaPieces,
                           longCall ? std::vector<int> { 48000 } : std::vector<int> { dsp_internal_block(48000.0f) });
    }
    EXPECT_TRUE(bit_identical(viaLong.left, viaPieces.left));
    EXPECT_TRUE(bit_identical(viaLong.right, viaPieces.right));
    EXPECT_FALSE(bit_identical(viaLong.left, input.left));
}

// ---- Low host rates ----------------------------------------------------------------------

// With the default 20 kHz high cut, a host rate below about 43.5 kHz puts the cutoff at its
// limit below half the rate, for the output filter and (at 2x) the shimmer path's filter. Half a
// minute of noise at default settings must come out finite and bounded.
TEST(LowRates, DefaultSettingsStayFiniteWithTheHighCutAtItsLimit)
{
    for (const double rate : { 8000.0, 16000.0, 40000.0 }) {
        auto processor = make_processor();
        processor->prepareToPlay(rate, 512);
        Stereo io = noise(static_cast<size_t>(rate * 30.0), 31, 0.25f);
        process(*processor, io, 512);
        float loudest = 0.0f;
        for (const auto* channel : { &io.left, &io.right })
            for (size_t i = 0; i < channel->size(); ++i) {
                ASSERT_TRUE(std::isfinite((*channel)[i])) << rate << " Hz, sample " << i;
                loudest = std::max(loudest, std::fabs((*channel)[i]));
            }
        EXPECT_LT(loudest, 4.0f) << rate << " Hz";
    }
}

// ---- Samples that are not numbers, or beyond any real signal --------------------------------

// A NaN or infinity from the host is heard at most where it came in (through the dry share of
// the mix): the wet path takes silence in its place, so the delay lines and feedback loops
// are never filled with it. A finite sample beyond +-1000 (+60 dBFS) enters the wet path as
// +-1000, so the output is that of the limited input except where the sample came in.
TEST(NonFiniteInput, IsSilenceOrTheLimitForTheWetPathAndNeverLingers)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float huge = 3.4e38f;
    const struct Bad {
        size_t at;
        bool left;
        float value;
        float wetPathTakes;
    } bad[] = {
        { 1000, true, nan, 0.0f },        { 1001, true, inf, 0.0f },        { 7000, false, -inf, 0.0f },
        { 20000, true, huge, 1000.0f },   { 20000, false, -huge, -1000.0f }, { 30000, false, 1e10f, 1000.0f },
        { 30001, false, -1000.5f, -1000.0f },
    };

    Stereo withBad = noise(96000, 21);
    Stereo withLimited = withBad;
    for (const Bad& b : bad) {
        (b.left ? withBad.left : withBad.right)[b.at] = b.value;
        (b.left ? withLimited.left : withLimited.right)[b.at] = b.wetPathTakes;
    }
    for (Stereo* io : { &withBad, &withLimited }) {
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, 512);
        process(*processor, *io, 512);
    }

    const auto cameIn = [&bad](size_t i, bool left) {
        return std::any_of(std::begin(bad), std::end(bad), [i, left](const Bad& b) { return b.at == i && b.left == left; });
    };
    for (size_t i = 0; i < withBad.size(); ++i) {
        if (!cameIn(i, true))
            ASSERT_EQ(std::memcmp(&withBad.left[i], &withLimited.left[i], sizeof(float)), 0) << "left " << i;
        if (!cameIn(i, false))
            ASSERT_EQ(std::memcmp(&withBad.right[i], &withLimited.right[i], sizeof(float)), 0) << "right " << i;
    }
}

// One sample near the float maximum, or one that is not a number, on both channels, in
// silence. Bypassed, or with no wet share, the output is the input bit for bit, the sample
// included; with no dry share (all wet) every output sample is finite, the one where it came in
// too; otherwise every output sample is finite and the response to the huge sample dies away.
TEST(NonFiniteInput, AHugeSampleIsPassedExactlyWithoutWetAndOtherwiseDiesAway)
{
    constexpr double rate = 48000.0;
    constexpr size_t window = 5 * 48000; // the response's peak is compared in windows of 5 s
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    enum class Output { exact, finite, dyingAway };
    const struct Case {
        const char* what;
        float sample;
        bool bypassed;
        float wet;
        Output output;
    } cases[] = {
        { "bypassed", 3.4e38f, true, 0.5f, Output::exact },
        { "wet 0", 3.4e38f, false, 0.0f, Output::exact },
        { "defaults", 3.4e38f, false, 0.5f, Output::dyingAway },
        { "all wet", 3.4e38f, false, 1.0f, Output::dyingAway },
        { "NaN, bypassed", nan, true, 0.5f, Output::exact },
        { "NaN, wet 0", nan, false, 0.0f, Output::exact },
        { "NaN, all wet", nan, false, 1.0f, Output::finite },
        { "infinity, all wet", inf, false, 1.0f, Output::finite },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stereo input(4 * window);
        input.left[1000] = c.sample;
        input.right[1000] = -c.sample;
        Stereo io = input;
        auto processor = make_processor();
        set_plain(processor->isBypassedParam, c.bypassed ? 1.0f : 0.0f);
        set_plain(processor->wetParam, c.wet);
        processor->prepareToPlay(rate, 512);
        process(*processor, io, 512);

        if (c.output == Output::exact) {
            EXPECT_TRUE(bit_identical(io.left, input.left));
            EXPECT_TRUE(bit_identical(io.right, input.right));
            continue;
        }
        if (c.output == Output::finite) {
            for (size_t i = 0; i < io.size(); ++i)
                for (const float x : { io.left[i], io.right[i] })
                    ASSERT_TRUE(std::isfinite(x)) << "sample " << i;
            continue;
        }
        float previousPeak = std::numeric_limits<float>::infinity();
        for (size_t from = 0; from < io.size(); from += window) {
            float peak = 0.0f;
            for (size_t i = from; i < from + window; ++i)
                for (const float x : { io.left[i], io.right[i] }) {
                    ASSERT_TRUE(std::isfinite(x)) << "sample " << i;
                    if (i != 1000)
                        peak = std::max(peak, std::fabs(x));
                }
            EXPECT_LT(peak, previousPeak) << "window from " << from;
            previousPeak = peak;
        }
    }
}

// ---- A state that is not a number -----------------------------------------------------------

// Should something that is not a number get into the wet path's state all the same, the
// sub-block in which it reaches the wet signal silences its wet share and the state is
// cleared: no output sample is ever anything but finite, bypass stays exact, and the wet path
// goes on sounding afterwards. A whole line is poisoned; the main delay's and the output
// vibrato's are read at once, the pitch loop's and the network's within their lengths.
TEST(NonFiniteState, IsClearedOnceItReachesTheWetSignalAndNeverHeard)
{
    const struct Case {
        const char* what;
        std::function<morrowick::Buffer&(DspState&)> poisoned;
    } places[] = {
        { "main delay", [](DspState& s) -> morrowick::Buffer& { return s.delayLeft.buffer; } },
        { "feedback network", [](DspState& s) -> morrowick::Buffer& { return s.feedbackNetwork.delays[3].buffer; } },
        { "pitch feedback", [](DspState& s) -> morrowick::Buffer& { return s.pitchFeedbackDelay.buffer; } },
        { "output vibrato", [](DspState& s) -> morrowick::Buffer& { return s.outputVibrato.buffer; } },
    };
    for (const Case& place : places) {
        for (const bool bypassed : { false, true }) {
            SCOPED_TRACE(std::string(place.what) + (bypassed ? ", bypassed" : ""));
            const Stereo input = noise(96000, 17);
            Stereo io = input;
            auto processor = make_processor();
            set_plain(processor->isBypassedParam, bypassed ? 1.0f : 0.0f);
            processor->prepareToPlay(48000.0, 512);
            process(*processor, io, 512, 0, 24000);
            morrowick::Buffer& line = place.poisoned(*processor->dspState);
            for (int c = 0; c < line.num_channels; ++c)
                std::fill(line.channels[c], line.channels[c] + line.num_samples,
                          std::numeric_limits<float>::quiet_NaN());
            process(*processor, io, 512, 24000);
            for (int c = 0; c < line.num_channels; ++c)
                EXPECT_TRUE(std::all_of(line.channels[c], line.channels[c] + line.num_samples,
                                        [](float x) { return std::isfinite(x); }))
                    << "channel " << c << " not cleared";

            for (size_t i = 0; i < io.size(); ++i) {
                ASSERT_TRUE(std::isfinite(io.left[i])) << "left " << i;
                ASSERT_TRUE(std::isfinite(io.right[i])) << "right " << i;
            }
            if (bypassed) {
                EXPECT_TRUE(bit_identical(io.left, input.left));
                EXPECT_TRUE(bit_identical(io.right, input.right));
            } else {
                EXPECT_FALSE(std::equal(io.left.end() - 4800, io.left.end(), input.left.end() - 4800));
            }
        }
    }
}

// ---- Parameter values that are not numbers --------------------------------------------------

// Runs noise through a fresh processor in calls of 512; before call `at` every parameter
// `index` gets `first`, before the next one `second` (normalised values, as a plug-in format
// layer hands them on).
Stereo render_with_values(int index, int at, float first, float second)
{
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    juce::AudioProcessorParameter* parameter = processor->getParameters()[index];
    Stereo io = noise(48000, 29);
    juce::MidiBuffer midi;
    for (size_t start = 0, call = 0; start < io.size(); start += 512, ++call) {
        if ((int) call == at) {
            const test_support::OutOfRangeAssertionsPassed expected;
            parameter->setValue(first);
        }
        if ((int) call == at + 1)
            parameter->setValue(second);
        float* channels[2] = { io.left.data() + start, io.right.data() + start };
        juce::AudioBuffer<float> buffer(channels, 2, (int) std::min<size_t>(512, io.size() - start));
        processor->processBlock(buffer, midi);
    }
    return io;
}

// A NaN for one block, then the value from before, is no change at all: the signal path keeps
// the value it used before (the choice and integer parameters keep it themselves), so the
// output is that of the same value set twice. A NaN before the first block counts as the
// default.
TEST(NonFiniteParameters, ANaNIsTheValueUsedBeforeForEveryParameter)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    auto reference = make_processor();
    const int count = reference->getParameters().size();
    ASSERT_EQ(count, 20);
    const auto finite = [](const Stereo& io) {
        return std::all_of(io.left.begin(), io.left.end(), [](float x) { return std::isfinite(x); })
               && std::all_of(io.right.begin(), io.right.end(), [](float x) { return std::isfinite(x); });
    };
    for (int index = 0; index < count; ++index) {
        juce::AudioProcessorParameter* parameter = reference->getParameters()[index];
        SCOPED_TRACE(parameter->getName(100).toStdString());
        const float value = parameter->getValue();
        for (const int at : { 0, 20 }) {
            SCOPED_TRACE(at == 0 ? "before the first block" : "for one block");
            const Stereo same = render_with_values(index, at, value, value);
            const Stereo withNaN = render_with_values(index, at, nan, value);
            EXPECT_TRUE(finite(withNaN));
            EXPECT_TRUE(bit_identical(withNaN.left, same.left));
            EXPECT_TRUE(bit_identical(withNaN.right, same.right));
        }
    }
}

// An infinity is a value beyond the range like any other: +inf acts as the top of the range,
// -inf as the bottom, for every kind of parameter (the switches included, which store what they
// are given).
TEST(NonFiniteParameters, AnInfinityIsTheEndOfTheRangeForEveryParameter)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float sent;
        float end;
    } cases[] = { { inf, 1.0f }, { -inf, 0.0f } };
    auto reference = make_processor();
    const auto& parameters = reference->getParameters();
    for (int index = 0; index < parameters.size(); ++index) {
        SCOPED_TRACE(parameters[index]->getName(100).toStdString());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sent);
            const Stereo atEnd = render_with_values(index, 20, c.end, c.end);
            const Stereo infinite = render_with_values(index, 20, c.sent, c.sent);
            EXPECT_TRUE(bit_identical(infinite.left, atEnd.left));
            EXPECT_TRUE(bit_identical(infinite.right, atEnd.right));
        }
    }
}

// ---- Random automation --------------------------------------------------------------------

bool sample_is_sound(float x)
{
    return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL;
}

struct StressCase {
    double rate;
    int prepared;
    double seconds;
};

class RandomAutomation : public testing::TestWithParam<StressCase> {};

TEST_P(RandomAutomation, OutputStaysFiniteAndNormal)
{
    const StressCase& c = GetParam();
    auto processor = make_processor();
    processor->prepareToPlay(c.rate, c.prepared);
    ASSERT_NE(processor->dspState, nullptr);
    const juce::Array<juce::AudioProcessorParameter*>& parameters = processor->getParameters();

    std::mt19937 random((uint32_t) c.rate + (uint32_t) c.prepared);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, parameters.size() - 1);
    std::uniform_int_distribution<int> callSize(1, c.prepared);

    // Bursts of loud noise, quiet noise and silence, so that tails also decay towards zero.
    const size_t total = (size_t) (c.rate * c.seconds);
    Stereo io(total);
    const size_t burst = (size_t) (c.rate * 0.25);
    for (size_t i = 0; i < total; ++i) {
        const size_t segment = i / burst;
        const float level = segment % 3 == 0 ? 1.0f : (segment % 3 == 1 ? 1e-4f : 0.0f);
        io.left[i] = (unit(random) * 2.0f - 1.0f) * level;
        io.right[i] = (unit(random) * 2.0f - 1.0f) * level;
    }

    juce::MidiBuffer midi;
    size_t start = 0;
    bool longCallDone = false;
    while (start < total) {
        // Once, a call twice the announced size.
        int n = !longCallDone && start > total / 2 ? 2 * c.prepared : callSize(random);
        longCallDone = longCallDone || n == 2 * c.prepared;
        n = (int) std::min((size_t) n, total - start);
        // One change per 32 samples of the call; the extremes come up often.
        for (int k = 0; k < (n + 31) / 32; ++k) {
            const float r = unit(random);
            const float value = r < 0.1f ? 0.0f : (r < 0.2f ? 1.0f : unit(random));
            parameters[pick(random)]->setValueNotifyingHost(value);
        }
        float* channels[2] = { io.left.data() + start, io.right.data() + start };
        juce::AudioBuffer<float> buffer(channels, 2, n);
        processor->processBlock(buffer, midi);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(sample_is_sound(channels[0][i])) << "left " << start + (size_t) i << ": " << channels[0][i];
            ASSERT_TRUE(sample_is_sound(channels[1][i])) << "right " << start + (size_t) i << ": " << channels[1][i];
        }
        start += (size_t) n;
    }
    EXPECT_TRUE(longCallDone);
}

INSTANTIATE_TEST_SUITE_P(Rates, RandomAutomation,
                         testing::Values(StressCase { 44100.0, 4096, 12.0 }, StressCase { 48000.0, 512, 12.0 },
                                         StressCase { 96000.0, 4096, 8.0 }, StressCase { 192000.0, 4096, 6.0 },
                                         StressCase { 192000.0, 256, 3.0 }, StressCase { 44100.0, 32, 4.0 },
                                         StressCase { 192000.0, 1, 0.25 }, StressCase { 48000.0, 1, 1.0 },
                                         StressCase { 8000.0, 2048, 8.0 }, StressCase { 22050.0, 8192, 8.0 }),
                         [](const testing::TestParamInfo<StressCase>& info) {
                             return std::to_string((int) info.param.rate) + "Hz_block" + std::to_string(info.param.prepared);
                         });

} // namespace
