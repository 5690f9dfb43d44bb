#pragma once
// The resonant low-pass: a trapezoidal state-variable filter whose integrator states pass
// through a sine saturation that deepens with the resonance.

#include "buffer.h"

namespace morrowick::block {

constexpr int filter_max_channels = 16;
// The cutoff glides by 0.001 of the remaining distance per sample at 48 kHz (about 20.8 ms),
// scaled so the glide takes the same time at any rate.
constexpr float filter_smoothing_rate = 48000.0f;
constexpr float filter_smoothing_step = 0.001f;
// The highest cutoff, as a share of the sample rate: 0.46 (92 % of the way to half the rate,
// where the prewarped gain tan(pi fc / rate) is about 7.9). Closer to half the rate the gain
// runs into the tens of thousands and the single-precision filter turns unstable without
// resonance, so at rates below about 43.5 kHz the 20 kHz default would fill it with infinities.
constexpr float filter_max_cutoff_fraction = 0.46f;

struct FilterState {
    float s1;
    float s2;
};

struct Filter {
    float cutoff;    // Hz; written by the caller, lowered in place to 0.46 x the sample rate
    float resonance; // 0..1; written by the caller
    float sample_rate;
    FilterState states[filter_max_channels];
    float smoothed_cutoff[filter_max_channels];
    float g;
    float damping;
};

// Sets the rate and silences every channel's states and smoothed cutoff.
void filter_reset(Filter* filter, float sample_rate);

// Filters every channel of io in place (at most filter_max_channels). A filter that was never reset (sample rate
// 0, or not a positive number) leaves io unchanged.
void filter_process(Filter* filter, Buffer* io);

} // namespace morrowick::block
