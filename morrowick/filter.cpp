#include "morrowick/filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morrowick::block {

namespace {

// 2 pi in single precision: turns the cutoff in Hz into an angular frequency.
constexpr float filter_two_pi = 6.2831855f;

// The saturation (sin(r1 u) - u) q + u at q = 0 and r1 = 0 for a finite u: u + 0, the same
// value, except that a negative zero becomes +0 (sin(0 (-0)) - (-0) = +0, +0 x 0 + (-0) = +0).
inline float filter_saturate_linear_finite(float u)
{
    return u + 0.0f;
}

// The same saturation for any u: an infinity or a NaN takes the full expression (a NaN).
inline float filter_saturate_linear(float u, float r1, float q)
{
    if (std::isfinite(u))
        return filter_saturate_linear_finite(u);
    return (std::sin(r1 * u) - u) * q + u;
}

// The call's constants, each computed exactly as the per-sample definition does.
struct FilterConstants {
    float T;
    float two_over_T;
    float cutoff;
    float cutoff_glide; // share of the remaining distance the smoothed cutoff moves per sample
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

// The smoothed cutoff after one more sample.
inline float filter_channel_next_cutoff(const FilterChannel& ch, const FilterConstants& k)
{
    return ch.smoothed + (k.cutoff - ch.smoothed) * k.cutoff_glide;
}

inline uint32_t filter_bits(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// g and the terms made from it, for the smoothed cutoff.
void filter_channel_terms(FilterChannel& ch, const FilterConstants& k)
{
    // tan(pi * fc / rate), prewarped, in the definition's order.
    ch.g = std::tan(((ch.smoothed * filter_two_pi) * k.T) * 0.5f) * k.two_over_T * k.T * 0.5f;
    ch.two_R_plus_g = k.two_R + ch.g;
    ch.inverse = 1.0f / (ch.g * ch.g + (k.two_R * ch.g + 1.0f));
    ch.g_bits = filter_bits(ch.smoothed);
    ch.g_valid = true;
}

inline float filter_channel_step(FilterChannel& ch, const FilterConstants& k, float x)
{
    ch.smoothed = filter_channel_next_cutoff(ch, k);
    const uint32_t bits = filter_bits(ch.smoothed);
    if (!ch.g_valid || bits != ch.g_bits)
        filter_channel_terms(ch, k);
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

// True when the smoothing has settled (one more step gives the same bits, and so does every
// step after it) and g belongs to that value.
inline bool filter_channel_settled(const FilterChannel& ch, const FilterConstants& k)
{
    const uint32_t bits = filter_bits(ch.smoothed);
    return ch.g_valid && ch.g_bits == bits && filter_bits(filter_channel_next_cutoff(ch, k)) == bits;
}

// Samples from i on of L settled channels without resonance, each exactly as
// filter_channel_step computes it, with no call in the loop (so every value stays in a
// register). Stops before the first sample whose states are not finite or -0 (which the
// saturation turns into +0), for the full step to take over; returns the next sample.
template <int L>
int filter_run_settled_linear(FilterChannel (&ch)[L], float* const (&x)[L], int i, int n)
{
    float s1[L], s2[L], g[L], a[L], inverse[L];
    for (int l = 0; l < L; ++l) {
        s1[l] = ch[l].s1;
        s2[l] = ch[l].s2;
        g[l] = ch[l].g;
        a[l] = ch[l].two_R_plus_g;
        inverse[l] = ch[l].inverse;
    }
    for (; i < n; ++i) {
        float y[L], u1[L], u2[L];
        bool plain = true;
        for (int l = 0; l < L; ++l) {
            const float v = ((x[l][i] - a[l] * s1[l]) - s2[l]) * inverse[l] * g[l];
            const float b = s1[l] + v;
            u1[l] = v + b;
            const float w = b * g[l];
            y[l] = s2[l] + w;
            u2[l] = w + y[l];
            plain = plain && filter_plain(u1[l]) && filter_plain(u2[l]);
        }
        if (!plain)
            break;
        // u + 0 is u itself for a finite u other than -0, so the states take u without the
        // addition, which would lengthen the chain from one sample to the next.
        for (int l = 0; l < L; ++l) {
            s1[l] = u1[l];
            s2[l] = u2[l];
            x[l][i] = y[l];
        }
    }
    for (int l = 0; l < L; ++l) {
        ch[l].s1 = s1[l];
        ch[l].s2 = s2[l];
    }
    return i;
}

// n samples of L channels side by side.
template <int L>
void filter_run(FilterChannel (&ch)[L], float* const (&x)[L], const FilterConstants& k, int n)
{
    int i = 0;
    while (i < n) {
        if (k.linear) {
            bool settled = true;
            for (int l = 0; l < L; ++l)
                settled = settled && filter_channel_settled(ch[l], k);
            if (settled) {
                i = filter_run_settled_linear<L>(ch, x, i, n);
                if (i == n)
                    break;
            }
        }
        for (int l = 0; l < L; ++l)
            x[l][i] = filter_channel_step(ch[l], k, x[l][i]);
        ++i;
    }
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

namespace {

// The call's constants, and the limited cutoff and the damping the call stores in the record.
struct FilterCall {
    FilterConstants k;
    float cutoff;
    float damping;
};

FilterCall filter_call(const Filter* filter)
{
    // Everything but the smoothed cutoff's tangent is constant for the call: the rate, the
    // resonance and the limited cutoff (limiting is idempotent, so doing it once stores the same
    // value as doing it per sample).
    FilterCall call;
    FilterConstants& k = call.k;
    k.T = 1.0f / filter->sample_rate;
    k.two_over_T = 2.0f / k.T;
    call.cutoff = std::min(filter->sample_rate * filter_max_cutoff_fraction, filter->cutoff);
    k.cutoff = call.cutoff;
    k.cutoff_glide = (filter_smoothing_rate / filter->sample_rate) * filter_smoothing_step;
    k.r1 = std::sqrt(filter->resonance);  // the saturation's input scale
    const float R = 1.0f - std::sqrt(k.r1); // damping: one minus the fourth root
    k.q = filter->resonance * filter->resonance;
    k.two_R = 2.0f * R;
    call.damping = R;
    // Without resonance (q = 0, input scale 0) the saturation (sin(0 u) - u) 0 + u is u + 0 for
    // every finite u: +0 for either zero, u itself otherwise. An infinity or a NaN still takes
    // the full expression, which turns it into a NaN.
    k.linear = k.q == 0.0f && k.r1 == 0.0f;
    return call;
}

// Every coefficient divides by the rate: without one there is no filter to run.
bool filter_has_rate(const Filter* filter)
{
    return filter->sample_rate > 0.0f && !std::isinf(filter->sample_rate);
}

} // namespace

bool filter_settled_pair_begin(Filter* filter, int channels, FilterSettledPair* pair)
{
    if (!filter_has_rate(filter) || channels != 2)
        return false;
    const FilterCall call = filter_call(filter);
    if (!call.k.linear)
        return false;
    // The call's first sample takes the full step, which moves the smoothed cutoff on and takes
    // the tangent of it; when that leaves the cutoff's bits as they are, the step computes what
    // the settled path computes, and every sample after it runs the settled path.
    for (int c = 0; c < 2; ++c) {
        FilterChannel ch = filter_channel_load(filter, c, filter->g);
        if (filter_bits(filter_channel_next_cutoff(ch, call.k)) != filter_bits(ch.smoothed))
            return false;
    }
    filter->cutoff = call.cutoff;
    filter->damping = call.damping;
    for (int c = 0; c < 2; ++c) {
        FilterChannel ch = filter_channel_load(filter, c, filter->g);
        filter_channel_terms(ch, call.k);
        for (int lane = c; lane < 4; lane += 2) {
            pair->s1[lane] = filter->states[c].s1;
            pair->s2[lane] = filter->states[c].s2;
            pair->g[lane] = ch.g;
            pair->two_R_plus_g[lane] = ch.two_R_plus_g;
            pair->inverse[lane] = ch.inverse;
        }
    }
    filter->g = pair->g[1];
    return true;
}

void filter_process(Filter* filter, Buffer* io)
{
    if (!filter_has_rate(filter))
        return;
    const int channels = std::min(buffer_channel_count(io), filter_max_channels);
    const int n = io->num_samples;
    if (channels == 0 || n <= 0)
        return;

    const FilterCall call = filter_call(filter);
    const FilterConstants& k = call.k;
    filter->cutoff = call.cutoff;
    filter->damping = call.damping;

    // Channels are independent, so two at a time run sample by sample side by side: each
    // sample's chain of operations waits on the one before, and two chains keep the processor
    // busy. (Only for channels whose samples do not overlap; those run one after the other.)
    float g = filter->g;
    int c = 0;
    for (; c + 1 < channels; c += 2) {
        float* const x[2] = { io->channels[c], io->channels[c + 1] };
        if (!buffer_ranges_apart(x[0], x[1], n))
            break;
        FilterChannel pair[2] = { filter_channel_load(filter, c, g), filter_channel_load(filter, c + 1, g) };
        filter_run<2>(pair, x, k, n);
        filter_channel_store(filter, c, pair[0]);
        filter_channel_store(filter, c + 1, pair[1]);
        g = pair[1].g;
    }
    for (; c < channels; ++c) {
        float* const x[1] = { io->channels[c] };
        FilterChannel one[1] = { filter_channel_load(filter, c, g) };
        filter_run<1>(one, x, k, n);
        filter_channel_store(filter, c, one[0]);
        g = one[0].g;
    }
    filter->g = g;
}

} // namespace morrowick::block
