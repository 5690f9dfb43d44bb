#pragma once
// tarnova-render's input, read through libsndfile, which checks a WAV header against the file
// it is in (a header that promises more audio than the file holds is held to what is there) and
// reads every WAV sample format: 8- to 32-bit integer PCM including 12- and 20-bit, 32- and
// 64-bit float, A-law, mu-law and ADPCM. It is fuzzed continuously upstream.

#include "render_options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace tarnova::render {

// The input file, open for reading through libsndfile.
class WavInput {
public:
    WavInput() = default;
    ~WavInput()
    {
        if (file != nullptr)
            sf_close(file);
    }
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    // Opens a regular file as a WAV file and reads its header; says why when it cannot.
    std::optional<Failure> open(const juce::File& path);

    int channels() const { return info.channels; }
    double sampleRate() const { return info.samplerate; }
    int64_t frames() const { return info.frames; }
    // A line for the user when the header promises more audio than the file holds; else empty.
    const std::string& cutShort() const { return shortfall; }
    bool isSameFileAs(const struct stat& other) const { return other.st_dev == device && other.st_ino == inode; }

    // Reads the next `count` frames into the first two channels of `block`.
    bool read(juce::AudioBuffer<float>& block, int count)
    {
        interleaved.resize(static_cast<size_t>(count) * 2);
        if (sf_readf_float(file, interleaved.data(), count) != count)
            return false;
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample(channel, i, interleaved[static_cast<size_t>(i) * 2 + static_cast<size_t>(channel)]);
        return true;
    }

private:
    SNDFILE* file = nullptr;
    SF_INFO info {};
    dev_t device {};
    ino_t inode {};
    std::string shortfall;
    std::vector<float> interleaved;
};

} // namespace tarnova::render
