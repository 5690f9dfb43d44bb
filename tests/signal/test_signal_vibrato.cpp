// The vibratos: the processing code against the definition, and the swing of both stages.

#include "DspState.h"
#include "Vibrato.h"
#include "prepared_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The vibrato exactly as its definition reads, kept as the yardstick for the processing code
// (which runs the two channels side by side and works the glide length out once): channel
// after channel, the delay set, read and written sample by sample.
void reference_vibrato(morrowick::block::Delay* line, Lfo* lfos, morrowick::Curve* depths, float modulation,
                       float excursion, morrowick::Buffer* io, int ramp)
{
    const float length = (float) line->buffer.num_samples;
    for (int c = 0; c < 2; ++c) {
        morrowick::curve_set_target(&depths[c], modulation, ramp);
        const float k = lfos[c].k;
        float* x = io->channels[c];
        for (int i = 0; i < io->num_samples; ++i) {
            const float d = morrowick::curve_next(&depths[c]);
            const float s0 = lfos[c].s;
            const float c0 = lfos[c].c;
            lfos[c].s = s0 * (1.0f - k * k) + k * c0;
            lfos[c].c = c0 - k * s0;
            line->delay = length * 0.5f + d * d * (length * excursion) * s0;
            const float y = morrowick::block::delay_process_sample_read(line, c);
            morrowick::block::delay_process_sample_write_internal(line, c, x[i]);
            x[i] = y;
        }
    }
}

// A vibrato line with its oscillators and depth ramps, carved from its own arena.
struct VibratoRig {
    test_support::Arena arena { 1u << 20 };
    morrowick::block::Delay line {};
    Lfo lfos[2] { { 0.0f, 1.0f, 0.0009f }, { 0.3f, 0.95f, 0.0011f } };
    morrowick::Curve depths[2] {};

    VibratoRig() { morrowick::block::delay_prepare(&line, 2, 2880, 48000.0f, &arena.memory); }
};

} // namespace

TEST(Vibrato, MatchesItsDefinitionBitForBit)
{
    // Depth ramps started and cut by block ends, blocks of many sizes, and (second run) two
    // channels viewing the same samples, which must be delayed one after the other.
    for (bool shared : { false, true }) {
        SCOPED_TRACE(shared ? "shared samples" : "two channels");
        VibratoRig fast, slow;
        const float modulations[] = { 0.5f, 0.5f, 1.0f, 0.0f, 0.8f, 0.8f, 0.25f };
        const int sizes[] = { 256, 1, 37, 480, 2400, 256, 99 };
        uint32_t noise = 3;
        for (int block = 0; block < 70; ++block) {
            const int n = sizes[block % 7];
            std::vector<float> a[2], b[2];
            for (int c = 0; c < 2; ++c) {
                a[c].resize((size_t) n);
                for (float& x : a[c]) {
                    noise = noise * 1664525u + 1013904223u;
                    x = (float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
                }
                b[c] = a[c];
            }
            morrowick::Buffer io[2] {};
            for (int k = 0; k < 2; ++k) {
                std::vector<float>* v = k == 0 ? a : b;
                io[k].num_channels = 2;
                io[k].num_samples = n;
                io[k].channels[0] = v[0].data();
                io[k].channels[1] = shared ? v[0].data() : v[1].data();
            }
            const float modulation = modulations[(block / 3) % 7];
            vibrato_process(&fast.line, fast.lfos, fast.depths, modulation, input_vibrato_excursion, &io[0], 2400);
            reference_vibrato(&slow.line, slow.lfos, slow.depths, modulation, input_vibrato_excursion, &io[1], 2400);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(std::memcmp(a[c].data(), b[c].data(), sizeof(float) * (size_t) n), 0) << "block " << block;
                ASSERT_EQ(std::memcmp(fast.line.buffer.channels[c], slow.line.buffer.channels[c], sizeof(float) * 2880), 0);
                ASSERT_EQ(fast.line.write_pos[c], slow.line.write_pos[c]);
                ASSERT_EQ(std::memcmp(&fast.line.read_curve[c], &slow.line.read_curve[c], sizeof(morrowick::Curve)), 0);
                ASSERT_EQ(std::memcmp(&fast.lfos[c], &slow.lfos[c], sizeof(Lfo)), 0);
                ASSERT_EQ(std::memcmp(&fast.depths[c], &slow.depths[c], sizeof(morrowick::Curve)), 0);
            }
            ASSERT_EQ(fast.line.delay, slow.line.delay);
        }
    }
}

namespace {

using StageState = test_support::PreparedState;

} // namespace

TEST(Vibrato, SwingsAroundThirtyMillisecondsBySixAtTheInputAndFourAndAHalfAtTheOutput)
{
    // A ramp x[n] = n read at a delay D comes out as n - D (the linear interpolation is exact on
    // a ramp), so the delay of every sample is read off the output. Over more than one period of
    // each oscillator (0.5 and 0.9 Hz at the input, 1.0 and 0.43 Hz at the output) the delay
    // must span 30 ms plus and minus the excursion times the depth squared. The 10 ms glide
    // that follows the moving delay trims the swing by well under a sample.
    struct Case {
        const char* name;
        void (*stage)(DspState*, morrowick::Buffer*, int);
        float modulation;
        double excursionMs;
    };
    const Case cases[] = {
        { "input, full depth", input_vibrato_process, 1.0f, 6.0 },
        { "input, half depth", input_vibrato_process, 0.5f, 6.0 * 0.25 },
        { "output, full depth", output_vibrato_process, 1.0f, 4.5 },
        { "output, half depth", output_vibrato_process, 0.5f, 4.5 * 0.25 },
    };
    constexpr float sr = 48000.0f;
    constexpr int block = 512;
    constexpr int total = 248 * block; // 2.65 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageState prepared(sr, block);
        DspState* state = prepared.state;
        ASSERT_NE(state, nullptr);
        state->params.modulation = c.modulation;
        std::vector<float> left(total), right(total);
        for (int n = 0; n < total; ++n)
            left[(size_t) n] = right[(size_t) n] = (float) n;
        for (int start = 0; start < total; start += block) {
            morrowick::Buffer io {};
            io.num_channels = 2;
            io.num_samples = block;
            io.channels[0] = left.data() + start;
            io.channels[1] = right.data() + start;
            c.stage(state, &io, 2400); // the 50 ms depth ramp
        }
        const double centre = 30.0 * 48.0;
        const double swing = c.excursionMs * 48.0;
        for (const std::vector<float>* channel : { &left, &right }) {
            double lowest = 1e9, highest = -1e9;
            for (int n = 4096; n < total; ++n) {
                const double delay = (double) n - (double) (*channel)[(size_t) n];
                lowest = std::min(lowest, delay);
                highest = std::max(highest, delay);
            }
            EXPECT_NEAR(highest, centre + swing, 1.0);
            EXPECT_NEAR(lowest, centre - swing, 1.0);
        }
    }
}
