#pragma once
// A component shown as a window on the virtual display, driven with the pointer and the
// keyboard of the X server (its test extension, through the X layer in tools/): every event
// goes through the server to the framework's own connection and arrives as a native event, so
// hit-testing, focus, mouse-over state and propagation work as they do for a user. Wheel steps
// with a reversed direction flag have no X event; those go to the window's peer, the entry
// point the platform layer calls.

#include "message_loop.h"
#include "x11_desktop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace test_support {

// The X layer's input, with the framework's messages handled after every event: the server has
// handled the request, and the framework has read and handled what the server sent it in turn.
class XServerInput {
public:
    XServerInput()
    {
        desktop.setAfterEachEvent([] {
            const auto until = juce::Time::getMillisecondCounter() + 15;
            while (juce::Time::getMillisecondCounter() < until)
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::sleep(1);
            pumpPending();
        });
    }

    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    bool available() const { return desktop.isOpen() && desktop.hasInputExtension(); }

    // The framework's own applications ignore the errors a display without a window manager
    // raises for a new window; a test program is not one, so it does the same.
    void ignoreErrorsLikeAStandaloneApplication() { x11_desktop::ignoreProtocolErrors(); }

    void moveTo(juce::Point<int> screen) { desktop.moveMouseTo(screen.x, screen.y); }

    // 1 left, 3 right; 4 and 5 one wheel notch up and down.
    void button(unsigned number, bool down) { desktop.button(number, down); }

    // A key by its X key symbol.
    void key(unsigned long symbol, bool down) { desktop.key(symbol, down); }

    // Shift is held for symbols on the shifted level of their key.
    void tap(unsigned long symbol) { desktop.tap(symbol); }

    static constexpr unsigned long returnSymbol = x11_desktop::keys::returnKey;
    static constexpr unsigned long escapeSymbol = x11_desktop::keys::escape;
    static constexpr unsigned long backSpaceSymbol = x11_desktop::keys::backSpace;
    static constexpr unsigned long controlSymbol = x11_desktop::keys::control;
    static constexpr unsigned long shiftSymbol = x11_desktop::keys::shift;

private:
    x11_desktop::Desktop desktop;
};

class DesktopWindow {
public:
    explicit DesktopWindow(juce::Component& content)
        : component(content)
    {
        EXPECT_TRUE(input.available()) << "no X server with its test extension";
        input.ignoreErrorsLikeAStandaloneApplication();
        component.setTopLeftPosition(100, 100);
        component.addToDesktop(0);
        component.setVisible(true);
        EXPECT_TRUE(pumpUntil([this] { return component.isShowing() && component.getPeer() != nullptr; }));
        // Focus for the keyboard of the server.
        component.toFront(true);
        pumpPending();
    }

    ~DesktopWindow()
    {
        component.removeFromDesktop();
        pumpPending();
    }

    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    enum Button { left = 1, right = 3 };

    // Moves the pointer to `local` (in `target`'s coordinates), presses and releases a button;
    // with `control`, the Control key is held meanwhile.
    void click(juce::Component& target, juce::Point<int> local, Button button = left, bool control = false)
    {
        if (control)
            input.key(XServerInput::controlSymbol, true);
        press(target, local, button);
        release(button);
        if (control)
            input.key(XServerInput::controlSymbol, false);
    }

    void press(juce::Component& target, juce::Point<int> local, Button button)
    {
        moveTo(target, local);
        input.button(button, true);
    }

    void moveTo(juce::Component& target, juce::Point<int> local)
    {
        input.moveTo(target.localPointToGlobal(local));
    }

    void release(Button button) { input.button(button, false); }

    // One wheel notch over `local` of `target`, up or down, as the server sends it.
    void wheelNotch(juce::Component& target, juce::Point<int> local, bool up)
    {
        moveTo(target, local);
        input.button(up ? 4 : 5, true);
        input.button(up ? 4 : 5, false);
    }

    // A wheel event with the given movement and direction flag, through the window's peer.
    void wheel(juce::Component& target, juce::Point<int> local, float deltaY, bool reversed, float deltaX = 0.0f)
    {
        moveTo(target, local);
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        component.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                              component.getLocalPoint(&target, local).toFloat(),
                                              juce::Time::currentTimeMillis(), details);
        pumpPending();
    }

    void pressReturn() { input.tap(XServerInput::returnSymbol); }
    void pressEscape() { input.tap(XServerInput::escapeSymbol); }
    void pressBackSpace() { input.tap(XServerInput::backSpaceSymbol); }

    // Types plain ASCII text, key by key.
    void type(const juce::String& text)
    {
        for (auto c : text)
            input.tap(static_cast<unsigned long>(c));
    }

private:
    XServerInput input;
    juce::Component& component;
};

} // namespace test_support
