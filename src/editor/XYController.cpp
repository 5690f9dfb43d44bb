/*
 * The pad turns a drag into a position from 0 to 1 on each axis, with y flipped so up is 1, and
 * reports each step through its three callbacks. The attachment hooks those callbacks to two
 * parameter attachments. A drag begins one gesture on both parameters, sets both on every move and
 * ends both on mouse up. Parameter changes flow back the other way: each attachment's callback
 * writes one axis of `value` and repaints, so the disc follows automation too.
 */
#include "XYController.h"

#include "mrw/MorrowickLookAndFeel.h"

XYController::XYController() = default;

void XYController::mouseDrag(const juce::MouseEvent& event)
{
    // A press with no movement starts no gesture, so `dragging` stays false and mouseUp then has
    // nothing to end.
    if (!isEnabled() || !event.mouseWasDraggedSinceMouseDown())
        return;
    // `onDragStart` fires once per drag, before the first `onValueChange`, so the gestures are
    // open before any value is set.
    if (!dragging) {
        dragging = true;
        if (onDragStart)
            onDragStart();
    }
    const float px = event.position.x / static_cast<float>(getWidth());
    const float py = event.position.y / static_cast<float>(getHeight());
    // The position is clamped, so a drag outside the pad pins the disc to the edge. On a 100-pixel
    // pad, x 150 gives 1, and y 25 (counted from the top) gives 0.75.
    value = { juce::jlimit(0.0f, 1.0f, px), 1.0f - juce::jlimit(0.0f, 1.0f, py) };
    if (onValueChange)
        onValueChange();
    repaint();
}

void XYController::mouseUp(const juce::MouseEvent&)
{
    // Only a drag that opened a gesture closes one.
    if (!dragging)
        return;
    if (onDragEnd)
        onDragEnd();
    dragging = false;
}

void XYController::paint(juce::Graphics& g)
{
    const float alpha = mrw::disabledAlphaFactor(*this);
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    g.setColour(mrw::multiplyAlpha(findColour(juce::TextButton::buttonColourId), alpha));
    g.fillRect(0.0f, 0.0f, width, height);

    const float radius = discDiameter * 0.5f;
    g.setColour(mrw::multiplyAlpha(findColour(juce::TextButton::buttonOnColourId), alpha));
    // `value.y` is flipped back to a top-down pixel, and the disc's box is offset by its radius so
    // the disc is centred on the position.
    g.fillEllipse(value.x * width - radius, (1.0f - value.y) * height - radius, discDiameter, discDiameter);
}

XYControllerAttachment::XYControllerAttachment(juce::RangedAudioParameter& xParam,
                                               juce::RangedAudioParameter& yParam, XYController& pad,
                                               juce::UndoManager* undoManager)
    : controller(pad),
      xParameter(xParam),
      yParameter(yParam),
      xAttachment(xParameter,
                  [this](float x) {
                      // The pad holds the normalised value, so a skewed parameter range still
                      // spans the pad's full width.
                      controller.value.x = xParameter.convertTo0to1(x);
                      controller.repaint();
                  },
                  undoManager),
      yAttachment(yParameter,
                  [this](float y) {
                      controller.value.y = yParameter.convertTo0to1(y);
                      controller.repaint();
                  },
                  undoManager)
{
    // These lambdas capture `this`, which is why the destructor clears them.
    controller.onDragStart = [this] {
        xAttachment.beginGesture();
        yAttachment.beginGesture();
    };
    controller.onValueChange = [this] {
        // Both parameters are sent on every move, even when only one axis changed.
        xAttachment.setValueAsPartOfGesture(xParameter.convertFrom0to1(controller.value.x));
        yAttachment.setValueAsPartOfGesture(yParameter.convertFrom0to1(controller.value.y));
    };
    controller.onDragEnd = [this] {
        xAttachment.endGesture();
        yAttachment.endGesture();
    };
    // These calls put the disc at the parameters' current values before any change arrives.
    xAttachment.sendInitialUpdate();
    yAttachment.sendInitialUpdate();
}

XYControllerAttachment::~XYControllerAttachment()
{
    controller.onDragStart = nullptr;
    controller.onValueChange = nullptr;
    controller.onDragEnd = nullptr;
}
