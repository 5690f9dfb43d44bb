// The control tick: speed snapping, the oversampling exponent, and the snapshot it writes.

#include "instance_48k.h"

#include "ControlTick.h"

#include <gtest/gtest.h>

#include <utility>

using namespace signal_test;
using namespace instance_48k;

namespace {

// Each speed goes to the nearest octave candidate. On a tie the lower candidate wins: 0.75 gives
// 0.5, -1.5 gives -2 and -0.375 gives -0.5. 0 gives -0.25, so zero is never a result.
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
    // Ties round to even (1.5 and 2.5 both give 2). The result is then clamped, so -1 gives 0 and
    // 7 gives 3.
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
    // The snapshot holds snapped speeds: 0.7 becomes 0.5 and -1.2 becomes -1.0.
    const ParameterSnapshot& s = run.settle().params;
    EXPECT_FLOAT_EQ(s.wet, 0.8f);
    EXPECT_EQ(s.speedLeft, 0.5f);
    EXPECT_EQ(s.speedRight, -1.0f);
    EXPECT_EQ(s.oversample, 3);
    EXPECT_NEAR(s.filterCutoff, 1000.0f, 0.01f);

    set_plain(p.isBypassedParam, 1.0f);
    // Bypass is checked after one block of silence has been processed, and it forces the
    // snapshot's wet share to 0 even though the wet parameter stays at 0.8.
    run.run_silence(block);
    EXPECT_EQ(run.state().params.wet, 0.0f);
}

} // namespace
