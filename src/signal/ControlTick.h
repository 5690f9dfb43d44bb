#pragma once
// The control tick: the parameter values copied into the snapshot the stages read.

#include "DelayTimes.h"

struct ParameterSnapshot;

// The parameters the control tick reads, in their own units.
struct ControlValues {
    float wet;
    bool bypassed;
    float repeats;
    float spread;
    float speed0; // the two speed knobs, before the snap
    float speed1;
    float shimmer;
    float diffusion;
    float filterCutoff; // hertz
    float filterResonance;
    float modulation;
    int oversampling; // the oversampling parameter, an exponent
};

// The speed nearest to the parameter among the octave speeds -2, -1, -0.5, -0.25, 0.25, 0.5,
// 1, 2; on a tie the earlier (lower) one.
float speed_snap(float speed);

// The oversampling parameter as an exponent 0..3 (nearest, ties to even).
int oversampling_exponent(float value);

void control_tick(ParameterSnapshot* params, const ControlValues& values, const DelayTimes& times);
