// The first notes after preparation: a note in the very first block sounds as the same note
// later on, and the sound after a silent warm-up is kept bit for bit as recorded renders,
// across rates, oversampling factors, octave speeds and call sizes.

#include "signal_test_support.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using namespace signal_test;

namespace {

// The block size the processor is prepared for at each rate: 512 frames up to 48 kHz, 1024 up
// to 96 kHz, 2048 above.
int prepared_block(double rate)
{
    return rate <= 48000.0 ? 512 : rate <= 96000.0 ? 1024 : 2048;
}

struct RenderCase {
    const char* name;
    double rate;
    int exponent;     // oversampling 1x, 2x, 4x, 8x
    float speedLeft;  // octave speeds, as snapped
    float speedRight;
    float baseMs;     // main delay, left; the right line adds the offset
    float offsetMs;
    float modulation;
    float shimmer;
    uint64_t hash;    // FNV-1a over the output's float bits, left channel then right
};

// 64-bit FNV-1a over the bytes of the samples.
uint64_t fnv1a(const std::vector<float>& samples, uint64_t h = 0xcbf29ce484222325ull)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    for (size_t i = 0; i < samples.size() * sizeof(float); ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// A decaying burst of noise from a fixed generator, on both channels, after `silence` samples.
Stereo burst_after(size_t silence, size_t length, size_t total)
{
    Stereo io(total);
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (1.0f / 8388608.0f) - 1.0f;
    };
    for (size_t i = 0; i < length && silence + i < total; ++i) {
        const float envelope = 0.5f * (1.0f - (float) i / (float) length);
        io.left[silence + i] = envelope * next();
        io.right[silence + i] = envelope * next();
    }
    return io;
}

// The silence before the burst covers the old first length switch of the speed delay (a 20 ms
// fade-out, one whole right-line length of silence, a 20 ms fade-in) and the main delay's first
// jump (200 ms out, 200 ms in), with room to spare.
size_t warm_up_samples(const RenderCase& c)
{
    const double seconds = std::max(0.4, (c.baseMs + std::max(c.offsetMs, 50.0f)) / 1000.0 + 0.04) + 0.1;
    return (size_t) (seconds * c.rate);
}

std::vector<float> render(const RenderCase& c, int call)
{
    auto processor = make_processor();
    AudioPluginAudioProcessor& p = *processor;
    set_plain(p.oversamplingFactorParam, (float) c.exponent);
    set_plain(p.speed0Param, c.speedLeft);
    set_plain(p.speed1Param, c.speedRight);
    set_plain(p.delayTimeBaseParam, c.baseMs);
    set_plain(p.delayTimeOffsetParam, c.offsetMs);
    set_plain(p.modulationDepthParam, c.modulation);
    set_plain(p.shimmerParam, c.shimmer);
    p.prepareToPlay(c.rate, prepared_block(c.rate));

    const size_t warm_up = warm_up_samples(c);
    Stereo io = burst_after(warm_up, (size_t) (0.25 * c.rate), warm_up + (size_t) (2.5 * c.rate));
    process(p, io, call);
    std::vector<float> both = io.left;
    both.insert(both.end(), io.right.begin(), io.right.end());
    return both;
}

const RenderCase render_cases[] = {
    // name, rate, exponent, speeds, base, offset, modulation, shimmer, hash
    { "Defaults48k1x", 48000.0, 0, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x8ba0823e63ec0757ull },
    { "Defaults48k2x", 48000.0, 1, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x28b568ef088a9fbfull },
    { "Defaults48k4x", 48000.0, 2, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x69f12eb38e5ccc25ull },
    { "Defaults48k8x", 48000.0, 3, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x58af804b99fde137ull },
    { "Backwards48k2x", 48000.0, 1, -2.0f, -1.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x9f3b8075b8165199ull },
    { "SlowBothWays48k2x", 48000.0, 1, -0.25f, 0.25f, 500.0f, 250.0f, 0.5f, 0.5f, 0x3c4e71481d4c2b21ull },
    { "UnitAndHalf48k2x", 48000.0, 1, 1.0f, 0.5f, 500.0f, 250.0f, 0.5f, 0.5f, 0xd55af76a9523ed81ull },
    { "ShortLinesDeepVibrato48k4x", 48000.0, 2, 0.5f, -2.0f, 100.0f, 50.0f, 1.0f, 0.7f, 0x43077276b92281a5ull },
    { "Defaults44k2x", 44100.0, 1, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0xa705d768f75f0565ull },
    { "Backwards44k8x", 44100.0, 3, -1.0f, 2.0f, 300.0f, 120.0f, 0.5f, 0.8f, 0xa37aa5ec248297fbull },
    { "LongLines44k1x", 44100.0, 0, -2.0f, 0.25f, 1500.0f, 500.0f, 0.2f, 0.5f, 0x3948690d60fa77c1ull },
    { "Defaults96k2x", 96000.0, 1, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x60ca9e2663490db2ull },
    { "Slow96k4x", 96000.0, 2, -0.25f, -0.5f, 400.0f, 80.0f, 0.5f, 0.6f, 0x99b3b44b5c29b555ull },
    { "Defaults192k1x", 192000.0, 0, -0.5f, 2.0f, 500.0f, 250.0f, 0.5f, 0.5f, 0x8df9d97a89837ca9ull },
    { "Octaves192k2x", 192000.0, 1, 2.0f, -1.0f, 250.0f, 250.0f, 0.5f, 0.5f, 0x8e806d231b2e882eull },
};

class AfterWarmUp : public testing::TestWithParam<RenderCase> {};

TEST_P(AfterWarmUp, SoundsAsRecordedInCallsOfAnySize)
{
    // With fixed parameters the output does not depend on how the host cuts the audio into
    // calls, so every call size must give the recorded render.
    const RenderCase& c = GetParam();
    const int full = prepared_block(c.rate);
    for (int call : { full, 64, 333 }) {
        SCOPED_TRACE(testing::Message() << "calls of " << call);
        const std::vector<float> out = render(c, call);
        float loudest = 0.0f;
        for (float x : out)
            loudest = std::max(loudest, std::fabs(x));
        ASSERT_GT(loudest, 0.05f) << "the render must hold the burst and its effect";
        EXPECT_EQ(fnv1a(out), c.hash) << "got 0x" << std::hex << fnv1a(out);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AfterWarmUp, testing::ValuesIn(render_cases),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// ---- A note in the first block ------------------------------------------------------------

struct FirstNoteCase {
    const char* name;
    int exponent;
    float speedLeft;
    float speedRight;
    int baseMs; // whole milliseconds: the lines hold whole numbers of samples at 48 kHz
    int offsetMs;
    float repeats;
    float shimmer;
    float diffusion;
    float wet;
};

const FirstNoteCase first_note_cases[] = {
    // name, exponent, speeds, base, offset, repeats, shimmer, diffusion, wet
    { "Defaults", 1, -0.5f, 2.0f, 500, 250, 0.85f, 0.5f, 0.5f, 1.0f },
    { "ShimmerAloneOctaveUpLikeCrystals", 1, 2.0f, 2.0f, 300, 100, 0.0f, 0.14f, 0.0f, 0.24f },
    { "BackwardsOctavesAt8x", 3, -2.0f, -0.25f, 250, 250, 0.5f, 0.5f, 1.0f, 1.0f },
    { "ShortEchoesAt1x", 0, 0.5f, -1.0f, 100, 50, 0.85f, 0.7f, 0.3f, 1.0f },
};

class FirstNote : public testing::TestWithParam<FirstNoteCase> {};

// A 0.3 s tone of 400 Hz on both channels after `silence` samples and 2 s beyond it, through a
// fresh instance at 48 kHz in calls of 512. The vibratos stand still (no modulation), so
// nothing in the signal path depends on the time since preparation but the ring positions.
Stereo render_note(const FirstNoteCase& c, size_t silence)
{
    constexpr double rate = 48000.0;
    auto processor = make_processor();
    AudioPluginAudioProcessor& p = *processor;
    set_plain(p.oversamplingFactorParam, (float) c.exponent);
    set_plain(p.speed0Param, c.speedLeft);
    set_plain(p.speed1Param, c.speedRight);
    set_plain(p.delayTimeBaseParam, (float) c.baseMs);
    set_plain(p.delayTimeOffsetParam, (float) c.offsetMs);
    set_plain(p.repeatsParam, c.repeats);
    set_plain(p.shimmerParam, c.shimmer);
    set_plain(p.diffusionParam, c.diffusion);
    set_plain(p.wetParam, c.wet);
    set_plain(p.modulationDepthParam, 0.0f);
    p.prepareToPlay(rate, 512);
    const size_t note = (size_t) (0.3 * rate);
    Stereo io(silence + (size_t) (2.0 * rate));
    for (size_t i = 0; i < note; ++i)
        io.left[silence + i] = io.right[silence + i] = (float) (0.5 * std::sin(2.0 * M_PI * 400.0 * (double) i / rate));
    process(p, io, 512);
    return io;
}

// Energy of a - b over energy of b, over the last `count` samples of a and b.
double residual(const std::vector<float>& a, const std::vector<float>& b, size_t count)
{
    double difference = 0.0, reference = 0.0;
    for (size_t k = 1; k <= count; ++k) {
        const double x = a[a.size() - k], y = b[b.size() - k];
        difference += (x - y) * (x - y);
        reference += y * y;
    }
    return difference / reference;
}

TEST_P(FirstNote, SoundsLikeTheSameNoteAfterSilence)
{
    // The note in the very first block is compared with the same note after a silence that
    // brings every speed reader back to the same place relative to its writer: four times the
    // least common multiple of the two line lengths (a reader at speed s has then moved s times
    // that, a whole number of rings for every octave speed down to a quarter). Echoes, the
    // transposed copies and the network's tail must all be there: what differs is only the
    // filters' cutoffs, which glide up from 0 Hz after preparation.
    const FirstNoteCase& c = GetParam();
    const size_t left = (size_t) c.baseMs * 48;
    const size_t right = (size_t) (c.baseMs + std::max(c.offsetMs, 50)) * 48;
    const size_t silence = 4 * std::lcm(left, right);
    const Stereo first = render_note(c, 0);
    const Stereo later = render_note(c, silence);
    const size_t window = first.size();
    const double r_left = residual(first.left, later.left, window);
    const double r_right = residual(first.right, later.right, window);
    // A pitch stage muted over its first ring length, or a main delay fading in its first jump,
    // leaves 0.005 to 0.2 here; the glides leave less than 1e-7.
    EXPECT_LT(r_left, 1e-5);
    EXPECT_LT(r_right, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstNote, testing::ValuesIn(first_note_cases),
                         [](const testing::TestParamInfo<FirstNoteCase>& info) { return std::string(info.param.name); });

} // namespace
