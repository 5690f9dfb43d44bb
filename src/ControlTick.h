#pragma once
// The control tick: the parameter values copied into the snapshot the stages read.

#include "DelayTimes.h"

class AudioPluginAudioProcessor;
struct ParameterSnapshot;

// The speed nearest to the parameter among the octave speeds -2, -1, -0.5, -0.25, 0.25, 0.5,
// 1, 2; on a tie the earlier (lower) one.
float speed_snap(float speed);

// The oversampling parameter as an exponent 0..3 (nearest, ties to even).
int oversampling_exponent(float value);

void control_tick(ParameterSnapshot* params, const AudioPluginAudioProcessor& processor, const DelayTimes& times);
