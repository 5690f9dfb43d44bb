#include "morrowick/diffuse.h"

#include "morrowick/random.h"
#include "morrowick/simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace morrowick::block {

namespace {

// n samples of a line's ring from a position: `first` of them from `start` on, the rest (when
// the block passes the ring's end) from the ring's first sample.
struct RingBlock {
    float* start;
    float* ring;
    ptrdiff_t first; // as wide as the pointers: the record has no padding to copy
};

RingBlock ring_block(const Delay& line, int position, int n)
{
    float* ring = line.buffer.channels[0];
    return { ring + position, ring, std::min(n, line.buffer.num_samples - position) };
}

// The n samples a line's block read returns: trunc(delay) behind the write position.
RingBlock line_read_block(const Delay& line, int n)
{
    const int ring = line.buffer.num_samples;
    const int d = static_cast<int>(delay_clamp_read_delay(line.delay, static_cast<float>(ring)));
    const int start = delay_wrap(line.write_pos[0] - d, ring);
    return ring_block(line, start, n);
}

// A block that lies in one piece.
RingBlock plain_block(float* x, int n)
{
    return { x, x, n };
}

// Where sample i of the block lies.
inline float* ring_block_at(const RingBlock& block, ptrdiff_t i)
{
    return i < block.first ? block.start + i : block.ring + (i - block.first);
}

// The ends of the pieces of 0..n in which every one of the blocks lies in one piece: each
// block's wrap, in increasing order, then n. Returns the number of pieces.
int ring_pieces(const RingBlock* blocks, int count, int n, int* ends)
{
    int pieces = 0;
    for (int b = 0; b < count; ++b) {
        const int at = (int) blocks[b].first;
        if (at <= 0 || at >= n)
            continue;
        int k = pieces;
        while (k > 0 && ends[k - 1] > at)
            --k;
        if (k > 0 && ends[k - 1] == at)
            continue;
        for (int m = pieces; m > k; --m)
            ends[m] = ends[m - 1];
        ends[k] = at;
        ++pieces;
    }
    ends[pieces++] = n;
    return pieces;
}

// io[c] += g * source[c mod 8] for every channel of io, g running the tap's ramp for the
// samples it has left and holding its target after that; every channel starts from the tap's
// state on entry and the state is written back once (as buffer_multiply does).
void add_tapped(Buffer* io, const RingBlock* source, Curve* tap)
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
        const RingBlock& x = source[c % diffuse_channels];
        for (int i = 0; i < r; ++i)
            y[i] += curve_next(&working) * *ring_block_at(x, i);
        for (int i = r; i < n; ++i)
            y[i] += constant * *ring_block_at(x, i);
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
__attribute__((always_inline)) inline void hadamard_column_sums(T start, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T o[8])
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

// Vectors of 4 (baseline) and 8 (AVX2) samples: element-wise, so every lane computes exactly
// the scalar sums.
typedef float float4 __attribute__((vector_size(16)));
typedef float float8 __attribute__((vector_size(32)));

// The helpers below are always inlined, the 8-wide ones only into functions built for AVX2, so
// no vector is ever passed in a call and GCC's note on the AVX calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename V>
__attribute__((always_inline)) inline V load_lanes(const float* x)
{
    V v;
    std::memcpy(&v, x, sizeof v);
    return v;
}

template <typename V>
__attribute__((always_inline)) inline void store_lanes(float* x, V v)
{
    std::memcpy(x, &v, sizeof v);
}

// out[k][i] for the m samples of one piece, V-wide where it can, then sample by sample.
template <typename V>
__attribute__((always_inline)) inline void hadamard_mix_lanes(const float* const lines[diffuse_lines_per_stage],
                                                              float* const columns[diffuse_channels], int m)
{
    constexpr int width = (int) (sizeof(V) / sizeof(float));
    const float h = diffuse_hadamard_scale;
    // The pointers in locals: the sample stores (byte copies) could otherwise change them as far
    // as the compiler knows, and it would load them again for every vector.
    const float* y[diffuse_lines_per_stage];
    float* out[diffuse_channels];
    for (int j = 0; j < diffuse_lines_per_stage; ++j)
        y[j] = lines[j];
    for (int k = 0; k < diffuse_channels; ++k)
        out[k] = columns[k];
    int i = 0;
    for (; i + width <= m; i += width) {
        V p[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            p[j] = h * load_lanes<V>(y[j] + i);
        const V start = 0.0f + p[0];
        V o[diffuse_channels];
        hadamard_column_sums(start, p[1], p[2], p[3], p[4], p[5], p[6], p[7], o);
        for (int k = 0; k < diffuse_channels; ++k)
            store_lanes<V>(out[k] + i, o[k]);
    }
    for (; i < m; ++i) {
        float p[diffuse_lines_per_stage];
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            p[j] = h * y[j][i];
        float o[diffuse_channels];
        hadamard_column_sums(0.0f + p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o);
        for (int k = 0; k < diffuse_channels; ++k)
            out[k][i] = o[k];
    }
}

// All nine taps of one io channel over the m samples of one piece, when no tap ramps: the
// input scaled by the input tap's target (as buffer_multiply scales a block past its ramp),
// then each stage's output times its tap's target added, stage by stage, with the sum held in a
// register instead of going back to memory after every stage.
template <typename V>
__attribute__((always_inline)) inline void taps_held_lanes(float* io, const float* const outputs[diffuse_stages],
                                                           float input_gain, const float gains[diffuse_stages], int m)
{
    constexpr int width = (int) (sizeof(V) / sizeof(float));
    // Pointers and gains in locals, as in hadamard_mix_lanes.
    const float* x[diffuse_stages];
    float gain[diffuse_stages];
    for (int s = 0; s < diffuse_stages; ++s) {
        x[s] = outputs[s];
        gain[s] = gains[s];
    }
    int i = 0;
    for (; i + width <= m; i += width) {
        V y = load_lanes<V>(io + i) * input_gain;
        for (int s = 0; s < diffuse_stages; ++s)
            y = y + gain[s] * load_lanes<V>(x[s] + i);
        store_lanes<V>(io + i, y);
    }
    for (; i < m; ++i) {
        float y = io[i] * input_gain;
        for (int s = 0; s < diffuse_stages; ++s)
            y = y + gain[s] * x[s][i];
        io[i] = y;
    }
}

void hadamard_mix(const float* const y[diffuse_lines_per_stage], float* const out[diffuse_channels], int m)
{
    hadamard_mix_lanes<float4>(y, out, m);
}

void taps_held(float* io, const float* const x[diffuse_stages], float input_gain, const float gain[diffuse_stages],
               int m)
{
    taps_held_lanes<float4>(io, x, input_gain, gain, m);
}

#if MORROWICK_HAS_AVX2_PATH
MORROWICK_TARGET_AVX2 void hadamard_mix_avx2(const float* const y[diffuse_lines_per_stage],
                                             float* const out[diffuse_channels], int m)
{
    hadamard_mix_lanes<float8>(y, out, m);
}

MORROWICK_TARGET_AVX2 void taps_held_avx2(float* io, const float* const x[diffuse_stages], float input_gain,
                                          const float gain[diffuse_stages], int m)
{
    taps_held_lanes<float8>(io, x, input_gain, gain, m);
}
#endif

// The kernels of the processor's vector width.
struct DiffuseKernels {
    void (*mix)(const float* const*, float* const*, int);
    void (*taps)(float*, const float* const*, float, const float*, int);
};

DiffuseKernels diffuse_kernels()
{
#if MORROWICK_HAS_AVX2_PATH
    if (simd_level() == SimdLevel::avx2)
        return { hadamard_mix_avx2, taps_held_avx2 };
#endif
    return { hadamard_mix, taps_held };
}

// True when no two channels of io share a sample: the held taps then run channel by channel,
// all stages at once, and still compute what the stage-by-stage order computes.
bool io_channels_apart(const Buffer* io, int channels, int n)
{
    for (int a = 0; a < channels; ++a)
        for (int b = a + 1; b < channels; ++b)
            if (!buffer_ranges_apart(io->channels[a], io->channels[b], n))
                return false;
    return true;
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

    const float position = static_cast<float>(diffuse->stages) * diffuse->amount;
    curve_set_target(&diffuse->input_tap, tap_gain(0.0f, position), diffuse_tap_ramp_samples);
    for (int s = 0; s < diffuse_stages; ++s)
        curve_set_target(&diffuse->stage_tap[s], tap_gain(static_cast<float>(s + 1), position),
                         diffuse_tap_ramp_samples);
    if (n == 0)
        return;
    const DiffuseKernels kernels = diffuse_kernels();

    // Each stage's output this block depends only on what its lines held before it (every line
    // delays by at least a block), so the stages run from the last to the first: each mixes its
    // lines' delayed blocks straight into the rings of the next stage's lines, where that
    // stage's read has just been made, and the first stage's lines then take the input. Stage s
    // writes mixed channel k into line perm[k] of stage s + 1, the last stage into work_a.
    // output[s][c] is where channel c of stage s's output lies.
    RingBlock output[diffuse_stages][diffuse_channels];
    for (int s = diffuse_stages - 1; s >= 0; --s) {
        const int32_t* perm = diffuse->perm + diffuse_lines_per_stage * s;
        Delay* lines = diffuse->lines + diffuse_lines_per_stage * s;
        RingBlock blocks[diffuse_lines_per_stage + diffuse_channels];
        RingBlock* in = blocks;
        RingBlock* out = blocks + diffuse_lines_per_stage;
        for (int j = 0; j < diffuse_lines_per_stage; ++j)
            in[j] = line_read_block(lines[j], n);
        for (int k = 0; k < diffuse_channels; ++k) {
            const int c = perm[k];
            if (s + 1 < diffuse_stages) {
                Delay& next = diffuse->lines[diffuse_lines_per_stage * (s + 1) + c];
                const int ring = next.buffer.num_samples;
                const int at = delay_wrap(next.write_pos[0], ring);
                out[k] = ring_block(next, at, n);
            } else {
                out[k] = plain_block(diffuse->work_a.channels[c], n);
            }
            output[s][c] = out[k];
        }
        int ends[2 * diffuse_channels + 1];
        const int pieces = ring_pieces(blocks, diffuse_lines_per_stage + diffuse_channels, n, ends);
        for (int piece = 0, from = 0; piece < pieces; from = ends[piece++]) {
            const float* y[diffuse_lines_per_stage];
            float* o[diffuse_channels];
            for (int j = 0; j < diffuse_lines_per_stage; ++j)
                y[j] = ring_block_at(in[j], from);
            for (int k = 0; k < diffuse_channels; ++k)
                o[k] = ring_block_at(out[k], from);
            kernels.mix(y, o, ends[piece] - from);
        }
        if (s + 1 < diffuse_stages) {
            for (int c = 0; c < diffuse_channels; ++c) {
                Delay& next = diffuse->lines[diffuse_lines_per_stage * (s + 1) + c];
                const int ring = next.buffer.num_samples;
                next.write_pos[0] = delay_wrap(delay_wrap(next.write_pos[0], ring) + n, ring);
            }
        }
    }
    for (int j = 0; j < diffuse_lines_per_stage; ++j)
        delay_write_block(&diffuse->lines[j], 0, io->channels[j], n);

    // io = input x input tap + the sum over the stages of output x tap, in that order.
    const int channels = buffer_channel_count(io);
    bool held = diffuse->input_tap.countdown <= 0;
    for (int s = 0; s < diffuse_stages; ++s)
        held = held && diffuse->stage_tap[s].countdown <= 0;
    if (held && io_channels_apart(io, channels, n)) {
        float gain[diffuse_stages];
        for (int s = 0; s < diffuse_stages; ++s)
            gain[s] = diffuse->stage_tap[s].target;
        const float input_gain = diffuse->input_tap.target * 1.0f;
        for (int c = 0; c < channels; ++c) {
            RingBlock x[diffuse_stages];
            for (int s = 0; s < diffuse_stages; ++s)
                x[s] = output[s][c % diffuse_channels];
            int ends[diffuse_stages + 1];
            const int pieces = ring_pieces(x, diffuse_stages, n, ends);
            for (int piece = 0, from = 0; piece < pieces; from = ends[piece++]) {
                const float* at[diffuse_stages];
                for (int s = 0; s < diffuse_stages; ++s)
                    at[s] = ring_block_at(x[s], from);
                kernels.taps(io->channels[c] + from, at, input_gain, gain, ends[piece] - from);
            }
        }
        // As buffer_multiply and add_tapped leave a tap past its ramp: idle at its target.
        const auto settle = [](Curve* tap) {
            tap->countdown = 0;
            tap->current = tap->target;
        };
        settle(&diffuse->input_tap);
        for (int s = 0; s < diffuse_stages; ++s)
            settle(&diffuse->stage_tap[s]);
        return;
    }
    buffer_multiply(io, &diffuse->input_tap, 1.0f);
    for (int s = 0; s < diffuse_stages; ++s)
        add_tapped(io, output[s], &diffuse->stage_tap[s]);
}

} // namespace morrowick::block
