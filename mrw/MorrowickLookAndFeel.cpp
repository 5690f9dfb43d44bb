#include "mrw/MorrowickLookAndFeel.h"

namespace mrw {

namespace {

juce::LookAndFeel_V4::ColourScheme morrowickColourScheme()
{
    return {
        0xff101010, // windowBackground
        0xff303030, // widgetBackground
        0xff090909, // menuBackground
        0xff111111, // outline
        0xffd4d4d4, // defaultText
        0xffd0d0d0, // defaultFill
        0xff111111, // highlightedText
        0xffd4d4d4, // highlightedFill
        0xffd4d4d4, // menuText
    };
}

// Every font the framework resolves by the default sans-serif name goes through the process's
// default look and feel, not through the look and feel of the component that draws; so the
// family is fixed there, once, when the font is installed.
void useDeterministicSansSerifTypeface()
{
    // Setting the same name again changes nothing (and keeps the framework's font cache).
    static const bool installed = juce::Font::findAllTypefaceNames().contains(defaultSansSerifTypeface);
    if (installed)
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName(defaultSansSerifTypeface);
}

} // namespace

float disabledAlphaFactor(const juce::Component& component)
{
    // isEnabled() is false when the component or any of its parents is disabled.
    return component.isEnabled() ? 1.0f : 0.5f;
}

juce::Colour multiplyAlpha(juce::Colour colour, float factor)
{
    const int alpha = juce::jmin(255, juce::roundToInt(static_cast<float>(colour.getAlpha()) * factor));
    return colour.withAlpha(static_cast<juce::uint8>(juce::jmax(0, alpha)));
}

MorrowickLookAndFeel::MorrowickLookAndFeel()
{
    setColourScheme(morrowickColourScheme());
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff090909));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff424242));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffd4d4d4));
    setDefaultSansSerifTypefaceName(defaultSansSerifTypeface);
    useDeterministicSansSerifTypeface();
}

MorrowickLookAndFeel::~MorrowickLookAndFeel() = default;

void MorrowickLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half a pixel in from every side, so the 1-pixel outline lies on whole pixels.
    const juce::Rectangle<float> bounds(0.5f, 0.5f, static_cast<float>(juce::jmax(0, button.getWidth() - 1)),
                                        static_cast<float>(juce::jmax(0, button.getHeight() - 1)));

    juce::Colour base = multiplyAlpha(backgroundColour, disabledAlphaFactor(button));
    if (shouldDrawButtonAsDown)
        base = base.contrasting(0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting(0.05f);
    g.setColour(base);

    const juce::Colour outline = button.findColour(juce::ComboBox::outlineColourId);
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    if (!(left || right || top || bottom)) {
        g.fillRoundedRectangle(bounds, buttonCornerSize);
        g.setColour(outline);
        g.drawRoundedRectangle(bounds, buttonCornerSize, 1.0f);
        return;
    }

    // A corner is rounded only where neither of its edges meets a neighbouring button.
    juce::Path path;
    path.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                             buttonCornerSize, buttonCornerSize, !(left || top), !(right || top), !(left || bottom),
                             !(right || bottom));
    g.fillPath(path);
    g.setColour(outline);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void MorrowickLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int height = button.getHeight();
    const juce::Font font(juce::jmin(16.0f, static_cast<float>(height) * 0.6f));
    g.setFont(font);

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour(multiplyAlpha(button.findColour(colourId), disabledAlphaFactor(button)));

    // Text keeps 3 pixels from an edge joined to a neighbour and 4 from a free edge, less on
    // very small buttons.
    const int fh = juce::roundToInt(font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin(fh, button.isConnectedOnLeft() ? 3 : 4);
    const int rightIndent = juce::jmin(fh, button.isConnectedOnRight() ? 3 : 4);
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth <= 0)
        return;
    const int yIndent = juce::jmin(4, juce::roundToInt(static_cast<float>(height) * 0.3f));

    g.drawFittedText(button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                     juce::Justification::centred, 1, 1.0f);
}

juce::Font MorrowickLookAndFeel::getPopupMenuFont()
{
    return juce::Font(15.0f);
}

} // namespace mrw
