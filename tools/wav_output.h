#pragma once
// tarnova-render's output: 32-bit float WAV, written with the header the WAVE format defines for
// float samples (WAVE_FORMAT_IEEE_FLOAT with a format chunk of 18 bytes, its extension size 0,
// and a fact chunk with the frame count), which common readers (libsndfile, sox, JUCE) take
// without a warning. The samples are the rendered floats bit for bit. The length is known
// before the first sample, so the header is written once, first; output beyond the 4 GiB a RIFF
// file can describe is written as RF64, which keeps the lengths in a ds64 chunk.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnova::render {

// Whether `frames` of float samples need RF64: a RIFF length field holds less than 4 GiB.
bool floatWavNeedsRf64(int channels, int64_t frames);

// The header of a float WAV (RF64 when asked) file of `frames` frames: everything up to and
// including the data chunk's identifier and length.
std::vector<uint8_t> floatWavHeader(int channels, int sampleRate, int64_t frames, bool rf64);

// Writes a float WAV file of a length given in advance into a stream it owns.
class WavOutput {
public:
    // Writes the header; false when the stream fails.
    bool open(std::unique_ptr<juce::OutputStream> destination, int channels, int sampleRate, int64_t frames);

    // Appends `count` frames of the first channels of `block`, interleaved; false when the
    // stream fails or more frames come than the header announced.
    bool write(const juce::AudioBuffer<float>& block, int count);

    // Flushes and closes the stream; false unless every announced frame was written and the
    // stream took everything.
    bool close();

private:
    std::unique_ptr<juce::OutputStream> stream;
    int channels = 0;
    int64_t framesLeft = 0;
    std::vector<uint32_t> interleaved;
};

} // namespace tarnova::render
