#include "mrw/ValueTextButton.h"

#include <utility>

namespace mrw {

ValueTextButton::ValueTextButton()
{
    value.addListener(this);
}

ValueTextButton::~ValueTextButton()
{
    value.removeListener(this);
}

void ValueTextButton::mouseDown(const juce::MouseEvent& event)
{
    secondaryPress = onPopupMenuClick != nullptr
                     && (event.mods.isRightButtonDown() || event.mods.isCtrlDown());
    if (secondaryPress) {
        // A copy: the callback may replace itself while it runs.
        const auto callback = onPopupMenuClick;
        callback();
        return;
    }
    juce::TextButton::mouseDown(event);
}

void ValueTextButton::mouseDrag(const juce::MouseEvent& event)
{
    // The base button would take a drag of any press as holding it down, and its release as a
    // click.
    if (!secondaryPress)
        juce::TextButton::mouseDrag(event);
}

void ValueTextButton::mouseUp(const juce::MouseEvent& event)
{
    if (std::exchange(secondaryPress, false))
        return;
    juce::TextButton::mouseUp(event);
}

void ValueTextButton::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (!onWheel)
        return;
    float delta = wheel.deltaY;
    if (delta == 0.0f)
        return;
    if (wheel.isReversed)
        delta = -delta;
    const auto callback = onWheel;
    callback(delta > 0.0f);
}

void ValueTextButton::valueChanged(juce::Value& changed)
{
    setButtonText(changed.toString());
}

} // namespace mrw
