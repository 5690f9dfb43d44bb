#include "ProcessorEditor.h"

namespace {

// The processor architecture of this build, named in the window title.
#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* architectureSuffix = "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* architectureSuffix = "-arm64";
#else
constexpr const char* architectureSuffix = "";
#endif

// Edge `index` of a row of cells with the given sizes (edge 0 at 0); outside 0..count it is 0.
int gridEdge(const juce::Array<int>& sizes, int index)
{
    if (index < 0 || index > sizes.size())
        return 0;
    int edge = 0;
    for (int i = 0; i < index; ++i)
        edge += sizes.getUnchecked(i);
    return edge;
}

} // namespace

ProcessorEditor::ProcessorEditor(juce::AudioProcessor& processor, juce::String name, juce::String version)
    : juce::AudioProcessorEditor(processor)
{
    setLookAndFeel(&lookAndFeel);
    title = name + " " + version + architectureSuffix;
    helpComponent.setDefaultText(title);
    addAndMakeVisible(helpComponent);
}

ProcessorEditor::~ProcessorEditor()
{
    setLookAndFeel(nullptr);
    columnWidths.clear();
    rowHeights.clear();
    // Attachments detach from their controls, so they go before the knobs that hold those.
    parameterAttachments.clear();
    buttonAttachments.clear();
    sliderAttachments.clear();
    knobs.clear();
}

void ProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void ProcessorEditor::resized() {}

juce::Rectangle<int> ProcessorEditor::getRegion(int col, int row, int colSpan, int rowSpan) const
{
    const int left = gridEdge(columnWidths, col);
    const int right = gridEdge(columnWidths, col + colSpan);
    const int top = gridEdge(rowHeights, row);
    const int bottom = gridEdge(rowHeights, row + rowSpan);
    return { left, top, right - left, bottom - top };
}
