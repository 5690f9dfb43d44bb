#pragma once
// A square pad with a disc at a two-dimensional position, and the attachment that binds its two
// axes to two parameters (the editor's low-pass filter: cutoff across, resonance up).

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class XYController : public juce::Component {
public:
    XYController();

    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // Diameter of the disc that marks the position, in pixels.
    static constexpr float discDiameter = 15.0f;

    // x from 0 (left) to 1 (right), y from 0 (bottom) to 1 (top).
    juce::Point<float> value;
    std::function<void()> onDragStart;
    std::function<void()> onValueChange;
    std::function<void()> onDragEnd;

private:
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XYController)
};

// Binds a pad in both directions: parameter changes move the disc, a drag sets both parameters
// inside one change gesture. The pad must outlive the attachment.
class XYControllerAttachment {
public:
    XYControllerAttachment(juce::RangedAudioParameter& xParameter, juce::RangedAudioParameter& yParameter,
                           XYController& controller, juce::UndoManager* undoManager);
    // Clears the pad's callbacks, which point at this attachment.
    ~XYControllerAttachment();

private:
    XYController& controller;
    juce::RangedAudioParameter& xParameter;
    juce::RangedAudioParameter& yParameter;
    juce::ParameterAttachment xAttachment;
    juce::ParameterAttachment yAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XYControllerAttachment)
};
