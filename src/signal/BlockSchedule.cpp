/*
 * These functions lay out the sub-blocks of one call. A walk through the schedule cuts at the cap
 * and at each due control tick. Example: a total of 1000, a cap of 300 and a spacing of 480 give
 * sub-blocks of 300 (tick), 180, 300 (tick), 180 and 40 (tick).
 */
#include "BlockSchedule.h"

#include "DspState.h"

#include <algorithm>
#include <climits>

namespace {
// Control ticks per second: the parameters are read every 10 ms.
constexpr int control_ticks_per_second = 100;
} // namespace

SubBlockSchedule sub_block_schedule_start(int total, int cap, int tickSpacing)
{
    // A cap or spacing below one sample would never advance; the prepared state never gives one.
    return { std::max(total, 0), std::max(cap, 1), std::max(tickSpacing, 1), 0, 0 };
}

bool sub_block_schedule_next(SubBlockSchedule* schedule, SubBlock* next)
{
    SubBlockSchedule& s = *schedule;
    if (s.position >= s.total)
        return false;
    int n = std::min(s.total - s.position, s.cap);
    if (s.countdown > 0)
        n = std::min(n, s.countdown);
    next->start = s.position;
    next->length = n;
    // A tick is due only when the countdown sits at exactly 0.
    next->tick = s.countdown == 0;
    s.position += n;
    s.countdown -= n;
    // A negative countdown here means the sub-block passed the tick point, so the spacing is added
    // back only once.
    if (s.countdown < 0)
        s.countdown += s.tickSpacing;
    return true;
}

int sub_block_cap(const DspState* state)
{
    int cap = INT_MAX;
    const auto consider = [&cap](const morrowick::block::Delay& line) {
        // The delay is truncated to whole samples.
        cap = std::min(cap, std::min((int) line.delay, line.buffer.num_samples));
    };
    for (const morrowick::block::Delay& line : state->feedbackNetwork.delays)
        consider(line);
    for (const morrowick::block::Diffuse* diffuser : { &state->diffuser1, &state->diffuser2 })
        for (int i = 0; i < diffuser->stages * diffuser->lines_per_stage; ++i)
            consider(diffuser->lines[i]);
    return cap;
}

int control_tick_spacing(float sampleRate)
{
    // Example: 44100 Hz gives 441 samples.
    return (int) sampleRate / control_ticks_per_second;
}
