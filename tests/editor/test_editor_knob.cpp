// The knob: its layout at 72 x 72 and on further layouts, the labels under the real mouse (on
// every part of the knob, its corner buttons included, and while dragging), wheel steps (a tenth
// with a modifier), the snap hook's steps for wheel and drag, typed values (with units, and
// text that is no value), and the displayed value that the arc shows.

#include "PluginEditor.h"
#include "editor_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

using editor_test::sameColour;

TEST(KnobLayout, At72x72)
{
    mrw::Knob knob("Name");
    ASSERT_EQ(knob.nameLabel.getFont().getHeight(), 15.0f); // the label's default font
    knob.setBounds(0, 0, 72, 72);

    // Band: nearest(15 + 1) = 16 at y 72 - 16; side S = min(72, 56) = 56, dial 56 - 9 - 2 = 45;
    // corner cell T = 56 / 3 = 18, button 16.
    for (const juce::Label* label : { &knob.nameLabel, &knob.valueLabel, &knob.modulationLabel }) {
        EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 56, 72, 16));
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.4f);
    }
    EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(13, 5, 45, 45));
    EXPECT_EQ(knob.modulationSlider.getBounds(), juce::Rectangle<int>(24, 16, 22, 22)); // nearest(22.5) = 22, centred
    EXPECT_EQ(knob.topLeftButton.getBounds(), juce::Rectangle<int>(1, 1, 16, 16));
    EXPECT_EQ(knob.topRightButton.getBounds(), juce::Rectangle<int>(55, 1, 16, 16));
    EXPECT_EQ(knob.bottomLeftButton.getBounds(), juce::Rectangle<int>(1, 39, 16, 16));
    EXPECT_EQ(knob.bottomRightButton.getBounds(), juce::Rectangle<int>(55, 39, 16, 16));

    // At rest only the slider and the name show.
    EXPECT_TRUE(knob.slider.isVisible());
    EXPECT_TRUE(knob.nameLabel.isVisible());
    EXPECT_FALSE(knob.valueLabel.isVisible());
    EXPECT_FALSE(knob.modulationLabel.isVisible());
    EXPECT_FALSE(knob.modulationSlider.isVisible());
    EXPECT_FALSE(knob.bottomRightButton.isVisible());
}

TEST(KnobLayout, EachLayoutStartsFromTheFontTheLastOneSet)
{
    // Bands 16, 15, 14, 14 (fonts 14.4, 13.5, 12.6, 12.6): nearest(14.4 + 1) = 15,
    // nearest(13.5 + 1) = 14 (halves to even), nearest(12.6 + 1) = 14.
    mrw::Knob knob("Name");
    const int bands[] = { 16, 15, 14, 14 };
    knob.setBounds(0, 0, 72, 72); // the first layout
    for (int band : bands) {
        SCOPED_TRACE(band);
        EXPECT_EQ(knob.nameLabel.getHeight(), band);
        EXPECT_NEAR(knob.nameLabel.getFont().getHeight(), band * 0.9f, 1e-5f);
        knob.resized();
    }
}

TEST(KnobLayout, CornerButtonsVanishOnATinyKnob)
{
    // 20 x 20: band 16, S = min(20, 4) = 4 < 9, so T = 1 and B = max(1, 2) - 2 = 0.
    mrw::Knob knob("Name");
    knob.setBounds(0, 0, 20, 20);
    EXPECT_EQ(knob.bottomRightButton.getWidth(), 0);
    EXPECT_EQ(knob.topLeftButton.getHeight(), 0);
    // S = 8 still gives none; S = 9 gives 1.
    mrw::Knob small("a"), larger("b");
    small.setBounds(0, 0, 8, 24);
    larger.setBounds(0, 0, 9, 25);
    EXPECT_EQ(small.bottomRightButton.getWidth(), 0);
    EXPECT_EQ(larger.bottomRightButton.getWidth(), 1);
}

