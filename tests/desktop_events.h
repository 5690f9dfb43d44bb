#pragma once
// A component shown as a top-level window on the (virtual) display, and mouse, wheel and key
// events delivered through its window peer: the entry points the platform layer calls for the
// events of the display server, so focus, hit-testing and propagation work as for a user.

#include "message_loop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace test_support {

class DesktopWindow {
public:
    explicit DesktopWindow(juce::Component& content)
        : component(content)
    {
        ignoreXErrorsLikeAStandaloneApplication();
        component.addToDesktop(0);
        component.setVisible(true);
        pumpPending();
        EXPECT_NE(component.getPeer(), nullptr);
    }

    ~DesktopWindow() { component.removeFromDesktop(); }

    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Moves the mouse to `local` (in `target`'s coordinates), presses the buttons in `mods`
    // with any keyboard modifiers of it, and releases them; then delivers what that posted.
    void click(juce::Component& target, juce::Point<int> local,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press(target, local, mods);
        release(target, local, mods);
    }

    void press(juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        const auto position = inWindow(target, local);
        const auto keys = mods.withoutMouseButtons();
        send(position, keys);
        send(position, mods);
    }

    void drag(juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        send(inWindow(target, local), mods);
    }

    void release(juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        send(inWindow(target, local), mods.withoutMouseButtons());
        pumpPending();
    }

    void wheel(juce::Component& target, juce::Point<int> local, float deltaY, bool reversed = false,
               float deltaX = 0.0f)
    {
        const auto position = inWindow(target, local);
        send(position, {});
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, position, now(), details);
        pumpPending();
    }

    // A key with its text character, to whichever component has the keyboard focus.
    bool key(const juce::KeyPress& keyPress)
    {
        const bool used = peer().handleKeyPress(keyPress);
        pumpPending();
        return used;
    }

    void type(const juce::String& text)
    {
        for (auto c : text)
            key(juce::KeyPress(static_cast<int>(c), {}, c));
    }

    juce::ComponentPeer& peer() const { return *component.getPeer(); }

private:
    // A display without a window manager lacks atoms (the window-manager protocols) that the
    // framework sets on a new window; the request fails harmlessly, but the error handler of
    // the X library would end the process. The framework's own applications install a handler
    // that ignores such errors; a test program is not one, so it does the same here.
    // (The X library is the one the framework loads; its headers' macros would clash with the
    // framework's names, so the one function is looked up by name.)
    static void ignoreXErrorsLikeAStandaloneApplication()
    {
        using Handler = int (*)(void* display, void* event);
        void* library = dlopen("libX11.so.6", RTLD_LAZY);
        ASSERT_NE(library, nullptr);
        auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(library, "XSetErrorHandler"));
        ASSERT_NE(setHandler, nullptr);
        setHandler([](void*, void*) { return 0; });
    }

    juce::Point<float> inWindow(juce::Component& target, juce::Point<int> local) const
    {
        return component.getLocalPoint(&target, local).toFloat();
    }

    void send(juce::Point<float> position, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, now());
    }

    // Each event a little later than the one before, so that two clicks are never taken as a
    // double click by accident of timing.
    juce::int64 now() { return clock += 1000; }

    juce::Component& component;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

} // namespace test_support
