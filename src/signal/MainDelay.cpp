/*
 * Works out the two main delay lengths from the parameter snapshot and runs the stereo feedback
 * delay on them, writing into delayOutput. Processing takes one of two equivalent loops: one with
 * the lines' and gains' state copied into locals while no length change is under way, and one
 * through the lines' per-sample calls otherwise. Spread crosses the feedback between the lines.
 */
#include "MainDelay.h"

#include "DspState.h"

#include <algorithm>

namespace {

// The shortest main delay: 20 ms, the length of the lines' write fade.
constexpr float shortest_delay_ms = 20.0f;

float line_length(const morrowick::block::Delay& line, int32_t wanted)
{
    // The 20 ms floor in whole samples, truncated: at 48 kHz, 48000 / 1000 * 20 = 960.
    const int32_t shortest = (int32_t) (line.sample_rate / 1000.0f * shortest_delay_ms);
    if (wanted < shortest)
        return (float) shortest;
    // A wanted length past the line's ring is cut to the ring's sample count.
    return (float) std::min(wanted, line.buffer.num_samples);
}

} // namespace

MainDelayLengths main_delay_lengths(const DspState* state)
{
    const ParameterSnapshot& p = state->params;
    return { line_length(state->delayLeft, p.delayBase), line_length(state->delayRight, p.delayBase + p.delayOffset) };
}

void main_delay_process(DspState* state, const morrowick::Buffer* io, MainDelayLengths lengths, int ramp)
{
    using namespace morrowick;
    block::Delay& left = state->delayLeft;
    block::Delay& right = state->delayRight;
    left.delay = left.jump_delay = lengths.left;
    right.delay = right.jump_delay = lengths.right;

    const float r = state->params.repeats;
    // Example: repeats 0.875 gives overshoot 0.5 and input gain 0.875 - 0.875 * 0.25 = 0.65625.
    curve_set_target(&state->delayInputCurve, main_delay_input_gain(r), ramp);
    curve_set_target(&state->delayFeedbackCurve, r, ramp);
    curve_set_target(&state->delaySpreadCurve, state->params.spread, ramp);

    const float* inL = io->channels[0];
    const float* inR = io->channels[1];
    float* outL = state->delayOutput.channels[0];
    float* outR = state->delayOutput.channels[1];
    const int n = io->num_samples;

    // While neither line fades (no length change under way), the same steps with the lines' and
    // the gains' state in locals for the block.
    block::DelaySteady steadyL;
    block::DelaySteady steadyR;
    // Taken only for a non-empty block when both lines report a steady start.
    if (n > 0 && block::delay_steady_begin(&left, 0, &steadyL) && block::delay_steady_begin(&right, 0, &steadyR)) {
        const int glideL = block::delay_glide_samples(left.sample_rate);
        const int glideR = block::delay_glide_samples(right.sample_rate);
        // The curves advance as locals and are stored back after the loop, so the ramps continue
        // into the next block.
        Curve input = state->delayInputCurve;
        Curve feedback = state->delayFeedbackCurve;
        Curve spread = state->delaySpreadCurve;
        for (int i = 0; i < n; ++i) {
            const float gin = curve_next(&input);
            const float gfb = curve_next(&feedback);
            const float sp = curve_next(&spread);
            const float yL = block::delay_steady_read(&steadyL, lengths.left, glideL);
            const float yR = block::delay_steady_read(&steadyR, lengths.right, glideR);
            // The output carries only the fed-back read, scaled by the repeats gain, with no dry
            // input.
            outL[i] = gfb * yL;
            outR[i] = gfb * yR;
            // Both lines are read before either is written, so each cross term uses this sample's
            // outputs. At spread 0 a line feeds itself; at 1 it takes the other line's output,
            // giving ping-pong.
            block::delay_steady_write(&steadyL, ((yR - yL) * sp + yL) * gfb + inL[i] * gin);
            block::delay_steady_write(&steadyR, ((yL - yR) * sp + yR) * gfb + inR[i] * gin);
        }
        curve_store(&state->delayInputCurve, input);
        curve_store(&state->delayFeedbackCurve, feedback);
        curve_store(&state->delaySpreadCurve, spread);
        block::delay_steady_end(&left, 0, steadyL);
        block::delay_steady_end(&right, 0, steadyR);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float gin = curve_next(&state->delayInputCurve);
        const float gfb = curve_next(&state->delayFeedbackCurve);
        const float sp = curve_next(&state->delaySpreadCurve);
        const float yL = block::delay_process_sample_read(&left, 0);
        const float yR = block::delay_process_sample_read(&right, 0);
        outL[i] = gfb * yL;
        outR[i] = gfb * yR;
        block::delay_process_sample_write_internal(&left, 0, ((yR - yL) * sp + yL) * gfb + inL[i] * gin);
        block::delay_process_sample_write_internal(&right, 0, ((yL - yR) * sp + yR) * gfb + inR[i] * gin);
    }
}