TEST(KnobSnap, StepsByKindOfChange)
{
    juce::Label label;
    mrw::KnobSlider slider(label);
    slider.setRange(-2.0, 2.0, 0.01);
    slider.setValue(0.5);
    EXPECT_EQ(slider.snapValue(0.7, juce::Slider::notDragging), 0.7); // no snap function: free

    std::vector<int> steps;
    slider.snapFunction = [&steps](double value, int step) {
        steps.push_back(step);
        return value * 2.0;
    };
    EXPECT_EQ(slider.snapValue(0.7, juce::Slider::notDragging), 1.4);
    EXPECT_EQ(slider.snapValue(0.3, juce::Slider::notDragging), 0.6);
    EXPECT_EQ(slider.snapValue(0.5, juce::Slider::notDragging), 1.0); // equal counts as down
    EXPECT_EQ(slider.snapValue(0.9, juce::Slider::absoluteDrag), 1.8);
    EXPECT_EQ(slider.snapValue(0.9, juce::Slider::velocityDrag), 0.9);
    EXPECT_EQ(steps, (std::vector<int> { 1, -1, -1, 0 }));
}

// The test editor on the virtual display, with the real pointer and keyboard.
class KnobUnderTheMouse : public ::testing::Test {
protected:
    // The centre of a knob's slider, in editor coordinates.
    static juce::Point<int> sliderCentre(const mrw::Knob& knob)
    {
        return knob.getPosition() + knob.slider.getBounds().getCentre();
    }
    static juce::Point<int> band(const mrw::Knob& knob) { return knob.getPosition() + juce::Point<int>(36, 64); }

    void wheel(mrw::Knob& knob, bool up, bool fine = false)
    {
        if (fine)
            keyboard.key(test_support::XServerInput::controlSymbol, true);
        window.wheelNotch(editor, sliderCentre(knob), up);
        if (fine)
            keyboard.key(test_support::XServerInput::controlSymbol, false);
    }

    AudioPluginAudioProcessor processor;
    editor_test::TestEditor editor { processor };
    test_support::DesktopWindow window { editor };
    test_support::XServerInput keyboard; // for keys held down across pointer events
};

TEST_F(KnobUnderTheMouse, ValueShowsWhileHoveredNameAtRest)
{
    mrw::Knob& knob = *editor.spread;
    window.moveTo(editor, sliderCentre(knob));
    EXPECT_TRUE(knob.valueLabel.isVisible());
    EXPECT_FALSE(knob.nameLabel.isVisible());
    EXPECT_EQ(knob.valueLabel.getText(), "1.00");
    window.moveTo(editor, band(knob));
    EXPECT_TRUE(knob.valueLabel.isVisible());
    window.moveTo(editor, { 6, 6 });
    EXPECT_FALSE(knob.valueLabel.isVisible());
    EXPECT_TRUE(knob.nameLabel.isVisible());
    EXPECT_EQ(knob.nameLabel.getText(), "Spread");
}

