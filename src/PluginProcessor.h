#pragma once
// The plug-in instance as the host sees it: buses, the twenty parameters, preparation, the
// block function, state and the preset manager.

#include "ParameterRead.h"
#include "mrw/mrw_presets.h"
#include "morrowick/morrowick.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

struct DspState;

class AudioPluginAudioProcessor : public juce::AudioProcessor {
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    // What a host that switches the plug-in off gets (an LV2 host's "enabled" port at 0; the
    // other formats have the Bypass parameter as their host's switch and never call this): the
    // block as with Bypass on, the mix fading to the input while every stage runs on, so the
    // echoes come back where they have got to when the host switches the plug-in on again. The
    // Bypass parameter stays as the user set it.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    std::unique_ptr<juce::XmlElement> getStateXml() const;
    void setStateXml(const juce::XmlElement& xml);
    static mrw::Presets::Options getPresetOptions(AudioPluginAudioProcessor& processor);

    // The first parameter whose identifier is `id` exactly, case included; null when none is.
    juce::RangedAudioParameter* findParameter(const juce::String& id) const;

    juce::AudioParameterFloat* wetParam = nullptr;
    juce::AudioParameterFloat* repeatsParam = nullptr;
    juce::AudioParameterFloat* spreadParam = nullptr;
    juce::AudioParameterFloat* shimmerParam = nullptr;
    juce::AudioParameterFloat* speed0Param = nullptr;
    juce::AudioParameterFloat* speed1Param = nullptr;
    juce::AudioParameterBool* speedSnap0Param = nullptr;
    juce::AudioParameterBool* speedSnap1Param = nullptr;
    juce::AudioParameterFloat* delayTimeBaseParam = nullptr;
    juce::AudioParameterFloat* delayTimeOffsetParam = nullptr;
    juce::AudioParameterChoice* delayTempoBaseParam = nullptr;
    juce::AudioParameterChoice* delayTempoOffsetParam = nullptr;
    juce::AudioParameterBool* delayBaseSyncParam = nullptr;
    juce::AudioParameterBool* delayOffsetSyncParam = nullptr;
    juce::AudioParameterFloat* diffusionParam = nullptr;
    juce::AudioParameterFloat* modulationDepthParam = nullptr;
    juce::AudioParameterFloat* filterCutoffParam = nullptr;
    juce::AudioParameterFloat* filterResonanceParam = nullptr;
    juce::AudioParameterInt* oversamplingFactorParam = nullptr;
    juce::AudioParameterBool* isBypassedParam = nullptr;

    mrw::Presets presets;

    // The delay lengths in use, normalised on the parameter the editor shows for each; stored
    // by the render thread once per block, loaded by the editor's timer. -1, outside 0..1, until
    // a block has run: nothing is in use yet, so the knobs' arcs show their own positions.
    static constexpr float noDelayInUse = -1.0f;
    std::atomic<float> effectiveDelayBase { noDelayInUse };
    std::atomic<float> effectiveDelayOffset { noDelayInUse };
    // How many times a block has stored the two; the editor watches it to tell whether blocks
    // still arrive (hosts stop calling idle plug-ins), and whether the two values are current.
    std::atomic<uint32_t> delayPublications { 0 };
    // The host tempo of the latest block, for the tail of tempo-synchronised delays (the play
    // head may only be asked on the render thread); the default tempo until the first block.
    std::atomic<float> hostTempo { default_tempo_bpm };

    morrowick::Memory arena {};
    DspState* dspState = nullptr;

    // The parameters' defaults, taken at construction.
    ParameterValues defaultValues {};
    // The values the signal path used at its latest reading of the parameters; render thread
    // only. A value a host sends that is not a number keeps the one used before.
    ParameterValues usedValues {};

private:
    // Every parameter notifies its listeners once with its current value, without marking the
    // current preset modified. JUCE's LV2 layer reports a parameter's value to the host only
    // when it is notified, so this tells an LV2 host all values with the first block.
    void reportParameterValues();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioPluginAudioProcessor)
};
