#pragma once
// A text button whose text follows a juce::Value, with two callbacks beyond a click: one for a
// secondary click (right button, or a click with Control held) and one for a wheel step.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mrw {

class ValueTextButton : public juce::TextButton, private juce::Value::Listener {
public:
    ValueTextButton();
    ~ValueTextButton() override;

    // A secondary click runs onPopupMenuClick (when set) and nothing else: the button is not
    // pressed, and neither dragging nor releasing that press clicks it.
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // One call of onWheel per event with vertical movement; the event never reaches the parent.
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Refer it to a shared value (juce::Value::referTo); the button text follows that value.
    juce::Value value;
    std::function<void()> onPopupMenuClick;
    std::function<void(bool up)> onWheel; // true for a step up

private:
    void valueChanged(juce::Value& changed) override;

    bool secondaryPress = false; // the press now held went to onPopupMenuClick

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueTextButton)
};

} // namespace mrw
