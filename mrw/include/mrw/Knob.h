#pragma once
// The editor's rotary control for one parameter: a round slider above a label band that shows
// the knob's name at rest and its value (editable with a single click) under the mouse, with up
// to four small corner buttons.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace mrw {

// A label that can be edited with a single click; its text editor fits the knob's small band.
class KnobLabel : public juce::Label {
public:
    KnobLabel();

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    // Many users double-click a value to type a new one: the first click opens the editor with
    // the whole value selected, and the second would select only the word under the pointer
    // ("500" of "500.00"), so that "1.2 s" typed gives "1.2 s.00". A second click of a double
    // click that lands in the editor just opened keeps the whole value selected instead; later
    // clicks place the caret as usual.
    class OpeningDoubleClick : public juce::MouseListener {
    public:
        // The editor just opened; its first press decides.
        void opened() { firstPress = true; }

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;

    private:
        // Selects the whole text while the press is the opening double click's second one.
        void keepAllSelected(const juce::MouseEvent& event) const;

        bool firstPress = false;
        bool holding = false;
    };

    OpeningDoubleClick openingDoubleClick;
};

// A rotary slider whose value text lives in a label outside it: value changes are written into
// the label, and text typed into the label sets the value.
class SliderWithExternalLabel : public juce::Slider, private juce::Label::Listener {
public:
    // label shows this slider's value and must outlive it.
    explicit SliderWithExternalLabel(juce::Label& label);
    ~SliderWithExternalLabel() override;

    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void valueChanged() override;

    // A unit that a typed number may carry, and how many of the slider's own units one of it is
    // (for a slider in milliseconds: "ms" 1, "s" 1000).
    struct TypedUnit {
        juce::String name;
        double factor;
    };
    // The units this slider's typed numbers may carry, in any case, with or without a blank
    // before them; none by default.
    std::vector<TypedUnit> typedUnits;

private:
    // Typed text sets the value only when it reads as one: a number (with one of typedUnits or
    // none) when the slider shows numbers, or the exact text of one of its values. Anything else
    // (letters, nothing, a note name that does not exist, a unit the slider does not have) leaves
    // the value and puts its text back, where the framework's parsing would read it as 0 or as
    // the first choice.
    void labelTextChanged(juce::Label* label) override;
    // The value of text that is a number, bare or followed by one of typedUnits, in the slider's
    // own unit; false for any other text.
    bool readTypedNumber(const juce::String& text, double& value);
    // The value whose text is exactly text, among the legal values of a stepped range small
    // enough to list; false when there is none.
    bool findValueNamed(const juce::String& text, double& value);

    juce::Label* externalLabel;
};

class KnobSlider : public SliderWithExternalLabel {
public:
    using SliderWithExternalLabel::SliderWithExternalLabel;

    void paint(juce::Graphics& g) override;
    double snapValue(double attemptedValue, juce::Slider::DragMode dragMode) override;

    // Given a proposed value and a step (0: the nearest allowed value, -1 or +1: the allowed
    // value one further down or up), the value to use. Empty: values are free.
    std::function<double(double value, int step)> snapFunction;
    // A proportion 0..1 that the value arc shows instead of the slider's position; any other
    // value (-1 at first) shows the position.
    float displayedValue = -1.0f;
};

// The modulation amount of a knob: a small ring inside the knob. This editor keeps it hidden.
class ModulationAmountSlider : public SliderWithExternalLabel {
public:
    using SliderWithExternalLabel::SliderWithExternalLabel;

    void paint(juce::Graphics& g) override;
};

class Knob : public juce::Component, private juce::Slider::Listener {
public:
    explicit Knob(const juce::String& name);
    ~Knob() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void resized() override;

    // Lets the value arc show proportion (the effective value when it differs from the set
    // one); repaints only when the proportion changed.
    void setDisplayedValue(float proportion);

private:
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void updateLabelVisibility();

public:
    KnobLabel nameLabel;
    KnobLabel valueLabel;
    KnobSlider slider;
    KnobLabel modulationLabel;
    ModulationAmountSlider modulationSlider;
    juce::TextButton topLeftButton;
    juce::TextButton topRightButton;
    juce::TextButton bottomLeftButton;
    juce::TextButton bottomRightButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Knob)
};

} // namespace mrw
