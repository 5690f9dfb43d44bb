#include "ControlTick.h"

#include "DspState.h"

#include <algorithm>
#include <cmath>

float wet_share(const ControlValues& v)
{
    return v.wet * (v.bypassed ? 0.0f : 1.0f);
}

float speed_snap(float speed)
{
    float best = octave_speeds[0];
    float bestDistance = std::fabs(speed - best);
    for (const float candidate : octave_speeds) {
        const float distance = std::fabs(speed - candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

int oversampling_exponent(float value)
{
    const float rounded = std::nearbyint(value);
    if (!(rounded >= 0.0f))
        return 0;
    return (int) std::min(rounded, (float) oversampler_max_exponent);
}

void control_tick(ParameterSnapshot* params, const ControlValues& v, const DelayTimes& times)
{
    params->wet = wet_share(v);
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
