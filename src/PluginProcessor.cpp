// TEMPORARY STUB - replaced by the processor implementation
#include "PluginProcessor.h"
AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor(BusesProperties().withInput("Input", juce::AudioChannelSet::stereo(), true)
                                      .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      presets(getPresetOptions(*this)) {}
AudioPluginAudioProcessor::~AudioPluginAudioProcessor() = default;
const juce::String AudioPluginAudioProcessor::getName() const { return "QX_Tarnova"; }
void AudioPluginAudioProcessor::prepareToPlay(double, int) {}
void AudioPluginAudioProcessor::releaseResources() {}
void AudioPluginAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double AudioPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool AudioPluginAudioProcessor::acceptsMidi() const { return false; }
bool AudioPluginAudioProcessor::producesMidi() const { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* AudioPluginAudioProcessor::getBypassParameter() const { return isBypassedParam; }
juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }
bool AudioPluginAudioProcessor::hasEditor() const { return true; }
int AudioPluginAudioProcessor::getNumPrograms() { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram() { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram(int) {}
const juce::String AudioPluginAudioProcessor::getProgramName(int i) { return "Program " + juce::String(i); }
void AudioPluginAudioProcessor::changeProgramName(int, const juce::String&) {}
void AudioPluginAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void AudioPluginAudioProcessor::setStateInformation(const void*, int) {}
bool AudioPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout&) const { return true; }
std::unique_ptr<juce::XmlElement> AudioPluginAudioProcessor::getStateXml() const { return std::make_unique<juce::XmlElement>("STATE"); }
void AudioPluginAudioProcessor::setStateXml(const juce::XmlElement&) {}
mrw::Presets::Options AudioPluginAudioProcessor::getPresetOptions(AudioPluginAudioProcessor& p) { mrw::Presets::Options o; o.processor = &p; return o; }
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new AudioPluginAudioProcessor(); }