TEST_F(KnobUnderTheMouse, BandShowsTheValueWhileThePointerIsOnAnyPartOfTheKnob)
{
    // From the slider onto a corner button ("S" of Speed 1, and a "T" on the offset knob as the
    // delay knobs have one), then away as a hand moves, several pixels per event: the band shows
    // the value while the pointer is anywhere on the knob and the name once it has left, also
    // when it leaves straight from the button for the gap or the next knob.
    mrw::Knob& offsetKnob = *editor.delayOffset;
    offsetKnob.bottomRightButton.setButtonText("T");
    offsetKnob.bottomRightButton.setVisible(true);
    const struct {
        const char* what;
        mrw::Knob* knob;
        juce::Point<int> step;
    } exits[] = {
        { "right off S onto the next knob", editor.speed, { 8, 0 } },
        { "down and right off S", editor.speed, { 6, 5 } },
        { "up off S through the knob", editor.speed, { 0, -9 } },
        { "right off T", &offsetKnob, { 7, 0 } },
        { "down and right off T", &offsetKnob, { 5, 7 } },
    };
    for (const auto& e : exits) {
        SCOPED_TRACE(e.what);
        mrw::Knob& knob = *e.knob;
        window.moveTo(editor, sliderCentre(knob));
        EXPECT_TRUE(knob.valueLabel.isVisible());
        juce::Point<int> at = knob.getPosition() + knob.bottomRightButton.getBounds().getCentre();
        window.moveTo(editor, at);
        EXPECT_TRUE(knob.valueLabel.isVisible()) << "on the corner button";
        EXPECT_FALSE(knob.nameLabel.isVisible());
        while (knob.getBounds().contains(at)) {
            at += e.step;
            window.moveTo(editor, at);
            if (knob.getBounds().contains(at))
                EXPECT_TRUE(knob.valueLabel.isVisible()) << "still on the knob at " << at.toString();
        }
        EXPECT_FALSE(knob.valueLabel.isVisible()) << "left at " << at.toString();
        EXPECT_TRUE(knob.nameLabel.isVisible());
        window.moveTo(editor, { 6, 6 });
    }

    // A drag keeps the value showing wherever the pointer goes; letting go away from the knob
    // shows the name.
    mrw::Knob& knob = *editor.spread;
    const juce::Point<int> centre = sliderCentre(knob);
    window.press(editor, centre, test_support::DesktopWindow::left);
    for (int dx = 10; dx <= 120; dx += 10) {
        window.moveTo(editor, centre + juce::Point<int>(dx, 0));
        EXPECT_TRUE(knob.valueLabel.isVisible()) << dx << " pixels to the right";
    }
    window.release(test_support::DesktopWindow::left);
    EXPECT_FALSE(knob.valueLabel.isVisible());
    EXPECT_TRUE(knob.nameLabel.isVisible());
}

TEST_F(KnobUnderTheMouse, WheelStepsAndATenthWithControl)
{
    // One notch of the X wheel is 50/256 of a wheel unit and a unit moves the slider by 0.15 of
    // its length: on the 0..2000 ms offset (linear) a notch is 58.59375 ms, 5.859375 with
    // Control held; the parameter keeps steps of 0.01.
    const struct {
        bool up, fine;
        float expected;
    } cases[] = {
        { true, false, 750.0f + 58.59f },
        { false, false, 750.0f - 58.59f },
        { true, true, 750.0f + 5.86f },
        { false, true, 750.0f - 5.86f },
    };
    for (const auto& c : cases) {
        processor.delayTimeOffsetParam->setValueNotifyingHost(processor.delayTimeOffsetParam->convertTo0to1(750.0f));
        editor_test::pumpFor(10);
        editor_test::GestureCounter gestures(*processor.delayTimeOffsetParam);
        wheel(*editor.delayOffset, c.up, c.fine);
        EXPECT_NEAR(processor.delayTimeOffsetParam->get(), c.expected, 0.006f) << c.up << c.fine;
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
        EXPECT_TRUE(editor.delayOffset->valueLabel.isVisible());
    }
}

TEST_F(KnobUnderTheMouse, SnapHookGetsTheStepOfEachChange)
{
    std::vector<int> steps;
    mrw::Knob& knob = *editor.speed;
    knob.slider.snapFunction = [&steps](double value, int step) {
        steps.push_back(step);
        return value;
    };
    wheel(knob, true);
    wheel(knob, false);
    EXPECT_EQ(steps, (std::vector<int> { 1, -1 }));

    // A plain drag asks for the nearest value (step 0) at every move.
    steps.clear();
    const juce::Point<int> centre = sliderCentre(knob);
    window.press(editor, centre, test_support::DesktopWindow::left);
    for (int dy = 4; dy <= 24; dy += 4)
        window.moveTo(editor, centre - juce::Point<int>(0, dy));
    window.release(test_support::DesktopWindow::left);
    ASSERT_FALSE(steps.empty());
    for (int step : steps)
        EXPECT_EQ(step, 0);

    // With Control held the drag is velocity-based and never snapped.
    steps.clear();
    const float before = processor.speed0Param->get();
    window.moveTo(editor, centre);
    keyboard.key(test_support::XServerInput::controlSymbol, true);
    window.press(editor, centre, test_support::DesktopWindow::left);
    // Velocity grows with the speed of the mouse: steps of 40 pixels move it clearly.
    for (int dy = 40; dy <= 120; dy += 40)
        window.moveTo(editor, centre + juce::Point<int>(0, dy));
    window.release(test_support::DesktopWindow::left);
    keyboard.key(test_support::XServerInput::controlSymbol, false);
    EXPECT_TRUE(steps.empty());
    EXPECT_NE(processor.speed0Param->get(), before);
}

