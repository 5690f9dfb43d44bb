#include "ShimmerPath.h"

#include "DspState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Channels of the network buffer; the first two are the pitch channels handed back.
constexpr int shimmer_channels = 8;
// The host's left and right, spread over the network's channels.
constexpr int stereo_channels = 2;
constexpr int pitch_channels = 2;
// The pitch filter only resonates in the upper half of the resonance range, and at most a
// quarter as strongly as the output filter: (resonance - 0.5)^2.
constexpr float pitch_resonance_threshold = 0.5f;
// A stereo partial Householder over 2 channels subtracts 2/2 of the ramped channel sum.
constexpr float stereo_sum_factor = -2.0f / (float) pitch_channels;

} // namespace

void shimmer_path_process(DspState* state, morrowick::Buffer* io, int n, float lenL, float lenR,
                          int ramp50)
{
    const ParameterSnapshot& params = state->params;
    const int exponent = std::clamp((int) params.oversample, 0, oversampler_max_exponent);
    const int factor = 1 << exponent;
    const float shimmer = std::clamp(params.shimmer, 0.0f, 1.0f);

    morrowick::Buffer W = state->shimmerBuffer;
    W.num_samples = n;
    morrowick::Buffer V = W;
    V.num_channels = pitch_channels;

    // The stereo input over eight channels: even channels take the left, odd the right. (io is
    // always the sub-block's view of the two host channels.)
    for (int c = 0; c < shimmer_channels; ++c)
        std::memcpy(W.channels[c], io->channels[c % stereo_channels], sizeof(float) * (size_t) n);

    // The transposed signal of a quarter second plus one block ago returns to the input: the
    // line's delay is its whole ring, so the read starts at the write position (n <= the ring).
    morrowick::block::Delay& pitchFeedback = state->pitchFeedbackDelay;
    for (int c = 0; c < pitch_channels; ++c) {
        const float* returned =
            morrowick::block::delay_read_block_view(&pitchFeedback, c, pitchFeedback.scratch.channels[0], n);
        float* v = V.channels[c];
        for (int j = 0; j < n; ++j)
            v[j] += returned[j];
    }

    state->diffuser1.amount = params.diffusion;
    morrowick::block::diffuse_process(&state->diffuser1, &W);

    morrowick::Buffer U = oversampler_up(&state->oversampler, &V, exponent);

    // A new rate restarts the pitch filter; its cutoff glides up again from 0 Hz.
    if (state->lastOversampling != exponent) {
        state->lastOversampling = exponent;
        morrowick::block::filter_reset(&state->filter1, state->sampleRate * (float) factor);
    }

    const float resonance = std::max(params.filterResonance - pitch_resonance_threshold, 0.0f);
    state->filter1.cutoff = params.filterCutoff;
    state->filter1.resonance = resonance * resonance;

    // The speed delay's ring spans the main delay's time at the oversampled rate.
    state->speedDelay.length[0] = (int) std::lround((float) factor * lenL);
    state->speedDelay.length[1] = (int) std::lround((float) factor * lenR);
    const float speeds[pitch_channels] = {params.speedLeft, params.speedRight};
    speed_delay_process_filtered(&state->speedDelay, state->speedReaders, &state->filter1, &U, speeds);

    // The ramp counts oversampled samples, so it lasts 50 ms at every factor.
    morrowick::curve_set_target(&state->pitchGainCurve, shimmer_pitch_gain(shimmer), ramp50 * factor);
    morrowick::buffer_multiply(&U, &state->pitchGainCurve, 1.0f);

    oversampler_down(&state->oversampler, &V);

    // Stereo partial Householder: V[c] -= g (V[0] + V[1]) with g = spread / 2; at full spread
    // only half the channels' difference is left, in opposite polarity on the two sides.
    morrowick::curve_set_target(&state->spreadCurve, params.spread * 0.5f, ramp50);
    morrowick::Buffer sum = state->stereoScratch;
    sum.num_samples = n;
    float* s = sum.channels[0];
    for (int j = 0; j < n; ++j)
        s[j] = 0.0f;
    for (int c = 0; c < pitch_channels; ++c)
        for (int j = 0; j < n; ++j)
            s[j] += V.channels[c][j];
    morrowick::buffer_multiply(&sum, &state->spreadCurve, stereo_sum_factor);
    for (int c = 0; c < pitch_channels; ++c)
        for (int j = 0; j < n; ++j)
            V.channels[c][j] += s[j];

    morrowick::curve_set_target(&state->networkGainCurve, shimmer_network_gain(shimmer), ramp50);
    morrowick::buffer_multiply(&W, &state->networkGainCurve, 1.0f);

    // Pitch feedback write, n samples at the write position, wrapping at the ring's length.
    for (int c = 0; c < pitch_channels; ++c)
        morrowick::block::delay_write_block(&pitchFeedback, c, V.channels[c], n);

    feedback_network_process(state, &W, shimmer, params.diffusion);

    state->diffuser2.amount = params.diffusion;
    morrowick::block::diffuse_process(&state->diffuser2, &W);
}
