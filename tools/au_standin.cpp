/*
 * Wraps one processor behind host-style calls that report a HostStatus. The constructor builds the
 * number-to-parameter map once, and every parameter call goes through it. initialise must succeed
 * before render does anything. Each render copies the input into a buffer sized at initialisation,
 * runs the block under the processor's callback lock and advances the play head's sample count.
 * State leaves and returns as a single class-info entry.
 */
#include "au_standin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// createPluginFilter(), the plug-in's creation hook, is declared by the framework's header and
// defined next to the processor.

namespace tarnova {

namespace {

// The stand-in hosts exactly one stereo input and one stereo output.
constexpr int stereoChannels = 2;

} // namespace

// Unsigned arithmetic wraps on overflow, and the mask keeps the result within 0..2^31-1. For
// example, "ab" gives 0*31+97 = 97, then 97*31+98 = 3105.
uint32_t hostParameterNumber(const juce::String& identifier)
{
    uint32_t h = 0;
    for (auto p = identifier.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + static_cast<uint32_t>(p.getAndAdvance());
    return h & 0x7fffffffu;
}

AudioUnitStandIn::AudioUnitStandIn()
    : AudioUnitStandIn(std::unique_ptr<juce::AudioProcessor>(createPluginFilter()))
{
}

AudioUnitStandIn::AudioUnitStandIn(std::unique_ptr<juce::AudioProcessor> processor)
    : instance(std::move(processor))
{
    jassert(instance != nullptr);
    instance->setPlayHead(&playHead);
    mapParameterNumbers();
}

AudioUnitStandIn::~AudioUnitStandIn()
{
    // Releases resources while the processor still exists, and only if it was prepared.
    uninitialise();
    // Members are destroyed in reverse order, so playHead goes before instance; clearing the
    // pointer first keeps the processor from holding a dangling play head while it is destroyed.
    instance->setPlayHead(nullptr);
}

void AudioUnitStandIn::mapParameterNumbers()
{
    const auto& parameters = instance->getParameters();
    for (int index = 0; index < parameters.size(); ++index) {
        auto* parameter = parameters[index];
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        // A parameter without an identifier keeps its position as its number.
        const auto number = withId != nullptr ? hostParameterNumber(withId->paramID)
                                              : static_cast<uint32_t>(index);
        // Two identifiers with one number would make one of them unreachable; the first keeps it.
        jassert(parametersByNumber.count(number) == 0);
        parametersByNumber.emplace(number, parameter);
    }
}

HostStatus AudioUnitStandIn::initialise(double sampleRate, int maximumFramesPerRender)
{
    // NaN fails the comparison; an infinite rate would size the processor's memory without end.
    if (! (sampleRate > 0.0) || ! std::isfinite(sampleRate) || maximumFramesPerRender <= 0)
        return HostStatus::badArgument;

    // Re-initialising releases the earlier preparation, so prepareToPlay never runs twice without
    // releaseResources between.
    uninitialise();

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    if (! instance->setBusesLayout(stereo))
        return HostStatus::badArgument;

    instance->setRateAndBufferSizeDetails(sampleRate, maximumFramesPerRender);
    renderBuffer.setSize(stereoChannels, maximumFramesPerRender);
    renderBuffer.clear();
    // Reserves MIDI room here; render only clears the buffer, so it does not allocate.
    midi.ensureSize(256);
    maximumFrames = maximumFramesPerRender;
    playHead.sampleRate = sampleRate;
    // Each initialise restarts the play head at sample zero.
    playHead.timeInSamples = 0;

    instance->prepareToPlay(sampleRate, maximumFramesPerRender);
    initialised = true;
    return HostStatus::ok;
}

void AudioUnitStandIn::uninitialise()
{
    if (! initialised)
        return;
    instance->releaseResources();
    initialised = false;
    maximumFrames = 0;
}

HostStatus AudioUnitStandIn::render(const float* const* input, float* const* output, int numFrames)
{
    if (! initialised)
        return HostStatus::notInitialised;
    // Zero frames passes these checks and runs a processBlock on an empty block.
    if (numFrames < 0 || input == nullptr || output == nullptr)
        return HostStatus::badArgument;
    // The processor's buffers are sized for the maximum; a longer call would overrun them.
    if (numFrames > maximumFrames)
        return HostStatus::tooManyFrames;
    // All pointers are checked before anything is copied, so a refused call leaves output
    // untouched.
    for (int channel = 0; channel < stereoChannels; ++channel)
        if (input[channel] == nullptr || output[channel] == nullptr)
            return HostStatus::badArgument;

    // The whole input is copied in before any output is written, which is why input and output may
    // be the same memory.
    for (int channel = 0; channel < stereoChannels; ++channel)
        std::memmove(renderBuffer.getWritePointer(channel), input[channel],
                     sizeof(float) * static_cast<size_t>(numFrames));

    // A view of the first numFrames of the prepared buffer: no allocation on the render path.
    juce::AudioBuffer<float> block(renderBuffer.getArrayOfWritePointers(), stereoChannels, numFrames);
    midi.clear();
    {
        const juce::ScopedNoDenormals noDenormals;
        const juce::ScopedLock lock(instance->getCallbackLock());
        // A suspended processor is not called, and its output is silence.
        if (instance->isSuspended())
            block.clear();
        else
            instance->processBlock(block, midi);
    }
    // Advanced after the block, so the processor sees the start time of the block it renders.
    playHead.timeInSamples += numFrames;

    for (int channel = 0; channel < stereoChannels; ++channel)
        std::memmove(output[channel], renderBuffer.getReadPointer(channel),
                     sizeof(float) * static_cast<size_t>(numFrames));
    return HostStatus::ok;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> AudioUnitStandIn::TempoPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm);
    // A default-constructed TimeSignature is reported; only tempo and position vary.
    info.setTimeSignature(TimeSignature {});
    info.setTimeInSamples(timeInSamples);
    info.setTimeInSeconds(static_cast<double>(timeInSamples) / sampleRate);
    // Example: 48000 samples at 48000 Hz and 120 bpm give 1 second and a ppq of 1 * 120 / 60 = 2.
    info.setPpqPosition(static_cast<double>(timeInSamples) / sampleRate * bpm / 60.0);
    info.setIsPlaying(true);
    return info;
}

ClassInfo AudioUnitStandIn::saveClassInfo()
{
    ClassInfo info;
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    // An empty state block adds no entry, so restoring that info later leaves the processor
    // unchanged.
    if (state.getSize() > 0) {
        const auto* bytes = static_cast<const uint8_t*>(state.getData());
        info[classInfoStateKey] = std::vector<uint8_t>(bytes, bytes + state.getSize());
    }
    return info;
}

void AudioUnitStandIn::restoreClassInfo(const ClassInfo& info)
{
    const auto entry = info.find(classInfoStateKey);
    // A missing or empty entry keeps the processor's current state.
    if (entry == info.end() || entry->second.empty())
        return;
    // The processor takes its size as an int; a larger entry cannot be one of its state blocks.
    if (entry->second.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return;
    instance->setStateInformation(entry->second.data(), static_cast<int>(entry->second.size()));
}

juce::AudioProcessorParameter* AudioUnitStandIn::parameterForNumber(uint32_t number) const
{
    const auto found = parametersByNumber.find(number);
    return found != parametersByNumber.end() ? found->second : nullptr;
}

std::vector<uint32_t> AudioUnitStandIn::parameterNumbers() const
{
    // In the processor's parameter order, as the host lists them.
    std::vector<uint32_t> numbers;
    // Walks the processor's list against every map entry; a parameter that lost its number to a
    // duplicate has no entry and is left out.
    for (auto* parameter : instance->getParameters())
        for (const auto& [number, mapped] : parametersByNumber)
            if (mapped == parameter)
                numbers.push_back(number);
    return numbers;
}

HostStatus AudioUnitStandIn::getParameter(uint32_t number, float& normalisedValue) const
{
    auto* parameter = parameterForNumber(number);
    if (parameter == nullptr)
        return HostStatus::unknownParameter;
    normalisedValue = parameter->getValue();
    return HostStatus::ok;
}

HostStatus AudioUnitStandIn::setParameter(uint32_t number, float normalisedValue)
{
    auto* parameter = parameterForNumber(number);
    if (parameter == nullptr)
        return HostStatus::unknownParameter;
    // NaN and infinities are refused, because clamp cannot order NaN.
    if (! std::isfinite(normalisedValue))
        return HostStatus::badArgument;
    // Finite values outside the range are clamped: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    parameter->setValueNotifyingHost(std::clamp(normalisedValue, 0.0f, 1.0f));
    return HostStatus::ok;
}

bool AudioUnitStandIn::setBypassed(bool shouldBeBypassed)
{
    auto* bypass = instance->getBypassParameter();
    if (bypass == nullptr)
        return false;
    bypass->setValueNotifyingHost(shouldBeBypassed ? 1.0f : 0.0f);
    return true;
}

bool AudioUnitStandIn::isBypassed() const
{
    const auto* bypass = instance->getBypassParameter();
    // Any value from 0.5 up counts as bypassed; with no bypass parameter, the answer is false.
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

} // namespace tarnova
