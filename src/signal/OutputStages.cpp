#include "OutputStages.h"

#include "DspState.h"

#include <cmath>

void wet_dry_save(DspState* state, morrowick::Buffer* io)
{
    state->wetDryMix.mix = state->params.wet;
    morrowick::mix_process_dry(&state->wetDryMix, io);
}

void wet_input_guard(morrowick::Buffer* io)
{
    for (int c = 0; c < io->num_channels; ++c) {
        float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i)
            if (!std::isfinite(x[i]))
                x[i] = 0.0f;
    }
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
    morrowick::mix_process_wet(&state->wetDryMix, io);
}
