#pragma once
// The main stereo delay: two lines whose lengths change by a crossfaded jump, fed back through
// the repeats gain, with a spread that goes from independent lines to ping-pong.

#include "morrowick/morrowick.h"

struct DspState;

// Main delay lines hold two seconds, the longest delay time.
constexpr int main_delay_line_seconds = 2;

struct MainDelayLengths {
    float left;
    float right; // base plus offset
};

// The lengths of the sub-block from the snapshot: no shorter than 20 ms, no longer than the
// lines.
MainDelayLengths main_delay_lengths(const DspState* state);

// Sets the lengths, ramps the gains towards the snapshot over `ramp` samples and runs the
// lines sample by sample on io's channels 0 and 1 (read only); the result is in delayOutput.
void main_delay_process(DspState* state, const morrowick::Buffer* io, MainDelayLengths lengths, int ramp);
