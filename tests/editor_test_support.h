#pragma once
// Shared by the editor tests: stepping the message loop, real pointer and key events through
// the X server (XTest), windows on the virtual display, pixels of rendered components, and a
// small editor on the editor base with the plug-in's grid, some knobs bound to real parameters,
// a bound button and the XY pad.

#include "PluginProcessor.h"
#include "ProcessorEditor.h"
#include "XYController.h"
#include "message_loop.h"
#include "x_errors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// The pointer and the keyboard of the X server, driven as a user would: every event goes
// through the server to the framework's own connection and arrives as a native event.
class XInput {
public:
    XInput() : display(XOpenDisplay(nullptr)) {}
    ~XInput()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool available() const { return display != nullptr; }

    // Moves the pointer to a point of a component, in its own coordinates; the framework has
    // handled the motion when this returns.
    void moveTo(const juce::Component& component, juce::Point<int> local)
    {
        const juce::Point<int> screen = component.localPointToGlobal(local);
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        settle();
    }
    void moveToScreen(juce::Point<int> screen)
    {
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        settle();
    }
    // Button 1 is the left button; 4 and 5 are one wheel notch up and down.
    void press(unsigned button)
    {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        settle();
    }
    void release(unsigned button)
    {
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        settle();
    }
    void click(unsigned button = 1)
    {
        press(button);
        release(button);
    }
    void wheel(bool up) { click(up ? 4u : 5u); }
    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        settle();
    }

    // Types text on the keyboard: letters, digits, and the characters "./-+ ".
    void type(const juce::String& text)
    {
        for (auto c : text) {
            KeySym symbol = NoSymbol;
            switch (c) {
            case '.': symbol = XK_period; break;
            case '/': symbol = XK_slash; break;
            case '-': symbol = XK_minus; break;
            case '+': symbol = XK_plus; break;
            case ' ': symbol = XK_space; break;
            default: {
                const char name[2] = { static_cast<char>(c), 0 };
                symbol = XStringToKeysym(name);
            }
            }
            const bool shifted = juce::CharacterFunctions::isUpperCase(c) || c == '+';
            if (shifted)
                key(XK_Shift_L, true);
            key(symbol, true);
            key(symbol, false);
            if (shifted)
                key(XK_Shift_L, false);
        }
    }

private:
    // The server has processed the request and the framework's loop has read what it sent.
    void settle()
    {
        XSync(display, False);
        pumpFor(60);
    }

    Display* display;
};

// A component shown as a window of its own on the virtual display at a fixed place, without
// decorations, until this object goes.
class ShownOnDesktop {
public:
    explicit ShownOnDesktop(juce::Component& c, juce::Point<int> topLeft = { 100, 100 }, int settleMs = 150)
        : component(c)
    {
        EXPECT_TRUE(test_support::ignoreXErrorsLikeAHost());
        component.setTopLeftPosition(topLeft);
        component.setVisible(true);
        component.addToDesktop(0);
        pumpUntil([this] { return component.isShowing() && component.getPeer() != nullptr; });
        pumpFor(settleMs);
    }
    ~ShownOnDesktop()
    {
        component.removeFromDesktop();
        pumpFor(20);
    }
    ShownOnDesktop(const ShownOnDesktop&) = delete;
    ShownOnDesktop& operator=(const ShownOnDesktop&) = delete;

private:
    juce::Component& component;
};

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