TEST_F(KnobUnderTheMouse, TypedValuesAndTextThatIsNoValue)
{
    // Click the value text, type, press Return. Text that reads as no value of the parameter
    // leaves it alone and shows the value's own text again. The knobs carry the plug-in editor's
    // units: a time in milliseconds takes "ms" and "s" (1000 ms), the cutoff in hertz "Hz" and
    // "kHz" (1000 Hz), in any case and with or without a blank; a note value takes none.
    editor.delayOffset->slider.typedUnits = AudioPluginAudioProcessorEditor::timeUnits;
    mrw::Knob* cutoff = editor.addKnob(*processor.filterCutoffParam, 3, 5, "Cutoff help");
    cutoff->slider.typedUnits = AudioPluginAudioProcessorEditor::frequencyUnits;
    const int eighth = processor.delayTempoBaseParam->choices.indexOf("1/8");
    const int halfTriplet = processor.delayTempoBaseParam->choices.indexOf("1/2T");
    enum Target { offset, tempo, frequency };
    const struct {
        const char* what;
        Target target;
        const char* typed;
        float expected;
        const char* shown;
        bool notifies;
    } cases[] = {
        { "letters", offset, "abc", 750.0f, "750.00", false },
        { "nothing", offset, "", 750.0f, "750.00", false },
        { "a number", offset, "1000", 1000.0f, "1000.00", true },
        { "beyond the end", offset, "99999", 2000.0f, "2000.00", true },
        { "below the start", offset, "-5", 0.0f, "0.00", true },
        { "within one hundredth", offset, "750.004", 750.0f, "750.00", false },
        { "two hundredths away", offset, "750.02", 750.02f, "750.02", true },
        { "no such note", tempo, "1/5", 15.0f, "1/4", false },
        { "a number for a note", tempo, "15", 15.0f, "1/4", false },
        { "a note", tempo, "1/8", static_cast<float>(eighth), "1/8", true },
        { "the next note", tempo, "1/2T", static_cast<float>(halfTriplet), "1/2T", true },
        { "milliseconds", offset, "1200 ms", 1200.0f, "1200.00", true },
        { "milliseconds without a blank, in capitals", offset, "1200MS", 1200.0f, "1200.00", true },
        { "seconds", offset, "1.2 s", 1200.0f, "1200.00", true },
        { "seconds without a blank, in capitals", offset, "1.2S", 1200.0f, "1200.00", true },
        { "seconds within one hundredth", offset, "0.75000001 s", 750.0f, "750.00", false },
        { "hertz on a time", offset, "1500 Hz", 750.0f, "750.00", false },
        { "a unit alone", offset, "ms", 750.0f, "750.00", false },
        { "a unit twice", offset, "1 s s", 750.0f, "750.00", false },
        { "a unit before the number", offset, "s 1.2", 750.0f, "750.00", false },
        { "seconds on a note", tempo, "1.2 s", 15.0f, "1/4", false },
        { "hertz", frequency, "1500 Hz", 1500.0f, "1500.00", true },
        { "hertz without a blank", frequency, "1500Hz", 1500.0f, "1500.00", true },
        { "kilohertz", frequency, "2 kHz", 2000.0f, "2000.00", true },
        { "kilohertz in capitals", frequency, "2KHZ", 2000.0f, "2000.00", true },
        { "a fraction of a kilohertz", frequency, "0.5 khz", 500.0f, "500.00", true },
        { "a bare frequency", frequency, "3000", 3000.0f, "3000.00", true },
        { "milliseconds on a frequency", frequency, "1200 ms", 1000.0f, "1000.00", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        processor.delayTimeOffsetParam->setValueNotifyingHost(processor.delayTimeOffsetParam->convertTo0to1(750.0f));
        processor.delayTempoBaseParam->setValueNotifyingHost(processor.delayTempoBaseParam->convertTo0to1(15.0f));
        processor.filterCutoffParam->setValueNotifyingHost(processor.filterCutoffParam->convertTo0to1(1000.0f));
        editor_test::pumpFor(10);
        juce::RangedAudioParameter& parameter =
            c.target == tempo      ? static_cast<juce::RangedAudioParameter&>(*processor.delayTempoBaseParam)
            : c.target == frequency ? static_cast<juce::RangedAudioParameter&>(*processor.filterCutoffParam)
                                    : *processor.delayTimeOffsetParam;
        mrw::Knob& knob = c.target == tempo ? *editor.tempo : c.target == frequency ? *cutoff : *editor.delayOffset;
        editor_test::GestureCounter changes(parameter);

        window.moveTo(editor, band(knob)); // shows the value text
        window.click(editor, band(knob));
        ASSERT_TRUE(knob.valueLabel.isBeingEdited());
        window.type(c.typed);
        if (juce::String(c.typed).isEmpty())
            window.pressBackSpace();
        // Leaving the knob while typing keeps the value text in place.
        window.moveTo(editor, { 6, 6 });
        EXPECT_TRUE(knob.valueLabel.isVisible());
        window.pressReturn();

        EXPECT_FALSE(knob.valueLabel.isBeingEdited());
        EXPECT_NEAR(parameter.convertFrom0to1(parameter.getValue()), c.expected, 1e-3f);
        EXPECT_EQ(knob.valueLabel.getText(), c.shown);
        EXPECT_EQ(changes.changes > 0, c.notifies);
        // Closing the editor shows the name again.
        EXPECT_TRUE(knob.nameLabel.isVisible());
        EXPECT_FALSE(knob.valueLabel.isVisible());
    }
}

TEST_F(KnobUnderTheMouse, DisplayedValueMovesOnlyTheArc)
{
    // Wet at 0: the arc is empty and the pointer points at the start angle (lower left). A
    // displayed 0.5 fills the arc up to 12 o'clock; the pointer stays.
    processor.wetParam->setValueNotifyingHost(0.0f);
    editor_test::pumpFor(10);
    mrw::Knob& knob = *editor.wet;
    const juce::Colour lit(0xffd4d4d4);
    const juce::Colour track = lit.withBrightness(lit.getBrightness() * 0.3f);
    // In the knob: slider (13, 5, 45, 45), centre (35.5, 27.5), arc 2.8 wide inside radius
    // 22.5: at 9 o'clock on columns 13..15.8, at 3 o'clock on columns 55.2..58.
    const juce::Point<int> left(14, 27), right(57, 27);
    EXPECT_TRUE(sameColour(editor_test::pixelOf(knob, left.x, left.y), track, 2));

    knob.setDisplayedValue(0.5f);
    EXPECT_EQ(knob.slider.displayedValue, 0.5f);
    const juce::Image image = knob.createComponentSnapshot(knob.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(sameColour(image.getPixelAt(left.x, left.y), lit, 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(right.x, right.y), track, 2));
    // The pointer still points at the start (lower left, 7 o'clock and a bit): from the
    // centre 10.7 to 19.7 pixels out at 216 degrees clockwise from 12 o'clock.
    const float angle = 1.2f * juce::MathConstants<float>::pi;
    // The pixel holding the point 15 pixels out lies mostly under the 1.4 wide pointer.
    const juce::Point<int> pointer(static_cast<int>(35.5f + 15.0f * std::sin(angle)),
                                   static_cast<int>(27.5f - 15.0f * std::cos(angle)));
    EXPECT_GT(image.getPixelAt(pointer.x, pointer.y).getRed(), 0x90);

    for (const float outside : { -1.0f, 1.5f }) {
        knob.setDisplayedValue(outside);
        EXPECT_TRUE(sameColour(editor_test::pixelOf(knob, left.x, left.y), track, 2)) << outside;
    }
}

} // namespace
