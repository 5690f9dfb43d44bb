// The eight-stage diffuser: its generator, line lengths, permutations, matrix and taps.

#include "arena.h"
#include "channels.h"
#include "morrowick/diffuse.h"
#include "morrowick/random.h"
#include "morrowick/simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <random>
#include <vector>

using namespace morrowick;
using namespace morrowick::block;
using test_support::Arena;
using test_support::Io;

namespace {

struct Diffuser {
    Diffuser(float sample_rate, int block) : arena(64u << 20)
    {
        diffuse_prepare(&d, sample_rate, block, 0, 0.0f, 0, &arena.memory);
    }
    int length(int stage, int line) const { return d.lines[8 * stage + line].buffer.num_samples; }
    Arena arena;
    Diffuse d {};
};

// The lengths as the diffuser defines them, worked out here on their own: PCG32 from the stated
// state, one draw per line, one slot of base / 8 per line, rounded half away from zero.
std::vector<int> reference_lengths(float sample_rate, int block)
{
    uint64_t state = 0x3781a4ee940ef66aULL;
    auto draw = [&state] {
        const uint64_t x = state;
        state = x * 0x5851f42d4c957f2dULL + 109u;
        const uint32_t v = static_cast<uint32_t>((x >> 45) ^ (x >> 27));
        const unsigned r = static_cast<unsigned>(x >> 59);
        return r == 0 ? v : (v >> r) | (v << (32 - r));
    };
    std::vector<int> lengths;
    for (int s = 0; s < 8; ++s) {
        const float base = static_cast<float>((1 << (s + 1)) - 1) / 512.0f;
        const float spacing = base / 8.0f;
        for (int j = 0; j < 8; ++j) {
            const float t = static_cast<float>(j) * spacing + base;
            const float u = static_cast<float>(draw()) / 4294967296.0f;
            const float seconds = ((spacing + t) - t) * u + t;
            const int length = static_cast<int>(std::lround(seconds * sample_rate));
            lengths.push_back(length < block ? block : length);
        }
    }
    return lengths;
}

// diffuse_process as defined, line by line: each line's block read, mixed into the
// permuted targets (cleared by assignment at the first line) and then written; the yardstick
// for the processing code, which may reorder its loops but not change a bit.
void reference_process(Diffuse* d, Buffer* io)
{
    const int n = io->num_samples;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < n; ++i)
            d->work_a.channels[c][i] = io->channels[c][i];
    const float x = static_cast<float>(d->stages) * d->amount;
    curve_set_target(&d->input_tap, std::max(0.0f, 1.0f - std::fabs(x)), 500);
    buffer_multiply(io, &d->input_tap, 1.0f);
    std::vector<float> y(static_cast<size_t>(n));
    for (int s = 0; s < 8; ++s) {
        for (int j = 0; j < 8; ++j) {
            Delay& line = d->lines[8 * s + j];
            const int L = line.buffer.num_samples;
            float* ring = line.buffer.channels[0];
            int r = (line.write_pos[0] - static_cast<int>(line.delay)) % L;
            if (r < 0)
                r += L;
            for (int i = 0; i < n; ++i)
                y[static_cast<size_t>(i)] = ring[(r + i) % L];
            for (int k = 0; k < 8; ++k) {
                float* target = d->work_b.channels[d->perm[8 * s + k]];
                if (j == 0)
                    for (int i = 0; i < n; ++i)
                        target[i] = 0.0f;
                for (int i = 0; i < n; ++i)
                    target[i] += d->matrix[8 * j + k] * y[static_cast<size_t>(i)];
            }
            for (int i = 0; i < n; ++i)
                ring[(line.write_pos[0] + i) % L] = d->work_a.channels[j][i];
            line.write_pos[0] = (line.write_pos[0] + n) % L;
        }
        std::swap(d->work_a, d->work_b);
        Curve* tap = &d->stage_tap[s];
        curve_set_target(tap, std::max(0.0f, 1.0f - std::fabs(static_cast<float>(s + 1) - x)), 500);
        const int r = std::min(std::max(tap->countdown, 0), n);
        Curve after = *tap;
        for (int c = 0; c < io->num_channels; ++c) {
            Curve working = *tap;
            for (int i = 0; i < n; ++i) {
                const float g = i < r ? curve_next(&working) : tap->target;
                io->channels[c][i] += g * d->work_a.channels[c % 8][i];
            }
            after = working;
        }
        if (after.countdown <= 0) {
            after.countdown = 0;
            after.current = after.target;
        }
        *tap = after;
    }
}

