// The preset bar and browser of the plug-in's own editor on the processor's own preset folder
// (the factory presets and a user preset), clicked with the real pointer: loading keeps Bypass
// as it is, Bypass never marks the preset, and stepping after a delete goes on from the deleted
// preset's place.

#include "PluginEditor.h"
#include "editor_test_support.h"
#include "mrw/ListBoxComponent.h"
#include "preset_ui_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using test_support::findAll;
using test_support::findButton;
using test_support::pumpUntil;

class PresetsInTheEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.emplace("tarnova-presets-in-editor");
        processor = std::make_unique<AudioPluginAudioProcessor>();
        // A preset saved while bypassed holds the bypass on.
        processor->isBypassedParam->setValueNotifyingHost(1.0f);
        processor->wetParam->setValueNotifyingHost(0.33f);
        savedBypassed = presets().getUserPresetFileWithName("Saved Bypassed");
        ASSERT_TRUE(savedBypassed.getParentDirectory().createDirectory());
        ASSERT_TRUE(savedBypassed.replaceWithText(processor->getStateXml()->toString()));
        ASSERT_TRUE(savedBypassed.loadFileAsString().contains("id=\"is_bypassed\" value=\"1.0\""));
        processor->isBypassedParam->setValueNotifyingHost(0.0f);
        processor->wetParam->setValueNotifyingHost(0.5f);

        editor = std::make_unique<AudioPluginAudioProcessorEditor>(*processor);
        window.emplace(*editor);
    }

    void TearDown() override
    {
        window.reset();
        editor.reset();
        processor.reset();
        home.reset();
    }

    mrw::Presets& presets() { return processor->presets; }
    mrw::PresetGui& bar() { return editor->presetGui; }
    juce::String nameText() { return bar().nameButton.getButtonText(); }
    bool bypassed() const { return processor->isBypassedParam->get(); }

    void click(juce::Component& c) { window->click(c, c.getLocalBounds().getCentre()); }

    // Clicks the Bypass button until the bypass is as asked.
    void setBypass(bool on)
    {
        if (bypassed() != on)
            click(editor->bypassButton);
        ASSERT_EQ(bypassed(), on);
        ASSERT_EQ(editor->bypassButton.getToggleState(), on);
    }

    // The row `row` of a list in the open browser.
    void clickRow(mrw::ListBoxComponent& list, int row)
    {
        const int height = list.getRowHeight();
        window->click(list, { 20, row * height + height / 2 });
    }

    std::optional<test_support::TemporaryHome> home;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    std::optional<test_support::DesktopWindow> window;
    juce::File savedBypassed;
};

TEST_F(PresetsInTheEditor, LoadingAPresetLeavesBypassAsItIs)
{
    // Sixteen presets: the fifteen factory ones hold the bypass off, the user's holds it on.
    const int presetCount = presets().getPresetsInCategory("[All]").size();
    ASSERT_EQ(presetCount, 16);
    for (const bool on : { true, false }) {
        SCOPED_TRACE(on ? "Bypass on" : "Bypass off");
        setBypass(on);
        // ">" through every preset and one past the end, then "<" back across the wrap.
        juce::StringArray visited;
        for (int step = 0; step <= presetCount; ++step) {
            click(bar().nextButton);
            visited.addIfNotAlreadyThere(presets().currentPresetFile.getFileName());
            EXPECT_EQ(bypassed(), on) << presets().currentPresetFile.getFileName();
            EXPECT_EQ(editor->bypassButton.getToggleState(), on);
        }
        EXPECT_EQ(visited.size(), presetCount);
        for (int step = 0; step < 3; ++step) {
            click(bar().previousButton);
            EXPECT_EQ(bypassed(), on) << presets().currentPresetFile.getFileName();
        }

        // The browser: the user's preset, then a factory one.
        click(bar().nameButton);
        ASSERT_TRUE(bar().browser.isVisible());
        const auto lists = findAll<mrw::ListBoxComponent>(bar().browser);
        ASSERT_EQ(lists.size(), 2u);
        ASSERT_EQ(lists[0]->items, juce::StringArray({ "[All]", "Factory", "User" }));
        clickRow(*lists[0], 2);
        clickRow(*lists[1], 0);
        EXPECT_EQ(presets().currentPresetFile, savedBypassed);
        EXPECT_FLOAT_EQ(processor->wetParam->get(), 0.33f); // the sound did load
        EXPECT_EQ(bypassed(), on);
        clickRow(*lists[0], 1);
        clickRow(*lists[1], 3);
        EXPECT_TRUE(presets().currentPresetFile.isAChildOf(presets().options.directory.getChildFile("Factory")));
        EXPECT_EQ(bypassed(), on);
        EXPECT_EQ(editor->bypassButton.getToggleState(), on);
        click(bar().nameButton);
        ASSERT_FALSE(bar().browser.isVisible());
    }
}

TEST_F(PresetsInTheEditor, BypassClicksNeverMarkThePreset)
{
    click(bar().nextButton);
    const juce::String name = presets().currentPresetFile.getFileNameWithoutExtension();
    ASSERT_TRUE(name.isNotEmpty());
    // Past the two ticks after the load in which no change would count anyway.
    ASSERT_TRUE(pumpUntil([this] { return presets().ticksSinceChange.load() >= 3; }));
    EXPECT_EQ(nameText(), " " + name);

    for (const bool on : { true, false, true }) {
        setBypass(on);
        editor_test::pumpFor(200); // four ticks of the manager's timer
        EXPECT_EQ(nameText(), " " + name) << (on ? "on" : "off");
    }

    // A change to the sound still marks it: a wheel notch over Wet.
    mrw::Knob& wet = *editor->knobs[8];
    window->wheelNotch(*editor, wet.getPosition() + wet.slider.getBounds().getCentre(), true);
    EXPECT_TRUE(pumpUntil([&] { return nameText() == "*" + name; }));
}

TEST_F(PresetsInTheEditor, AfterADeleteTheStepsGoOnFromTheDeletedPresetsPlace)
{
    // "[All]" lists the factory presets, then the user's. The second factory preset is loaded
    // and deleted through "-" and "Delete" (and written back after each case).
    const auto all = presets().getPresetsInCategory("[All]");
    const juce::File& second = all[1].file;
    click(bar().nextButton);
    click(bar().nextButton);
    ASSERT_EQ(presets().currentPresetFile, second);

    for (const bool forward : { true, false }) {
        SCOPED_TRACE(forward ? "next" : "previous");
        presets().loadPreset(second);
        click(bar().deleteButton);
        ASSERT_TRUE(bar().browser.isVisible());
        juce::TextButton* deleteButton = findButton(bar().browser, "Delete");
        ASSERT_NE(deleteButton, nullptr);
        const juce::String document = second.loadFileAsString();
        click(*deleteButton);
        ASSERT_FALSE(second.exists());
        ASSERT_EQ(presets().currentPresetFile, juce::File());
        // The deleted preset's neighbours: the third ahead of it, the first behind it.
        click(forward ? bar().nextButton : bar().previousButton);
        EXPECT_EQ(presets().currentPresetFile, all[forward ? 2 : 0].file);
        EXPECT_EQ(nameText(), " " + all[forward ? 2 : 0].name);
        ASSERT_TRUE(second.replaceWithText(document));
    }
}

} // namespace
