// The speed delay: octave readers running through a ring that is written at unit speed,
// ducking where they cross the writer, and a ring length that changes behind a fade.

#include "SpeedDelay.h"
#include "arena.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// A speed delay carved from its own zero-filled arena.
struct SpeedDelayFixture {
    test_support::Arena arena;
    std::unique_ptr<morrowick::block::Delay> delay = std::make_unique<morrowick::block::Delay>();
    SpeedReader readers[2] {};

    explicit SpeedDelayFixture(float sample_rate)
        : arena((uint32_t) (3 * 4 * (16.0 * sample_rate + 2)) + 4096)
    {
        speed_delay_prepare(delay.get(), readers, sample_rate, &arena.memory);
    }

    // A ring whose length switch has long been completed.
    void use_ring(int length)
    {
        for (int c = 0; c < 2; ++c)
            delay->length[c] = delay->active_length[c] = length;
    }

    // Runs one channel sample by sample (the other channel silent) and returns its output.
    std::vector<float> run(const std::vector<float>& input, float speed, int channel = 0)
    {
        std::vector<float> out(input.size());
        const float speeds[2] = {speed, speed};
        for (size_t i = 0; i < input.size(); ++i) {
            float samples[2] = {0.0f, 0.0f};
            samples[channel] = input[i];
            morrowick::Buffer io {};
            io.channels[0] = &samples[0];
            io.channels[1] = &samples[1];
            io.num_channels = 2;
            io.num_samples = 1;
            speed_delay_process(delay.get(), readers, &io, speeds);
            out[i] = samples[channel];
        }
        return out;
    }
};

// The duck's gain on sample j of its 2 x F20 samples: down from 1 to 1/F20, then up from 0 to
// 1 - 1/F20.
float duck_gain(int j, int fade)
{
    return j < fade ? (float) (fade - j) / (float) fade : (float) (j - fade) / (float) fade;
}

// Start of every run of samples below 1 (a constant input of 1 reads back as exactly 1 outside
// the ducks), checking that each run has the duck's shape.
std::vector<int> dips(const std::vector<float>& out, int from, int fade)
{
    std::vector<int> starts;
    // A duck already running at `from` is not counted.
    while (from < (int) out.size() && out[from] < 1.0f)
        ++from;
    for (int i = from; i < (int) out.size(); ++i) {
        if (out[i] >= 1.0f)
            continue;
        // The first sample of a duck still has gain 1, so the run starts one sample in.
        const int start = i - 1;
        int j = 1;
        for (; j < 2 * fade && start + j < (int) out.size(); ++j)
            EXPECT_NEAR(out[start + j], duck_gain(j, fade), 1e-6f) << "duck at " << start << ", sample " << j;
        if (start + 2 * fade < (int) out.size())
            EXPECT_EQ(out[start + 2 * fade], 1.0f) << "duck at " << start << " lasts longer than 2 x F20";
        starts.push_back(start);
        i = start + 2 * fade;
    }
    return starts;
}

TEST(SpeedDelay, PreparesSixteenSecondsPerChannelWithSilentReaders)
{
    struct Case {
        float sample_rate;
        int expected_length;
    };
    // 16 x the rate, halves rounded away from zero (1000.03125 x 16 = 16000.5).
    const Case cases[] = {{48000.0f, 768000}, {44100.0f, 705600}, {22050.0f, 352800}, {1000.03125f, 16001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        SpeedDelayFixture f(c.sample_rate);
        EXPECT_EQ(f.delay->buffer.num_channels, 2);
        EXPECT_EQ(f.delay->buffer.num_samples, c.expected_length);
        EXPECT_EQ(f.delay->sample_rate, c.sample_rate);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(f.delay->length[ch], c.expected_length);
            EXPECT_EQ(f.delay->active_length[ch], c.expected_length);
            EXPECT_EQ(f.delay->write_pos[ch], 0);
            EXPECT_EQ(f.delay->write_fade[ch].state, 0);
            EXPECT_EQ(f.readers[ch].read_index, 0);
            EXPECT_EQ(f.readers[ch].phase, 0.0f);
            EXPECT_EQ(f.readers[ch].fade_out, 0);
            EXPECT_EQ(f.readers[ch].fade_in, 0);
        }
    }
}

