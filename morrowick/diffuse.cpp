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

// work_b[perm[k]] = M[0][k] y_0 + M[1][k] y_1 + ... + M[7][k] y_7 for the orthonormal Hadamard
// matrix M[j][k] = +-1/sqrt(8) (minus where j & k has an odd number of bits), summed from a zero
// that is assigned (never a multiplied old value: a zero times an infinity left from an earlier
// block would be NaN for ever), one line after another in this order.
//
// Every term is +-(scale * y_j), and (-scale) y equals -(scale y) exactly, so each product is
// formed once and added or subtracted; the first term is +scale y_0 in every column. Columns
// whose signs agree over the first terms share those partial sums (the additions are the same
// ones, in the same order): after line 1 there are 2 distinct sums, after lines 2 and 3 four,
// after line 4 all eight.
template <typename T>
inline void hadamard_column_sums(T start, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T o[8])
{
    // Column k's sign of line j is the parity of j & k; k = k0 + 2 k1 + 4 k2.
    const T a0 = start + p1, a1 = start - p1; // line 1: k0
    const T b00 = a0 + p2, b10 = a1 + p2;     // line 2: k1
    const T b01 = a0 - p2, b11 = a1 - p2;
    const T c00 = b00 + p3, c10 = b10 - p3;   // line 3: k0 ^ k1
    const T c01 = b01 - p3, c11 = b11 + p3;
    const T d0 = c00 + p4, d1 = c10 + p4, d2 = c01 + p4, d3 = c11 + p4; // line 4: k2
    const T d4 = c00 - p4, d5 = c10 - p4, d6 = c01 - p4, d7 = c11 - p4;
    // Lines 5 (k0 ^ k2), 6 (k1 ^ k2) and 7 (k0 ^ k1 ^ k2).
    o[0] = ((d0 + p5) + p6) + p7;
    o[1] = ((d1 - p5) + p6) - p7;
    o[2] = ((d2 + p5) - p6) - p7;
    o[3] = ((d3 - p5) - p6) + p7;
    o[4] = ((d4 - p5) - p6) - p7;
    o[5] = ((d5 + p5) - p6) + p7;
    o[6] = ((d6 - p5) + p6) + p7;
    o[7] = ((d7 + p5) + p6) - p7;
}

// Four samples at once: element-wise, so every lane computes exactly the scalar sums.
typedef float float4 __attribute__((vector_size(16)));

inline float4 load4(const float* x)
{
    float4 v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

inline void store4(float* x, float4 v)
{
    std::memcpy(x, &v, sizeof v);
}

void hadamard_mix(const float* const y[diffuse_lines_per_stage], float* const out[diffuse_channels], int n)
{
    const float h = diffuse_hadamard_scale;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        float4 p[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            p[j] = h * load4(y[j] + i);
        const float4 start = 0.0f + p[0];
        float4 o[diffuse_channels];
        hadamard_column_sums(start, p[1], p[2], p[3], p[4], p[5], p[6], p[7], o);
        for (int k = 0; k < diffuse_channels; ++k)
            store4(out[k] + i, o[k]);
    }
    for (; i < n; ++i) {
        float p[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            p[j] = h * y[j][i];
        float o[diffuse_channels];
        hadamard_column_sums(0.0f + p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o);
        for (int k = 0; k < diffuse_channels; ++k)
            out[k][i] = o[k];
    }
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
        // Each line's delayed block y_j, read in place from the ring where it does not wrap and
        // through the line's scratch where it does (as long as its ring, never shorter than a
        // block). Reading all eight before mixing, and writing all eight after, keeps every
        // line's read before its own write.
        const float* y[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            y[j] = delay_read_block_view(&lines[j], 0, lines[j].scratch.channels[0], n);
        float* out[diffuse_channels];
        for (int k = 0; k < diffuse_channels; ++k)
            out[k] = diffuse->work_b.channels[perm[k]];
        hadamard_mix(y, out, n);
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            delay_write_block(&lines[j], 0, diffuse->work_a.channels[j], n);
        std::swap(diffuse->work_a, diffuse->work_b);

        Curve* tap = &diffuse->stage_tap[s];
        curve_set_target(tap, tap_gain(static_cast<float>(s + 1), position), diffuse_tap_ramp_samples);
        add_tapped(io, &diffuse->work_a, tap);
    }
}

} // namespace morrowick::block
