// The window system's part lives in this file alone: on X11 the framework's own display
// connection answers who holds the keyboard and moves it; elsewhere only the framework's
// component focus is asked for.
#include <juce_core/system/juce_TargetPlatform.h>
#if JUCE_LINUX || JUCE_BSD
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "mrw/WindowKeyboard.h"

#include <utility>

namespace mrw {

#if JUCE_LINUX || JUCE_BSD

namespace {

using juce::X11Symbols;

::Display* display()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

::Window windowOf(juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? reinterpret_cast<::Window>(peer->getNativeHandle()) : 0;
}

// 0 when the window is gone.
::Window parentOf(::Window window, ::Window& root)
{
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (X11Symbols::getInstance()->xQueryTree(display(), window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        X11Symbols::getInstance()->xFree(children);
    return parent;
}

// The outermost window below the root that holds `window` (a window manager's frame where one
// runs); 0 when the window is gone.
::Window topLevelOf(::Window window)
{
    ::Window root = 0;
    for (;;) {
        const ::Window parent = parentOf(window, root);
        if (parent == 0)
            return 0;
        if (parent == root)
            return window;
        window = parent;
    }
}

bool hasProperty(::Window window, Atom property)
{
    const juce::XWindowSystemUtilities::GetXProperty read(display(), window, property, 0, 1, false, AnyPropertyType);
    return read.success && read.actualType != None;
}

// The host's window as the user knows it: the outermost window around `window` that a window
// manager marks as an application's (WM_STATE), or, without a window manager, the outermost one
// below the root.
::Window applicationWindowOf(::Window window)
{
    const Atom managed = juce::XWindowSystem::getInstance()->getAtoms().state;
    ::Window root = 0;
    ::Window marked = 0;
    for (;;) {
        if (managed != None && hasProperty(window, managed))
            marked = window;
        const ::Window parent = parentOf(window, root);
        if (parent == 0)
            return marked;
        if (parent == root)
            return marked != 0 ? marked : window;
        window = parent;
    }
}

::Window focusedWindow()
{
    ::Window focused = 0;
    int revert = 0;
    X11Symbols::getInstance()->xGetInputFocus(display(), &focused, &revert);
    return focused;
}

bool isViewable(::Window window)
{
    XWindowAttributes attributes;
    return X11Symbols::getInstance()->xGetWindowAttributes(display(), window, &attributes) != 0
           && attributes.map_state == IsViewable;
}

bool isInside(::Window outer, ::Window window)
{
    return juce::XWindowSystem::getInstance()->isParentWindowOf(outer, window);
}

// The window that has the keyboard when it is one of the host's around `editor`: inside the same
// top-level window but not inside the editor's; 0 otherwise (the editor's own window, another
// application's, the pointer's root or none).
::Window hostWindowWithKeyboard(::Window editor)
{
    const ::Window focused = focusedWindow();
    if (focused == None || focused == PointerRoot || isInside(editor, focused))
        return 0;
    const ::Window top = topLevelOf(editor);
    return top != 0 && top != editor && topLevelOf(focused) == top ? focused : 0;
}

} // namespace

void WindowKeyboard::take(juce::Component& component)
{
    takeBacksLeft = maxTakeBacks;
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // A take while the window holds the keyboard already (one box replacing another) keeps the
    // host's window remembered before.
    if (const ::Window host = hostWindowWithKeyboard(windowOf(component)); host != 0)
        returnTo = host;
    peer->grabFocus();
}

bool WindowKeyboard::takeBackFromHost(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || takeBacksLeft <= 0)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ::Window host = hostWindowWithKeyboard(windowOf(component));
    if (host == 0)
        return false;
    --takeBacksLeft;
    returnTo = host;
    // The window's focus coming back hands the keyboard to the component that last had it.
    peer->grabFocus();
    return true;
}

void WindowKeyboard::giveBack(juce::Component& component)
{
    const ::Window host = std::exchange(returnTo, 0);
    takeBacksLeft = 0;
    const ::Window editor = windowOf(component);
    if (editor == 0)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const ::Window top = topLevelOf(editor);
    if (top == 0 || top == editor || !isInside(editor, focusedWindow()))
        return;
    const ::Window target = host != 0 && isViewable(host) && topLevelOf(host) == top ? host : applicationWindowOf(editor);
    if (target != 0 && isViewable(target)) {
        X11Symbols::getInstance()->xSetInputFocus(display(), target, RevertToParent, CurrentTime);
        X11Symbols::getInstance()->xFlush(display());
    }
}

#else

void WindowKeyboard::take(juce::Component& component)
{
    if (auto* peer = component.getPeer())
        peer->grabFocus();
}

bool WindowKeyboard::takeBackFromHost(juce::Component&)
{
    return false;
}

void WindowKeyboard::giveBack(juce::Component&) {}

#endif

} // namespace mrw
