#pragma once
// Shared by the editor tests (with the window and real pointer and key events of
// desktop_events.h): stepping the message loop for a time, pixels of rendered components, a host
// automating from its own thread, gesture counts, and a small editor on the editor base with the plug-in's grid, some knobs bound to real parameters,
// a bound button and the XY pad.

#include "PluginProcessor.h"
#include "ProcessorEditor.h"
#include "XYController.h"
#include "desktop_events.h"
#include "message_loop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace editor_test {

using test_support::pumpUntil;

// Runs the message loop for the given time.
inline void pumpFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// The colour of one pixel of a component as rendered alone, without a display.
inline juce::Colour pixelOf(juce::Component& component, int x, int y)
{
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    return image.getPixelAt(x, y);
}

inline ::testing::AssertionResult sameColour(juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    const int d = juce::jmax(std::abs(actual.getRed() - expected.getRed()),
                             std::abs(actual.getGreen() - expected.getGreen()),
                             std::abs(actual.getBlue() - expected.getBlue()),
                             std::abs(actual.getAlpha() - expected.getAlpha()));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString(true) << " instead of "
                                         << expected.toDisplayString(true);
}

// A host automating parameters from a thread of its own: calls change over and over (with a
// seeded random source) until this object goes.
class HostAutomation {
public:
    explicit HostAutomation(std::function<void(juce::Random&)> change)
        : thread([this, change] {
              juce::Random random(7);
              while (running.load()) {
                  change(random);
                  std::this_thread::sleep_for(std::chrono::microseconds(250));
              }
          })
    {
    }
    ~HostAutomation()
    {
        running = false;
        thread.join();
    }
    HostAutomation(const HostAutomation&) = delete;
    HostAutomation& operator=(const HostAutomation&) = delete;

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

// Counts begin and end of change gestures and value changes of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener {
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};

// An editor on the editor base laid out on the plug-in's grid: four knobs bound to real
// parameters in the first knob row (Speed 1 with its octave button, a free one without a snap
// function), the bypass button in the header, the help bar and the XY pad on the filter.
class TestEditor : public ProcessorEditor {
public:
    explicit TestEditor(AudioPluginAudioProcessor& p)
        : ProcessorEditor(p, "Tarnova", "1.1.0"), processor(p), padAttachment(*p.filterCutoffParam,
                                                                             *p.filterResonanceParam, pad, nullptr)
    {
        // Rows: margin, header, margin, knobs, gap, knobs, gap, knobs, margin, help bar, margin.
        for (int height : { 12, 24, 12, 72, 6, 72, 6, 72, 12, 18, 12 })
            rowHeights.add(height);
        // Columns: margin, four knob columns with gaps between them, the pad column, margin.
        for (int width : { 12, 72, 6, 72, 6, 72, 6, 72, 6, 228, 12 })
            columnWidths.add(width);

        addAndMakeVisible(bypass);
        bypass.setButtonText("Bypass");
        bypass.setClickingTogglesState(true);
        bypass.setBounds(getRegion(9, 1, 1, 1).removeFromRight(wideButtonWidth));
        buttonAttachments.add(new juce::ButtonParameterAttachment(*p.isBypassedParam, bypass, nullptr));
        helpComponent.add(&bypass, "Bypass all signal processing");

        helpComponent.setBounds(getRegion(1, 9, 9, 1));

        delayOffset = addKnob(*p.delayTimeOffsetParam, 1, 3, "Offset help");
        spread = addKnob(*p.spreadParam, 3, 3, "");
        speed = addKnob(*p.speed0Param, 5, 3, "Speed help");
        wet = addKnob(*p.wetParam, 7, 3, "Wet help");
        tempo = addKnob(*p.delayTempoBaseParam, 1, 5, "Tempo help");

        speed->bottomRightButton.setButtonText("S");
        speed->bottomRightButton.setClickingTogglesState(true);
        speed->bottomRightButton.setVisible(true);
        buttonAttachments.add(new juce::ButtonParameterAttachment(*p.speedSnap0Param, speed->bottomRightButton, nullptr));
        helpComponent.add(&speed->bottomRightButton, "Snap help");

        addAndMakeVisible(pad);
        helpComponent.add(&pad, "Pad help");
        pad.setBounds(getRegion(9, 3, 1, 5));

        setSize(getRegion(0, 0, columnWidths.size(), rowHeights.size()).getWidth(),
                getRegion(0, 0, columnWidths.size(), rowHeights.size()).getHeight());
    }

    ~TestEditor() override
    {
        // The bypass attachment detaches from the button while the button still exists.
        buttonAttachments.clear();
    }

    mrw::Knob* addKnob(juce::RangedAudioParameter& parameter, int col, int row, const juce::String& help)
    {
        auto* knob = knobs.add(new mrw::Knob(parameter.getName(64)));
        sliderAttachments.add(new juce::SliderParameterAttachment(parameter, knob->slider, nullptr));
        helpComponent.add(knob, help.isNotEmpty() ? help : knob->getName());
        addAndMakeVisible(knob);
        knob->setBounds(getRegion(col, row, 1, 1));
        return knob;
    }

    AudioPluginAudioProcessor& processor;
    juce::TextButton bypass;
    XYController pad;
    XYControllerAttachment padAttachment;
    mrw::Knob* delayOffset = nullptr;
    mrw::Knob* spread = nullptr;
    mrw::Knob* speed = nullptr;
    mrw::Knob* wet = nullptr;
    mrw::Knob* tempo = nullptr;
};

} // namespace editor_test
