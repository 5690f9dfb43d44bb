#pragma once
// The shimmer path: the stereo input spread over eight channels, diffused, two channels
// transposed by octaves at the oversampled rate inside a pitch feedback loop, an eight-line
// feedback network, diffused again, and two channels handed back to the main path.

#include "morrowick/buffer.h"

#include <cmath>

struct DspState;

// The pitch feedback loop waits a quarter second (plus one block) before re-entering.
constexpr float pitch_feedback_ms = 250.0f;

// The gains of the shimmer path's loops for a shimmer value s in 0..1, in the type of their
// caller (single precision in the stage, double in the tail model).
// After the speed delay, s^(1/4).
template <typename T>
T shimmer_pitch_gain(T s)
{
    return std::sqrt(std::sqrt(s));
}

// Into the pitch feedback and the feedback network, 1 - (2 s - 1)^4: full in the middle,
// nothing new at either end, so shimmer 1 freezes the network's tail and shimmer 0 silences
// the path.
template <typename T>
T shimmer_network_gain(T s)
{
    const T x = s * T(2) - T(1);
    const T x2 = x * x;
    return T(1) - x2 * x2;
}

// Runs one sub-block of n samples; the result is left in channels 0 and 1 of shimmerBuffer.
void shimmer_path_process(DspState* state, morrowick::Buffer* io, int n, float lenL, float lenR,
                          int ramp50);
