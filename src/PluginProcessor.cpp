// The processor shell: buses, the twenty parameters, the build information, the simple host
// answers, and the state document with its host block. Preparation and the block function
// live with the signal path (ProcessBlock.cpp).

#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "DelayTimes.h"
#include "DspState.h"
#include "FactoryPresets.h"
#include "KeepingParameters.h"
#include "MainDelay.h"
#include "Oversampler.h"
#include "ControlTick.h"
#include "ParameterRead.h"
#include "TailLength.h"

#include "mrw/XmlReading.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The framework's debug flag as a number for the build information (JUCE leaves it undefined
// in a release build).
#if defined(JUCE_DEBUG) && JUCE_DEBUG
constexpr int juceDebugFlag = 1;
#else
constexpr int juceDebugFlag = 0;
#endif

// Every float parameter moves in hundredths of its unit.
constexpr float parameterStep = 0.01f;

// The tail before any preparation is worked out for a common rate, at its prepared block.
constexpr float tail_default_rate = 48000.0f;

// Delay times in milliseconds, 50 ms to the main delay lines' length (2 s); 500 ms sits at the
// middle of the knob.
constexpr float delayTimeMinMs = 50.0f;
constexpr float delayTimeMaxMs = (float) main_delay_line_seconds * 1000.0f;
constexpr float delayTimeCentreMs = 500.0f;
constexpr float delayTimeDefaultMs = 500.0f;
// The right channel's extra delay reaches as far as the base delay, starting from none.
constexpr float delayOffsetMinMs = 0.0f;
constexpr float delayOffsetDefaultMs = 750.0f;

// Pitch-path playback speeds: 2 is an octave up, 0.5 an octave down, negative plays backwards.
constexpr float speedMin = -2.0f;
constexpr float speedMax = 2.0f;
constexpr float speed0Default = -0.5f; // an octave down, backwards
constexpr float speed1Default = 2.0f;  // an octave up

// High cut in hertz over the audible range; 1 kHz sits at the middle of the knob.
constexpr float cutoffMinHz = 50.0f;
constexpr float cutoffMaxHz = 20000.0f;
constexpr float cutoffCentreHz = 1000.0f;

// The note value both tempo parameters start on: index 15 of the note table, "1/4".
constexpr int quarterNoteIndex = 15;

// Oversampling is an exponent: 0 = 1x up to the oversampler's largest, 3 = 8x; 2x by default.
constexpr int oversamplingDefaultExponent = 1;

// Bypass belongs to the session, not to a sound: presets leave it as it is (see the options).
const char* const bypassId = "is_bypassed";

const char* const stateTag = "STATE";
const char* const parameterTag = "PARAMETER";
const char* const versionAttribute = "plugin_semver";
const char* const idAttribute = "id";
const char* const valueAttribute = "value";

juce::NormalisableRange<float> linearRange(float start, float end)
{
    return { start, end, parameterStep };
}

juce::NormalisableRange<float> centredRange(float start, float end, float centre)
{
    juce::NormalisableRange<float> range { start, end, parameterStep };
    range.setSkewForCentre(centre);
    return range;
}

// Hands a new parameter to the processor (which owns it from then on) and returns it for the
// matching pointer member, so each one is registered before the next is created.
template <typename Parameter>
Parameter* adopt(juce::AudioProcessor& processor, Parameter* parameter)
{
    processor.addParameter(parameter);
    return parameter;
}

