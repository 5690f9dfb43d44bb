#pragma once
// Cutting one call into sub-blocks: none longer than the shortest block delay line of the
// shimmer path (the cap), and, while a countdown to the next 10 ms control tick runs, ending at
// that tick. The sub-block that starts at a tick is not cut at 10 ms, so a call no longer than
// the cap is one sub-block with one parameter update.
//
// The countdown only shapes the schedule when the cap is at or below the tick spacing. With
// the prepared lines it never is for a call that needs cutting: diffuser lines are raised to
// the prepared block, so the cap is either at least the prepared block (every call is a single
// sub-block, even where the cap itself is under 10 ms, about 2 ms at small blocks) or the
// shortest feedback-network line, about a quarter second. A first sub-block longer than the
// spacing leaves the countdown negative for the rest of the call, so every call gets exactly one
// tick, at its start.

struct DspState;

struct SubBlockSchedule {
    int total;       // samples in the call
    int cap;         // longest sub-block
    int tickSpacing; // samples between control ticks
    int countdown;   // samples to the next tick; a tick is due at exactly 0
    int position;    // start of the next sub-block
};

struct SubBlock {
    int start;
    int length;
    bool tick; // the parameters are copied before this sub-block runs
};

SubBlockSchedule sub_block_schedule_start(int total, int cap, int tickSpacing);

// The next sub-block; false once the call is used up.
bool sub_block_schedule_next(SubBlockSchedule* schedule, SubBlock* next);

// The shortest block delay of the feedback network's lines and both diffusers' lines: the
// library's block delay only delays while a block is no longer than its line.
int sub_block_cap(const DspState* state);

// Samples per control tick: a hundredth of a second, from the truncated rate.
int control_tick_spacing(float sampleRate);
