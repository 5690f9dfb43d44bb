#include "PresetGui.h"

namespace mrw {

namespace {

// What a secondary click on the name opens is named as the user's desktop calls it.
#if JUCE_MAC
constexpr const char* nameHelp = "Show preset browser. Right-click / CTRL-click to reveal in Finder. Scroll for prev/next";
#else
constexpr const char* nameHelp = "Show preset browser. Right-click / CTRL-click to reveal in file manager. Scroll for prev/next";
#endif

} // namespace

PresetGui::PresetGui(Presets& p)
    : presets(p), browser(p)
{
    nameButton.setTooltip(nameHelp);
    previousButton.setTooltip("Load previous preset");
    nextButton.setTooltip("Load next preset");
    saveButton.setTooltip("Save preset...");
    deleteButton.setTooltip("Delete current preset...");

    nameButton.value.referTo(presets.presetNameValue);

    nameButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::browseAction, browserScale);
    };
    nameButton.onPopupMenuClick = [this] {
        const auto current = presets.currentPresetFile;
        reveal(current.existsAsFile() ? current : presets.options.directory);
    };
    // A step up loads the previous preset, a step down the next.
    nameButton.onWheel = [this](bool up) { presets.loadPresetRelativeToCurrent(up ? -1 : 1); };
    saveButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::saveAction, browserScale);
    };
    deleteButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::deleteAction, browserScale);
    };
    previousButton.onClick = [this] { presets.loadPresetRelativeToCurrent(-1); };
    nextButton.onClick = [this] { presets.loadPresetRelativeToCurrent(1); };

    // "<" and ">" draw as one pair.
    previousButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges(juce::Button::ConnectedOnLeft);

    // A click leaves the keyboard alone: a button holding it would take Return and Space (a
    // second click, or the host's play key) from whoever should have them.
    for (juce::Button* button :
         std::initializer_list<juce::Button*> { &nameButton, &previousButton, &nextButton, &saveButton, &deleteButton }) {
        button->setWantsKeyboardFocus(false);
        button->setMouseClickGrabsKeyboardFocus(false);
    }
}

PresetGui::~PresetGui() = default;

} // namespace mrw
