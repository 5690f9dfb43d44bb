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

// The wet share the mix moves to: Wet, closed while bypassed. Bypass only closes the wet share;
// every stage keeps running underneath.
float wet_share(const ControlValues& values);

// The speed nearest to the parameter among the octave speeds; on a tie the earlier (lower) one.
float speed_snap(float speed);

// The oversampling parameter as an exponent 0..3 (nearest, ties to even).
int oversampling_exponent(float value);

void control_tick(ParameterSnapshot* params, const ControlValues& values, const DelayTimes& times);