juce::StringArray noteNames()
{
    juce::StringArray names;
    const char* const* table = morrowick::get_note_duration_strings();
    for (int i = 0; i < morrowick::note_duration_count; ++i)
        names.add(table[i]);
    return names;
}

} // namespace

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      presets(getPresetOptions(*this))
{
    const juce::StringArray notes = noteNames();

    // Identifiers go in as plain strings (version hint 0): VST3 and LV2 hosts see exactly
    // these identifiers, and the Audio Unit style host number is the identifier's hash, so
    // it stays the same whatever the version hint. The defaults of the attributes give the
    // empty label, the generic category and automation. The choice and integer parameters keep
    // their value when a host sends one that is not a number (KeepingParameters.h).
    delayTempoBaseParam = adopt(*this, new KeepingChoiceParameter("delay_tempo_base", "Delay Tempo", notes,
                                                                  quarterNoteIndex));
    delayTempoOffsetParam = adopt(*this, new KeepingChoiceParameter("delay_tempo_offset", "Delay Tempo Offset",
                                                                    notes, quarterNoteIndex));
    delayTimeBaseParam = adopt(*this, new juce::AudioParameterFloat(
                                          "delay_time_base", "Delay Time",
                                          centredRange(delayTimeMinMs, delayTimeMaxMs, delayTimeCentreMs),
                                          delayTimeDefaultMs));
    delayTimeOffsetParam = adopt(*this, new juce::AudioParameterFloat(
                                            "delay_time_offset", "Delay Time Offset",
                                            linearRange(delayOffsetMinMs, delayTimeMaxMs), delayOffsetDefaultMs));
    delayBaseSyncParam = adopt(*this, new juce::AudioParameterBool("delay_base_sync", "Delay Sync", false));
    delayOffsetSyncParam = adopt(*this, new juce::AudioParameterBool("delay_offset_sync", "Delay Offset Sync", false));
    spreadParam = adopt(*this, new juce::AudioParameterFloat("spread", "Spread", linearRange(0.0f, 1.0f), 1.0f));
    repeatsParam = adopt(*this, new juce::AudioParameterFloat("repeats", "Repeats", linearRange(0.0f, 1.0f), 0.5f));
    speed0Param = adopt(*this, new juce::AudioParameterFloat("speed_0", "Speed 1", linearRange(speedMin, speedMax),
                                                             speed0Default));
    speed1Param = adopt(*this, new juce::AudioParameterFloat("speed_1", "Speed 2", linearRange(speedMin, speedMax),
                                                             speed1Default));
    speedSnap0Param = adopt(*this, new juce::AudioParameterBool("speed_snap_0", "Speed 1 Snap", true));
    speedSnap1Param = adopt(*this, new juce::AudioParameterBool("speed_snap_1", "Speed 2 Snap", true));
    diffusionParam = adopt(*this, new juce::AudioParameterFloat("diffusion", "Diffusion", linearRange(0.0f, 1.0f),
                                                                0.75f));
    shimmerParam = adopt(*this, new juce::AudioParameterFloat("shimmer", "Shimmer", linearRange(0.0f, 1.0f), 0.75f));
    modulationDepthParam = adopt(*this, new juce::AudioParameterFloat("modulation_depth", "Modulation",
                                                                      linearRange(0.0f, 1.0f), 0.5f));
    filterCutoffParam = adopt(*this, new juce::AudioParameterFloat(
                                         "filter_cutoff", "High Cut",
                                         centredRange(cutoffMinHz, cutoffMaxHz, cutoffCentreHz), cutoffMaxHz));
    filterResonanceParam = adopt(*this, new juce::AudioParameterFloat("filter_resonance", "Resonance",
                                                                      linearRange(0.0f, 1.0f), 0.0f));
    wetParam = adopt(*this, new juce::AudioParameterFloat("wet", "Wet", linearRange(0.0f, 1.0f), 0.5f));
    oversamplingFactorParam = adopt(*this, new KeepingIntParameter("oversampling_factor", "Oversampling", 0,
                                                                   oversampler_max_exponent,
                                                                   oversamplingDefaultExponent));
    isBypassedParam = adopt(*this, new juce::AudioParameterBool(bypassId, "Bypass", false));
    // The manager was built before the parameters: it learns their values now, before any
    // host can change them.
    presets.rememberParameterValues();
    defaultValues = parameter_values_read(*this, {});
    usedValues = defaultValues;

    morrowick::print_build_report();
    MW_LOG("JUCE_DEBUG = %d", juceDebugFlag);

    installFactoryPresets(presets.options.directory);
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    // The signal path carves everything from this one block; nothing points into it after
    // this. The preset manager and then the base class (with the parameters) go next.
    std::free(arena.base);
    arena = {};
    dspState = nullptr;
}

const juce::String AudioPluginAudioProcessor::getName() const
{
    return "QX_Tarnova";
}

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    // The rate and block of the last preparation; before any, a common rate and block.
    const float rate = dspState != nullptr ? dspState->sampleRate : tail_default_rate;
    const int block = dspState != nullptr ? dspState->maxBlock : dsp_internal_block(tail_default_rate);
    // The same read of the parameters as a control tick's (a value that is not a number counts
    // as the default).
    const ParameterValues values = parameter_values_read(*this, defaultValues);
    const DelayTimes times = delay_times_compute(values.delays, rate, hostTempo.load(std::memory_order_relaxed));
    ParameterSnapshot params {};
    control_tick(&params, values.control, times);
    return tail_length_seconds(params, rate, block);
}

bool AudioPluginAudioProcessor::acceptsMidi() const
{
    return false;
}

bool AudioPluginAudioProcessor::producesMidi() const
{
    return false;
}

bool AudioPluginAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* AudioPluginAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 layer would set the bypass parameter from the host's "enabled" port before
    // every block (and report it each time), undoing the user's and the automation's Bypass.
    // Without one it runs the bypassed block when the host disables the plug-in, which fades to
    // the input as Bypass does (processBlockBypassed); Bypass then stays a parameter like any
    // other.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return isBypassedParam;
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor(*this);
}

