// The XY pad and its attachment to the filter's cutoff (across) and resonance (up): real drags
// with one gesture per axis, the values and the disc they give, edges, clicks, a disabled pad,
// and parameter changes from elsewhere that move the disc without the pad's callbacks.

#include "editor_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

using editor_test::sameColour;

// The cutoff at a normalised position: 50 .. 20000 Hz with 1000 Hz at the middle, so the skew
// is ln(0.5) / ln(950 / 19950).
double cutoffAt(double proportion)
{
    const double skew = std::log(0.5) / std::log(950.0 / 19950.0);
    return 50.0 + 19950.0 * std::pow(proportion, 1.0 / skew);
}

class PadUnderTheMouse : public ::testing::Test {
protected:
    // Presses at `from`, moves through `to` in steps, releases; points in the pad's coordinates.
    void drag(juce::Point<int> from, juce::Point<int> to, int steps = 4)
    {
        window.press(pad(), from, test_support::DesktopWindow::left);
        for (int i = 1; i <= steps; ++i)
            window.moveTo(pad(), from + (to - from) * i / steps);
        window.release(test_support::DesktopWindow::left);
    }
    XYController& pad() { return editor.pad; }
    float cutoff() const { return processor.filterCutoffParam->get(); }
    float resonance() const { return processor.filterResonanceParam->get(); }

    AudioPluginAudioProcessor processor;
    editor_test::TestEditor editor { processor };
    test_support::DesktopWindow window { editor };
    editor_test::GestureCounter xGestures { *processor.filterCutoffParam };
    editor_test::GestureCounter yGestures { *processor.filterResonanceParam };
};

TEST_F(PadUnderTheMouse, DragSetsBothAxesInOneGestureEach)
{
    ASSERT_EQ(pad().getBounds(), juce::Rectangle<int>(324, 48, 228, 228));
    drag({ 114, 114 }, { 57, 171 });
    EXPECT_EQ(xGestures.begins, 1);
    EXPECT_EQ(xGestures.ends, 1);
    EXPECT_EQ(yGestures.begins, 1);
    EXPECT_EQ(yGestures.ends, 1);
    // (57, 171) on 228 x 228 is (0.25, 1 - 0.75); the disc then settles on the parameters'
    // legal values (cutoff in steps of 0.01 Hz).
    EXPECT_NEAR(pad().value.x, 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(pad().value.y, 0.25f);
    EXPECT_NEAR(cutoff(), cutoffAt(0.25), 0.006);
    EXPECT_NEAR(resonance(), 0.25f, 1e-6f);

    // The disc: diameter 15 centred at (57, 171), so (49.5, 163.5, 15, 15).
    const juce::Image image = pad().createComponentSnapshot(pad().getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(sameColour(image.getPixelAt(57, 171), juce::Colour(0xffd4d4d4), 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(52, 166), juce::Colour(0xffd4d4d4), 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(48, 171), juce::Colour(0xff303030), 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(57, 180), juce::Colour(0xff303030), 2));
}

TEST_F(PadUnderTheMouse, DragBeyondTheEdgesStopsAtTheEnds)
{
    const struct {
        juce::Point<int> to;
        float x, y;
    } cases[] = {
        { { -60, -60 }, 0.0f, 1.0f },
        { { 300, 300 }, 1.0f, 0.0f },
        { { -60, 300 }, 0.0f, 0.0f },
        { { 300, -60 }, 1.0f, 1.0f },
    };
    for (const auto& c : cases) {
        drag({ 114, 114 }, c.to);
        EXPECT_EQ(pad().value, juce::Point<float>(c.x, c.y));
        EXPECT_FLOAT_EQ(cutoff(), c.x == 0.0f ? 50.0f : 20000.0f);
        EXPECT_FLOAT_EQ(resonance(), c.y);
    }
    EXPECT_EQ(xGestures.begins, 4);
    EXPECT_EQ(xGestures.ends, 4);
}

TEST_F(PadUnderTheMouse, UnchangedAxisIsNotSentAgain)
{
    // A horizontal drag: resonance takes its value at the first step and keeps it.
    drag({ 20, 171 }, { 200, 171 }, 6);
    EXPECT_EQ(xGestures.changes, 6);
    EXPECT_EQ(yGestures.changes, 1);
}

TEST_F(PadUnderTheMouse, ClickWithoutMovingChangesNothing)
{
    const juce::Point<float> before = pad().value;
    window.click(pad(), { 57, 171 });
    EXPECT_EQ(pad().value, before);
    EXPECT_EQ(xGestures.begins + yGestures.begins + xGestures.changes + yGestures.changes, 0);
}

TEST_F(PadUnderTheMouse, DisabledPadIgnoresDragsAndDrawsAtHalfAlpha)
{
    editor.setEnabled(false); // an ancestor
    const juce::Point<float> before = pad().value;
    drag({ 114, 114 }, { 57, 171 });
    EXPECT_EQ(pad().value, before);
    EXPECT_EQ(xGestures.begins + yGestures.begins, 0);
    // Default cutoff 20000 and resonance 0 put the disc in the bottom-right corner.
    // Over the editor's background: the pad at half alpha, the disc at half alpha over it.
    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    const float half = 128.0f / 255.0f;
    const juce::Colour padColour = juce::Colour(0xff101010).interpolatedWith(juce::Colour(0xff303030), half);
    EXPECT_TRUE(sameColour(image.getPixelAt(324 + 100, 48 + 100), padColour, 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(324 + 226, 48 + 226),
                           padColour.interpolatedWith(juce::Colour(0xffd4d4d4), half), 2));
}

TEST_F(PadUnderTheMouse, ParameterChangesMoveTheDiscWithoutCallbacks)
{
    int callbacks = 0;
    for (auto* callback : { &pad().onDragStart, &pad().onValueChange, &pad().onDragEnd })
        *callback = [callback = *callback, &callbacks] {
            ++callbacks;
            callback();
        };

    // From another thread (the host's automation), then on the message thread.
    std::thread host([this] { processor.filterResonanceParam->setValueNotifyingHost(0.75f); });
    host.join();
    editor_test::pumpUntil([this] { return pad().value.y == 0.75f; });
    EXPECT_FLOAT_EQ(pad().value.y, 0.75f);
    EXPECT_FLOAT_EQ(pad().value.x, 1.0f);
    processor.filterCutoffParam->setValueNotifyingHost(0.5f);
    EXPECT_FLOAT_EQ(pad().value.x, 0.5f);
    EXPECT_FLOAT_EQ(pad().value.y, 0.75f);
    EXPECT_EQ(callbacks, 0);

    // The disc follows: centre (114, 57).
    EXPECT_TRUE(sameColour(editor_test::pixelOf(pad(), 114, 57), juce::Colour(0xffd4d4d4), 2));
    // And a drag still goes through the wrapped callbacks: start, one change per step, end.
    drag({ 114, 114 }, { 57, 171 }, 3);
    EXPECT_EQ(callbacks, 5);
}

} // namespace
