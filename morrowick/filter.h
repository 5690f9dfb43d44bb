#pragma once
// The resonant low-pass: a trapezoidal state-variable filter whose integrator states pass
// through a sine saturation that deepens with the resonance.

#include "buffer.h"

namespace morrowick::block {

struct FilterState {
    float s1;
    float s2;
};

struct Filter {
    float cutoff;    // Hz; written by the caller, lowered in place to half the sample rate
    float resonance; // 0..1; written by the caller
    float sample_rate;
    FilterState states[16];
    float smoothed_cutoff[16];
    float g;
    float damping;
};

// Sets the rate and silences every channel's states and smoothed cutoff.
void filter_reset(Filter* filter, float sample_rate);

// Filters every channel of io in place.
void filter_process(Filter* filter, Buffer* io);

} // namespace morrowick::block
