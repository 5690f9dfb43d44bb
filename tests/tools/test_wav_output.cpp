// The renderer's float WAV writer: the RIFF length limit where it turns to RF64, an RF64 file
// that libsndfile reads with its samples, and a length that must match what was announced.

#include "test_support.h"
#include "wav_output.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using tarnova::render::floatWavHeader;
using tarnova::render::floatWavNeedsRf64;
using tarnova::render::WavOutput;

TEST(WavOutput, TurnsToRf64WhereTheRiffLengthNoLongerFits)
{
    // The RIFF length field counts the file after its own 8 bytes and holds at most 2^32 - 1;
    // every stereo float frame adds 8 bytes to it.
    const auto header = floatWavHeader(2, 48000, 0, false);
    const uint64_t fixed = header.size() - 8;
    const int64_t lastFitting = static_cast<int64_t>((std::numeric_limits<uint32_t>::max() - fixed) / 8);
    EXPECT_FALSE(floatWavNeedsRf64(2, 0));
    EXPECT_FALSE(floatWavNeedsRf64(2, lastFitting));
    EXPECT_TRUE(floatWavNeedsRf64(2, lastFitting + 1));
    // Four minutes at 48 kHz stay RIFF; an hour at 384 kHz does not.
    EXPECT_FALSE(floatWavNeedsRf64(2, 240 * 48000));
    EXPECT_TRUE(floatWavNeedsRf64(2, int64_t { 3600 } * 384000));
}

TEST(WavOutput, Rf64FileIsReadByLibsndfileWithItsSamples)
{
    const juce::File folder = test_support::makeUniqueTemporaryFolder("tarnova_wav_output");
    const juce::File file = folder.getChildFile("long.wav");
    const float samples[] = { 0.25f, -0.5f, 1.0e10f, 3.0e-38f, -1.0f, 0.0f };
    constexpr int frames = 3;
    auto bytes = floatWavHeader(2, 96000, frames, true);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    const size_t headerSize = bytes.size();
    bytes.resize(headerSize + sizeof samples);
    std::memcpy(bytes.data() + headerSize, samples, sizeof samples);
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));

    SF_INFO info {};
    SNDFILE* sound = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 96000);
    EXPECT_EQ(info.frames, frames);
    float read[6] {};
    EXPECT_EQ(sf_readf_float(sound, read, frames), frames);
    sf_close(sound);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read[i], samples[i]) << i;
    folder.deleteRecursively();
}

TEST(WavOutput, WritesExactlyTheAnnouncedFrames)
{
    juce::AudioBuffer<float> block(2, 4);
    block.clear();
    struct Case {
        const char* what;
        int announced;
        std::vector<int> writes;
        bool lastWriteTaken;
        bool closes;
    };
    const Case cases[] = {
        { "as announced", 6, { 4, 2 }, true, true },
        { "fewer frames", 6, { 4 }, true, false },
        { "more frames", 6, { 4, 4 }, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WavOutput output;
        ASSERT_TRUE(output.open(std::make_unique<juce::MemoryOutputStream>(), 2, 48000, c.announced));
        bool taken = true;
        for (const int count : c.writes)
            taken = output.write(block, count);
        EXPECT_EQ(taken, c.lastWriteTaken);
        EXPECT_EQ(output.close(), c.closes);
    }
}

} // namespace