// The same float bit for bit, or both NaN.
bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

struct Path {
    long shortest;
    long longest;
};

// The delays of the fastest and the slowest way through the chain for an impulse on channel 0
// (line 0 of stage 0, then any line of each later stage), from the reference lengths.
Path shortest_and_longest_paths(float sample_rate, int block)
{
    const std::vector<int> lengths = reference_lengths(sample_rate, block);
    Path path { lengths[0], lengths[0] };
    for (int s = 1; s < 8; ++s) {
        const auto begin = lengths.begin() + 8 * s;
        path.shortest += *std::min_element(begin, begin + 8);
        path.longest += *std::max_element(begin, begin + 8);
    }
    return path;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Generator

TEST(Pcg32, DrawsTheXshRrOutputOfTheOldState)
{
    // From state 0: x = 0 gives 0; x = 109 has no bits at 27 and above, so 0 again; the third
    // state 109 * (M + 1) has its own output. Values worked out separately from the definition.
    uint64_t state = 0;
    EXPECT_EQ(pcg32_next(&state), 0u);
    EXPECT_EQ(state, 109u);
    EXPECT_EQ(pcg32_next(&state), 0u);
    EXPECT_EQ(state, 109u * 6364136223846793005ULL + 109u);
    EXPECT_EQ(pcg32_next(&state), 0x47c28b93u);

    uint64_t seeded = 0x3781a4ee940ef66aULL;
    const uint32_t expected[] = { 0x7fc0d487u, 0x53f833abu, 0x9d916262u, 0x4483a40cu };
    for (uint32_t e : expected)
        EXPECT_EQ(pcg32_next(&seeded), e);
    EXPECT_EQ(seeded, 0xe027dcd47ebbac26ULL);
}

// ---------------------------------------------------------------------------------------------
// Preparation

TEST(DiffusePrepare, StagePermutationsAreTheFixedOnes)
{
    const int expected[8][8] = {
        { 2, 0, 3, 6, 7, 1, 4, 5 }, { 4, 2, 3, 5, 1, 6, 7, 0 }, { 1, 3, 6, 2, 7, 4, 5, 0 },
        { 4, 2, 0, 6, 7, 5, 3, 1 }, { 0, 1, 5, 6, 4, 2, 7, 3 }, { 6, 1, 3, 7, 5, 4, 0, 2 },
        { 4, 0, 1, 2, 5, 6, 7, 3 }, { 3, 5, 4, 2, 0, 7, 6, 1 },
    };
    for (float rate : { 48000.0f, 44100.0f }) {
        Diffuser f(rate, 512);
        for (int s = 0; s < 8; ++s)
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(f.d.perm[8 * s + k], expected[s][k]) << "stage " << s << " entry " << k;
    }
}

TEST(DiffusePrepare, LineLengthsAt48kHzWith512SampleBlocks)
{
    Diffuser f(48000.0f, 512);
    const int stage7[] = { 24279, 29235, 29985, 34929, 37044, 39785, 43253, 45972 };
    const int stage2[] = { 711, 783, 829, 916, 1018, 1104, 1185, 1244 };
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(f.length(7, j), stage7[j]) << j;
        EXPECT_EQ(f.length(2, j), stage2[j]) << j;
        EXPECT_EQ(f.length(0, j), 512) << j;
        EXPECT_EQ(f.length(1, j), j == 7 ? 544 : 512) << j;
    }
    // Every line delays by exactly its whole ring, one channel each.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(f.d.lines[i].delay, static_cast<float>(f.d.lines[i].buffer.num_samples));
        EXPECT_EQ(f.d.lines[i].buffer.num_channels, 1);
    }
    EXPECT_EQ(f.d.amount, 1.0f);
    EXPECT_EQ(f.d.stages, 8);
    EXPECT_EQ(f.d.lines_per_stage, 8);
    EXPECT_EQ(f.d.work_a.num_channels, 8);
    EXPECT_EQ(f.d.work_a.num_samples, 512);
    EXPECT_EQ(f.d.work_b.num_channels, 8);
    EXPECT_EQ(f.d.work_b.num_samples, 512);
}

TEST(DiffusePrepare, AllLengthsFollowTheSlotRule)
{
    struct Case { float rate; int block; };
    for (Case c : { Case { 48000.0f, 512 }, Case { 44100.0f, 4096 }, Case { 96000.0f, 64 },
                    Case { 44100.0f, 256 } }) {
        SCOPED_TRACE(c.rate);
        Diffuser f(c.rate, c.block);
        const std::vector<int> expected = reference_lengths(c.rate, c.block);
        for (size_t i = 0; i < 64; ++i)
            EXPECT_EQ(f.d.lines[i].buffer.num_samples, expected[i]) << "line " << i;
    }
}

