#include "morrowick/curve.h"

#include <algorithm>
#include <cmath>

namespace morrowick {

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
