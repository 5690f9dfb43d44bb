#include "morrowick/mix.h"

#include <cstring>

namespace morrowick {

void mix_prepare(Mix* mix, int num_channels, int max_block, int ramp_samples, Memory* memory)
{
    *mix = Mix {};
    mix->ramp_samples = ramp_samples;
    buffer_prepare(&mix->dry, num_channels, max_block, memory);
}

void mix_process_dry(Mix* mix, Buffer* input)
{
    const Buffer& dry = mix->dry;
    const int n = input->num_samples;
    // A block longer than the saved buffer, or an input without one of the dry channels,
    // would write or read past the arrays: such a call does nothing.
    if (n < 0 || n > dry.num_samples || dry.num_channels > input->num_channels
        || dry.num_channels > buffer_max_channels)
        return;
    for (int c = 0; c < dry.num_channels; ++c)
        std::memcpy(dry.channels[c], input->channels[c], sizeof(float) * static_cast<size_t>(n));
}

void mix_process_wet(Mix* mix, Buffer* wet)
{
    const int dry_channels = mix->dry.num_channels;
    const int n = wet->num_samples;
    // Without a dry channel there is nothing to spread (and no channel count to take a
    // remainder by); a block longer than the saved dry signal would read past it.
    if (dry_channels <= 0 || dry_channels > buffer_max_channels || n < 0
        || n > mix->dry.num_samples || wet->num_channels > buffer_max_channels)
        return;

    curve_set_target(&mix->dry_gain, 1.0f - mix->mix, mix->ramp_samples);
    curve_set_target(&mix->wet_gain, mix->mix, mix->ramp_samples);

    Buffer dry = mix->dry;
    dry.num_samples = n;
    buffer_multiply(&dry, &mix->dry_gain, 1.0f);
    buffer_multiply(wet, &mix->wet_gain, 1.0f);

    for (int c = 0; c < wet->num_channels; ++c) {
        const float* d = dry.channels[c % dry_channels];
        float* w = wet->channels[c];
        for (int i = 0; i < n; ++i)
            w[i] = d[i] + w[i];
    }
}

} // namespace morrowick
