#pragma once
// The main stereo delay: two lines whose lengths change by a crossfaded jump, fed back through
// the repeats gain, with a spread that goes from independent lines to ping-pong.

#include "morrowick/morrowick.h"

#include <algorithm>

struct DspState;

// Main delay lines hold two seconds, the longest delay time.
constexpr int main_delay_line_seconds = 2;

// The lines' input gain for a repeats value r: it follows the repeats up to 0.75, then closes
// towards repeats 1, where the lines recirculate at unit gain without new input. In the type
// of its caller: single precision in the stage, double in the tail model.
template <typename T>
T main_delay_input_gain(T r)
{
    const T overshoot = std::max(T(0), T(4) * r - T(3));
    return r - r * (overshoot * overshoot);
}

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
