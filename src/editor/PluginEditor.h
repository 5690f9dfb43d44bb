#pragma once
// The plug-in's editor window, 564 x 318: the preset bar, oversampling and bypass buttons in the
// header; twelve knobs in three rows (delay times with their tempo-sync buttons, speeds with
// their octave-snap buttons); the XY pad for the filter; the help bar along the bottom.

#include "ControlTick.h"
#include "PluginProcessor.h"
#include "ProcessorEditor.h"
#include "XYController.h"
#include "mrw/PresetGui.h"

#include <array>
#include <memory>
#include <vector>

class AudioPluginAudioProcessorEditor : public ProcessorEditor, private juce::Timer {
public:
    explicit AudioPluginAudioProcessorEditor(AudioPluginAudioProcessor& processor);
    ~AudioPluginAudioProcessorEditor() override;

    // The speeds the octave snap allows: the pitch path's octave transpositions.
    static constexpr const std::array<float, 8>& speedOctaveValues = octave_speeds;

    // Units a value typed into a knob may carry: times on the delay knobs while they show
    // milliseconds, frequencies on the High Cut knob.
    using TypedUnits = std::vector<mrw::SliderWithExternalLabel::TypedUnit>;
    static inline const TypedUnits timeUnits { { "ms", 1.0 }, { "s", 1000.0 } };
    static inline const TypedUnits frequencyUnits { { "Hz", 1.0 }, { "kHz", 1000.0 } };

    // The speed to use for a proposed value of the speed knob `index` (0 or 1): unchanged while
    // that knob's snap is off; otherwise the nearest allowed speed (step 0), or the one after it
    // in the step's direction (step -1 or +1), held at the ends of the table.
    double snapSpeedToOctave(int index, double value, int step) const;

    // Destroyed from the bottom up, so every attachment goes before the control it binds; the
    // base then deletes its own attachments before its knobs.
    AudioPluginAudioProcessor& processorRef;
    mrw::PresetGui presetGui;
    juce::TextButton bypassButton;
    juce::OwnedArray<juce::TextButton> oversamplingButtons;
    juce::ParameterAttachment oversamplingButtonsAttachment;
    XYController xyController;
    XYControllerAttachment xyAttachment;
    std::array<std::unique_ptr<juce::SliderParameterAttachment>, 2> delayAttachments;
    std::array<mrw::Knob*, 2> delayKnobs {};

private:
    void timerCallback() override;

    mrw::Knob* addKnob(juce::RangedAudioParameter* parameter, int col, int row, juce::String help);
    void makeDelayKnob(int index, int col, int row);
    // Binds the delay knob `index` to its note-value parameter while its sync is on, else to
    // its time in milliseconds.
    void reattachDelayKnob(int index);
    void selectOversampling(int exponent);
    void updateOversamplingButtons();

    // The count of published delay values at the last tick that saw it change, and when that
    // was: the arcs show published values only while blocks arrive.
    uint32_t publicationsSeen = 0;
    juce::uint32 lastPublicationMs = 0;
    bool blocksSeen = false;

    // Declared last so that it goes first: it detaches from the bypass button while that exists.
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioPluginAudioProcessorEditor)
};
