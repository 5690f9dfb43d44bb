#pragma once
// A linear ramp towards a target value, and a buffer scaled by such a ramp.

#include "buffer.h"

#include <algorithm>
#include <cmath>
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
// Inline: a delay line gliding after a vibrato re-targets its curve every sample.
inline void curve_set_target(Curve* curve, float value, int ramp_samples)
{
    if (!curve->initialized) {
        // The first target is taken at once, with no ramp from the zero-filled value.
        curve->initialized = true;
        curve->current = value;
    }
    const float difference = std::fabs(curve->target - value);
    if (difference < curve_min_difference
        || std::max(value, curve->target) * curve_relative_epsilon >= difference)
        return;
    curve->target = value;
    curve->countdown = ramp_samples;
    curve->step = (value - curve->current) / static_cast<float>(ramp_samples);
}

// The value for one sample; advances the ramp. Inline: the signal path calls it per sample.
inline float curve_next(Curve* curve)
{
    if (curve->countdown > 0) {
        const float v = curve->current + curve->step;
        --curve->countdown;
        curve->current = curve->countdown == 0 ? curve->target : v;
        return v;
    }
    // Idle. A ramp set with a negative length never ran: it ends here too, so the next ramp
    // starts from the target that was heard, and the curve becomes idle.
    curve->countdown = 0;
    curve->current = curve->target;
    return curve->target;
}

// Copies a curve's fields (not the padding between them, so a record compares equal byte for
// byte with one whose fields were set one by one).
inline void curve_store(Curve* to, const Curve& from)
{
    to->target = from.target;
    to->current = from.current;
    to->step = from.step;
    to->countdown = from.countdown;
    to->initialized = from.initialized;
}

// Multiplies every sample by the ramp and by `factor`; every channel sees the same gains and
// the curve advances by one channel's worth of samples.
void buffer_multiply(Buffer* buffer, Curve* curve, float factor);

} // namespace morrowick
