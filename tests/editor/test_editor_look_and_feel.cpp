// The editor's look and feel and what it draws: the colours behind the colour ids, the typeface,
// buttons with rounded or joined corners and their text area, and the rendered test editor read
// at fixed points (background, knob disc and arcs, lit and unlit buttons, the pad and its disc,
// disabled controls at half alpha).

#include "editor_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

using editor_test::pixelOf;
using editor_test::sameColour;

const juce::Colour background(0xff101010);
const juce::Colour widget(0xff303030);
const juce::Colour lit(0xffd4d4d4);
const juce::Colour outline(0xff111111);

// colour drawn at half alpha over the editor background.
juce::Colour halfOverBackground(juce::Colour colour)
{
    return background.interpolatedWith(colour.withAlpha(static_cast<juce::uint8>(255)), 128.0f / 255.0f);
}

TEST(LookAndFeel, ColourIdsTakeTheSchemeAndTheOverrides)
{
    mrw::MorrowickLookAndFeel lookAndFeel;
    const struct {
        int id;
        juce::uint32 argb;
    } cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff101010 },
        { juce::TextButton::buttonColourId, 0xff303030 },
        { juce::TextButton::buttonOnColourId, 0xffd4d4d4 },
        { juce::TextButton::textColourOffId, 0xffd4d4d4 },
        { juce::TextButton::textColourOnId, 0xff111111 },
        { juce::ComboBox::outlineColourId, 0xff111111 },
        { juce::TextEditor::backgroundColourId, 0xff303030 },
        { juce::TextEditor::textColourId, 0xffd4d4d4 },
        { juce::Label::textColourId, 0xffd4d4d4 },
        { juce::PopupMenu::backgroundColourId, 0xff090909 },
        { juce::PopupMenu::textColourId, 0xffd4d4d4 },
        { 0x1000206, 0x00000000 }, // focused text editor outline
        { 0x1000203, 0xffffffff }, // highlighted text of a text editor
        { 0x1002800, 0xff090909 }, // list box background
        { 0x1000900, 0xff424242 }, // highlighted pop-up menu item
        { 0x1000800, 0xffd4d4d4 }, // highlighted pop-up menu text
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookAndFeel.findColour(c.id).getARGB(), c.argb) << std::hex << c.id;
    EXPECT_EQ(lookAndFeel.getPopupMenuFont().getHeight(), 15.0f);
}

TEST(LookAndFeel, DefaultSansSerifIsDejaVuSans)
{
    mrw::MorrowickLookAndFeel lookAndFeel;
    ASSERT_TRUE(juce::Font::findAllTypefaceNames().contains("DejaVu Sans")) << "fonts-dejavu-core is missing";
    EXPECT_EQ(juce::Font(15.0f).getTypefacePtr()->getName(), "DejaVu Sans");
}

// A 36 x 24 text button drawn with the look and feel.
struct Button36x24 {
    explicit Button36x24(const juce::String& text = {})
    {
        button.setLookAndFeel(&lookAndFeel);
        button.setButtonText(text);
        button.setBounds(0, 0, 36, 24);
    }
    ~Button36x24() { button.setLookAndFeel(nullptr); }
    juce::Image snapshot() { return button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f); }

    mrw::MorrowickLookAndFeel lookAndFeel;
    juce::TextButton button;
};

