#include "mrw/Knob.h"

#include "mrw/MorrowickLookAndFeel.h"

#include <cfenv>
#include <cmath>

namespace mrw {

namespace {

constexpr auto knobSliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;

// A wheel step with the velocity modifier held moves a tenth as far.
constexpr float fineWheelFactor = 0.1f;

// Stepped ranges with at most this many values have their texts listed when typed text is not a
// number (note names, for instance).
constexpr double maxNamedValues = 1024.0;

// Nearest integer with halves to even (the label band of a 15-high font is 16; of 14.5, 14).
int nearestEven(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

// A plain decimal number, optionally with an exponent and followed by the slider's suffix.
bool isNumber(const juce::String& text, const juce::String& suffix)
{
    juce::String t = text.trim();
    if (suffix.trim().isNotEmpty() && t.endsWith(suffix.trim()))
        t = t.dropLastCharacters(suffix.trim().length()).trimEnd();
    auto p = t.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (p.isDigit()) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (p.isDigit()) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!p.isDigit())
            return false;
        while (p.isDigit())
            ++p;
    }
    return p.isEmpty();
}

} // namespace

KnobLabel::KnobLabel()
{
    setJustificationType(juce::Justification::centred);
    setBorderSize(juce::BorderSize<int>(0));
    // Edit on a single click; leaving the editor keeps what was typed.
    setEditable(true, false, false);
    // Only the text editor takes the keyboard, while a value is typed: the label itself never
    // holds it, so keys the knob does not use go on to the host.
    setWantsKeyboardFocus(false);
}

juce::TextEditor* KnobLabel::createEditorComponent()
{
    juce::TextEditor* editor = juce::Label::createEditorComponent();
    editor->setIndents(2, 2);
    editor->setBorder(juce::BorderSize<int>(0));
    editor->setJustification(getJustificationType());
    editor->setSelectAllWhenFocused(true);
    // Listened to after the editor's own handling, so the whole selection is what remains.
    editor->addMouseListener(&openingDoubleClick, false);
    openingDoubleClick.opened();
    return editor;
}

void KnobLabel::OpeningDoubleClick::mouseDown(const juce::MouseEvent& event)
{
    holding = firstPress && event.getNumberOfClicks() > 1;
    firstPress = false;
    keepAllSelected(event);
}

void KnobLabel::OpeningDoubleClick::mouseDrag(const juce::MouseEvent& event)
{
    keepAllSelected(event);
}

void KnobLabel::OpeningDoubleClick::mouseUp(const juce::MouseEvent& event)
{
    keepAllSelected(event);
}

void KnobLabel::OpeningDoubleClick::mouseDoubleClick(const juce::MouseEvent& event)
{
    keepAllSelected(event);
}

void KnobLabel::OpeningDoubleClick::keepAllSelected(const juce::MouseEvent& event) const
{
    if (!holding)
        return;
    if (auto* editor = dynamic_cast<juce::TextEditor*>(event.eventComponent))
        editor->setHighlightedRegion({ 0, editor->getTotalNumChars() });
}

SliderWithExternalLabel::SliderWithExternalLabel(juce::Label& label)
    : juce::Slider(knobSliderStyle, juce::Slider::NoTextBox), externalLabel(&label)
{
    externalLabel->addListener(this);
}

SliderWithExternalLabel::~SliderWithExternalLabel()
{
    externalLabel->removeListener(this);
}

void SliderWithExternalLabel::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    juce::MouseWheelDetails details = wheel;
    const bool modifierSwaps = getVelocityModeIsSwappable()
                               && event.mods.testFlags(juce::ModifierKeys::ctrlAltCommandModifiers);
    if (getVelocityBasedMode() != modifierSwaps)
        details.deltaY *= fineWheelFactor;
    juce::Slider::mouseWheelMove(event, details);
}

void SliderWithExternalLabel::valueChanged()
{
    externalLabel->setText(getTextFromValue(getValue()), juce::sendNotificationSync);
}

bool SliderWithExternalLabel::findValueNamed(const juce::String& text, double& value)
{
    const juce::Range<double> range = getRange();
    const double interval = getInterval();
    if (interval <= 0.0 || range.getLength() / interval > maxNamedValues)
        return false;
    const juce::String wanted = text.trim();
    const int count = juce::roundToInt(range.getLength() / interval);
    for (int i = 0; i <= count; ++i) {
        const double candidate = juce::jmin(range.getEnd(), range.getStart() + interval * i);
        if (getTextFromValue(candidate).trim() == wanted) {
            value = candidate;
            return true;
        }
    }
    return false;
}

