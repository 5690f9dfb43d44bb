#include "Vibrato.h"

#include "DspState.h"

#include <cstdint>

namespace {

// One channel of a vibrato for a block: its oscillator and depth ramp, and its samples.
struct VibratoChannel {
    Lfo* lfo;
    morrowick::Curve* depth;
    float k;
    float damping;
    float* x;
};

VibratoChannel vibrato_channel_start(Lfo* lfo, morrowick::Curve* depth, float modulation, int ramp, float* x)
{
    // Setting the same target again is ignored, so once per sub-block is the same as per sample.
    morrowick::curve_set_target(depth, modulation, ramp);
    const float k = lfo->k;
    return { lfo, depth, k, 1.0f - k * k, x };
}

// Sample i of channel c: the delay for this sample, the delayed sample read before the input
// is written.
inline void vibrato_sample(morrowick::block::Delay* line, VibratoChannel& channel, int c, int i, float centre,
                           float swing, int glide)
{
    Lfo& lfo = *channel.lfo;
    const float d = morrowick::curve_next(channel.depth);
    // Magic-circle step: stays on the unit circle for small k without a sine call.
    const float s0 = lfo.s;
    const float c0 = lfo.c;
    lfo.s = s0 * channel.damping + channel.k * c0;
    lfo.c = c0 - channel.k * s0;
    line->delay = centre + d * d * swing * s0;
    const float y = morrowick::block::delay_process_sample_read_glide(line, c, glide);
    morrowick::block::delay_process_sample_write_internal(line, c, channel.x[i]);
    channel.x[i] = y;
}

// Both channels while the line runs steady (always, once the first block has started the
// readers: a vibrato line neither jumps nor changes length): the same steps as vibrato_sample,
// sample by sample side by side, with the line's, the oscillators' and the depth ramps' state in
// locals for the block. False when a channel does not run steady.
bool vibrato_process_steady(morrowick::block::Delay* line, VibratoChannel (&channels)[2], float centre, float swing,
                            int glide, int n)
{
    morrowick::block::DelaySteady steady[2];
    if (n <= 0 || !morrowick::block::delay_steady_begin(line, 0, &steady[0])
        || !morrowick::block::delay_steady_begin(line, 1, &steady[1]))
        return false;
    Lfo lfo[2] = { *channels[0].lfo, *channels[1].lfo };
    morrowick::Curve depth[2] = { *channels[0].depth, *channels[1].depth };
    float* x[2] = { channels[0].x, channels[1].x };
    float delay = line->delay;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float d = morrowick::curve_next(&depth[c]);
            const float s0 = lfo[c].s;
            const float c0 = lfo[c].c;
            lfo[c].s = s0 * channels[c].damping + channels[c].k * c0;
            lfo[c].c = c0 - channels[c].k * s0;
            delay = centre + d * d * swing * s0;
            const float y = morrowick::block::delay_steady_read(&steady[c], delay, glide);
            morrowick::block::delay_steady_write(&steady[c], x[c][i]);
            x[c][i] = y;
        }
    }
    line->delay = delay;
    for (int c = 0; c < 2; ++c) {
        *channels[c].lfo = lfo[c];
        morrowick::curve_store(channels[c].depth, depth[c]);
        morrowick::block::delay_steady_end(line, c, steady[c]);
    }
    return true;
}

} // namespace

void vibrato_process(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                     float excursion, morrowick::Buffer* io, int ramp)
{
    const float length = (float) line->buffer.num_samples;
    const float centre = length * 0.5f;
    const float swing = length * excursion;
    // The delay moves every sample, so the line re-targets its glide every sample.
    const int glide = morrowick::block::delay_glide_samples(line->sample_rate);
    const int n = io->num_samples;

    // The two channels share nothing but the line's delay, which each sets just before its
    // read: sample by sample side by side they compute exactly what they compute one after the
    // other, and each channel's chain (the glide's division feeds the next sample) overlaps
    // the other's. Channels whose samples overlap run one after the other.
    if (morrowick::buffer_ranges_apart(io->channels[0], io->channels[1], n)) {
        VibratoChannel channels[2];
        for (int c = 0; c < 2; ++c)
            channels[c] = vibrato_channel_start(&lfos[c], &depths[c], modulation, ramp, io->channels[c]);
        if (vibrato_process_steady(line, channels, centre, swing, glide, n))
            return;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                vibrato_sample(line, channels[c], c, i, centre, swing, glide);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        VibratoChannel channel = vibrato_channel_start(&lfos[c], &depths[c], modulation, ramp, io->channels[c]);
        for (int i = 0; i < n; ++i)
            vibrato_sample(line, channel, c, i, centre, swing, glide);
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
