#include "filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morrowick::block {

namespace {

// The saturation (sin(r1 u) - u) q + u at q = 0 and r1 = 0: u + 0 for a finite u (the same
// value, a negative zero becoming +0); the full expression otherwise.
inline float filter_saturate_linear(float u, float r1, float q)
{
    if (std::isfinite(u))
        return u + 0.0f;
    return (std::sin(r1 * u) - u) * q + u;
}

// The call's constants, each computed exactly as the per-sample definition does.
struct FilterConstants {
    float T;
    float two_over_T;
    float cutoff;
    float k;
    float r1;
    float q;
    float two_R;
    bool linear;
};

// One channel's running values. g and the terms made from it depend only on the smoothed
// cutoff, which settles on a fixed float value once the glide is over: the tangent is only
// taken again when the cutoff's bits change.
struct FilterChannel {
    float smoothed;
    float s1;
    float s2;
    float g;
    float two_R_plus_g;
    float inverse;
    uint32_t g_bits;
    bool g_valid;
};

FilterChannel filter_channel_load(const Filter* filter, int c, float g)
{
    FilterChannel ch {};
    ch.smoothed = filter->smoothed_cutoff[c];
    ch.s1 = filter->states[c].s1;
    ch.s2 = filter->states[c].s2;
    ch.g = g;
    return ch;
}

void filter_channel_store(Filter* filter, int c, const FilterChannel& ch)
{
    filter->smoothed_cutoff[c] = ch.smoothed;
    filter->states[c].s1 = ch.s1;
    filter->states[c].s2 = ch.s2;
}

inline float filter_channel_step(FilterChannel& ch, const FilterConstants& k, float x)
{
    ch.smoothed += (k.cutoff - ch.smoothed) * k.k;
    uint32_t bits;
    std::memcpy(&bits, &ch.smoothed, sizeof bits);
    if (!ch.g_valid || bits != ch.g_bits) {
        // tan(pi * fc / rate), prewarped, in the definition's order.
        ch.g = std::tan(((ch.smoothed * 6.2831855f) * k.T) * 0.5f) * k.two_over_T * k.T * 0.5f;
        ch.two_R_plus_g = k.two_R + ch.g;
        ch.inverse = 1.0f / (ch.g * ch.g + (k.two_R * ch.g + 1.0f));
        ch.g_bits = bits;
        ch.g_valid = true;
    }
    const float g = ch.g;
    const float v = ((x - ch.two_R_plus_g * ch.s1) - ch.s2) * ch.inverse * g;
    const float b = ch.s1 + v;
    const float u1 = v + b;
    const float w = b * g;
    const float y = ch.s2 + w;
    const float u2 = w + y;
    if (k.linear) {
        ch.s1 = filter_saturate_linear(u1, k.r1, k.q);
        ch.s2 = filter_saturate_linear(u2, k.r1, k.q);
    } else {
        ch.s1 = (std::sin(k.r1 * u1) - u1) * k.q + u1;
        ch.s2 = (std::sin(k.r1 * u2) - u2) * k.q + u2;
    }
    return y;
}

// True when two channels' first n samples share no memory.
bool filter_channels_apart(const float* a, const float* b, int n)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = sizeof(float) * static_cast<uintptr_t>(n);
    return x >= y ? x - y >= bytes : y - x >= bytes;
}

} // namespace

void filter_reset(Filter* filter, float sample_rate)
{
    filter->sample_rate = sample_rate;
    for (int c = 0; c < filter_max_channels; ++c) {
        filter->states[c] = FilterState {};
        filter->smoothed_cutoff[c] = 0.0f;
    }
    filter->g = 0.0f;
    filter->damping = 0.0f;
}

void filter_process(Filter* filter, Buffer* io)
{
    // Every coefficient divides by the rate: without one there is no filter to run.
    if (!(filter->sample_rate > 0.0f) || std::isinf(filter->sample_rate))
        return;
    const int channels = std::min(buffer_channel_count(io), filter_max_channels);
    const int n = io->num_samples;
    if (channels == 0 || n <= 0)
        return;

    // Everything but the smoothed cutoff's tangent is constant for the call: the rate, the
    // resonance and the limited cutoff (limiting is idempotent, so doing it once stores the same
    // value as doing it per sample).
    FilterConstants k;
    k.T = 1.0f / filter->sample_rate;
    k.two_over_T = 2.0f / k.T;
    filter->cutoff = std::min(filter->sample_rate * 0.5f, filter->cutoff);
    k.cutoff = filter->cutoff;
    k.k = (filter_smoothing_rate / filter->sample_rate) * filter_smoothing_step;
    k.r1 = std::sqrt(filter->resonance);  // the saturation's input scale
    const float R = 1.0f - std::sqrt(k.r1); // damping: one minus the fourth root
    k.q = filter->resonance * filter->resonance;
    k.two_R = 2.0f * R;
    filter->damping = R;
    // Without resonance (q = 0, input scale 0) the saturation (sin(0 u) - u) 0 + u is u + 0 for
    // every finite u: +0 for either zero, u itself otherwise. An infinity or a NaN still takes
    // the full expression, which turns it into a NaN.
    k.linear = k.q == 0.0f && k.r1 == 0.0f;

    // Channels are independent, so two at a time run sample by sample side by side: each
    // sample's chain of operations waits on the one before, and two chains keep the processor
    // busy. (Only for channels whose samples do not overlap; those run one after the other.)
    float g = filter->g;
    int c = 0;
    for (; c + 1 < channels; c += 2) {
        float* __restrict x0 = io->channels[c];
        float* __restrict x1 = io->channels[c + 1];
        if (!filter_channels_apart(x0, x1, n))
            break;
        FilterChannel a = filter_channel_load(filter, c, g);
        FilterChannel b = filter_channel_load(filter, c + 1, g);
        for (int i = 0; i < n; ++i) {
            x0[i] = filter_channel_step(a, k, x0[i]);
            x1[i] = filter_channel_step(b, k, x1[i]);
        }
        filter_channel_store(filter, c, a);
        filter_channel_store(filter, c + 1, b);
        g = b.g;
    }
    for (; c < channels; ++c) {
        float* x = io->channels[c];
        FilterChannel a = filter_channel_load(filter, c, g);
        for (int i = 0; i < n; ++i)
            x[i] = filter_channel_step(a, k, x[i]);
        filter_channel_store(filter, c, a);
        g = a.g;
    }
    filter->g = g;
}

} // namespace morrowick::block