bool SliderWithExternalLabel::readTypedNumber(const juce::String& text, double& value)
{
    if (isNumber(text, getTextValueSuffix())) {
        value = getValueFromText(text);
        return true;
    }
    const juce::String trimmed = text.trim();
    for (const TypedUnit& unit : typedUnits) {
        if (!trimmed.endsWithIgnoreCase(unit.name))
            continue;
        // "ms" ends in "s" too: a unit counts only where what stands before it is a number.
        const juce::String number = trimmed.dropLastCharacters(unit.name.length()).trimEnd();
        // The number is read as it is: the slider's own reading would first hold it to the
        // range, which is in the other unit.
        if (isNumber(number, {})) {
            value = number.getDoubleValue() * unit.factor;
            return true;
        }
    }
    return false;
}

void SliderWithExternalLabel::labelTextChanged(juce::Label* label)
{
    if (label != externalLabel)
        return;
    const juce::String text = label->getText();
    const juce::String suffix = getTextValueSuffix();
    const double current = getValue();

    double value = current;
    bool changes = false;
    double typed = 0.0;
    if (isNumber(getTextFromValue(current), suffix) && readTypedNumber(text, typed)) {
        // Numbers within one unit of the last shown decimal place are the value's own text read
        // back, so they do not move it.
        value = typed;
        changes = std::abs(current - value) > std::pow(10.0, -getNumDecimalPlacesToDisplay());
    } else if (findValueNamed(text, value)) {
        // A name is exact: any other value's name selects that value.
        changes = value != current;
    }

    if (changes) {
        setValue(value, juce::sendNotificationSync);
        return;
    }
    // Not a value, or the value already set: the label shows the value's own text again.
    externalLabel->setText(getTextFromValue(current), juce::dontSendNotification);
}

double KnobSlider::snapValue(double attemptedValue, juce::Slider::DragMode dragMode)
{
    if (dragMode == juce::Slider::velocityDrag || !snapFunction)
        return attemptedValue;
    if (dragMode == juce::Slider::notDragging)
        return snapFunction(attemptedValue, attemptedValue > getValue() ? 1 : -1);
    return snapFunction(attemptedValue, 0);
}

void KnobSlider::paint(juce::Graphics& g)
{
    if (!isRotary())
        return;

    const float alpha = disabledAlphaFactor(*this);
    const auto proportion = static_cast<float>(valueToProportionOfLength(getValue()));
    const juce::Colour disc = multiplyAlpha(findColour(juce::Slider::rotarySliderOutlineColourId, true), alpha);
    const juce::Colour fill = multiplyAlpha(findColour(juce::Slider::rotarySliderFillColourId, true), alpha);
    const juce::Colour pointer = multiplyAlpha(findColour(juce::Slider::textBoxTextColourId), alpha);

    const juce::Rectangle<float> bounds = getLookAndFeel().getSliderLayout(*this).sliderBounds.toFloat();
    const float radius = juce::jmin(bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float lineWidth = radius * 0.125f;
    const float arcRadius = radius - lineWidth * 0.5f;
    const float cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const float cy = bounds.getY() + bounds.getHeight() * 0.5f;
    const juce::Slider::RotaryParameters rotary = getRotaryParameters();
    const float s0 = rotary.startAngleRadians;
    const float s1 = rotary.endAngleRadians;

    g.setColour(disc);
    g.fillEllipse(cx - radius, cy - radius, radius * 2.0f, radius * 2.0f);

    const juce::PathStrokeType stroke(lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    juce::Path track;
    track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, s0, s1, true);
    g.setColour(fill.withBrightness(juce::jmin(1.0f, fill.getBrightness() * 0.3f)));
    g.strokePath(track, stroke);

    const float shown = (displayedValue >= 0.0f && displayedValue <= 1.0f) ? displayedValue : proportion;
    juce::Path arc;
    arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, s0, s0 + shown * (s1 - s0), true);
    g.setColour(fill);
    g.strokePath(arc, stroke);

    juce::Path needle;
    needle.addRectangle(-0.25f * lineWidth, 0.5f * lineWidth - arcRadius, 0.5f * lineWidth, 0.4f * radius);
    needle.applyTransform(juce::AffineTransform::rotation(s0 + proportion * (s1 - s0)).translated(cx, cy));
    g.setColour(pointer);
    g.fillPath(needle);
}

