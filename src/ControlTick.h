#pragma once
// The control tick: the parameter values copied into the snapshot the stages read.

#include "DelayTimes.h"

class AudioPluginAudioProcessor;
struct ParameterSnapshot;

// The plain value of every parameter the signal path reads, each a finite number within its
// parameter's range.
struct ParameterValues {
    float delayTimeBase;   // ms
    float delayTimeOffset; // ms
    int delayTempoBase;    // note index
    int delayTempoOffset;  // note index
    bool delayBaseSync;
    bool delayOffsetSync;
    float spread;
    float repeats;
    float speed0;
    float speed1;
    float diffusion;
    float shimmer;
    float modulation;
    float filterCutoff; // Hz
    float filterResonance;
    float wet;
    int oversampling; // exponent
    bool bypassed;
};

// The parameters' current values. A host may hand any float to a parameter (automation
// points and plug-in format layers pass values on unchecked): a value that is not a finite
// number keeps its value in `before`, and every value is clamped to its parameter's range.
ParameterValues parameter_values_read(const AudioPluginAudioProcessor& processor, const ParameterValues& before);

// The speed nearest to the parameter among the octave speeds -2, -1, -0.5, -0.25, 0.25, 0.5,
// 1, 2; on a tie the earlier (lower) one.
float speed_snap(float speed);

// The oversampling parameter as an exponent 0..3 (nearest, ties to even).
int oversampling_exponent(float value);

void control_tick(ParameterSnapshot* params, const ParameterValues& values, const DelayTimes& times);
