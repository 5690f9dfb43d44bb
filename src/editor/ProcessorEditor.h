#pragma once
// The base of the plug-in's editor window: its title, look and feel, help bar, the lists that
// own its knobs and parameter attachments, and the layout grid that places every control.

#include "mrw/HelpComponent.h"
#include "mrw/Knob.h"
#include "mrw/MorrowickLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ProcessorEditor : public juce::AudioProcessorEditor {
public:
    ProcessorEditor(juce::AudioProcessor& processor, juce::String name, juce::String version);
    ~ProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    // Children are placed once, by the concrete editor's constructor.
    void resized() override;

    // The pixels covered by colSpan columns from col and rowSpan rows from row. A grid edge
    // outside the grid reads as 0; nothing is clamped, so such a rectangle may have a negative size.
    juce::Rectangle<int> getRegion(int col, int row, int colSpan, int rowSpan) const;

    juce::String title;
    mrw::MorrowickLookAndFeel lookAndFeel;
    mrw::HelpComponent helpComponent;
    juce::OwnedArray<mrw::Knob> knobs;
    juce::OwnedArray<juce::SliderParameterAttachment> sliderAttachments;
    juce::OwnedArray<juce::ButtonParameterAttachment> buttonAttachments;
    juce::OwnedArray<juce::ParameterAttachment> parameterAttachments;

    const int gridUnit = 6;           // unit of small rows: the help-bar row is 3 units high
    const int gridGap = 6;            // gap between knob cells
    const int gridMargin = 12;        // outer margin, and spacer rows below the header and the knobs
    const int gridHeaderHeight = 24;  // the row of the preset bar and the header buttons
    const int wideButtonWidth = 72;   // the bypass button
    const int smallButtonWidth = 36;  // preset "+", "-", "<", ">" and each oversampling button
    const int knobCellSize = 72;      // a knob column's width and a knob row's height

    juce::Array<int> rowHeights;
    juce::Array<int> columnWidths;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProcessorEditor)
};
