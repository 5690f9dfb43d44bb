#pragma once
// The vibratos: a stereo line read at a delay that swings around its centre with a slow sine
// per channel; the depth law is quadratic and ramps when the modulation changes.

#include "morrowick/morrowick.h"

struct Lfo;
struct DspState;

// Share of the 60 ms line the delay swings either side of its 30 ms centre at full depth:
// 6 ms at the input, 4.5 ms after the output filter.
constexpr float input_vibrato_excursion = 0.1f;
constexpr float output_vibrato_excursion = 0.075f;

// Channels 0 and 1 of io through `line`, channel c moved by lfos[c] with depths[c] ramping
// towards `modulation` over `ramp` samples. The delayed signal replaces the input.
void vibrato_process(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                     float excursion, morrowick::Buffer* io, int ramp);

// The vibrato at the input (oscillators 0 and 1) and after the output filter (2 and 3).
void input_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp);
void output_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp);
