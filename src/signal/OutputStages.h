#pragma once
// The stages after the two wet paths: their sum, the output filter and the make-up gain; and
// the wet/dry crossfade around the whole wet path, with the guard at the wet path's entry.

#include "morrowick/morrowick.h"

struct DspState;

// Restores the level the wet path loses in the filter and vibrato.
constexpr float makeup_gain = 1.25f;

// Saves the dry input of the sub-block and sets the wet share from the snapshot.
void wet_dry_save(DspState* state, morrowick::Buffer* io);

// The loudest sample the wet path takes: +60 dBFS, far above any real signal, and far enough
// below the float maximum that no sum or gain inside the loops can overflow.
constexpr float wet_input_limit = 1000.0f;

// Replaces samples that are not finite numbers by silence, and limits the others to
// +-wet_input_limit, before they enter the wet path, so one bad sample from the host cannot
// fill the delay lines and feedback loops for good.
void wet_input_guard(morrowick::Buffer* io);

// The last line of defence: false when the wet signal holds a sample that is not a finite
// number, which is then silenced; the caller clears the wet path's state.
bool wet_signal_check(morrowick::Buffer* io);

// io = main delay output + shimmer result, channel by channel.
void paths_sum(DspState* state, morrowick::Buffer* io);

// The resonant low-pass at the host rate, reset on its first use after a preparation.
void output_filter_process(DspState* state, morrowick::Buffer* io);

void makeup_gain_process(morrowick::Buffer* io);

// io = saved dry x dry ramp + io x wet ramp; with no wet share at all (bypass, wet 0) the
// saved dry input itself, whatever the wet path holds, and with no dry share (wet 1) the wet
// signal alone, whatever the input holds.
void wet_dry_mix(DspState* state, morrowick::Buffer* io);
