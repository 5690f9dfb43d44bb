#pragma once
// The control tick: the parameter values copied into the snapshot the stages read.

#include "DelayTimes.h"

#include <array>

struct ParameterSnapshot;

// The octave transpositions of the pitch path, down and up by one and two octaves, backwards
// first (a negative speed plays backwards); the order decides ties.
constexpr std::array<float, 8> octave_speeds { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };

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

// The wet share the stages use: Bypass only closes it, every stage keeps running underneath.
inline float wet_share(float wet, bool bypassed)
{
    return wet * (bypassed ? 0.0f : 1.0f);
}

// The index of the octave speed nearest to `speed`; on a tie the earlier (lower) one. The
// control tick snaps the speed knobs with it, and the editor steps the knobs from it.
int octave_speed_nearest(float speed);

// The speed nearest to the parameter among the octave speeds; on a tie the earlier (lower) one.
float speed_snap(float speed);

// The oversampling parameter as an exponent 0..3 (nearest, ties to even).
int oversampling_exponent(float value);

void control_tick(ParameterSnapshot* params, const ControlValues& values, const DelayTimes& times);
