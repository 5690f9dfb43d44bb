#pragma once
// The resonant low-pass: a trapezoidal state-variable filter whose integrator states pass
// through a sine saturation that deepens with the resonance.

#include "buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

// True for a finite value other than -0: one that the saturation without resonance, u + 0,
// leaves as it is.
inline bool filter_plain(float u)
{
    uint32_t bits;
    std::memcpy(&bits, &u, sizeof bits);
    return std::isfinite(u) && bits != 0x80000000u;
}

// Sets the rate and silences every channel's states and smoothed cutoff.
void filter_reset(Filter* filter, float sample_rate);

// Filters every channel of io in place (at most filter_max_channels). A filter that was never reset (sample rate
// 0, or not a positive number) leaves io unchanged.
void filter_process(Filter* filter, Buffer* io);

// Channels 0 and 1 of a filter without resonance whose cutoff has settled, stepped by the
// caller's own loop, so that work that does not wait on the filter can run beside its chain of
// operations. Each step computes exactly what filter_process does, the two channels in the
// first two lanes of a vector (the other two lanes repeat them).
typedef float filter_lanes __attribute__((vector_size(16)));
typedef int32_t filter_lane_bits __attribute__((vector_size(16)));

struct FilterSettledPair {
    filter_lanes s1;
    filter_lanes s2;
    filter_lanes g;
    filter_lanes two_R_plus_g;
    filter_lanes inverse;
};

// True when filter_process would run channels 0 and 1 (of exactly two) as a settled pair from
// the call's first sample on: then `pair` holds their states and terms, and the filter's record
// holds what the call leaves there besides the states.
bool filter_settled_pair_begin(Filter* filter, int channels, FilterSettledPair* pair);

// One sample of both channels, in place. False, with nothing changed, where the step would leave
// the settled path (a state that is not finite, or -0): filter_process takes over from there.
__attribute__((always_inline)) inline bool filter_settled_pair_step(FilterSettledPair* pair, float* x0, float* x1)
{
    const filter_lanes x = { *x0, *x1, *x0, *x1 };
    const filter_lanes v = ((x - pair->two_R_plus_g * pair->s1) - pair->s2) * pair->inverse * pair->g;
    const filter_lanes b = pair->s1 + v;
    const filter_lanes u1 = v + b;
    const filter_lanes w = b * pair->g;
    const filter_lanes y = pair->s2 + w;
    const filter_lanes u2 = w + y;
    // Both states of both channels in one vector: finite (below infinity in size) and not -0.
    const filter_lanes u = { u1[0], u1[1], u2[0], u2[1] };
    const filter_lanes infinity = { __builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff() };
    filter_lane_bits bits;
    std::memcpy(&bits, &u, sizeof bits);
    const filter_lane_bits magnitude = bits & 0x7fffffff;
    filter_lanes size;
    std::memcpy(&size, &magnitude, sizeof size);
    const filter_lane_bits plain = (size < infinity) & (bits != (int32_t) 0x80000000u);
    if (!(plain[0] & plain[1] & plain[2] & plain[3]))
        return false;
    pair->s1 = u1;
    pair->s2 = u2;
    *x0 = y[0];
    *x1 = y[1];
    return true;
}

// Stores the pair's states back into the filter.
__attribute__((always_inline)) inline void filter_settled_pair_end(Filter* filter, const FilterSettledPair* pair)
{
    for (int c = 0; c < 2; ++c) {
        filter->states[c].s1 = pair->s1[c];
        filter->states[c].s2 = pair->s2[c];
    }
}

} // namespace morrowick::block
