#include "PluginEditor.h"

#include <cmath>

namespace {

// How often the delay knobs show the delay times in use (about 30 frames a second).
constexpr int displayIntervalMs = 33;

// Blocks have stopped once none has run for this long: far longer than the gap between the
// blocks of any host that is playing (a block of 8192 frames at 44.1 kHz lasts 186 ms), short
// enough that a knob moved meanwhile shows its arc at once to the eye.
constexpr juce::uint32 blocksStopAfterMs = 250;

// A parameter's name as a knob shows it.
constexpr int maxKnobNameLength = 64;

const char* const syncHelp = "Sync delay time to host tempo. Set in beats instead of milliseconds";
const char* const snapHelp = "Snap pitch to octaves";
const char* const speedHelp =
    "Playback speed / pitch multiplier. Negative values will reverse the playback direction.";

juce::String oversamplingHelp(int factor)
{
    switch (factor) {
    case 1: return "No Oversampling. Low CPU usage, may have some artifacts at high frequencies";
    case 2: return "2x Oversampling. Moderate CPU usage, reduced artifacts at high frequencies";
    case 4: return "4x Oversampling. Higher CPU usage, reduced artifacts at high frequencies";
    case 8: return "8x Oversampling. Highest CPU usage, best quality at high frequencies";
    default: return {};
    }
}

// The part of region that a control of width `width` takes at its left or right end.
juce::Rectangle<int> leftEnd(juce::Rectangle<int> region, int width)
{
    return region.withWidth(width);
}

juce::Rectangle<int> rightEnd(juce::Rectangle<int> region, int width)
{
    return region.withTrimmedLeft(region.getWidth() - width);
}

// A clicked button does not take the keyboard: Return and Space go on to the host (its play
// key, say) instead of clicking the button again.
void keepKeyboardOffClick(juce::Button& button)
{
    button.setWantsKeyboardFocus(false);
    button.setMouseClickGrabsKeyboardFocus(false);
}

} // namespace

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor(AudioPluginAudioProcessor& p)
    : ProcessorEditor(p, "Tarnova", TARNOVA_VERSION_STRING),
      processorRef(p),
      presetGui(p.presets),
      oversamplingButtonsAttachment(*p.oversamplingFactorParam, [this](float) { updateOversamplingButtons(); },
                                    nullptr),
      xyAttachment(*p.filterCutoffParam, *p.filterResonanceParam, xyController, nullptr)
{
    // Rows: margin, header, spacer, three knob rows with gaps, spacer, help bar, margin.
    rowHeights.addArray({ gridMargin, gridHeaderHeight, gridMargin, knobCellSize, gridGap, knobCellSize, gridGap,
                          knobCellSize, gridMargin, 3 * gridUnit, gridMargin });
    // Columns: margin, four knob columns with gaps, the pad column (three knobs wide), margin.
    columnWidths.addArray({ gridMargin, knobCellSize, gridGap, knobCellSize, gridGap, knobCellSize, gridGap,
                            knobCellSize, gridGap, 3 * knobCellSize + 2 * gridGap, gridMargin });

    // The preset bar: "+" "-" [name] "<" ">", and its pop-up over the knobs and the pad.
    presetGui.browserBounds = getRegion(1, 3, 9, 6);
    const juce::Rectangle<int> saveCell = getRegion(1, 1, 1, 1);
    const juce::Rectangle<int> stepCell = getRegion(7, 1, 1, 1);
    const int presetButtonWidth = juce::jmin(saveCell.getWidth(), smallButtonWidth);
    const int stepButtonWidth = juce::jmin(stepCell.getWidth(), smallButtonWidth);
    addAndMakeVisible(presetGui.saveButton);
    presetGui.saveButton.setBounds(leftEnd(saveCell, presetButtonWidth));
    addAndMakeVisible(presetGui.deleteButton);
    presetGui.deleteButton.setBounds(rightEnd(saveCell, presetButtonWidth));
    addAndMakeVisible(presetGui.nameButton);
    presetGui.nameButton.setBounds(getRegion(2, 1, 5, 1));
    addAndMakeVisible(presetGui.previousButton);
    presetGui.previousButton.setBounds(leftEnd(stepCell, stepButtonWidth));
    addAndMakeVisible(presetGui.nextButton);
    presetGui.nextButton.setBounds(rightEnd(stepCell, stepButtonWidth));
    addChildComponent(presetGui.browser);
    for (juce::Button* button : { static_cast<juce::Button*>(&presetGui.saveButton),
                                  static_cast<juce::Button*>(&presetGui.deleteButton),
                                  static_cast<juce::Button*>(&presetGui.nameButton),
                                  static_cast<juce::Button*>(&presetGui.previousButton),
                                  static_cast<juce::Button*>(&presetGui.nextButton) })
        helpComponent.add(button, button->getTooltip());

    // Oversampling buttons side by side from the left of the header's right cell, joined into
    // one strip; they set their parameter directly and light only through its listener.
    juce::Rectangle<int> header = getRegion(9, 1, 1, 1);
    juce::AudioParameterInt& oversampling = *processorRef.oversamplingFactorParam;
    const int first = oversampling.getRange().getStart();
    const int last = juce::jmax(first, oversampling.getRange().getEnd());
    for (int exponent = first, factor = 1; exponent <= last; ++exponent, factor *= 2) {
        auto* button = new juce::TextButton(juce::String(factor) + "x");
        helpComponent.add(button, oversamplingHelp(factor));
        button->setBounds(header.removeFromLeft(juce::jmin(header.getWidth(), smallButtonWidth)));
        button->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button->onClick = [this, exponent] { selectOversampling(exponent); };
        keepKeyboardOffClick(*button);
        addAndMakeVisible(button);
        oversamplingButtons.add(button);
    }
    oversamplingButtons.getFirst()->setConnectedEdges(juce::Button::ConnectedOnRight);
    oversamplingButtons.getLast()->setConnectedEdges(juce::Button::ConnectedOnLeft);
    oversamplingButtonsAttachment.sendInitialUpdate();

    addAndMakeVisible(bypassButton);
    bypassButton.setClickingTogglesState(true);
    bypassButton.setButtonText("Bypass");
    keepKeyboardOffClick(bypassButton);
    bypassButton.setBounds(rightEnd(header, juce::jmin(header.getWidth(), wideButtonWidth)));
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment>(*processorRef.isBypassedParam, bypassButton,
                                                                         nullptr);
    helpComponent.add(&bypassButton, "Bypass all signal processing");

    helpComponent.setBounds(getRegion(1, rowHeights.size() - 2, columnWidths.size() - 2, 1));

    makeDelayKnob(0, 1, 3);
    makeDelayKnob(1, 3, 3);
    addKnob(processorRef.spreadParam, 5, 3,
            "From independent left and right channels to stereo ping-pong delays.");
    addKnob(processorRef.repeatsParam, 7, 3, "Controls the amount of delayed signal fed back into the delays.");
    mrw::Knob* speed0 = addKnob(processorRef.speed0Param, 1, 5, speedHelp);
    mrw::Knob* speed1 = addKnob(processorRef.speed1Param, 3, 5, speedHelp);
    addKnob(processorRef.diffusionParam, 5, 5,
            "Density of the pitch-shifted echoes, from discrete echoes to a reverb-like sound.");
    addKnob(processorRef.shimmerParam, 7, 5, "Amount of pitch-shifted, diffused signal fed back into the delays.");
    addKnob(processorRef.wetParam, 1, 7, "Blend between the original (dry) and processed (wet) signals.");
    addKnob(processorRef.modulationDepthParam, 3, 7,
            "Controls the depth of pitch modulation applied to the pitched echoes.");
    mrw::Knob* cutoff = addKnob(processorRef.filterCutoffParam, 5, 7,
                                "Cutoff frequency of the low-pass filter (Hz).");
    cutoff->slider.typedUnits = frequencyUnits;
    addKnob(processorRef.filterResonanceParam, 7, 7,
            "Resonance of the low-pass filter. Boosts frequencies around the cutoff point.");

    const std::array<std::pair<mrw::Knob*, juce::AudioParameterBool*>, 2> speeds { {
        { speed0, processorRef.speedSnap0Param },
        { speed1, processorRef.speedSnap1Param },
    } };
    for (int index = 0; index < 2; ++index) {
        auto [knob, snap] = speeds[static_cast<size_t>(index)];
        knob->bottomRightButton.setButtonText("S");
        knob->bottomRightButton.setVisible(true);
        knob->bottomRightButton.setClickingTogglesState(true);
        buttonAttachments.add(new juce::ButtonParameterAttachment(*snap, knob->bottomRightButton, nullptr));
        helpComponent.add(&knob->bottomRightButton, snapHelp);
        knob->slider.snapFunction = [this, index](double value, int step) {
            return snapSpeedToOctave(index, value, step);
        };
    }

    addAndMakeVisible(xyController);
    helpComponent.add(&xyController, "Drag to control filter cutoff (horizontal) and resonance (vertical).");
    xyController.setBounds(getRegion(9, 3, 1, 5));

    setSize(getRegion(0, 0, columnWidths.size(), rowHeights.size()).getWidth(),
            getRegion(0, 0, columnWidths.size(), rowHeights.size()).getHeight());

    // Values published before the editor opened tell nothing about whether blocks still arrive.
    publicationsSeen = processorRef.delayPublications.load(std::memory_order_relaxed);
    startTimer(displayIntervalMs);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor() = default;

mrw::Knob* AudioPluginAudioProcessorEditor::addKnob(juce::RangedAudioParameter* parameter, int col, int row,
                                                    juce::String help)
{
    auto* knob = new mrw::Knob(parameter->getName(maxKnobNameLength));
    sliderAttachments.add(new juce::SliderParameterAttachment(*parameter, knob->slider, nullptr));
    helpComponent.add(knob, help.isNotEmpty() ? help : knob->getName());
    knobs.add(knob);
    addAndMakeVisible(knob);
    knob->setBounds(getRegion(col, row, 1, 1));
    return knob;
}

void AudioPluginAudioProcessorEditor::makeDelayKnob(int index, int col, int row)
{
    juce::AudioParameterBool& sync = index == 0 ? *processorRef.delayBaseSyncParam : *processorRef.delayOffsetSyncParam;

    auto* knob = knobs.add(new mrw::Knob(index == 0 ? "Delay" : "Delay Offset"));
    addAndMakeVisible(knob);
    knob->setBounds(getRegion(col, row, 1, 1));
    helpComponent.add(knob, index == 0 ? "Delay time (left)"
                                       : "Delay time difference between the left and right channel");
    delayKnobs[static_cast<size_t>(index)] = knob;

    knob->bottomRightButton.setButtonText("T");
    helpComponent.add(&knob->bottomRightButton, syncHelp);
    knob->bottomRightButton.setVisible(true);
    knob->bottomRightButton.setClickingTogglesState(true);
    buttonAttachments.add(new juce::ButtonParameterAttachment(sync, knob->bottomRightButton, nullptr));

    auto* listener = new juce::ParameterAttachment(sync, [this, index](float) { reattachDelayKnob(index); }, nullptr);
    listener->sendInitialUpdate();
    parameterAttachments.add(listener);
}

void AudioPluginAudioProcessorEditor::reattachDelayKnob(int index)
{
    const auto i = static_cast<size_t>(index);
    delayAttachments[i].reset();
    juce::AudioParameterBool& sync = index == 0 ? *processorRef.delayBaseSyncParam : *processorRef.delayOffsetSyncParam;
    juce::RangedAudioParameter* bound = nullptr;
    if (sync.get()) // stored value at least 0.5
        bound = index == 0 ? static_cast<juce::RangedAudioParameter*>(processorRef.delayTempoBaseParam)
                           : processorRef.delayTempoOffsetParam;
    else
        bound = index == 0 ? static_cast<juce::RangedAudioParameter*>(processorRef.delayTimeBaseParam)
                           : processorRef.delayTimeOffsetParam;
    delayAttachments[i] = std::make_unique<juce::SliderParameterAttachment>(*bound, delayKnobs[i]->slider, nullptr);
    // Note values carry no unit.
    delayKnobs[i]->slider.typedUnits = sync.get() ? TypedUnits() : timeUnits;
}

double AudioPluginAudioProcessorEditor::snapSpeedToOctave(int index, double value, int step) const
{
    const juce::AudioParameterBool& snap = index == 0 ? *processorRef.speedSnap0Param : *processorRef.speedSnap1Param;
    if (!snap.get()) // stored value below 0.5: snap off
        return value;

    // From the nearest entry (on a tie the lower one), as the signal path snaps.
    const int nearest = octave_speed_nearest(static_cast<float>(value));
    const int chosen = juce::jlimit(0, static_cast<int>(speedOctaveValues.size()) - 1, nearest + step);
    return static_cast<double>(speedOctaveValues[static_cast<size_t>(chosen)]);
}

void AudioPluginAudioProcessorEditor::selectOversampling(int exponent)
{
    juce::AudioParameterInt& oversampling = *processorRef.oversamplingFactorParam;
    if (exponent == oversampling.get())
        return;
    // Set directly, without a change gesture: a click is a complete choice, not a movement.
    oversampling.setValueNotifyingHost(oversampling.convertTo0to1(static_cast<float>(exponent)));
}

void AudioPluginAudioProcessorEditor::updateOversamplingButtons()
{
    const int current = processorRef.oversamplingFactorParam->get();
    for (int k = 0; k < oversamplingButtons.size(); ++k)
        oversamplingButtons.getUnchecked(k)->setToggleState(k == current, juce::dontSendNotification);
}

void AudioPluginAudioProcessorEditor::timerCallback()
{
    const uint32_t publications = processorRef.delayPublications.load(std::memory_order_relaxed);
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    if (publications != publicationsSeen) {
        publicationsSeen = publications;
        lastPublicationMs = now;
        blocksSeen = true;
    }
    // Before any block the published values say "nothing in use" and the arcs follow the knobs'
    // own positions. While blocks arrive they show what the blocks use; once the host stops
    // calling, the published values go stale, and the arcs show what the knobs set, worked out
    // as a block would.
    if (publications == 0 || (blocksSeen && now - lastPublicationMs <= blocksStopAfterMs)) {
        delayKnobs[0]->setDisplayedValue(processorRef.effectiveDelayBase.load(std::memory_order_relaxed));
        delayKnobs[1]->setDisplayedValue(processorRef.effectiveDelayOffset.load(std::memory_order_relaxed));
        return;
    }
    const DelaysShown set = delay_times_set(processorRef);
    delayKnobs[0]->setDisplayedValue(set.base);
    delayKnobs[1]->setDisplayedValue(set.offset);
}
