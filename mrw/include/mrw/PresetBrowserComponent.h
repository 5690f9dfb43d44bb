#pragma once
// The pop-up of the preset bar. It lies over an area of the editor, dims it, and shows one of
// three boxes in its middle: the browser (categories beside the presets of the selected one;
// clicking a preset loads it), the save box (a name field with "Cancel", "Save" and, to confirm
// replacing a file, "Overwrite") and the delete box (a confirmation with "Cancel" and "Delete").
// It writes and deletes the user's preset files itself and then tells the preset manager the
// new current preset. A save or delete that fails keeps its box open and says why.

#include "mrw/ContainerComponent.h"
#include "mrw/WindowKeyboard.h"
#include "mrw/mrw_presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace mrw {

class PresetBrowserComponent : public juce::Component {
public:
    enum Action { browseAction = 0, saveAction = 1, deleteAction = 2 };

    explicit PresetBrowserComponent(Presets& presets);
    ~PresetBrowserComponent() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void focusLost(FocusChangeType cause) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    // Shows the box for `action` over `area` (in the parent's coordinates), drawn at `scale`; or
    // closes the pop-up when that box is shown already. The delete box opens only while the
    // current preset's file exists.
    void showAt(const juce::Rectangle<int>& area, Action action, float scale);
    void close();

    std::unique_ptr<next::ContainerComponent> content; // the box now built; kept while hidden
    Presets& presets;
    int currentAction = -1; // the Action shown, -1 while closed

private:
    void buildBrowseBox(const juce::Rectangle<int>& area, float scale, int width);
    void buildSaveBox(int width);
    void buildDeleteBox(int width);
    // The box lost the keyboard while open: takes it back when the host's window took it.
    void keyboardLost();

    // The window's keyboard, held while a box is open.
    WindowKeyboard keyboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBrowserComponent)
};

} // namespace mrw