TEST(DiffusePrepare, LargeBlockAt44kHzRaisesTheShortLines)
{
    Diffuser f(44100.0f, 4096);
    for (int s = 0; s < 4; ++s)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(f.length(s, j), 4096) << s << " " << j;
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(f.length(4, j), 4096) << j;
    for (int j = 4; j < 8; ++j)
        EXPECT_GT(f.length(4, j), 4096) << j;
}

TEST(DiffusePrepare, MatrixIsTheOrthonormalSylvesterHadamard)
{
    Diffuser f(48000.0f, 64);
    const float h = 0.35355338f;
    // Rows of the Sylvester construction H8 = H2 (x) H2 (x) H2, written out.
    const int signs[8][8] = {
        { +1, +1, +1, +1, +1, +1, +1, +1 }, { +1, -1, +1, -1, +1, -1, +1, -1 },
        { +1, +1, -1, -1, +1, +1, -1, -1 }, { +1, -1, -1, +1, +1, -1, -1, +1 },
        { +1, +1, +1, +1, -1, -1, -1, -1 }, { +1, -1, +1, -1, -1, +1, -1, +1 },
        { +1, +1, -1, -1, -1, -1, +1, +1 }, { +1, -1, -1, +1, -1, +1, +1, -1 },
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(f.d.matrix[8 * r + c], signs[r][c] * h) << r << " " << c;
}

TEST(DiffusePrepare, TwoInstancesAreIdentical)
{
    Diffuser a(48000.0f, 256);
    Diffuser b(48000.0f, 256);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(a.d.lines[i].buffer.num_samples, b.d.lines[i].buffer.num_samples);
        EXPECT_EQ(a.d.perm[i], b.d.perm[i]);
    }
    Io ia(8, 256), ib(8, 256);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int block = 0; block < 20; ++block) {
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 256; ++i)
                ia.view.channels[c][i] = ib.view.channels[c][i] = u(rng);
        diffuse_process(&a.d, &ia.view);
        diffuse_process(&b.d, &ib.view);
        ASSERT_EQ(ia.data, ib.data);
    }
}

// ---------------------------------------------------------------------------------------------
// Processing

TEST(DiffuseProcess, AmountZeroPassesTheInputBitExactOnceTapsSettled)
{
    Diffuser f(48000.0f, 256);
    Io io(8, 256);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.01f, 1.0f);
    auto fill = [&] {
        for (auto& ch : io.data)
            for (float& x : ch)
                x = rng() % 2 ? u(rng) : -u(rng);
    };
    // Taps first set at amount 1, then moved to 0: a 500-sample crossfade, then the input alone.
    fill();
    diffuse_process(&f.d, &io.view);
    f.d.amount = 0.0f;
    for (int block = 0; block < 2; ++block) {
        fill();
        diffuse_process(&f.d, &io.view);
    }
    for (int block = 0; block < 10; ++block) {
        fill();
        const auto input = io.data;
        diffuse_process(&f.d, &io.view);
        for (size_t c = 0; c < 8; ++c)
            ASSERT_EQ(std::memcmp(io.data[c].data(), input[c].data(), 256 * sizeof(float)), 0)
                << "block " << block << " channel " << c;
    }
}

TEST(DiffuseProcess, ImpulseAtAmountOneArrivesAfterTheShortestPathAndKeepsItsEnergy)
{
    const int block = 512;
    Diffuser f(48000.0f, block);
    // A unit impulse on channel 0 goes through line 0 of stage 0 alone; from then on every
    // channel carries it, so the earliest arrival takes the shortest line of each later stage and
    // the latest the longest. The matrix is orthonormal and the permutations only reorder, so
    // the energy of the last stage's output (all that is heard at amount 1) is the impulse's.
    const Path path = shortest_and_longest_paths(48000.0f, block);
    const long first = path.shortest;
    const long last = path.longest;
    // Stage 0: 512; stage 1: 512 (raised) to 544; stage 2: 711 to 1244; stage 7: 24279 to 45972.
    ASSERT_GT(first, 512 + 512 + 711 + 24279);
    ASSERT_GT(last, 512 + 544 + 1244 + 45972);

    Io io(8, block);
    double energy = 0.0;
    long first_heard = -1;
    long last_heard = -1;
    const long total = last + 4 * block;
    for (long start = 0; start < total; start += block) {
        for (auto& ch : io.data)
            std::fill(ch.begin(), ch.end(), 0.0f);
        if (start == 0)
            io.view.channels[0][0] = 1.0f;
        diffuse_process(&f.d, &io.view);
        for (int i = 0; i < block; ++i) {
            for (int c = 0; c < 8; ++c) {
                const float y = io.view.channels[c][i];
                if (y != 0.0f) {
                    if (first_heard < 0)
                        first_heard = start + i;
                    last_heard = start + i;
                }
                energy += static_cast<double>(y) * y;
            }
        }
    }
    EXPECT_EQ(first_heard, first);
    EXPECT_EQ(last_heard, last);
    EXPECT_NEAR(energy, 1.0, 1e-5);
}