TEST(LookAndFeel, ButtonCornersAreSquareOnlyWhereAnEdgeIsJoined)
{
    // Corner pixels (0, 0), (35, 0), (0, 23), (35, 23): a rounded corner leaves its pixel empty,
    // a square one puts the outline there.
    const struct {
        int flags;
        bool square[4]; // top-left, top-right, bottom-left, bottom-right
    } cases[] = {
        { 0, { false, false, false, false } },
        { juce::Button::ConnectedOnRight, { false, true, false, true } },
        { juce::Button::ConnectedOnLeft, { true, false, true, false } },
        { juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, { true, true, true, true } },
        { juce::Button::ConnectedOnTop, { true, true, false, false } },
        { juce::Button::ConnectedOnBottom | juce::Button::ConnectedOnLeft, { true, false, true, true } },
    };
    const juce::Point<int> corners[] = { { 0, 0 }, { 35, 0 }, { 0, 23 }, { 35, 23 } };
    for (const auto& c : cases) {
        Button36x24 b;
        b.button.setConnectedEdges(c.flags);
        const juce::Image image = b.snapshot();
        for (int i = 0; i < 4; ++i) {
            const juce::Colour pixel = image.getPixelAt(corners[i].x, corners[i].y);
            if (c.square[i])
                EXPECT_TRUE(sameColour(pixel, outline, 2)) << "edges " << c.flags << " corner " << i;
            else
                EXPECT_LT(pixel.getAlpha(), 64) << "edges " << c.flags << " corner " << i;
        }
        // The outline runs along every edge, the fill inside it.
        EXPECT_TRUE(sameColour(image.getPixelAt(18, 0), outline, 2));
        EXPECT_TRUE(sameColour(image.getPixelAt(0, 12), outline, 2));
        EXPECT_TRUE(sameColour(image.getPixelAt(2, 12), widget));
    }
}

TEST(LookAndFeel, ButtonTextStaysInsideItsIndents)
{
    // A text far too long for the button: it is cut, never squeezed, and never drawn outside
    // the rectangle (left, top, width - left - right, height - 2 top). Font height min(16,
    // 0.6 h), fh = round(0.6 font height); indents min(fh, 3 joined or 4 free); top min(4,
    // round(0.3 h)).
    const struct {
        int width, height, flags;
        int left, right, top;
    } cases[] = {
        { 36, 24, 0, 4, 4, 4 },                                                      // font 14.4, fh 9
        { 36, 24, juce::Button::ConnectedOnRight, 4, 3, 4 },
        { 36, 24, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, 3, 3, 4 },
        { 72, 40, 0, 4, 4, 4 },                                                      // font 16, fh 10
        { 36, 10, juce::Button::ConnectedOnLeft, 3, 4, 3 },                          // font 6, fh 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height) + ", edges " + juce::String(c.flags));
        Button36x24 b("WWWWWWWWWWWW");
        b.button.setSize(c.width, c.height);
        b.button.setConnectedEdges(c.flags);
        const juce::Image image = b.snapshot();
        int inked = 0;
        for (int y = 1; y < c.height - 1; ++y) {
            for (int x = 1; x < c.width - 1; ++x) {
                // The rounded corners' own edge pixels are not text.
                if ((x < 4 || x >= c.width - 4) && (y < 4 || y >= c.height - 4))
                    continue;
                const bool inText = x >= c.left && x < c.width - c.right && y >= c.top && y < c.height - c.top;
                const bool ink = !sameColour(image.getPixelAt(x, y), widget, 8);
                if (inText)
                    inked += ink ? 1 : 0;
                else
                    EXPECT_FALSE(ink) << "pixel " << x << ", " << y;
            }
        }
        EXPECT_GT(inked, 0);
    }
}

TEST(LookAndFeel, ButtonTextTakesTheToggleColours)
{
    // The text colour of a button full of "█"-like ink: the most extreme pixel of the text area.
    for (const bool on : { false, true }) {
        Button36x24 b("||||||");
        b.button.setToggleState(on, juce::dontSendNotification);
        const juce::Image image = b.snapshot();
        const juce::Colour fill = on ? lit : widget;
        const juce::Colour text = on ? outline : lit;
        int nearText = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 32; ++x)
                nearText += sameColour(image.getPixelAt(x, y), text, 24) ? 1 : 0;
        EXPECT_GT(nearText, 10) << "on " << on;
        EXPECT_TRUE(sameColour(image.getPixelAt(2, 12), fill)) << "on " << on;
    }
}

