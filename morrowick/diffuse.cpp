#include "diffuse.h"

#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace morrowick::block {

namespace {

// io[c] += g * source[c mod 8] for every channel of io, g running the tap's ramp for the
// samples it has left and holding its target after that; every channel starts from the tap's
// state on entry and the state is written back once (as buffer_multiply does).
void add_tapped(Buffer* io, const Buffer* source, Curve* tap)
{
    const int n = io->num_samples;
    if (n <= 0)
        return;
    const int r = std::clamp(tap->countdown, 0, n);
    const float constant = tap->target;
    const int channels = buffer_channel_count(io);
    Curve after = *tap;
    if (channels == 0) {
        for (int i = 0; i < r; ++i)
            curve_next(&after);
    }
    for (int c = 0; c < channels; ++c) {
        Curve working = *tap;
        float* y = io->channels[c];
        const float* x = source->channels[c % diffuse_channels];
        for (int i = 0; i < r; ++i)
            y[i] += curve_next(&working) * x[i];
        for (int i = r; i < n; ++i)
            y[i] += constant * x[i];
        after = working;
    }
    if (after.countdown <= 0) {
        after.countdown = 0;
        after.current = after.target;
    }
    *tap = after;
}

// The triangular crossfade over the chain: point 0 is the input, point s + 1 the output of
// stage s; at most two adjacent points are heard, their gains summing to 1.
float tap_gain(float point, float position)
{
    return std::max(0.0f, 1.0f - std::fabs(point - position));
}

} // namespace

void diffuse_prepare(Diffuse* diffuse, float sample_rate, int max_block, int, float, int,
                     Memory* memory)
{
    // The record starts from zero (idle, uninitialised input tap) even when prepared again.
    *diffuse = Diffuse {};
    constexpr int line_count = diffuse_stages * diffuse_lines_per_stage;

    diffuse->amount = 1.0f;
    diffuse->lines = reinterpret_cast<Delay*>(memory_allocate(memory, sizeof(Delay) * line_count));
    diffuse->lines_per_stage = diffuse_lines_per_stage;
    diffuse->stages = diffuse_stages;
    diffuse->perm = reinterpret_cast<int32_t*>(memory_allocate(memory, sizeof(int32_t) * line_count));

    uint64_t lengths = diffuse_length_seed;
    for (int s = 0; s < diffuse_stages; ++s) {
        const float base = static_cast<float>((2 << s) - 1) * diffuse_base_seconds;
        const float spacing = base * 0.125f; // eight equal slots between base and 2 * base
        for (int j = 0; j < diffuse_lines_per_stage; ++j) {
            const float t = static_cast<float>(j) * spacing + base;
            const float u = pcg32_uniform(&lengths);
            long length = std::lround((((spacing + t) - t) * u + t) * sample_rate);
            if (length < max_block)
                length = max_block; // a line never delays less than a block
            const int index = diffuse_lines_per_stage * s + j;
            delay_prepare(&diffuse->lines[index], 1, static_cast<int>(length), sample_rate, memory);

            // Every line of the stage works the same permutation out from the same seed.
            int32_t permutation[diffuse_channels] = { 0, 1, 2, 3, 4, 5, 6, 7 };
            uint64_t shuffle = static_cast<uint64_t>(s) * pcg32_multiplier + diffuse_permutation_seed;
            for (int i = 0; i < diffuse_channels - 1; ++i)
                std::swap(permutation[i], permutation[pcg32_next(&shuffle) % diffuse_channels]);
            diffuse->perm[index] = permutation[j];
        }
    }

    diffuse->matrix = reinterpret_cast<float*>(memory_allocate(memory, sizeof(float) * 64));
    for (int r = 0; r < diffuse_channels; ++r) {
        for (int c = 0; c < diffuse_channels; ++c) {
            const bool odd = (__builtin_popcount(static_cast<unsigned>(r & c)) & 1) != 0;
            diffuse->matrix[diffuse_channels * r + c] = odd ? -diffuse_hadamard_scale : diffuse_hadamard_scale;
        }
    }

    buffer_prepare(&diffuse->work_a, diffuse_channels, max_block, memory);
    buffer_prepare(&diffuse->work_b, diffuse_channels, max_block, memory);
    diffuse->stage_tap = reinterpret_cast<Curve*>(memory_allocate(memory, sizeof(Curve) * diffuse_stages));
}

void diffuse_process(Diffuse* diffuse, Buffer* io)
{
    const int n = io->num_samples;
    // Blocks longer than the work buffers and io views with fewer than 8 channels are outside
    // what the diffuser can serve: such a call does nothing.
    if (n < 0 || n > diffuse->work_a.num_samples || io->num_channels < diffuse_channels)
        return;
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);

    for (int c = 0; c < diffuse_channels; ++c)
        std::memcpy(diffuse->work_a.channels[c], io->channels[c], bytes);

    const float position = static_cast<float>(diffuse->stages) * diffuse->amount;
    curve_set_target(&diffuse->input_tap, tap_gain(0.0f, position), diffuse_tap_ramp_samples);
    buffer_multiply(io, &diffuse->input_tap, 1.0f);

    for (int s = 0; s < diffuse->stages; ++s) {
        const int32_t* perm = diffuse->perm + diffuse_lines_per_stage * s;
        Delay* lines = diffuse->lines + diffuse_lines_per_stage * s;
        // Each line's delayed block y_j goes to the line's scratch (as long as its ring, never
        // shorter than a block). Reading all eight before mixing, and writing all eight after,
        // keeps every line's read before its own write.
        const float* y[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j) {
            delay_read_block(&lines[j], 0, lines[j].scratch.channels[0], n);
            y[j] = lines[j].scratch.channels[0];
        }
        // work_b[perm[k]] = M[0][k] y_0 + M[1][k] y_1 + ... + M[7][k] y_7, summed from a zero
        // that is assigned (never a multiplied old value: a zero times an infinity left from an
        // earlier block would be NaN for ever), one line after another in this order.
        for (int k = 0; k < diffuse_channels; ++k) {
            const float* m = diffuse->matrix + k; // column k, stepping by rows
            float* __restrict out = diffuse->work_b.channels[perm[k]];
            const float m0 = m[0], m1 = m[8], m2 = m[16], m3 = m[24];
            const float m4 = m[32], m5 = m[40], m6 = m[48], m7 = m[56];
            const float* __restrict y0 = y[0];
            const float* __restrict y1 = y[1];
            const float* __restrict y2 = y[2];
            const float* __restrict y3 = y[3];
            const float* __restrict y4 = y[4];
            const float* __restrict y5 = y[5];
            const float* __restrict y6 = y[6];
            const float* __restrict y7 = y[7];
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                sum += m0 * y0[i];
                sum += m1 * y1[i];
                sum += m2 * y2[i];
                sum += m3 * y3[i];
                sum += m4 * y4[i];
                sum += m5 * y5[i];
                sum += m6 * y6[i];
                sum += m7 * y7[i];
                out[i] = sum;
            }
        }
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            delay_write_block(&lines[j], 0, diffuse->work_a.channels[j], n);
        std::swap(diffuse->work_a, diffuse->work_b);

        Curve* tap = &diffuse->stage_tap[s];
        curve_set_target(tap, tap_gain(static_cast<float>(s + 1), position), diffuse_tap_ramp_samples);
        add_tapped(io, &diffuse->work_a, tap);
    }
}

} // namespace morrowick::block
