// Each input is a host state block, restored into one plug-in instance the way a host restores
// a project; then one block of audio runs through it. Whatever the block held, every parameter
// stays within its range and every output sample is a finite number.

#include "fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The input of every block: a full-scale square wave, so that every stage has something to
// carry (and to overflow, if it could).
void fillInput(juce::AudioBuffer<float>& buffer)
{
    constexpr int halfPeriod = 50;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, (i / halfPeriod) % 2 == 0 ? 1.0f : -1.0f);
}

[[noreturn]] void fail(const juce::String& what)
{
    std::cerr << "fuzz_state_block: " << what << std::endl;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::processor().prepareToPlay(sampleRate, blockSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A host hands the block over with its size as an int; libFuzzer's inputs are far smaller.
    const fuzz_support::RunningAnInput running;
    AudioPluginAudioProcessor& processor = fuzz_support::processor();
    processor.setStateInformation(data, static_cast<int>(size));

    for (const juce::AudioProcessorParameter* parameter : processor.getParameters()) {
        const float value = parameter->getValue();
        if (!(value >= 0.0f && value <= 1.0f))
            fail(parameter->getName(100) + " outside its range: " + juce::String(value));
    }

    static juce::AudioBuffer<float> buffer(2, blockSize);
    fillInput(buffer);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                fail("output sample " + juce::String(i) + " of channel " + juce::String(c) + " is "
                     + juce::String(buffer.getSample(c, i)));
    return 0;
}