TEST(LookAndFeel, PressedAndHighlightedButtonsContrastTheirColour)
{
    mrw::MorrowickLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel(&lookAndFeel);
    button.setBounds(0, 0, 36, 24);
    const struct {
        bool highlighted, down;
        juce::Colour expected;
    } cases[] = {
        { false, false, widget },
        { true, false, widget.contrasting(0.05f) },
        { false, true, widget.contrasting(0.2f) },
        { true, true, widget.contrasting(0.2f) },
    };
    for (const auto& c : cases) {
        juce::Image image(juce::Image::ARGB, 36, 24, true);
        juce::Graphics g(image);
        lookAndFeel.drawButtonBackground(g, button, widget, c.highlighted, c.down);
        EXPECT_TRUE(sameColour(image.getPixelAt(18, 12), c.expected)) << c.highlighted << c.down;
    }
    button.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, NarrowButtonDrawsOnlyItsBackground)
{
    // Width 7 leaves no text width between the indents of 4 and 4 (at height 24).
    mrw::MorrowickLookAndFeel lookAndFeel;
    juce::TextButton button("W");
    button.setButtonText("WWW");
    button.setLookAndFeel(&lookAndFeel);
    button.setBounds(0, 0, 8, 24);
    const juce::Image image = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_TRUE(sameColour(image.getPixelAt(x, y), widget, 2)) << x << ", " << y;
    button.setLookAndFeel(nullptr);
}

class RenderedEditor : public ::testing::Test {
protected:
    AudioPluginAudioProcessor processor;
    editor_test::TestEditor editor { processor };
};

TEST_F(RenderedEditor, ShowsThePartsColoursAtFixedPoints)
{
    // Spread (default 1) fills its whole arc; wet at 0 shows only the dim track at the top.
    processor.wetParam->setValueNotifyingHost(0.0f);
    processor.filterCutoffParam->setValueNotifyingHost(0.25f);
    processor.filterResonanceParam->setValueNotifyingHost(0.25f);
    editor_test::pumpFor(20);

    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    // The spread knob is cell (3, 3) at (90, 48); its slider lies at (13, 5) in the knob, 45
    // wide: centre (125.5, 75.5), radius 22.5, line width 2.8125, so the arc at 12 o'clock
    // covers rows 53 to 55.8.
    const juce::Colour track = lit.withBrightness(lit.getBrightness() * 0.3f);
    const struct {
        const char* what;
        int x, y;
        juce::Colour expected;
    } cases[] = {
        { "background", 6, 6, background },
        { "background between knobs", 87, 100, background },
        { "spread disc", 125, 75, widget },
        { "spread value arc", 125, 54, lit },
        { "wet track", 281, 54, track },
        { "wet disc", 281, 75, widget },
        { "unlit bypass", 483, 24, widget },
        { "pad", 334, 58, widget },
        { "pad disc at (0.25, 0.25)", 381, 219, lit },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameColour(image.getPixelAt(c.x, c.y), c.expected, 2)) << c.what;
}

TEST_F(RenderedEditor, LitButtonAndDisabledControlsAtHalfAlpha)
{
    processor.isBypassedParam->setValueNotifyingHost(1.0f);
    editor_test::pumpFor(20);
    EXPECT_TRUE(editor.bypass.getToggleState());
    EXPECT_TRUE(sameColour(pixelOf(editor, 483, 24), lit, 2));

    editor.bypass.setEnabled(false);
    editor.spread->setEnabled(false);
    editor.pad.setEnabled(false);
    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(sameColour(image.getPixelAt(483, 24), halfOverBackground(lit), 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(125, 75), halfOverBackground(widget), 2));
    // The value arc at half alpha over the half-alpha track over the half-alpha disc.
    const juce::Colour track = lit.withBrightness(lit.getBrightness() * 0.3f);
    const juce::Colour underArc = halfOverBackground(widget).interpolatedWith(track, 128.0f / 255.0f);
    EXPECT_TRUE(sameColour(image.getPixelAt(125, 54), underArc.interpolatedWith(lit, 128.0f / 255.0f), 2));
    EXPECT_TRUE(sameColour(image.getPixelAt(334, 58), halfOverBackground(widget), 2));
    // The enabled neighbour keeps full alpha.
    EXPECT_TRUE(sameColour(image.getPixelAt(203, 75), widget, 2));
}

} // namespace
