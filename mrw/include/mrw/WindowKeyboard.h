#pragma once
// The keyboard focus of the window an editor lives in, as the window system sees it. A component
// takes the keyboard only while its window has it. A plug-in's editor is a window inside the
// host's window, and some hosts move the keyboard back into their own window (the one around
// the editor's) right after the editor's window asked for it, when their window is activated
// a moment later than the editor reacted to the click: keys typed then reach the host's window,
// not the editor. The pop-up that takes keys holds its window's keyboard with this while it is
// open: asks for it, asks again when the host's window took it back, and hands it back to the
// host's window when it closes, so the host has its keys (its transport, say) again.

#include <juce_gui_basics/juce_gui_basics.h>

namespace mrw {

class WindowKeyboard {
public:
    // Asks for the keyboard for the window of `component` (which must be showing); remembers the
    // host's window that had it, if one did.
    void take(juce::Component& component);

    // For when `component` lost the keyboard while it should hold it: asks again when the
    // host's window (another window inside the same top-level window) took it, a few times
    // after each take at most, so that a host that insists keeps it. Keys the user gave to
    // another application stay there. Returns whether it asked.
    bool takeBackFromHost(juce::Component& component);

    // Hands the keyboard back to the host's window that had it (or else the host's top-level
    // window) when the window of `component` still has it and lies inside a host's window; an
    // editor that is a top-level window of its own keeps it, as before the take.
    void giveBack(juce::Component& component);

private:
    // A host that takes the keyboard back after a take is not fought for longer than this (a
    // window manager's activation and the host's own reaction to it are two takes).
    static constexpr int maxTakeBacks = 3;

    unsigned long returnTo = 0; // the host's window that had the keyboard; 0 for none
    int takeBacksLeft = 0;
};

} // namespace mrw