TEST(SpeedDelay, UnitSpeedDelaysByThreeSamplesAndNeverDucks)
{
    // A short ring, lapped several times: at speed 1 the reader stays three samples behind the
    // writer (the history it interpolates in), so no crossing ever happens.
    std::vector<float> input(5000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.01f * (float) i) + 0.001f * (float) (i % 7);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        SpeedDelayFixture g(48000.0f);
        g.use_ring(1000);
        const std::vector<float> out = g.run(input, 1.0f, channel);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], 0.0f);
        for (size_t i = 3; i < out.size(); ++i)
            ASSERT_EQ(out[i], input[i - 3]) << "sample " << i;
    }
}

TEST(SpeedDelay, ReadersMeetTheWriterOncePerRingOverTheirSpeedDifference)
{
    // Input 1 everywhere, so once the ring is full every dip in the output is a duck. Reader and
    // writer meet every L / |s - 1| samples; each duck is 2 x F20 samples (F20 = 960 at 48 kHz).
    struct Case {
        float speed;
        double meetings_per_ring; // |s - 1|
    };
    const Case cases[] = {{2.0f, 1.0}, {-1.0f, 2.0}, {-2.0f, 3.0}, {0.5f, 0.5}, {-0.5f, 1.5}, {0.25f, 0.75}, {-0.25f, 1.25}};
    constexpr int kRing = 9600;
    constexpr int kFade = 960;
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed));
        SpeedDelayFixture f(48000.0f);
        f.use_ring(kRing);
        const double spacing = kRing / c.meetings_per_ring;
        const int total = 2 * kRing + (int) (5.5 * spacing);
        const std::vector<float> out = f.run(std::vector<float>((size_t) total, 1.0f), c.speed);
        const std::vector<int> starts = dips(out, 2 * kRing, kFade);
        ASSERT_GE(starts.size(), 5u);
        const bool whole_steps = c.speed == 2.0f || c.speed == -1.0f || c.speed == -2.0f;
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_NEAR(starts[k] - starts[k - 1], spacing, whole_steps ? 0.0 : 2.0) << "between ducks " << k - 1 << " and " << k;
    }
}

