// The editor base: the title, the background it paints, the grid's regions (inside, at and past
// the edges), and the test editor opened and closed a hundred times on the display while the
// host changes parameters from another thread.

#include "editor_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>


namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

TEST(EditorBase, TitleAndBackground)
{
    AudioPluginAudioProcessor processor;
    ProcessorEditor editor(processor, "Tarnova", "1.1.0");
    EXPECT_EQ(editor.title, "Tarnova 1.1.0-x86_64");
    EXPECT_EQ(editor.helpComponent.getLabel().getText(), editor.title);
    EXPECT_EQ(editor.helpComponent.getParentComponent(), &editor);
    EXPECT_EQ(&editor.getLookAndFeel(), &editor.lookAndFeel);

    editor.setSize(40, 30);
    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), 0xff101010u) << x << ", " << y;
}

TEST(EditorBase, RegionsOfTheGrid)
{
    AudioPluginAudioProcessor processor;
    editor_test::TestEditor editor(processor);
    // Column lefts 0, 12, 84, 90, 162, 168, 240, 246, 318, 324, 552, 564; row tops 0, 12, 36,
    // 48, 120, 126, 198, 204, 276, 288, 306, 318.
    const struct {
        int col, row, colSpan, rowSpan;
        juce::Rectangle<int> expected;
    } cases[] = {
        { 0, 0, 11, 11, { 0, 0, 564, 318 } },
        { 1, 3, 1, 1, { 12, 48, 72, 72 } },
        { 9, 3, 1, 5, { 324, 48, 228, 228 } },
        { 1, 3, 9, 6, { 12, 48, 540, 240 } },
        { 1, 9, 9, 1, { 12, 288, 540, 18 } },
        { 7, 7, 1, 1, { 246, 204, 72, 72 } },
        { 11, 0, 0, 1, { 564, 0, 0, 12 } },    // zero width at the right edge
        { 11, 0, 1, 1, { 564, 0, -564, 12 } }, // right edge out of range reads 0
        { -1, -2, 2, 4, { 0, 0, 12, 36 } },    // negative indices read 0; right edge 1, bottom 2
        { 0, 10, 1, 2, { 0, 306, 12, -306 } },  // bottom edge out of range reads 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor.getRegion(c.col, c.row, c.colSpan, c.rowSpan), c.expected)
            << c.col << ", " << c.row << ", " << c.colSpan << ", " << c.rowSpan;
    EXPECT_EQ(editor.getWidth(), 564);
    EXPECT_EQ(editor.getHeight(), 318);

    ProcessorEditor empty(processor, "Tarnova", "1.1.0");
    EXPECT_EQ(empty.getRegion(0, 0, 0, 0), juce::Rectangle<int>());
    EXPECT_EQ(empty.getRegion(2, 3, 4, 5), juce::Rectangle<int>());
}

TEST(EditorBase, OpenAndCloseAHundredTimesWhileTheHostAutomates)
{
    AudioPluginAudioProcessor processor;

    auto host = std::make_unique<editor_test::HostAutomation>([&processor](juce::Random& random) {
        processor.wetParam->setValueNotifyingHost(random.nextFloat());
        processor.filterCutoffParam->setValueNotifyingHost(random.nextFloat());
        processor.delayTimeOffsetParam->setValueNotifyingHost(random.nextFloat());
        processor.isBypassedParam->setValueNotifyingHost(random.nextBool() ? 1.0f : 0.0f);
    });

    for (int i = 0; i < 100; ++i) {
        auto editor = std::make_unique<editor_test::TestEditor>(processor);
        {
            test_support::DesktopWindow shown(*editor);
            editor_test::pumpFor(5);
        }
        // Updates still queued for the attachments must die with them.
        editor.reset();
        editor_test::pumpFor(1);
    }
    host.reset();
    editor_test::pumpFor(20);

    // The last values the host set reach a new editor.
    editor_test::TestEditor last(processor);
    EXPECT_FLOAT_EQ(static_cast<float>(last.wet->slider.getValue()), processor.wetParam->get());
    EXPECT_EQ(last.bypass.getToggleState(), processor.isBypassedParam->get());
}

} // namespace
