#pragma once
// The single drawing style of the editor: a dark colour scheme, flat buttons with rounded
// corners where they are not joined to a neighbour, and one sans-serif typeface everywhere.

#include <juce_gui_basics/juce_gui_basics.h>

namespace mrw {

// The typeface behind the framework's default sans-serif font on every machine; Debian ships it
// in fonts-dejavu-core. Without it the framework takes the first of several families it prefers,
// so the same editor would look different depending on the fonts a machine carries.
inline constexpr const char* defaultSansSerifTypeface = "DejaVu Sans";

// Own drawing shows a control at half its alpha while it, or one of its ancestors, is disabled.
float disabledAlphaFactor(const juce::Component& component);
// colour with its alpha multiplied by factor, rounded to the nearest integer, at most 255.
juce::Colour multiplyAlpha(juce::Colour colour, float factor);

class MorrowickLookAndFeel : public juce::LookAndFeel_V4 {
public:
    MorrowickLookAndFeel();
    ~MorrowickLookAndFeel() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;

    // Corner size of a button's background, in pixels.
    static constexpr float buttonCornerSize = 4.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorrowickLookAndFeel)
};

} // namespace mrw
