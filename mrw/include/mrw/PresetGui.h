#pragma once
// The preset bar: the name of the current preset (with its modified mark) on a button that
// opens the preset browser, "<" and ">" for the previous and next preset, "+" to save and "-" to
// delete, wired to the preset manager and to the browser pop-up. Not a component: the editor
// makes the five buttons its children, places them, adds the pop-up as a hidden child and sets
// browserBounds.

#include "mrw/PresetBrowserComponent.h"
#include "mrw/ValueTextButton.h"
#include "mrw/mrw_presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mrw {

// Opens the folder of a file, or a folder itself, in the desktop's file manager, as the
// framework's revealToUser does, but leaves no finished child process behind: on Linux the
// opener runs as a grandchild, which the system takes over, and the child in between is waited
// for at once.
void revealInFileManager(const juce::File& file);

struct PresetGui {
    explicit PresetGui(Presets& presets);
    ~PresetGui();

    Presets& presets;
    PresetBrowserComponent browser;
    juce::Rectangle<int> browserBounds; // the editor's area under the bar, where the pop-up shows
    float browserScale = 1.0f;
    ValueTextButton nameButton;
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton saveButton { "+" };
    juce::TextButton deleteButton { "-" };

    // Shows a file or folder in the desktop's file manager (revealInFileManager); replaceable,
    // so that tests launch nothing.
    std::function<void(const juce::File&)> reveal = revealInFileManager;

    JUCE_DECLARE_NON_COPYABLE(PresetGui)
};

} // namespace mrw
