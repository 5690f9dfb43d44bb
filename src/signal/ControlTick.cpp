/*
 * Each control tick copies the control values into the snapshot. The speeds are snapped to the
 * nearest octave speed, the oversampling value is rounded to an exponent, and the wet share is
 * closed while bypassed.
 */
#include "ControlTick.h"

#include "DspState.h"

#include <algorithm>
#include <cmath>

int octave_speed_nearest(float speed)
{
    int best = 0;
    float bestDistance = std::fabs(speed - octave_speeds[0]);
    for (int i = 1; i < (int) octave_speeds.size(); ++i) {
        const float distance = std::fabs(speed - octave_speeds[(size_t) i]);
        // A strict comparison keeps the earlier index on a tie. Example: speed 0 is 0.25 from both
        // -0.25 and 0.25, so it returns index 3, which is -0.25.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

float speed_snap(float speed)
{
    return octave_speeds[(size_t) octave_speed_nearest(speed)];
}

int oversampling_exponent(float value)
{
    const float rounded = std::nearbyint(value);
    // A negative value and NaN both fail this test, so they give exponent 0.
    if (!(rounded >= 0.0f))
        return 0;
    // Example: 2.5 rounds to 2, and a value above the maximum is held at
    // `oversampler_max_exponent`.
    return (int) std::min(rounded, (float) oversampler_max_exponent);
}

void control_tick(ParameterSnapshot* params, const ControlValues& v, const DelayTimes& times)
{
    params->wet = wet_share(v.wet, v.bypassed);
    params->repeats = v.repeats;
    params->spread = v.spread;
    params->delayBase = times.base;
    params->delayOffset = times.offset;
    params->speedLeft = speed_snap(v.speed0);
    params->speedRight = speed_snap(v.speed1);
    params->shimmer = v.shimmer;
    params->diffusion = v.diffusion;
    params->filterCutoff = v.filterCutoff;
    params->filterResonance = v.filterResonance;
    params->oversample = oversampling_exponent((float) v.oversampling);
    params->modulation = v.modulation;
}