bool AudioPluginAudioProcessor::hasEditor() const
{
    return true;
}

// One host program that never changes anything: presets are the preset manager's business.
int AudioPluginAudioProcessor::getNumPrograms()
{
    return 1;
}

int AudioPluginAudioProcessor::getCurrentProgram()
{
    return 0;
}

void AudioPluginAudioProcessor::setCurrentProgram(int) {}

const juce::String AudioPluginAudioProcessor::getProgramName(int index)
{
    return "Program " + juce::String(index);
}

void AudioPluginAudioProcessor::changeProgramName(int, const juce::String&) {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Stereo through, or both sides switched off; a missing bus reads as switched off.
    const juce::AudioChannelSet output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::disabled() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

std::unique_ptr<juce::XmlElement> AudioPluginAudioProcessor::getStateXml() const
{
    auto xml = std::make_unique<juce::XmlElement>(stateTag);
    xml->setAttribute(versionAttribute, TARNOVA_VERSION_STRING);

    for (const juce::AudioProcessorParameter* parameter : getParameters()) {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter);
        jassert(withId != nullptr);
        juce::XmlElement* child = xml->createNewChildElement(parameterTag);
        child->setAttribute(idAttribute, withId != nullptr ? withId->paramID : juce::String());
        // A Boolean parameter stores whatever it is given, NaN included; the document only ever
        // holds 0..1: out-of-range values clamped (infinities too), a NaN the default.
        const float stored = parameter->getValue();
        const float value = std::isnan(stored) ? parameter->getDefaultValue() : juce::jlimit(0.0f, 1.0f, stored);
        child->setAttribute(valueAttribute, static_cast<double>(value));
    }
    return xml;
}

juce::RangedAudioParameter* AudioPluginAudioProcessor::findParameter(const juce::String& id) const
{
    for (juce::AudioProcessorParameter* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID == id)
                return ranged;
    return nullptr;
}

void AudioPluginAudioProcessor::setStateXml(const juce::XmlElement& xml)
{
    // The root's tag and version are not looked at: older documents and foreign roots apply
    // the same way.
    for (const juce::XmlElement* child : xml.getChildIterator()) {
        // Tag names match ignoring case (as the framework's tag test does, without its
        // complaint about case), identifiers match exactly.
        if (!child->getTagName().equalsIgnoreCase(parameterTag))
            continue;
        juce::AudioProcessorParameter* parameter = findParameter(child->getStringAttribute(idAttribute));
        if (parameter == nullptr)
            continue;

        const double read = child->hasAttribute(valueAttribute) ? child->getDoubleAttribute(valueAttribute)
                                                                : static_cast<double>(parameter->getDefaultValue());
        // "nan", "inf" or an overflowing number names no value at all: skip it like an unknown
        // parameter. Anything else is held to 0..1, which Boolean parameters would not do.
        if (!std::isfinite(read))
            continue;
        const float value = static_cast<float>(juce::jlimit(0.0, 1.0, read));

        parameter->setValue(value);
        parameter->sendValueChangedMessageToListeners(value);
    }
}

void AudioPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    copyXmlToBinary(*getStateXml(), destData);
}

void AudioPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Too short, another magic, a length of 0 or less, or text that does not parse or breaks
    // one of the reader's limits: nothing changes.
    if (const std::unique_ptr<juce::XmlElement> xml = mrw::readXmlFromBinaryBlock(data, sizeInBytes).element)
        setStateXml(*xml);
}

mrw::Presets::Options AudioPluginAudioProcessor::getPresetOptions(AudioPluginAudioProcessor& processor)
{
    mrw::Presets::Options options;
    options.directory = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                            .getChildFile(processor.getName())
                            .getChildFile("Presets");
    options.fileExtension = "tarnova";
    options.getState = [&processor]() -> juce::ValueTree {
        if (const std::unique_ptr<juce::XmlElement> xml = processor.getStateXml())
            return juce::ValueTree::fromXml(*xml);
        return {};
    };
    // Always false: a preset just loaded is shown without the modified mark.
    options.setState = [&processor](juce::ValueTree tree) -> bool {
        if (tree.isValid())
            if (const std::unique_ptr<juce::XmlElement> xml = tree.createXml())
                processor.setStateXml(*xml);
        return false;
    };
    options.processor = &processor;
    // Browsing presets with Bypass on must not switch it off (every factory preset holds it
    // off), nor a preset saved while bypassed switch it on; in VST3 it is the host's own bypass,
    // which a preset must not move. The host's state still holds it (setStateInformation).
    options.sessionParameterIds.add(bypassId);
    return options;
}

// The plug-in wrappers and the renderer create instances through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