void ModulationAmountSlider::paint(juce::Graphics& g)
{
    if (!isRotary())
        return;
    const float alpha = disabledAlphaFactor(*this);
    const juce::Rectangle<float> bounds = getLocalBounds().toFloat();
    const float radius = juce::jmin(bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float lineWidth = radius * 0.125f;
    const float arcRadius = radius - lineWidth * 0.5f;
    const juce::Slider::RotaryParameters rotary = getRotaryParameters();
    const auto proportion = static_cast<float>(valueToProportionOfLength(getValue()));
    juce::Path arc;
    arc.addCentredArc(bounds.getCentreX(), bounds.getCentreY(), arcRadius, arcRadius, 0.0f, rotary.startAngleRadians,
                      rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians),
                      true);
    g.setColour(multiplyAlpha(findColour(juce::Slider::rotarySliderFillColourId, true), alpha));
    g.strokePath(arc, juce::PathStrokeType(lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

Knob::Knob(const juce::String& name)
    : juce::Component(name), slider(valueLabel), modulationSlider(modulationLabel)
{
    addAndMakeVisible(slider);
    slider.addListener(this);
    slider.addMouseListener(this, false);
    valueLabel.addMouseListener(this, true);

    valueLabel.onEditorHide = [this] {
        valueLabel.setVisible(false);
        nameLabel.setVisible(true);
    };

    addChildComponent(valueLabel);
    modulationSlider.addListener(this);
    modulationSlider.addMouseListener(this, false);
    addChildComponent(modulationSlider);
    addChildComponent(modulationLabel);
    nameLabel.addMouseListener(this, true);

    nameLabel.setEditable(false, false, false);
    addAndMakeVisible(nameLabel);
    nameLabel.setText(name, juce::dontSendNotification);

    // The corner buttons are part of the knob for the band too, and a click leaves the keyboard
    // where it was (Return or Space would otherwise click them again).
    for (juce::TextButton* button : { &topLeftButton, &topRightButton, &bottomLeftButton, &bottomRightButton }) {
        addChildComponent(button);
        button->addMouseListener(this, false);
        button->setWantsKeyboardFocus(false);
        button->setMouseClickGrabsKeyboardFocus(false);
    }
}

Knob::~Knob()
{
    slider.removeListener(this);
    modulationSlider.removeListener(this);
    slider.removeMouseListener(this);
    modulationSlider.removeMouseListener(this);
    valueLabel.removeMouseListener(this);
    nameLabel.removeMouseListener(this);
    for (juce::TextButton* button : { &topLeftButton, &topRightButton, &bottomLeftButton, &bottomRightButton })
        button->removeMouseListener(this);
}

void Knob::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The band follows the name label's current font, one pixel taller than the text.
    const int band = juce::jmin(h, nearestEven(static_cast<double>(nameLabel.getFont().getHeight()) + 1.0));
    const juce::Font font = nameLabel.getFont().withHeight(static_cast<float>(band) * 0.9f);
    for (KnobLabel* label : { &nameLabel, &valueLabel, &modulationLabel }) {
        label->setFont(font);
        label->setBounds(0, h - band, w, band);
    }

    const int side = juce::jmin(w, h - band);
    const int dial = side - side / 6 - 2;
    slider.setBounds((w - dial) / 2, (h - band - dial) / 2, dial, dial);

    const int inner = nearestEven(slider.getHeight() * 0.5);
    modulationSlider.setBounds(slider.getX() + (slider.getWidth() - inner) / 2,
                               slider.getY() + (slider.getHeight() - inner) / 2, inner, inner);

    const int corner = side / 3;
    const int button = juce::jmax(corner, 2) - 2;
    const int bandTop = h - band;
    topLeftButton.setBounds(1, 1, button, button);
    bottomLeftButton.setBounds(1, bandTop - corner + 1, button, button);
    bottomRightButton.setBounds(w - corner + 1, bandTop - corner + 1, button, button);
    topRightButton.setBounds(w - corner + 1, 1, button, button);
}

void Knob::setDisplayedValue(float proportion)
{
    if (slider.displayedValue == proportion)
        return;
    slider.displayedValue = proportion;
    slider.repaint();
}

void Knob::updateLabelVisibility()
{
    // Over any part of the knob (slider, labels, corner buttons, the space between), or
    // dragging its slider wherever the pointer has gone.
    const bool showValue = isMouseOver(true) || slider.isMouseOverOrDragging(true);
    valueLabel.setVisible(showValue);
    nameLabel.setVisible(!showValue);
    modulationLabel.setVisible(false);
}

void Knob::mouseEnter(const juce::MouseEvent&)
{
    updateLabelVisibility();
}

void Knob::mouseExit(const juce::MouseEvent&)
{
    // While a value is typed the labels stay; closing the editor shows the name again.
    if (nameLabel.isBeingEdited() || valueLabel.isBeingEdited())
        return;
    updateLabelVisibility();
}

void Knob::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    updateLabelVisibility();
    juce::Component::mouseWheelMove(event, wheel);
}

void Knob::sliderDragStarted(juce::Slider*) {}

void Knob::sliderDragEnded(juce::Slider*)
{
    updateLabelVisibility();
}

void Knob::sliderValueChanged(juce::Slider*)
{
    updateLabelVisibility();
}

} // namespace mrw
