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

// One sample of one channel while the line runs steady: the steps of vibrato_sample on the
// block's local state. Returns the delay it set.
__attribute__((always_inline)) inline float vibrato_steady_sample(morrowick::block::DelaySteady& steady, Lfo& lfo,
                                                                   morrowick::Curve& depth, float k, float damping,
                                                                   float* x, float centre, float swing, int glide)
{
    const float d = morrowick::curve_next(&depth);
    const float s0 = lfo.s;
    const float c0 = lfo.c;
    lfo.s = s0 * damping + k * c0;
    lfo.c = c0 - k * s0;
    const float delay = centre + d * d * swing * s0;
    const float y = morrowick::block::delay_steady_read(&steady, delay, glide);
    morrowick::block::delay_steady_write(&steady, *x);
    *x = y;
    return delay;
}

// Both channels while the line runs steady (always, once the first block has started the
// readers: a vibrato line neither jumps nor changes length): the same steps as vibrato_sample,
// sample by sample side by side, with the line's, the oscillators' and the depth ramps' state in
// locals for the block (one set of named locals per channel, so that they stay in registers).
// False when a channel does not run steady.
bool vibrato_process_steady(morrowick::block::Delay* line, const VibratoChannel (&channels)[2], float centre,
                            float swing, int glide, int n)
{
    morrowick::block::DelaySteady steady0;
    morrowick::block::DelaySteady steady1;
    if (n <= 0 || !morrowick::block::delay_steady_begin(line, 0, &steady0)
        || !morrowick::block::delay_steady_begin(line, 1, &steady1))
        return false;
    const VibratoChannel& a = channels[0];
    const VibratoChannel& b = channels[1];
    Lfo lfo0 = *a.lfo;
    Lfo lfo1 = *b.lfo;
    morrowick::Curve depth0 = *a.depth;
    morrowick::Curve depth1 = *b.depth;
    float delay = line->delay;
    for (int i = 0; i < n; ++i) {
        vibrato_steady_sample(steady0, lfo0, depth0, a.k, a.damping, a.x + i, centre, swing, glide);
        delay = vibrato_steady_sample(steady1, lfo1, depth1, b.k, b.damping, b.x + i, centre, swing, glide);
    }
    line->delay = delay;
    *a.lfo = lfo0;
    *b.lfo = lfo1;
    morrowick::curve_store(a.depth, depth0);
    morrowick::curve_store(b.depth, depth1);
    morrowick::block::delay_steady_end(line, 0, steady0);
    morrowick::block::delay_steady_end(line, 1, steady1);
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
