// The wet/dry crossfade under Bypass at 48 kHz: the output is the input once the mix has ramped,
// and the tails run on underneath to be heard where they have got to on release.

#include "instance_48k.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace signal_test;
using namespace instance_48k;

namespace {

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

} // namespace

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
