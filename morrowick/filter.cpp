#include "filter.h"

#include <algorithm>
#include <cmath>

namespace morrowick::block {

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
    // value as doing it per sample). Each is computed exactly as the per-sample definition does.
    const float T = 1.0f / filter->sample_rate;
    const float two_over_T = 2.0f / T;
    filter->cutoff = std::min(filter->sample_rate * 0.5f, filter->cutoff);
    const float cutoff = filter->cutoff;
    const float k = (filter_smoothing_rate / filter->sample_rate) * filter_smoothing_step;
    const float r1 = std::sqrt(filter->resonance); // the saturation's input scale
    const float R = 1.0f - std::sqrt(r1);          // damping: one minus the fourth root
    const float q = filter->resonance * filter->resonance;
    const float two_R = 2.0f * R;
    filter->damping = R;

    float g = filter->g;
    for (int c = 0; c < channels; ++c) {
        float* x = io->channels[c];
        float smoothed = filter->smoothed_cutoff[c];
        float s1 = filter->states[c].s1;
        float s2 = filter->states[c].s2;
        for (int i = 0; i < n; ++i) {
            smoothed += (cutoff - smoothed) * k;
            // tan(pi * fc / rate), prewarped, in the definition's order.
            g = std::tan(((smoothed * 6.2831855f) * T) * 0.5f) * two_over_T * T * 0.5f;
            const float v = ((x[i] - (two_R + g) * s1) - s2) * (1.0f / (g * g + (two_R * g + 1.0f))) * g;
            const float b = s1 + v;
            const float u1 = v + b;
            s1 = (std::sin(r1 * u1) - u1) * q + u1;
            const float w = b * g;
            const float y = s2 + w;
            const float u2 = w + y;
            s2 = (std::sin(r1 * u2) - u2) * q + u2;
            x[i] = y;
        }
        filter->smoothed_cutoff[c] = smoothed;
        filter->states[c].s1 = s1;
        filter->states[c].s2 = s2;
    }
    filter->g = g;
}

} // namespace morrowick::block
