#pragma once
// The shimmer path: the stereo input spread over eight channels, diffused, two channels
// transposed by octaves at the oversampled rate inside a pitch feedback loop, an eight-line
// feedback network, diffused again, and two channels handed back to the main path.

#include "morrowick/buffer.h"

struct DspState;

// The pitch feedback loop waits a quarter second (plus one block) before re-entering.
constexpr float pitch_feedback_ms = 250.0f;

// Runs one sub-block of n samples; the result is left in channels 0 and 1 of shimmerBuffer.
void shimmer_path_process(DspState* state, morrowick::Buffer* io, int n, float lenL, float lenR,
                          int ramp50);
