// The help bar: the text of the registered control under the real mouse pointer (its own for a
// separately registered child, the control's for any other child), the dimmed default text
// elsewhere, the plug-in's path on a double click, registrations and the bar's font.

#include "editor_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

const juce::String title = "Tarnova 1.1.0-x86_64";

class HelpBarUnderTheMouse : public ::testing::Test {
protected:
    juce::String text() const { return editor.helpComponent.getLabel().getText(); }
    // The framework keeps a component's opacity in 8 bits.
    float opacity() const { return editor.helpComponent.getLabel().getAlpha(); }

    AudioPluginAudioProcessor processor;
    editor_test::TestEditor editor { processor };
    test_support::DesktopWindow window { editor };
};

TEST_F(HelpBarUnderTheMouse, ShowsTheTextOfWhatIsHovered)
{
    // Points in editor coordinates; the knob cells are 72 x 72 from (12, 48) on, a knob's
    // slider is the square (13, 5, 45, 45) of its cell, its label band the bottom 16 rows, its
    // bottom-right corner button (55, 39, 16, 16).
    const struct {
        const char* where;
        juce::Point<int> point;
        juce::String text;
        float opacity;
    } path[] = {
        { "background", { 6, 6 }, title, 0.35f },
        { "speed knob's slider", { 168 + 36, 48 + 27 }, "Speed help", 0.7f },
        { "speed knob's octave button", { 168 + 62, 48 + 46 }, "Snap help", 0.7f },
        { "speed knob's label band", { 168 + 36, 48 + 64 }, "Speed help", 0.7f },
        { "knob registered without a text", { 90 + 36, 48 + 27 }, "Spread", 0.7f },
        { "gap between knobs", { 87, 80 }, title, 0.35f },
        { "pad", { 400, 150 }, "Pad help", 0.7f },
        { "bypass button", { 500, 24 }, "Bypass all signal processing", 0.7f },
        { "help bar", { 100, 296 }, title, 0.35f },
        { "wet knob's corner, a hidden button", { 246 + 62, 48 + 46 }, "Wet help", 0.7f },
    };
    for (const auto& step : path) {
        window.moveTo(editor, step.point);
        EXPECT_EQ(text(), step.text) << step.where;
        EXPECT_NEAR(opacity(), step.opacity, 1.0f / 255.0f) << step.where;
    }
    // Out of the window altogether.
    window.moveTo(editor, { 400, 150 });
    test_support::XServerInput().moveTo({ 1200, 1000 });
    EXPECT_EQ(text(), title);
    EXPECT_NEAR(opacity(), 0.35f, 1.0f / 255.0f);
}

TEST_F(HelpBarUnderTheMouse, DoubleClickShowsThePluginFileUntilTheMouseMoves)
{
    window.click(editor, { 100, 296 });
    window.click(editor, { 100, 296 });
    const juce::String path = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getFullPathName();
    EXPECT_EQ(text(), path);
    EXPECT_NEAR(opacity(), 0.35f, 1.0f / 255.0f);
    window.moveTo(editor, { 6, 6 });
    EXPECT_EQ(text(), title);
}

TEST_F(HelpBarUnderTheMouse, RegisteredAgainTakesTheNewTextAndDeletedIsForgotten)
{
    auto extra = std::make_unique<juce::TextButton>("extra");
    editor.addAndMakeVisible(*extra);
    extra->setBounds(editor.getRegion(3, 5, 1, 1));
    editor.helpComponent.add(extra.get(), "First help");
    editor.helpComponent.add(extra.get(), "Extra help");
    window.moveTo(editor, { 126, 160 });
    EXPECT_EQ(text(), "Extra help");

    extra.reset();
    EXPECT_EQ(text(), title);
    window.moveTo(editor, { 120, 150 });
    EXPECT_EQ(text(), title);
    EXPECT_NEAR(opacity(), 0.35f, 1.0f / 255.0f);
}

TEST(HelpBar, RegistrationsAndFont)
{
    mrw::HelpComponent bar;
    bar.setDefaultText("Default");
    EXPECT_EQ(bar.getLabel().getText(), "Default");
    EXPECT_NEAR(bar.getLabel().getAlpha(), 0.35f, 1.0f / 255.0f);

    bar.add(nullptr, "nothing"); // ignored

    const struct {
        int height;
        float font;
    } sizes[] = { { 18, 14.4f }, { 20, 16.0f }, { 20, 16.0f }, { 18, 14.4f } };
    for (const auto& s : sizes) {
        bar.setSize(540, s.height);
        EXPECT_FLOAT_EQ(bar.getLabel().getFont().getHeight(), s.font) << s.height;
        EXPECT_EQ(bar.getLabel().getBounds(), juce::Rectangle<int>(0, 0, 540, s.height));
    }
}

} // namespace
