#pragma once
// The one-line help bar along the bottom of the editor: the help text of the registered control
// under the mouse, else a dimmed default text.

#include <juce_gui_basics/juce_gui_basics.h>

namespace mrw {

class HelpComponent : public juce::Component, private juce::ComponentListener {
public:
    HelpComponent();
    ~HelpComponent() override;

    // The text shown (dimmed) while no registered control is under the mouse.
    void setDefaultText(const juce::String& text);
    // Shows text while the mouse is over component or any of its children that has no text of
    // its own. Registering a component again replaces its text. A null component is ignored.
    void add(juce::Component* component, const juce::String& text);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void resized() override;

    // Opacity of the bar's text while it shows a help text, and while it shows the default text.
    static constexpr float helpOpacity = 0.7f;
    static constexpr float defaultOpacity = 0.35f;

    const juce::Label& getLabel() const { return label; }

private:
    void componentBeingDeleted(juce::Component& component) override;
    void showDefaultText();

    juce::String defaultText;
    juce::Label label;
    juce::HashMap<juce::Component*, juce::String> helpTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpComponent)
};

} // namespace mrw
