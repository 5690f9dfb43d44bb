#pragma once
// A linear ramp towards a target value, and a buffer scaled by such a ramp.

#include "buffer.h"

#include <cstdint>

namespace morrowick {

// The smallest normal float: a smaller difference between targets is no change at all.
constexpr float curve_min_difference = 1.17549435e-38f;
// 2^-23, the float epsilon: a change no larger than that fraction of the larger target is
// below the precision of the value itself.
constexpr float curve_relative_epsilon = 1.1920929e-07f;

struct Curve {
    float target;
    float current;
    float step;
    int32_t countdown; // samples left in the ramp; 0 when idle
    bool initialized;  // false until the first target is set
};

// Starts a ramp of `ramp_samples` towards `value`; changes too small to hear are ignored.
void curve_set_target(Curve* curve, float value, int ramp_samples);

// The value for one sample; advances the ramp.
float curve_next(Curve* curve);

// Multiplies every sample by the ramp and by `factor`; every channel sees the same gains and
// the curve advances by one channel's worth of samples.
void buffer_multiply(Buffer* buffer, Curve* curve, float factor);

} // namespace morrowick
