// The block schedule: the sub-blocks of a call, the tick spacing and the cap.

#include "signal_test_support.h"

#include "BlockSchedule.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace signal_test;

namespace {

// One sub-block as the schedule should hand it out: its offset within the call, its length in
// samples, and whether a control tick runs at its start.
struct Expected {
    int start;
    int length;
    bool tick;
};

// A call of `total` samples cut into sub-blocks no longer than `cap`, with ticks `spacing` samples
// apart; `name` becomes the test's name.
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
    // The schedule is started once per call and then drained: each call to the next function fills
    // `sub` until it returns false. Its results are compared field by field with the case's list.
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

// CapBelowSpacing, traced: 0 ticks and runs to the cap (300); 300 is cut at the next tick (480,
// length 180); 480 ticks and runs 300 to 780; 780 is cut at 960; 960 ticks and takes the last 40.
// When the cap exceeds the spacing, as in CapAboveSpacing and the 500-sample case, the sub-block
// that starts with a tick is not cut at the tick inside it.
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
    // Truncation shows at 22050 Hz: a hundredth is 220.5, and the spacing is 220.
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

    // The state is prepared straight from an arena sized for 44.1 kHz and 16384-sample blocks,
    // without a processor. 10673 is that rate's shortest feedback network line.
    const uint32_t capacity = dsp_arena_capacity(44100.0f, 16384);
    test_support::Arena arena(capacity);
    const DspState* state = dsp_state_prepare(&arena.memory, 44100.0f, 16384);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(sub_block_cap(state), 10673);
    EXPECT_EQ(state->subBlockCap, 10673);
}

} // namespace
