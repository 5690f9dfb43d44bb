#include "FeedbackNetwork.h"

#include "DspState.h"
#include "morrowick/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Fixed seed of the line lengths, so that every instance at a sample rate sounds the same.
constexpr uint64_t line_length_seed = 0xceedd2ea55313896ull;
// The line slots, in the single precision the lengths are worked out in.
constexpr float line_slot_seconds = (float) feedback_network_line_slot_seconds;
constexpr float line_shortest_seconds = (float) feedback_network_line_shortest_seconds;
static_assert(line_slot_seconds == 0.0375f && line_shortest_seconds == 0.2f, "the lengths come from these slots");
// The feedback gain and the Householder strength glide over 500 samples when they change.
constexpr int network_ramp_samples = 500;
// The network's output crossfades with its input over 50 ms.
constexpr float network_mix_ramp_seconds = 0.05f;
// A Householder reflection over 8 channels subtracts 2/8 of the channel sum from each channel.
constexpr float householder_sum_factor = -2.0f / (float) feedback_network_lines;

} // namespace

void feedback_network_prepare(FeedbackNetwork* network, morrowick::block::Delay* networkFeedbackDelay,
                              morrowick::Mix* shimmerMix, float sample_rate, int max_block,
                              morrowick::Memory* memory)
{
    std::memset(network, 0, sizeof(FeedbackNetwork));

    uint64_t state = line_length_seed;
    for (int i = 0; i < feedback_network_lines; ++i) {
        const float u = morrowick::pcg32_uniform(&state);
        const float slot_end = (float) (9 - i) * line_slot_seconds + line_shortest_seconds;
        const float slot_start = (float) (8 - i) * line_slot_seconds + line_shortest_seconds;
        const float seconds = (slot_end - slot_start) * u + slot_start;
        const int length = (int) std::lround(seconds * sample_rate);
        morrowick::block::delay_prepare(&network->delays[i], 1, length, sample_rate, memory);
    }

    // Starts at full strength, so the first diffusion value is reached by a ramp from 1.
    network->householderCurve.target = 1.0f;
    network->householderCurve.current = 1.0f;
    network->householderCurve.initialized = true;

    morrowick::buffer_prepare(&network->scratch, 1, max_block, memory);
    // One prepared maximum block of delay in the feedback path: what leaves the lines returns
    // max_block samples later (the next block when the host calls with full blocks).
    morrowick::block::delay_prepare(networkFeedbackDelay, feedback_network_lines, max_block, sample_rate,
                                    memory);
    morrowick::mix_prepare(shimmerMix, feedback_network_lines, max_block,
                           (int) std::lround(network_mix_ramp_seconds * sample_rate), memory);
}

void feedback_network_process(DspState* state, morrowick::Buffer* W, float shimmer, float diffusion)
{
    FeedbackNetwork& network = state->feedbackNetwork;
    morrowick::block::Delay& feedbackDelay = state->networkFeedbackDelay;
    const int n = W->num_samples;
    // Outside 0 .. 1 the feedback would exceed unity or be the root of a negative number.
    shimmer = std::clamp(shimmer, 0.0f, 1.0f);

    // Dry copy for the crossfade at the end.
    morrowick::mix_process_dry(&state->shimmerMix, W);

    network.feedback = feedback_network_feedback_gain(shimmer);
    network.householder = std::clamp(diffusion, 0.0f, 1.0f);

    // What the lines gave one prepared maximum block ago returns to the input: the line's delay
    // is its whole ring of that many samples, so the read starts at the write position (n <= the
    // ring).
    for (int c = 0; c < feedback_network_lines; ++c) {
        const float* returned =
            morrowick::block::delay_read_block_view(&feedbackDelay, c, feedbackDelay.scratch.channels[0], n);
        float* x = W->channels[c];
        for (int j = 0; j < n; ++j)
            x[j] += returned[j];
    }

    for (int i = 0; i < feedback_network_lines; ++i) {
        morrowick::Buffer line = {};
        line.channels[0] = W->channels[i];
        line.num_channels = 1;
        line.num_samples = n;
        morrowick::block::delay_process(&network.delays[i], &line);
    }

    // Partial Householder mix: W = (I - (h / 4) J) W, an orthogonal reflection at h = 1.
    morrowick::curve_set_target(&network.householderCurve, network.householder, network_ramp_samples);
    morrowick::Buffer sum = network.scratch;
    sum.num_samples = n;
    float* s = sum.channels[0];
    std::fill(s, s + n, 0.0f);
    for (int c = 0; c < feedback_network_lines; ++c) {
        const float* x = W->channels[c];
        for (int j = 0; j < n; ++j)
            s[j] += x[j];
    }
    morrowick::buffer_multiply(&sum, &network.householderCurve, householder_sum_factor);
    for (int c = 0; c < feedback_network_lines; ++c) {
        float* x = W->channels[c];
        for (int j = 0; j < n; ++j)
            x[j] += s[j];
    }

    // Feedback write, scaled by the ramped sqrt(shimmer); W itself stays unscaled. The scaled
    // samples go through the scratch (the channel sum is used up).
    float* scaled = s;
    for (int i = 0; i < feedback_network_lines; ++i) {
        morrowick::Curve& gain = network.feedbackCurves[i];
        morrowick::curve_set_target(&gain, network.feedback, network_ramp_samples);
        const float* x = W->channels[i];
        // Past its ramp the curve gives its target on every sample.
        const int ramp = std::clamp(gain.countdown, 0, n);
        for (int j = 0; j < ramp; ++j)
            scaled[j] = morrowick::curve_next(&gain) * x[j];
        if (ramp < n) {
            const float g = morrowick::curve_next(&gain);
            for (int j = ramp; j < n; ++j)
                scaled[j] = g * x[j];
        }
        morrowick::block::delay_write_samples(&feedbackDelay, i, scaled, n);
    }

    state->shimmerMix.mix = feedback_network_wet_share(shimmer);
    morrowick::mix_process_wet(&state->shimmerMix, W);
}
