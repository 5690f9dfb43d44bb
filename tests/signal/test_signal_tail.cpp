// The tail that hosts see: the reported time after the input falls silent against the rendered
// response to a full-scale impulse, for a table of settings; endless where a loop holds.

#include "signal_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace signal_test;

namespace {

constexpr double rate = 48000.0;
constexpr int block = 512;
// -90 dBFS.
const float floor_level = std::pow(10.0f, -90.0f / 20.0f);

struct TailCase {
    const char* name;
    float repeats;
    float shimmer;
    float baseMs;
    float offsetMs;
    float wet;
    // Endless cases: the settings under which the impulse enters the loop, before the loop
    // is held by `repeats` and `shimmer` above.
    bool endless;
    float enterRepeats;
    float enterShimmer;
    float spread = 1.0f;
    float cutoffHz = 20000.0f;
    float diffusion = 0.75f;
    float resonance = 0.0f;
};

const TailCase tail_cases[] = {
    // name, repeats, shimmer, base, offset, wet, endless, entering repeats and shimmer
    { "Defaults", 0.5f, 0.75f, 500.0f, 750.0f, 0.5f, false, 0, 0 },
    { "NoFeedbackAtAll", 0.0f, 0.0f, 500.0f, 750.0f, 1.0f, false, 0, 0 },
    { "LongEchoHighRepeats", 0.8f, 0.0f, 1500.0f, 0.0f, 1.0f, false, 0, 0 },
    { "StrongShimmerLowRepeats", 0.15f, 0.9f, 300.0f, 100.0f, 1.0f, false, 0, 0 },
    { "FullShimmerLowRepeats", 0.15f, 1.0f, 300.0f, 100.0f, 1.0f, true, 0.15f, 0.7f },
    { "HeldLoop", 1.0f, 0.0f, 250.0f, 50.0f, 1.0f, true, 0.7f, 0.0f },
    // name, repeats, shimmer, base, offset, wet, endless, entering repeats and shimmer,
    // spread, High Cut, diffusion, resonance.
    // Lines that feed each other in part: echoes that pass the short line more often fall
    // faster than the long line alone lets them. A low High Cut leaves little of each echo,
    // and with some resonance far less again.
    { "LowHighCutSomeSpreadHighRepeats", 0.93f, 0.0f, 150.0f, 1200.0f, 1.0f, false, 0, 0, 0.4f, 80.0f },
    { "LowResonantHighCutHalfSpread", 0.9f, 0.0f, 600.0f, 600.0f, 1.0f, false, 0, 0, 0.5f, 100.0f, 0.75f, 0.5f },
};

class Tail : public testing::TestWithParam<TailCase> {};

std::unique_ptr<AudioPluginAudioProcessor> prepared(const TailCase& c, float repeats, float shimmer)
{
    auto processor = make_processor();
    AudioPluginAudioProcessor& p = *processor;
    set_plain(p.repeatsParam, repeats);
    set_plain(p.shimmerParam, shimmer);
    set_plain(p.delayTimeBaseParam, c.baseMs);
    set_plain(p.delayTimeOffsetParam, c.offsetMs);
    set_plain(p.wetParam, c.wet);
    set_plain(p.spreadParam, c.spread);
    set_plain(p.filterCutoffParam, c.cutoffHz);
    set_plain(p.diffusionParam, c.diffusion);
    set_plain(p.filterResonanceParam, c.resonance);
    p.prepareToPlay(rate, block);
    return processor;
}

// The last sample of `io` at or above -90 dBFS on either channel, in seconds after sample 0.
double last_audible(const Stereo& io)
{
    for (size_t i = io.size(); i-- > 1;)
        if (std::fabs(io.left[i]) >= floor_level || std::fabs(io.right[i]) >= floor_level)
            return (double) i / rate;
    return 0.0;
}

TEST_P(Tail, CoversTheImpulseResponseAndIsNotMuchLonger)
{
    const TailCase& c = GetParam();
    if (c.endless) {
        // The impulse enters while the loop still takes input; then the loop is held. The
        // reported tail is endless, and so is the output: still above -90 dBFS a minute on.
        auto processor = prepared(c, c.enterRepeats, c.enterShimmer);
        AudioPluginAudioProcessor& p = *processor;
        Stereo io((size_t) (62.0 * rate));
        io.left[0] = io.right[0] = 1.0f;
        process(p, io, block, 0, (size_t) rate);
        set_plain(p.repeatsParam, c.repeats);
        set_plain(p.shimmerParam, c.shimmer);
        EXPECT_EQ(p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
        process(p, io, block, (size_t) rate);
        EXPECT_GT(last_audible(io), 61.0);
        return;
    }

    auto processor = prepared(c, c.repeats, c.shimmer);
    AudioPluginAudioProcessor& p = *processor;
    const double reported = p.getTailLengthSeconds();
    ASSERT_TRUE(std::isfinite(reported));
    // Rendered well past the reported tail, so that whatever is still audible there is seen.
    Stereo io((size_t) ((reported + 5.0) * rate));
    io.left[0] = io.right[0] = 1.0f;
    process(p, io, block);
    const double measured = last_audible(io);
    EXPECT_GE(reported, measured);
    EXPECT_LE(reported, 2.0 * measured + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Tail, testing::ValuesIn(tail_cases),
                         [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST(Tail, FollowsTheSettingsAtTheMomentOfAsking)
{
    // No preparation needed; bypass and a dry mix leave only the dry signal; a held loop and a
    // filter at full resonance (which rings on) are endless.
    auto processor = make_processor();
    AudioPluginAudioProcessor& p = *processor;
    const double defaults = p.getTailLengthSeconds();
    EXPECT_GT(defaults, 1.0);
    set_plain(p.delayTimeBaseParam, 2000.0f);
    EXPECT_GT(p.getTailLengthSeconds(), defaults) << "longer echoes, longer tail";
    set_plain(p.isBypassedParam, 1.0f);
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    set_plain(p.isBypassedParam, 0.0f);
    set_plain(p.wetParam, 0.0f);
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    set_plain(p.wetParam, 1.0f);
    set_plain(p.filterResonanceParam, 1.0f);
    EXPECT_EQ(p.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
}

} // namespace
