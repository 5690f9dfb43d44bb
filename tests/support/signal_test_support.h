#pragma once
// Small helpers shared by the signal-path tests: an instance through the plug-in's factory,
// plain parameter values, a play head with a chosen tempo, and running long signals through
// the block function in calls of a chosen size. Every program that includes this runs in a
// throw-away home folder, as its processors create their preset folder below it.

#include "DspState.h"
#include "PluginProcessor.h"
#include "tempo_play_head.h"
#include "test_support.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace signal_test {

inline const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

inline std::unique_ptr<AudioPluginAudioProcessor> make_processor()
{
    juce::AudioProcessor* instance = createPluginFilter();
    auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(instance);
    if (processor == nullptr)
        delete instance;
    return std::unique_ptr<AudioPluginAudioProcessor>(processor);
}

// Sets a parameter to a value in its own range, as host automation does.
inline void set_plain(juce::RangedAudioParameter* parameter, float value)
{
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

using test_support::TempoPlayHead;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

inline Stereo noise(size_t n, uint32_t seed, float amplitude = 0.5f)
{
    Stereo s(n);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    for (size_t i = 0; i < n; ++i) {
        s.left[i] = uniform(generator);
        s.right[i] = uniform(generator);
    }
    return s;
}

// Runs `io` through the block function in place, in calls of `block` samples (the last one
// shorter).
inline void process(juce::AudioProcessor& processor, Stereo& io, int block, size_t from = 0, size_t to = SIZE_MAX)
{
    juce::MidiBuffer midi;
    to = std::min(to, io.size());
    for (size_t start = from; start < to; start += (size_t) block) {
        const int n = (int) std::min((size_t) block, to - start);
        float* channels[2] = { io.left.data() + start, io.right.data() + start };
        juce::AudioBuffer<float> buffer(channels, 2, n);
        processor.processBlock(buffer, midi);
    }
}

inline bool bit_identical(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace signal_test