TEST(SpeedDelay, CrossingAtTheRingsSeamDucksLikeAnyOtherCrossing)
{
    // The reader is placed next to the point from which it reaches the write head F20 samples
    // later; on either side of the ring's seam the distance round the ring is what counts.
    constexpr int kRing = 9600;
    constexpr int kFade = 960;
    struct Case {
        const char* where;
        int read_index;
        int crossing; // reader and crossing point, on the ring
    };
    const Case cases[] = {
        {"mid-ring", 5000, 5001},
        {"reader before the seam, crossing point after it", kRing - 1, 0},
        {"reader before the seam, two samples off", kRing - 2, 0},
        {"reader after the seam, crossing point before it", 0, kRing - 1},
        {"reader after the seam, crossing point two before", 1, kRing - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SpeedDelayFixture f(48000.0f);
        f.use_ring(kRing);
        for (int i = 0; i < kRing; ++i)
            f.delay->buffer.channels[0][i] = 1.0f;
        // At speed 2 the crossing point lies F20 - 2 F20 = -F20 samples from the write position.
        f.delay->write_pos[0] = (c.crossing + kFade) % kRing;
        f.delay->write_fade[0].gain = 1.0f;
        SpeedReader& reader = f.readers[0];
        reader.read_index = c.read_index;
        reader.phase = 1.0f;
        for (float& h : reader.hist)
            h = 1.0f;

        const std::vector<float> out = f.run(std::vector<float>(3 * kFade, 1.0f), 2.0f);
        for (int j = 0; j < 2 * kFade; ++j)
            ASSERT_NEAR(out[j], duck_gain(j, kFade), 1e-6f) << "sample " << j;
        for (int j = 2 * kFade; j < 3 * kFade; ++j)
            ASSERT_EQ(out[j], 1.0f) << "sample " << j;
    }
}

TEST(SpeedDelay, ReaderThreeSamplesAwayFromTheCrossingPointDoesNotDuck)
{
    SpeedDelayFixture f(48000.0f);
    f.use_ring(9600);
    for (int i = 0; i < 9600; ++i)
        f.delay->buffer.channels[0][i] = 1.0f;
    f.delay->write_pos[0] = 960; // crossing point 0 at speed 2
    f.delay->write_fade[0].gain = 1.0f;
    f.readers[0].read_index = 9600 - 3;
    f.readers[0].phase = 1.0f;
    for (float& h : f.readers[0].hist)
        h = 1.0f;
    // One sample: the single history step at distance 3 must not start a duck.
    const std::vector<float> out = f.run({1.0f}, 2.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(f.readers[0].fade_out, 0);
}

TEST(SpeedDelay, LengthChangeFadesOutStaysSilentForTheNewLengthAndFadesIn)
{
    // Speed 1 reads what was written three samples earlier, scaled by the write fade's gain of
    // the previous sample; with an input of 1 the output is env[t - 1] x env[t - 3], where env is
    // the write gain: 1, then down over F20 samples to 0, 0 for the new length, then up over
    // F20 samples to 1.
    struct Case {
        float sample_rate;
        int fade; // 20 ms at the host rate, truncated
        int new_length;
    };
    const Case cases[] = {{48000.0f, 960, 4800}, {44100.0f, 882, 2205}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        SpeedDelayFixture f(c.sample_rate);
        constexpr int kSwitch = 100;
        const int total = kSwitch + 2 * c.fade + c.new_length + 200;
        std::vector<float> env((size_t) total, 1.0f);
        for (int j = 1; j <= c.fade; ++j)
            env[kSwitch + j] = (float) (c.fade - j) / (float) c.fade;
        for (int j = 1; j <= c.new_length; ++j)
            env[kSwitch + c.fade + j] = 0.0f;
        for (int j = 1; j <= c.fade; ++j)
            env[kSwitch + c.fade + c.new_length + j] = 1.0f - (float) (c.fade - j) / (float) c.fade;

        std::vector<float> out = f.run(std::vector<float>(kSwitch, 1.0f), 1.0f);
        f.delay->length[0] = c.new_length;
        const std::vector<float> rest = f.run(std::vector<float>((size_t) (total - kSwitch), 1.0f), 1.0f);
        out.insert(out.end(), rest.begin(), rest.end());

        for (int t = 3; t < total; ++t)
            ASSERT_FLOAT_EQ(out[t], env[t - 1] * env[t - 3]) << "sample " << t;
        EXPECT_EQ(f.delay->active_length[0], c.new_length);
        EXPECT_EQ(f.delay->active_length[1], f.delay->buffer.num_samples) << "the other channel keeps its ring";
        EXPECT_LT(f.delay->write_pos[0], c.new_length);
        EXPECT_EQ(f.delay->write_fade[0].state, 0);
    }
}

TEST(SpeedDelay, FirstLengthAfterPreparationFadesOutAndIsTakenWithoutClearing)
{
    // From the prepared 16 s ring the first length set starts a switch whose fade-out is kept
    // (20 ms, the last sample at gain 0) but which neither writes a length of silence nor fades
    // in: the writer runs at full gain from the sample after the switch. At speed 1 and with an
    // input of 1 the output is env[t - 1] x env[t - 3], env being the write gain. A later
    // length change clears as usual.
    struct Case {
        float sample_rate;
        int fade;
        int new_length;
    };
    const Case cases[] = {{48000.0f, 960, 4800}, {44100.0f, 882, 2205}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        SpeedDelayFixture f(c.sample_rate);
        const int total = 3 * c.fade;
        std::vector<float> env((size_t) total, 1.0f);
        for (int j = 1; j <= c.fade; ++j)
            env[(size_t) j] = (float) (c.fade - j) / (float) c.fade;

        f.delay->length[0] = c.new_length;
        const std::vector<float> out = f.run(std::vector<float>((size_t) total, 1.0f), 1.0f);
        for (int t = 3; t < total; ++t)
            ASSERT_FLOAT_EQ(out[t], env[t - 1] * env[t - 3]) << "sample " << t;
        EXPECT_EQ(f.delay->active_length[0], c.new_length);
        // The switch comes before the writer reaches the new length, so it wraps there.
        EXPECT_EQ(f.delay->write_pos[0], total % c.new_length);
        EXPECT_EQ(f.delay->write_fade[0].state, 0);

        f.delay->length[0] = c.new_length / 2;
        f.run({1.0f, 1.0f}, 1.0f);
        EXPECT_EQ(f.delay->write_fade[0].state, 1) << "the next length change fades out";
        f.run(std::vector<float>((size_t) c.fade, 1.0f), 1.0f);
        EXPECT_EQ(f.delay->write_fade[0].state, 2) << "and then clears the ring";
    }
}

TEST(SpeedDelay, LengthsBeyondTheRingAreHeldInsideIt)
{
    SpeedDelayFixture f(8000.0f);
    const int ring = f.delay->buffer.num_samples;
    f.delay->length[0] = ring + 1000;
    f.delay->length[1] = 0;
    const std::vector<float> out = f.run(std::vector<float>(3 * 160 + 10, 0.5f), -2.0f);
    for (float y : out)
        ASSERT_TRUE(std::isfinite(y));
    EXPECT_EQ(f.delay->active_length[0], ring);
    EXPECT_EQ(f.delay->write_fade[0].state, 0) << "a length that cannot be had starts no switch";
}

} // namespace

namespace {

int reference_wrap(int value, int m)
{
    const int r = value % m;
    return r < 0 ? r + m : r;
}

int reference_ring_distance(int a, int b, int m)
{
    const int d = reference_wrap(a - b, m);
    return std::min(d, m - d);
}

// The speed delay exactly as its definition reads, kept as the yardstick for the processing
// code (whatever it keeps in registers or runs side by side must not change a bit): channel
// after channel, every value read from and written to the records on every sample.
void reference_process(morrowick::block::Delay* speedDelay, SpeedReader* readers, morrowick::Buffer* io,
                       const float speeds[2])
{
    // Fade length at the host rate; the counters count oversampled samples, so at factor F the
    // fades last 20 ms / F. At least one sample, so that no rate divides by zero.
    const int fade = std::max(1, (int) (speedDelay->sample_rate / 1000.0f * 20.0f));
    const float fade_f = (float) fade;
    const int capacity = speedDelay->buffer.num_samples;
    const int channels = std::min(io->num_channels, 2);

    for (int c = 0; c < channels; ++c) {
        SpeedReader& reader = readers[c];
        morrowick::block::Fade& write_fade = speedDelay->write_fade[c];
        float* ring = speedDelay->buffer.channels[c];
        float* samples = io->channels[c];
        const float s = speeds[c];
        const float step = std::fabs(s);
        const int direction = s > 0.0f ? 1 : -1;
        const bool may_cross = std::fabs(s - 1.0f) > 0.001f;
        // The reader, moving at s while the writer moves at 1, reaches the write head F20
        // samples after passing this offset from the write position.
        const int crossing_offset = fade - (int) std::lround(fade_f * s);
        // The length the writer should switch to, kept inside the ring's storage.
        const int target_length = std::clamp(speedDelay->length[c], 1, capacity);

        for (int i = 0; i < io->num_samples; ++i) {
            const float x = samples[i];
            const int length = std::clamp(speedDelay->active_length[c], 1, capacity);
            const int write_pos = speedDelay->write_pos[c];
            const int crossing = reference_wrap(write_pos + crossing_offset, length);

            while (reader.phase >= 1.0f) {
                // Measured round the ring, so that a crossing at the seam ducks as well.
                if (may_cross && reader.fade_out == 0 && reader.fade_in == 0
                    && reference_ring_distance(reader.read_index, crossing, length) <= 2) {
                    reader.fade_out = fade;
                    reader.fade_in = fade;
                }
                reader.hist[reader.hist_pos] = ring[reader.read_index];
                reader.read_index = reference_wrap(reader.read_index + direction, length);
                reader.hist_pos = (uint8_t) ((reader.hist_pos + 1) & 3);
                reader.phase -= 1.0f;
            }

            // 4-point cubic Hermite (Catmull-Rom) between y1 and y2; y0 is the oldest sample.
            const float t = reader.phase;
            const float y0 = reader.hist[reader.hist_pos];
            const float y1 = reader.hist[(reader.hist_pos + 1) & 3];
            const float y2 = reader.hist[(reader.hist_pos + 2) & 3];
            const float y3 = reader.hist[(reader.hist_pos + 3) & 3];
            const float c1 = 0.5f * y2 - 0.5f * y0;
            const float c2 = (2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3);
            const float c3 = (1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0);
            const float r = ((c3 * t + c2) * t + c1) * t + y1;

            float duck = 1.0f;
            if (reader.fade_out > 0) {
                duck = (float) reader.fade_out / fade_f;
                --reader.fade_out;
            } else if (reader.fade_in > 0) {
                duck = 1.0f - (float) reader.fade_in / fade_f;
                --reader.fade_in;
            }

            // The reader is muted together with the writer while the ring changes length.
            const float out = r * write_fade.gain * duck;

            reader.phase += step;

            switch (write_fade.state) {
            case 0:
                write_fade.gain = 1.0f;
                if (speedDelay->active_length[c] != target_length) {
                    write_fade.state = 1;
                    write_fade.counter = fade;
                } else {
                    reader.first_length_taken = true;
                }
                break;
            case 1:
                --write_fade.counter;
                write_fade.gain = (float) write_fade.counter / fade_f;
                if (write_fade.counter <= 0) {
                    speedDelay->active_length[c] = target_length;
                    if (reader.first_length_taken) {
                        write_fade.state = 2;
                        write_fade.counter = target_length;
                    } else {
                        // The first length after preparation: the ring holds only silence, so
                        // there is nothing to clear and nothing to fade in.
                        write_fade.state = 0;
                        write_fade.counter = 0;
                        reader.first_length_taken = true;
                    }
                }
                break;
            case 2:
                --write_fade.counter;
                write_fade.gain = 0.0f;
                if (write_fade.counter <= 0) {
                    write_fade.state = 3;
                    write_fade.counter = fade;
                }
                break;
            case 3:
                --write_fade.counter;
                write_fade.gain = 1.0f - (float) write_fade.counter / fade_f;
                if (write_fade.counter <= 0)
                    write_fade.state = 0;
                break;
            default:
                break;
            }

            ring[write_pos] = x * write_fade.gain;
            speedDelay->write_pos[c] = reference_wrap(write_pos + 1, speedDelay->active_length[c]);
            samples[i] = out;
        }
    }
}

// Two speed delays prepared alike, one run by the processing code, one by the reference.
struct SpeedDelayPair {
    SpeedDelayFixture fast { 48000.0f };
    SpeedDelayFixture slow { 48000.0f };

    void expect_same_records(int capacity) const
    {
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            ASSERT_EQ(std::memcmp(fast.delay->buffer.channels[c], slow.delay->buffer.channels[c],
                                  sizeof(float) * (size_t) capacity), 0);
            ASSERT_EQ(fast.delay->write_pos[c], slow.delay->write_pos[c]);
            ASSERT_EQ(fast.delay->active_length[c], slow.delay->active_length[c]);
            ASSERT_EQ(fast.delay->write_fade[c].state, slow.delay->write_fade[c].state);
            ASSERT_EQ(fast.delay->write_fade[c].counter, slow.delay->write_fade[c].counter);
            ASSERT_EQ(fast.delay->write_fade[c].gain, slow.delay->write_fade[c].gain);
            ASSERT_EQ(std::memcmp(&fast.readers[c], &slow.readers[c], sizeof(SpeedReader)), 0);
        }
    }
};

// One block of noise (-0.5..0.5 times a scale) twice, as two 2-channel views: one for each
// delay of a pair.
struct TwinBlock {
    std::vector<float> samples[2][2];
    morrowick::Buffer io[2] {};

    TwinBlock(int n, uint32_t& noise, float scale = 1.0f)
    {
        for (int c = 0; c < 2; ++c) {
            samples[0][c].resize((size_t) n);
            for (float& x : samples[0][c]) {
                noise = noise * 1664525u + 1013904223u;
                x = ((float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f) * scale;
            }
            samples[1][c] = samples[0][c];
        }
        for (int d = 0; d < 2; ++d) {
            io[d].num_samples = n;
            io[d].num_channels = 2;
            io[d].channels[0] = samples[d][0].data();
            io[d].channels[1] = samples[d][1].data();
        }
    }

    bool same_samples(int c) const
    {
        return std::memcmp(samples[0][c].data(), samples[1][c].data(), sizeof(float) * samples[0][c].size()) == 0;
    }
};

// Results below the smallest normal number flush to zero and such inputs read as zero, as in
// the plug-in's block function, while the record lives.
struct FlushToZero {
    unsigned int control = _mm_getcsr();
    FlushToZero() { _mm_setcsr(control | 0x8040); }
    ~FlushToZero() { _mm_setcsr(control); }
};

} // namespace

TEST(SpeedDelay, MatchesItsDefinitionBitForBit)
{
    // Speeds up, down, backwards, at and near 1; ring lengths that switch (shorter with the
    // writer beyond them, longer, beyond the ring) in the middle of blocks of many sizes; two
    // channels, one channel, two channels viewing the same samples, and two channels whose
    // first block switches from the prepared ring (the first length after preparation).
    struct Block { int n; float left; float right; int left_length; int right_length; };
    const Block blocks[] = {
        { 2048, 2.0f, 0.5f, 9600, 9600 },   { 2048, 2.0f, 0.5f, 9600, 9600 },  { 1, -1.0f, 1.0f, 4000, 9600 },
        { 37, -1.0f, 1.0005f, 4000, 9600 }, { 4096, -2.0f, 1.0f, 4000, 20000 }, { 512, 0.25f, 4.0f, 800000, 20000 },
        { 4096, 0.5f, 2.0f, 3000, 500 },    { 4096, 0.5f, 2.0f, 3000, 500 },    { 999, 1.5f, -0.5f, 3000, 500 },
        { 4096, 2.0f, 0.5f, 9600, 9600 },
    };
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        SpeedDelayPair pair;
        if (layout != 3) {
            pair.fast.use_ring(9600);
            pair.slow.use_ring(9600);
        }
        uint32_t noise = 7;
        for (int repeat = 0; repeat < 4; ++repeat) {
            for (const Block& block : blocks) {
                SCOPED_TRACE(testing::Message() << "block of " << block.n << " at " << block.left << ", " << block.right);
                std::vector<float> samples[2][2];
                for (int c = 0; c < 2; ++c) {
                    samples[0][c].resize((size_t) block.n);
                    for (float& x : samples[0][c]) {
                        noise = noise * 1664525u + 1013904223u;
                        x = (float) (noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
                    }
                    samples[1][c] = samples[0][c];
                }
                const float speeds[2] = { block.left, block.right };
                morrowick::Buffer io[2] {};
                for (int k = 0; k < 2; ++k) {
                    io[k].num_samples = block.n;
                    io[k].num_channels = layout == 1 ? 1 : 2;
                    io[k].channels[0] = samples[k][0].data();
                    io[k].channels[1] = layout == 2 ? samples[k][0].data() : samples[k][1].data();
                }
                for (int d = 0; d < 2; ++d) {
                    SpeedDelayFixture& f = d == 0 ? pair.fast : pair.slow;
                    f.delay->length[0] = block.left_length;
                    f.delay->length[1] = block.right_length;
                }
                speed_delay_process(pair.fast.delay.get(), pair.fast.readers, &io[0], speeds);
                reference_process(pair.slow.delay.get(), pair.slow.readers, &io[1], speeds);
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(std::memcmp(samples[0][c].data(), samples[1][c].data(), sizeof(float) * (size_t) block.n), 0)
                        << "channel " << c;
                pair.expect_same_records(pair.fast.delay->buffer.num_samples);
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(SpeedDelay, MatchesItsDefinitionOverManyLapsOfALongRing)
{
    // Every octave speed against a slower one on a ring long against the block, so that most
    // blocks lie far from any crossing and some run into one: many laps each, the ducks starting
    // at every phase of a block.
    const float speeds[] = { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };
    for (size_t k = 0; k < std::size(speeds); ++k) {
        SCOPED_TRACE(testing::Message() << "speed " << speeds[k]);
        SpeedDelayPair pair;
        pair.fast.use_ring(12000);
        pair.slow.use_ring(12000);
        const float pair_speeds[2] = { speeds[k], speeds[(k + 3) % std::size(speeds)] };
        uint32_t noise = 11;
        for (int block = 0; block < 300; ++block) {
            const int n = block % 3 == 0 ? 256 : 331;
            TwinBlock twin(n, noise);
            speed_delay_process(pair.fast.delay.get(), pair.fast.readers, &twin.io[0], pair_speeds);
            reference_process(pair.slow.delay.get(), pair.slow.readers, &twin.io[1], pair_speeds);
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(twin.same_samples(c)) << "block " << block << " channel " << c;
            pair.expect_same_records(pair.fast.delay->buffer.num_samples);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(SpeedDelay, FilteredRunGivesTheFilterThenTheDelayBitForBit)
{
    // The pitch filter ahead of the delay in one call against the two calls one after the other,
    // at 8 x 48 kHz: while the cutoff glides up from 0 Hz and after it settles, with resonance
    // (which never takes the settled path), ring lengths that switch, an infinity in the input
    // (the filter's states turn into NaN part way through a block), and a fresh start from
    // silence towards a new cutoff. Tiny input near the smallest normal number, with results below it
    // flushed to zero as in the plug-in, makes states of -0, which the saturation turns into +0.
    struct Phase { int blocks; float cutoff; float resonance; int length; bool infinity; bool reset; float scale; };
    const Phase phases[] = {
        { 60, 20000.0f, 0.0f, 9600, false, false, 1.0f },  { 3, 20000.0f, 0.2f, 9600, false, false, 1.0f },
        { 8, 20000.0f, 0.0f, 9600, false, false, 1e-36f }, { 3, 20000.0f, 0.0f, 4000, false, false, 1.0f },
        { 3, 20000.0f, 0.0f, 4000, true, false, 1.0f },    { 40, 5000.0f, 0.0f, 4000, false, true, 1.0f },
    };
    const FlushToZero flush;
    const float rate = 8.0f * 48000.0f;
    SpeedDelayPair pair;
    pair.fast.use_ring(9600);
    pair.slow.use_ring(9600);
    morrowick::block::Filter filters[2] {};
    for (morrowick::block::Filter& f : filters)
        morrowick::block::filter_reset(&f, rate);
    const float speeds[2] = { -0.5f, 2.0f };
    uint32_t noise = 5;
    int block = 0;
    for (const Phase& phase : phases) {
        if (phase.reset)
            for (morrowick::block::Filter& f : filters)
                morrowick::block::filter_reset(&f, rate);
        for (int b = 0; b < phase.blocks; ++b, ++block) {
            const int n = block % 2 == 0 ? 4096 : 1000;
            TwinBlock twin(n, noise, phase.scale);
            for (int d = 0; d < 2; ++d) {
                if (phase.infinity && b == 1)
                    for (int c = 0; c < 2; ++c)
                        twin.samples[d][c][(size_t) (n / 3 + c)] = INFINITY;
                filters[d].cutoff = phase.cutoff;
                filters[d].resonance = phase.resonance;
                SpeedDelayFixture& f = d == 0 ? pair.fast : pair.slow;
                f.delay->length[0] = f.delay->length[1] = phase.length;
            }
            speed_delay_process_filtered(pair.fast.delay.get(), pair.fast.readers, &filters[0], &twin.io[0], speeds);
            morrowick::block::filter_process(&filters[1], &twin.io[1]);
            speed_delay_process(pair.slow.delay.get(), pair.slow.readers, &twin.io[1], speeds);
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(twin.same_samples(c)) << "block " << block << " channel " << c;
            ASSERT_EQ(std::memcmp(&filters[0], &filters[1], sizeof(morrowick::block::Filter)), 0) << "block " << block;
            pair.expect_same_records(pair.fast.delay->buffer.num_samples);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

namespace {

// A fixed sequence over the ring's indices whose neighbouring samples are unrelated (a hash of
// the index, -0.5..0.5), so that the slope, curvature and third-difference terms of the
// interpolation all weigh in at every position.
float ring_sample(int index)
{
    uint32_t h = (uint32_t) index * 2654435761u + 0x9e3779b9u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (float) (h >> 8) * (1.0f / 16777216.0f) - 0.5f;
}

// The Catmull-Rom spline through y0..y3 at t (0 at y1, 1 at y2), in its basis-function form and
// in double precision.
double catmull_rom(double y0, double y1, double y2, double y3, double t)
{
    const double t2 = t * t;
    const double t3 = t2 * t;
    return 0.5 * ((-t3 + 2.0 * t2 - t) * y0 + (3.0 * t3 - 5.0 * t2 + 2.0) * y1 + (-3.0 * t3 + 4.0 * t2 + t) * y2
                  + (t3 - t2) * y3);
}

} // namespace

TEST(SpeedDelay, SlowReadersInterpolateTheSamplesTheyTookWithACatmullRomCubic)
{
    // From the prepared state (reader and writer at index 0, phase 0) a reader at speed s has
    // taken floor(|s| i) samples by output sample i, from the indices 0, d, 2d, ... (d = +1 or
    // -1, round the ring), and sits t = |s| i - floor(|s| i) past the second newest of them. The
    // ring is filled with the sequence beforehand and the writer rewrites the same values, so
    // every index holds ring_sample(index) whether the reader gets there before or after the
    // writer. A 1 s ring keeps the checked quarter second far from any crossing (no duck),
    // and its length never changes (no write fade).
    struct Case {
        float speed;
        int channel;
    };
    const Case cases[] = { { 0.5f, 0 }, { 0.25f, 0 }, { -0.5f, 1 }, { -0.25f, 0 } };
    constexpr int kRing = 48000;
    constexpr int kChecked = 12000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", channel " << c.channel);
        SpeedDelayFixture f(48000.0f);
        f.use_ring(kRing);
        float* ring = f.delay->buffer.channels[c.channel];
        for (int k = 0; k < kRing; ++k)
            ring[k] = ring_sample(k);
        std::vector<float> input(kChecked);
        for (int i = 0; i < kChecked; ++i)
            input[(size_t) i] = ring_sample(i);
        const std::vector<float> out = f.run(input, c.speed, c.channel);

        const double step = std::fabs((double) c.speed);
        const int direction = c.speed > 0.0f ? 1 : -1;
        // The j-th sample taken (an empty history slot reads 0).
        const auto taken = [&](long j) -> double {
            return j < 0 ? 0.0 : (double) ring_sample(reference_wrap((int) (direction * j), kRing));
        };
        int between_samples = 0;
        for (int i = 0; i < kChecked; ++i) {
            const double position = step * i;
            const long m = (long) std::floor(position);
            const double t = position - (double) m;
            const double expected = catmull_rom(taken(m - 4), taken(m - 3), taken(m - 2), taken(m - 1), t);
            ASSERT_NEAR(out[(size_t) i], expected, 1e-5) << "sample " << i << ", t = " << t;
            if (t != 0.0)
                ++between_samples;
        }
        EXPECT_GE(between_samples, kChecked / 2) << "most samples must fall between two taken ones";

        const SpeedReader& reader = f.readers[c.channel];
        // The phase steps on after each output sample; the samples are taken before the next.
        const long taken_count = (long) std::floor(step * (kChecked - 1));
        EXPECT_EQ(reader.read_index, reference_wrap((int) (direction * taken_count), kRing));
        EXPECT_EQ(reader.phase, (float) (step * kChecked - (double) taken_count));
        EXPECT_EQ(reader.fade_out, 0) << "no duck may have started";
        EXPECT_EQ(reader.fade_in, 0);
        EXPECT_EQ(f.delay->write_fade[c.channel].state, 0);
    }
}
