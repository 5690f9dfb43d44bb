#include "OutputStages.h"

#include "DspState.h"

#include <cmath>
#include <cstdint>
#include <cstring>

void wet_dry_save(DspState* state, morrowick::Buffer* io)
{
    state->wetDryMix.mix = state->params.wet;
    morrowick::mix_process_dry(&state->wetDryMix, io);
}

void wet_input_guard(morrowick::Buffer* io)
{
    // Exponent bits all set: an infinity or a NaN, which becomes silence; any other sample is
    // limited to the range. Selections without branches, so the loop vectorises.
    constexpr uint32_t exponent_bits = 0x7f800000u;
    for (int c = 0; c < io->num_channels; ++c) {
        float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &x[i], sizeof bits);
            const float v = x[i];
            const float limited = v > wet_input_limit ? wet_input_limit : (v < -wet_input_limit ? -wet_input_limit : v);
            x[i] = (bits & exponent_bits) == exponent_bits ? 0.0f : limited;
        }
    }
}

bool wet_signal_check(morrowick::Buffer* io)
{
    // Exponent bits all set: an infinity or a NaN. Integer tests, so the loop vectorises.
    constexpr uint32_t exponent_bits = 0x7f800000u;
    uint32_t bad = 0;
    for (int c = 0; c < io->num_channels; ++c) {
        const float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &x[i], sizeof bits);
            bad |= (uint32_t) ((bits & exponent_bits) == exponent_bits);
        }
    }
    if (bad == 0)
        return true;
    for (int c = 0; c < io->num_channels; ++c)
        std::memset(io->channels[c], 0, sizeof(float) * (size_t) io->num_samples);
    return false;
}

void paths_sum(DspState* state, morrowick::Buffer* io)
{
    for (int c = 0; c < io->num_channels; ++c) {
        float* out = io->channels[c];
        const float* delayed = state->delayOutput.channels[c];
        const float* shimmer = state->shimmerBuffer.channels[c % 2];
        for (int i = 0; i < io->num_samples; ++i)
            out[i] = delayed[i] + shimmer[i];
    }
}

void output_filter_process(DspState* state, morrowick::Buffer* io)
{
    morrowick::block::Filter& filter = state->filter2;
    if (!(filter.sample_rate == state->sampleRate))
        morrowick::block::filter_reset(&filter, state->sampleRate);
    filter.cutoff = state->params.filterCutoff;
    filter.resonance = state->params.filterResonance;
    morrowick::block::filter_process(&filter, io);
}

void makeup_gain_process(morrowick::Buffer* io)
{
    for (int c = 0; c < io->num_channels; ++c)
        for (int i = 0; i < io->num_samples; ++i)
            io->channels[c][i] *= makeup_gain;
}

void wet_dry_mix(DspState* state, morrowick::Buffer* io)
{
    morrowick::Mix& mix = state->wetDryMix;
    // The same targets as the mix sets itself (setting them twice changes nothing).
    morrowick::curve_set_target(&mix.dry_gain, 1.0f - mix.mix, mix.ramp_samples);
    morrowick::curve_set_target(&mix.wet_gain, mix.mix, mix.ramp_samples);
    const bool fits = io->num_samples <= mix.dry.num_samples && io->num_channels <= mix.dry.num_channels;
    const bool noWet = mix.wet_gain.countdown <= 0 && mix.wet_gain.target == 0.0f;
    const bool noDry = mix.dry_gain.countdown <= 0 && mix.dry_gain.target == 0.0f;
    if (fits && noWet) {
        // The input is selected, not weighted: a wet signal that is not a number would stay one
        // times 0. The idle curves need no advancing.
        for (int c = 0; c < io->num_channels; ++c)
            std::memcpy(io->channels[c], mix.dry.channels[c], sizeof(float) * (size_t) io->num_samples);
        return;
    }
    if (fits && noDry) {
        // Likewise the wet signal alone, at its gain: an input sample that is not a number would
        // stay one times 0. The idle dry curve needs no advancing.
        morrowick::buffer_multiply(io, &mix.wet_gain, 1.0f);
        return;
    }
    morrowick::mix_process_wet(&mix, io);
}
