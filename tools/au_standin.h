#pragma once
// A small stand-in for the Audio Unit layer the plug-in was designed for, which does not exist
// on this platform. It drives one plug-in instance the way an Audio Unit host would reach it:
// creation through the plug-in's creation hook, initialisation with a sample rate and a maximum
// frame count, render calls that refuse more frames than that maximum, the host tempo through a
// play head, the class-info dictionary that carries the state block, parameter numbers derived
// from the identifiers, and bypass through the processor's bypass parameter.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnova {

// Results of the stand-in's calls; the numbers are those an Audio Unit host knows.
enum class HostStatus : int {
    ok = 0,
    badArgument = -50,               // a null buffer or a negative frame count
    notInitialised = -10867,         // render before initialise
    tooManyFrames = -10874,          // more frames than the maximum given at initialisation
    unknownParameter = -10878,       // no parameter has that host number
};

// What the host keeps of an instance in its project: named entries of raw bytes.
using ClassInfo = std::map<std::string, std::vector<uint8_t>>;

// The entry under which the processor's state block is kept.
inline constexpr const char* classInfoStateKey = "jucePluginState";

// The number under which a host sees the parameter with this identifier: h = h * 31 + code point
// over the identifier's characters in unsigned 32-bit arithmetic, top bit cleared.
uint32_t hostParameterNumber(const juce::String& identifier);

class AudioUnitStandIn {
public:
    // Creates the instance through the plug-in's creation hook.
    AudioUnitStandIn();
    // Drives the given processor instead (tests use this to watch what reaches the processor).
    explicit AudioUnitStandIn(std::unique_ptr<juce::AudioProcessor> processor);
    ~AudioUnitStandIn();

    AudioUnitStandIn(const AudioUnitStandIn&) = delete;
    AudioUnitStandIn& operator=(const AudioUnitStandIn&) = delete;

    juce::AudioProcessor& processor() noexcept { return *instance; }

    // Sets the stereo layout, the sample rate and the largest frame count a render may ask for,
    // and prepares the processor. Returns badArgument for a rate that is not a finite positive
    // number, a count that is not positive, or when the processor refuses the stereo layout.
    HostStatus initialise(double sampleRate, int maximumFramesPerRender);
    void uninitialise();
    bool isInitialised() const noexcept { return initialised; }
    int maximumFramesPerRender() const noexcept { return maximumFrames; }

    // The host tempo that the play head reports from the next render on.
    void setTempo(double beatsPerMinute) noexcept { playHead.bpm = beatsPerMinute; }

    // Renders numFrames of stereo audio: copies the two input channels in, runs the processor's
    // block function under its callback lock with denormals flushed, and writes the two output
    // channels. Input and output may be the same memory. A refused call touches neither the
    // processor nor the output.
    HostStatus render(const float* const* input, float* const* output, int numFrames);

    // The host's project state of this instance, and its restoration.
    ClassInfo saveClassInfo();
    void restoreClassInfo(const ClassInfo& info);

    // Parameters as the host numbers them; values are normalised (0..1).
    juce::AudioProcessorParameter* parameterForNumber(uint32_t number) const;
    std::vector<uint32_t> parameterNumbers() const;
    HostStatus getParameter(uint32_t number, float& normalisedValue) const;
    HostStatus setParameter(uint32_t number, float normalisedValue);

    // The tail time a host reads (seconds the output goes on after the input falls silent),
    // the processor's answer for its settings of the moment; infinity when it does not end.
    double tailTimeSeconds() const { return instance->getTailLengthSeconds(); }

    // The host's bypass switch, through the processor's bypass parameter. False when the
    // processor has none.
    bool setBypassed(bool shouldBeBypassed);
    bool isBypassed() const;

private:
    struct TempoPlayHead : juce::AudioPlayHead {
        juce::Optional<PositionInfo> getPosition() const override;
        double bpm = 120.0;
        double sampleRate = 44100.0;
        int64_t timeInSamples = 0;
    };

    void mapParameterNumbers();

    std::unique_ptr<juce::AudioProcessor> instance;
    TempoPlayHead playHead;
    std::map<uint32_t, juce::AudioProcessorParameter*> parametersByNumber;
    juce::AudioBuffer<float> renderBuffer;
    juce::MidiBuffer midi;
    int maximumFrames = 0;
    bool initialised = false;
};

} // namespace tarnova