TEST(DiffuseProcess, MatchesItsDefinitionBitForBit)
{
    // Moving amounts (crossfades between stages, ramps cut by the block end, taps held at 0 for
    // whole blocks) and block sizes below the largest, on 8 and on 16 io channels, compared bit
    // by bit. Some blocks carry values whose sum with a zero term shows: negative zeros (a
    // negative zero plus a positive zero is a positive zero), infinities and NaNs (a zero gain
    // times either is a NaN), tiny and huge values. Which of two NaNs an addition passes on is
    // the compiler's choice of operand order, so any NaN counts as the same value.
    const float specials[] = { -0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               1e-40f, -1e-40f, 3e38f, -3e38f };
    for (int channels : { 8, 16 }) {
        SCOPED_TRACE(channels);
        Diffuser fast(48000.0f, 256), slow(48000.0f, 256);
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const float amounts[] = { 1.0f, 0.0f, 0.3125f, 0.5f, 0.9f, 0.05f, 1.0f, 0.7f, 0.75f, 0.25f };
        const int sizes[] = { 256, 100, 256, 1, 37, 256, 255, 128 };
        for (int block = 0; block < 500; ++block) {
            const int n = sizes[block % 8];
            Io a(channels, n), b(channels, n);
            const bool special = block % 7 == 3;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i) {
                    float x = u(rng);
                    if (block % 11 == 5)
                        x = -0.0f; // a silent block of negative zeros
                    else if (special && rng() % 5 == 0)
                        x = specials[rng() % std::size(specials)];
                    a.view.channels[c][i] = b.view.channels[c][i] = x;
                }
            fast.d.amount = slow.d.amount = amounts[(block / 9) % 10];
            diffuse_process(&fast.d, &a.view);
            reference_process(&slow.d, &b.view);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(same_bits(a.data[c][i], b.data[c][i]))
                        << "block " << block << " channel " << c << " sample " << i;
        }
        for (int line = 0; line < 64; ++line) {
            const Delay& x = fast.d.lines[line];
            const Delay& y = slow.d.lines[line];
            ASSERT_EQ(x.write_pos[0], y.write_pos[0]);
            for (int i = 0; i < x.buffer.num_samples; ++i)
                ASSERT_TRUE(same_bits(x.buffer.channels[0][i], y.buffer.channels[0][i])) << line << " " << i;
        }
        ASSERT_EQ(std::memcmp(&fast.d.input_tap, &slow.d.input_tap, sizeof(Curve)), 0);
        ASSERT_EQ(std::memcmp(fast.d.stage_tap, slow.d.stage_tap, 8 * sizeof(Curve)), 0);
    }
}

TEST(DiffuseProcess, AmountHalfwayBetweenStagesOneAndTwoHearsEachAtHalf)
{
    // amount 0.3125: x = 2.5, so stage 1 (point 2) and stage 2 (point 3) each at 0.5. Compared
    // with instances set at once to stage 1 alone (0.25) and stage 2 alone (0.375).
    Diffuser mixed(48000.0f, 256), one(48000.0f, 256), two(48000.0f, 256);
    mixed.d.amount = 0.3125f;
    one.d.amount = 0.25f;
    two.d.amount = 0.375f;
    Io a(8, 256), b(8, 256), c(8, 256);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int block = 0; block < 12; ++block) {
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 0; i < 256; ++i)
                a.view.channels[ch][i] = b.view.channels[ch][i] = c.view.channels[ch][i] = u(rng);
        diffuse_process(&mixed.d, &a.view);
        diffuse_process(&one.d, &b.view);
        diffuse_process(&two.d, &c.view);
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(a.view.channels[ch][i], 0.5f * b.view.channels[ch][i] + 0.5f * c.view.channels[ch][i])
                    << "block " << block << " channel " << ch << " sample " << i;
    }
    EXPECT_EQ(mixed.d.input_tap.target, 0.0f);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(mixed.d.stage_tap[s].target, s == 1 || s == 2 ? 0.5f : 0.0f) << s;
}

