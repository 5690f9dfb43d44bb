#include "Vibrato.h"

#include "DspState.h"

void vibrato_process(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                     float excursion, morrowick::Buffer* io, int ramp)
{
    const float length = (float) line->buffer.num_samples;
    const float centre = length * 0.5f;
    const float swing = length * excursion;
    // The delay moves every sample, so the line re-targets its glide every sample.
    const int glide = morrowick::block::delay_glide_samples(line->sample_rate);
    for (int c = 0; c < 2; ++c) {
        Lfo& lfo = lfos[c];
        morrowick::Curve& depth = depths[c];
        // Setting the same target again is ignored, so once per sub-block is the same as per sample.
        morrowick::curve_set_target(&depth, modulation, ramp);
        const float k = lfo.k;
        const float damping = 1.0f - k * k;
        float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i) {
            const float d = morrowick::curve_next(&depth);
            // Magic-circle step: stays on the unit circle for small k without a sine call.
            const float s0 = lfo.s;
            const float c0 = lfo.c;
            lfo.s = s0 * damping + k * c0;
            lfo.c = c0 - k * s0;
            line->delay = centre + d * d * swing * s0;
            const float y = morrowick::block::delay_process_sample_read_glide(line, c, glide);
            morrowick::block::delay_process_sample_write_internal(line, c, x[i]);
            x[i] = y;
        }
    }
}

void input_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp)
{
    vibrato_process(&state->inputVibrato, &state->lfos[0], state->inputVibratoDepth, state->params.modulation,
                    input_vibrato_excursion, io, ramp);
}

void output_vibrato_process(DspState* state, morrowick::Buffer* io, int ramp)
{
    vibrato_process(&state->outputVibrato, &state->lfos[2], state->outputVibratoDepth, state->params.modulation,
                    output_vibrato_excursion, io, ramp);
}
