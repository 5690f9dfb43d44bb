#pragma once
// The vibratos: a stereo line read at a delay that swings around its centre with a slow sine
// per channel; the depth law is quadratic and ramps when the modulation changes.

#include "morrowick/morrowick.h"

struct Lfo;
struct DspState;

// Vibrato lines hold 60 ms: a 30 ms centre with room for the widest swing either side.
constexpr float vibrato_line_ms = 60.0f;
constexpr float vibrato_centre_ms = vibrato_line_ms / 2.0f;
// How far the delay swings either side of its centre at full depth: 6 ms at the input, 4.5 ms
// after the output filter; as a share of the line, what the vibrato takes.
constexpr float input_vibrato_swing_ms = 6.0f;
constexpr float output_vibrato_swing_ms = 4.5f;
constexpr float input_vibrato_excursion = input_vibrato_swing_ms / vibrato_line_ms;
constexpr float output_vibrato_excursion = output_vibrato_swing_ms / vibrato_line_ms;

// Channels 0 and 1 of io through `line`, channel c moved by lfos[c] with depths[c] ramping
// towards `modulation` over `ramp` samples. The delayed signal replaces the input.
void vibrato_process(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                     float excursion, morrowick::Buffer* io, int ramp);

// The vibrato at the input (oscillators 0 and 1) and after the output filter (2 and 3).
void input_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp);
void output_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp);
