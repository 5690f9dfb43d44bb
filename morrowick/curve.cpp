#include "curve.h"

#include <algorithm>
#include <cmath>

namespace morrowick {

void curve_set_target(Curve* curve, float value, int ramp_samples)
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

float curve_next(Curve* curve)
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

void buffer_multiply(Buffer* buffer, Curve* curve, float factor)
{
    const int n = buffer->num_samples;
    if (n <= 0)
        return;
    // The ramping part never reaches past the block, whatever the countdown holds.
    const int r = std::clamp(curve->countdown, 0, n);
    const float constant = curve->target * factor;
    const int channels = buffer_channel_count(buffer);

    Curve after = *curve;
    if (channels == 0) {
        for (int i = 0; i < r; ++i)
            curve_next(&after);
    }
    for (int c = 0; c < channels; ++c) {
        Curve working = *curve; // every channel sees the same gain sequence
        float* x = buffer->channels[c];
        for (int i = 0; i < r; ++i)
            x[i] = (curve_next(&working) * x[i]) * factor;
        for (int i = r; i < n; ++i)
            x[i] = x[i] * constant;
        after = working;
    }
    if (after.countdown <= 0) {
        // The rest of the block was scaled by the target: that is where the sound is now.
        after.countdown = 0;
        after.current = after.target;
    }
    *curve = after;
}

} // namespace morrowick