TEST(DiffuseProcess, MovingFromZeroToOneCrossfadesOver500Samples)
{
    Diffuser f(48000.0f, 256);
    f.d.amount = 0.0f;
    Io io(8, 256);
    diffuse_process(&f.d, &io.view);
    f.d.amount = 1.0f;
    diffuse_process(&f.d, &io.view);
    EXPECT_EQ(f.d.input_tap.countdown, 500 - 256);
    EXPECT_EQ(f.d.stage_tap[7].countdown, 500 - 256);
    EXPECT_EQ(f.d.input_tap.target, 0.0f);
    EXPECT_EQ(f.d.stage_tap[7].target, 1.0f);
    diffuse_process(&f.d, &io.view);
    EXPECT_EQ(f.d.input_tap.countdown, 0);
    EXPECT_EQ(f.d.input_tap.current, 0.0f);
    EXPECT_EQ(f.d.stage_tap[7].current, 1.0f);
}

TEST(DiffuseProcess, EveryIoChannelReceivesDiffuserChannelModEight)
{
    Diffuser f(48000.0f, 128);
    Io io(16, 128);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int block = 0; block < 10; ++block) {
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < 128; ++i)
                io.view.channels[c][i] = io.view.channels[c + 8][i] = u(rng);
        diffuse_process(&f.d, &io.view);
        for (size_t c = 0; c < 8; ++c)
            ASSERT_EQ(io.data[c], io.data[c + 8]);
    }
}

TEST(DiffuseProcess, AnInfinityDoesNotPoisonTheWorkBuffersForEver)
{
    // Mend: the mixing target is cleared by assigning zeros. A zero times an infinity (or a
    // NaN) left in a work buffer would be NaN on every later block.
    const int block = 512;
    Diffuser f(48000.0f, block);
    Io io(8, block);
    io.view.channels[0][0] = std::numeric_limits<float>::infinity();
    io.view.channels[3][7] = -std::numeric_limits<float>::infinity();
    diffuse_process(&f.d, &io.view);
    // After the longest path through the chain every line holds only the silence that followed.
    const long longest = shortest_and_longest_paths(48000.0f, block).longest;
    for (long n = block; n < longest + 8 * block; n += block) {
        for (auto& ch : io.data)
            std::fill(ch.begin(), ch.end(), 0.0f);
        diffuse_process(&f.d, &io.view);
    }
    for (int round = 0; round < 4; ++round) {
        for (auto& ch : io.data)
            std::fill(ch.begin(), ch.end(), 0.0f);
        diffuse_process(&f.d, &io.view);
        for (int c = 0; c < 8; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ(io.view.channels[c][i], 0.0f) << "channel " << c << " sample " << i;
    }
}

TEST(DiffuseProcess, CallsBeyondItsLimitsDoNothing)
{
    Diffuser f(48000.0f, 64);
    Io narrow(7, 64);
    for (auto& ch : narrow.data)
        std::fill(ch.begin(), ch.end(), 1.0f);
    diffuse_process(&f.d, &narrow.view);
    for (auto& ch : narrow.data)
        for (float x : ch)
            EXPECT_EQ(x, 1.0f);
    Io long_block(8, 65);
    for (auto& ch : long_block.data)
        std::fill(ch.begin(), ch.end(), 1.0f);
    diffuse_process(&f.d, &long_block.view);
    for (auto& ch : long_block.data)
        for (float x : ch)
            EXPECT_EQ(x, 1.0f);
    EXPECT_FALSE(f.d.input_tap.initialized);
}

// The vector path is chosen once per process: AVX2 where the processor has it, the baseline when
// TARNOVA_SIMD=baseline asks for it (the suite runs the signal and library tests both ways).
TEST(Simd, TheEnvironmentChoosesTheBaselineOrTheWidestPath)
{
    const char* forced = std::getenv("TARNOVA_SIMD");
    if (forced != nullptr && std::string(forced) == "baseline") {
        EXPECT_EQ(simd_level(), SimdLevel::baseline);
        return;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    EXPECT_EQ(simd_level(), __builtin_cpu_supports("avx2") ? SimdLevel::avx2 : SimdLevel::baseline);
#else
    EXPECT_EQ(simd_level(), SimdLevel::baseline);
#endif
}
