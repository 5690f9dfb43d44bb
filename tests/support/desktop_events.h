#pragma once
// A component shown as a window on the virtual display, driven with the pointer and the
// keyboard of the X server (its test extension): every event goes through the server to the
// framework's own connection and arrives as a native event, so hit-testing, focus, mouse-over
// state and propagation work as they do for a user. Wheel steps with a reversed direction flag
// have no X event; those go to the window's peer, the entry point the platform layer calls.
//
// The X libraries are the ones the framework loads; their headers' macros would clash with the
// framework's names, so the few functions used are looked up by name.

#include "message_loop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace test_support {

class XServerInput {
    static constexpr int connectAttempts = 20;
    static constexpr int retryDelayMs = 250;

public:
    XServerInput()
    {
        x11 = dlopen("libX11.so.6", RTLD_LAZY);
        xtst = dlopen("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;
        load(x11, "XOpenDisplay", openDisplay);
        load(x11, "XCloseDisplay", closeDisplay);
        load(x11, "XSync", sync);
        load(x11, "XKeysymToKeycode", keysymToKeycode);
        load(x11, "XKeycodeToKeysym", keycodeToKeysym);
        load(x11, "XSetErrorHandler", setErrorHandler);
        load(xtst, "XTestFakeMotionEvent", fakeMotion);
        load(xtst, "XTestFakeButtonEvent", fakeButton);
        load(xtst, "XTestFakeKeyEvent", fakeKey);
        // A display server that many test programs connect to at once may turn a connection
        // away for a moment (seen on a loaded machine); a user's display does not, so a few
        // tries are enough.
        for (int attempt = 0; openDisplay != nullptr && display == nullptr && attempt < connectAttempts; ++attempt) {
            if (attempt > 0)
                juce::Thread::sleep(retryDelayMs);
            display = openDisplay(nullptr);
        }
    }

    ~XServerInput()
    {
        if (display != nullptr)
            closeDisplay(display);
    }

    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    bool available() const
    {
        return display != nullptr && sync != nullptr && keysymToKeycode != nullptr && keycodeToKeysym != nullptr
               && setErrorHandler != nullptr && fakeMotion != nullptr && fakeButton != nullptr && fakeKey != nullptr;
    }

    // A display without a window manager lacks atoms (the window-manager protocols) that the
    // framework sets on a new window; the request fails harmlessly, but the X library's default
    // error handler would end the process. The framework's own applications install a handler
    // that ignores such errors; a test program is not one, so it does the same.
    void ignoreErrorsLikeAStandaloneApplication() { setErrorHandler([](void*, void*) { return 0; }); }

    void moveTo(juce::Point<int> screen)
    {
        fakeMotion(display, -1, screen.x, screen.y, 0);
        settle();
    }

    // 1 left, 3 right; 4 and 5 one wheel notch up and down.
    void button(unsigned number, bool down)
    {
        fakeButton(display, number, down ? 1 : 0, 0);
        settle();
    }

    // A key by its X key symbol; Shift is held for symbols on the shifted level of their key.
    void key(unsigned long symbol, bool down)
    {
        fakeKey(display, keysymToKeycode(display, symbol), down ? 1 : 0, 0);
        settle();
    }

    void tap(unsigned long symbol)
    {
        const unsigned char code = keysymToKeycode(display, symbol);
        const bool shifted = keycodeToKeysym(display, code, 0) != symbol;
        if (shifted)
            key(shiftSymbol, true);
        key(symbol, true);
        key(symbol, false);
        if (shifted)
            key(shiftSymbol, false);
    }

    static constexpr unsigned long returnSymbol = 0xff0d;
    static constexpr unsigned long escapeSymbol = 0xff1b;
    static constexpr unsigned long backSpaceSymbol = 0xff08;
    static constexpr unsigned long controlSymbol = 0xffe3;
    static constexpr unsigned long shiftSymbol = 0xffe1;

private:
    template <typename Function>
    static void load(void* library, const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(dlsym(library, name));
    }

    // The server has handled the request, and the framework has read and handled what the
    // server sent it in turn.
    void settle()
    {
        sync(display, 0);
        const auto until = juce::Time::getMillisecondCounter() + 15;
        while (juce::Time::getMillisecondCounter() < until)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        pumpPending();
    }

    using Display = void;
    using ErrorHandler = int (*)(Display*, void*);
    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    int (*sync)(Display*, int) = nullptr;
    unsigned char (*keysymToKeycode)(Display*, unsigned long) = nullptr;
    unsigned long (*keycodeToKeysym)(Display*, unsigned char, int) = nullptr;
    ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(Display*, unsigned, int, unsigned long) = nullptr;
    int (*fakeKey)(Display*, unsigned, int, unsigned long) = nullptr;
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
