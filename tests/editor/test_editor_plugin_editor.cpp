// The plug-in's editor: every control's bounds and help text (hovered with the real pointer),
// the window size, the oversampling buttons, the tempo-sync rebinding of the delay knobs, the
// octave snap of the speed knobs, the delay times in use shown by the timer (and the knobs' own
// before any block), the units typed values may carry, a double-clicked value replaced whole by
// what is typed, and the keys a click leaves to the host.

#include "PluginEditor.h"
#include "editor_test_support.h"
#include "tempo_play_head.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const auto* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

using Editor = AudioPluginAudioProcessorEditor;

TEST(PluginEditor, IsWhatTheProcessorCreates)
{
    AudioPluginAudioProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(dynamic_cast<Editor*>(editor.get()), nullptr);
    EXPECT_EQ(editor->getWidth(), 564);
    EXPECT_EQ(editor->getHeight(), 318);
    EXPECT_FALSE(editor->isResizable());
}

class PluginEditorOnScreen : public ::testing::Test {
protected:
    juce::String help() const { return editor.helpComponent.getLabel().getText(); }
    mrw::Knob& knob(int i) { return *editor.knobs[i]; }
    juce::TextButton& oversampling(int i) { return *editor.oversamplingButtons[i]; }
    int litOversamplingButtons()
    {
        int lit = 0;
        for (auto* button : editor.oversamplingButtons)
            lit += button->getToggleState() ? 1 : 0;
        return lit;
    }

    AudioPluginAudioProcessor processor;
    Editor editor { processor };
    test_support::DesktopWindow window { editor };
};

TEST_F(PluginEditorOnScreen, EveryControlInItsPlaceWithItsHelp)
{
    const juce::String speedHelp =
        "Playback speed / pitch multiplier. Negative values will reverse the playback direction.";
    const juce::String syncHelp = "Sync delay time to host tempo. Set in beats instead of milliseconds";
    const struct {
        juce::Component* control;
        juce::Rectangle<int> bounds; // in the editor
        juce::String help;
    } controls[] = {
        { &editor.presetGui.saveButton, { 12, 12, 36, 24 }, "Save preset..." },
        { &editor.presetGui.deleteButton, { 48, 12, 36, 24 }, "Delete current preset..." },
        { &editor.presetGui.nameButton, { 84, 12, 162, 24 },
          "Show preset browser. Right-click / CTRL-click to reveal in file manager. Scroll for prev/next" },
        { &editor.presetGui.previousButton, { 246, 12, 36, 24 }, "Load previous preset" },
        { &editor.presetGui.nextButton, { 282, 12, 36, 24 }, "Load next preset" },
        { &oversampling(0), { 324, 12, 36, 24 },
          "No Oversampling. Low CPU usage, may have some artifacts at high frequencies" },
        { &oversampling(1), { 360, 12, 36, 24 },
          "2x Oversampling. Moderate CPU usage, reduced artifacts at high frequencies" },
        { &oversampling(2), { 396, 12, 36, 24 },
          "4x Oversampling. Higher CPU usage, reduced artifacts at high frequencies" },
        { &oversampling(3), { 432, 12, 36, 24 },
          "8x Oversampling. Highest CPU usage, best quality at high frequencies" },
        { &editor.bypassButton, { 480, 12, 72, 24 }, "Bypass all signal processing" },
        { &knob(0), { 12, 48, 72, 72 }, "Delay time (left)" },
        { &knob(1), { 90, 48, 72, 72 }, "Delay time difference between the left and right channel" },
        { &knob(2), { 168, 48, 72, 72 }, "From independent left and right channels to stereo ping-pong delays." },
        { &knob(3), { 246, 48, 72, 72 }, "Controls the amount of delayed signal fed back into the delays." },
        { &knob(4), { 12, 126, 72, 72 }, speedHelp },
        { &knob(5), { 90, 126, 72, 72 }, speedHelp },
        { &knob(6), { 168, 126, 72, 72 },
          "Density of the pitch-shifted echoes, from discrete echoes to a reverb-like sound." },
        { &knob(7), { 246, 126, 72, 72 }, "Amount of pitch-shifted, diffused signal fed back into the delays." },
        { &knob(8), { 12, 204, 72, 72 }, "Blend between the original (dry) and processed (wet) signals." },
        { &knob(9), { 90, 204, 72, 72 }, "Controls the depth of pitch modulation applied to the pitched echoes." },
        { &knob(10), { 168, 204, 72, 72 }, "Cutoff frequency of the low-pass filter (Hz)." },
        { &knob(11), { 246, 204, 72, 72 },
          "Resonance of the low-pass filter. Boosts frequencies around the cutoff point." },
        { &knob(0).bottomRightButton, { 12 + 55, 48 + 39, 16, 16 }, syncHelp },
        { &knob(1).bottomRightButton, { 90 + 55, 48 + 39, 16, 16 }, syncHelp },
        { &knob(4).bottomRightButton, { 12 + 55, 126 + 39, 16, 16 }, "Snap pitch to octaves" },
        { &knob(5).bottomRightButton, { 90 + 55, 126 + 39, 16, 16 }, "Snap pitch to octaves" },
        { &editor.xyController, { 324, 48, 228, 228 },
          "Drag to control filter cutoff (horizontal) and resonance (vertical)." },
        { &editor.helpComponent, { 12, 288, 540, 18 }, "Tarnova 1.1.0-x86_64" },
    };
    for (const auto& c : controls) {
        const juce::Rectangle<int> bounds = editor.getLocalArea(c.control->getParentComponent(), c.control->getBounds());
        EXPECT_EQ(bounds, c.bounds) << c.help;
        EXPECT_TRUE(c.control->isVisible()) << c.help;
        window.moveTo(editor, bounds.getCentre());
        EXPECT_EQ(help(), c.help);
    }
    EXPECT_EQ(editor.getLocalBounds(), juce::Rectangle<int>(0, 0, 564, 318));
    EXPECT_EQ(editor.presetGui.browserBounds, juce::Rectangle<int>(12, 48, 540, 240));

    const char* names[] = { "Delay", "Delay Offset", "Spread", "Repeats", "Speed 1", "Speed 2",
                            "Diffusion", "Shimmer", "Wet", "Modulation", "High Cut", "Resonance" };
    ASSERT_EQ(editor.knobs.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(knob(i).nameLabel.getText(), names[i]);
    EXPECT_EQ(knob(0).bottomRightButton.getButtonText(), "T");
    EXPECT_EQ(knob(4).bottomRightButton.getButtonText(), "S");
    // The oversampling strip: joined inside, free at its two ends.
    EXPECT_EQ(oversampling(0).getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ(oversampling(1).getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    EXPECT_EQ(oversampling(3).getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
}

TEST_F(PluginEditorOnScreen, OversamplingButtonsSetTheirParameterWithoutAGesture)
{
    // Default factor 2x (exponent 1).
    EXPECT_TRUE(oversampling(1).getToggleState());
    EXPECT_EQ(litOversamplingButtons(), 1);
    editor_test::GestureCounter counter(*processor.oversamplingFactorParam);

    window.click(editor, oversampling(1).getBounds().getCentre()); // already on: nothing
    EXPECT_EQ(counter.changes, 0);
    EXPECT_TRUE(oversampling(1).getToggleState());

    window.click(editor, oversampling(2).getBounds().getCentre());
    EXPECT_EQ(processor.oversamplingFactorParam->get(), 2);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_EQ(counter.begins + counter.ends, 0);
    EXPECT_TRUE(oversampling(2).getToggleState());
    EXPECT_EQ(litOversamplingButtons(), 1);

    // Host automation from its own thread lights exactly the button of the new factor.
    std::thread host([this] { processor.oversamplingFactorParam->setValueNotifyingHost(1.0f); });
    host.join();
    EXPECT_TRUE(test_support::pumpUntil([this] { return oversampling(3).getToggleState(); }));
    EXPECT_EQ(litOversamplingButtons(), 1);
    processor.oversamplingFactorParam->setValueNotifyingHost(0.0f);
    EXPECT_TRUE(oversampling(0).getToggleState());
    EXPECT_EQ(litOversamplingButtons(), 1);
}

TEST_F(PluginEditorOnScreen, SyncButtonsRebindTheDelayKnobs)
{
    mrw::Knob& delay = knob(0);
    mrw::Knob& offset = knob(1);
    // Milliseconds: 50 .. 2000 and 0 .. 2000; the defaults 500 and 750.
    EXPECT_EQ(delay.slider.getRange(), juce::Range<double>(50.0, 2000.0));
    EXPECT_EQ(delay.slider.getTextFromValue(delay.slider.getValue()), "500.00");

    // Clicking "T" binds the knob to the 31 note values, at the tempo parameter's "1/4".
    const juce::Point<int> syncButton = delay.getPosition() + delay.bottomRightButton.getBounds().getCentre();
    window.click(editor, syncButton);
    EXPECT_TRUE(processor.delayBaseSyncParam->get());
    EXPECT_EQ(delay.slider.getRange(), juce::Range<double>(0.0, 30.0));
    EXPECT_EQ(delay.valueLabel.getText(), "1/4");
    // Turning the knob now moves the note value, not the time.
    const float time = processor.delayTimeBaseParam->get();
    delay.slider.setValue(12.0, juce::sendNotificationSync);
    EXPECT_EQ(processor.delayTempoBaseParam->getIndex(), 12);
    EXPECT_EQ(processor.delayTimeBaseParam->get(), time);

    window.click(editor, syncButton);
    EXPECT_FALSE(processor.delayBaseSyncParam->get());
    EXPECT_EQ(delay.slider.getRange(), juce::Range<double>(50.0, 2000.0));
    EXPECT_EQ(delay.valueLabel.getText(), "500.00");

    // Host automation of the offset's sync, from its own thread.
    std::thread host([this] { processor.delayOffsetSyncParam->setValueNotifyingHost(1.0f); });
    host.join();
    EXPECT_TRUE(test_support::pumpUntil([&] { return offset.slider.getMaximum() == 30.0; }));
    EXPECT_TRUE(offset.bottomRightButton.getToggleState());
    EXPECT_EQ(offset.valueLabel.getText(), "1/4");
    processor.delayOffsetSyncParam->setValueNotifyingHost(0.0f);
    EXPECT_EQ(offset.slider.getRange(), juce::Range<double>(0.0, 2000.0));
    EXPECT_EQ(offset.valueLabel.getText(), "750.00");
}

TEST(PluginEditor, OpenedWithSyncOnBindsTheNoteValue)
{
    AudioPluginAudioProcessor processor;
    processor.delayBaseSyncParam->setValueNotifyingHost(1.0f);
    processor.delayTempoBaseParam->setValueNotifyingHost(processor.delayTempoBaseParam->convertTo0to1(9.0f));
    Editor editor(processor);
    mrw::Knob& delay = *editor.knobs[0];
    EXPECT_EQ(delay.slider.getRange(), juce::Range<double>(0.0, 30.0));
    EXPECT_EQ(delay.slider.getValue(), 9.0);
    EXPECT_EQ(delay.valueLabel.getText(), "1/16");
    EXPECT_TRUE(delay.bottomRightButton.getToggleState());
    // The offset knob still shows milliseconds.
    EXPECT_EQ(editor.knobs[1]->slider.getRange(), juce::Range<double>(0.0, 2000.0));
}

TEST(PluginEditor, OctaveSnapTable)
{
    AudioPluginAudioProcessor processor;
    Editor editor(processor);
    // Table -2, -1, -0.5, -0.25, 0.25, 0.5, 1, 2; both snaps are on by default.
    const struct {
        double value;
        int step;
        double expected;
    } cases[] = {
        { 0.0, 0, -0.25 },   // -0.25 and 0.25 tie: the lower index wins
        { 0.375, 0, 0.25 },  // 0.25 and 0.5 tie
        { 2.0, 1, 2.0 },     // held at the last entry
        { -2.0, -1, -2.0 },  // held at the first
        { 0.6, 1, 1.0 },     // nearest 0.5, one up
        { 0.6, -1, 0.25 },   // nearest 0.5, one down
        { -1.4, 0, -1.0 },
        { -1.6, 0, -2.0 },
        { 1.5, 0, 1.0 },     // tie between 1 and 2
        { 0.1, 1, 0.5 },     // nearest 0.25, one up
    };
    for (int index : { 0, 1 })
        for (const auto& c : cases)
            EXPECT_EQ(editor.snapSpeedToOctave(index, c.value, c.step), c.expected)
                << index << ": " << c.value << " step " << c.step;

    // Snap off for Speed 2 only: any value comes back as it is, not even rounded to float.
    processor.speedSnap1Param->setValueNotifyingHost(0.0f);
    EXPECT_EQ(editor.snapSpeedToOctave(1, 0.1, 0), 0.1);
    EXPECT_EQ(editor.snapSpeedToOctave(1, 0.3, 1), 0.3);
    EXPECT_EQ(editor.snapSpeedToOctave(0, 0.3, 0), 0.25);
}

TEST_F(PluginEditorOnScreen, WheelOnASnappedSpeedStepsAnOctave)
{
    // Speed 1 starts at -0.5 with its snap on: a wheel notch up proposes -0.5 + 0.15 x 50/256
    // x 4 = -0.383, nearest -0.5, one further up -0.25.
    mrw::Knob& speed = knob(4);
    const juce::Point<int> dial = speed.getPosition() + speed.slider.getBounds().getCentre();
    window.wheelNotch(editor, dial, true);
    EXPECT_FLOAT_EQ(processor.speed0Param->get(), -0.25f);
    window.wheelNotch(editor, dial, true);
    EXPECT_FLOAT_EQ(processor.speed0Param->get(), 0.25f);
    window.wheelNotch(editor, dial, false);
    EXPECT_FLOAT_EQ(processor.speed0Param->get(), -0.25f);

    // With the snap off the wheel moves freely: -0.25 + 0.117 = -0.13 (steps of 0.01).
    window.click(editor, speed.getPosition() + speed.bottomRightButton.getBounds().getCentre());
    EXPECT_FALSE(processor.speedSnap0Param->get());
    window.wheelNotch(editor, dial, true);
    EXPECT_NEAR(processor.speed0Param->get(), -0.13f, 0.006f);
}

// Stands for a host's render thread that keeps publishing the delays in use as a block does,
// until it goes.
class PublishingHost {
public:
    PublishingHost(AudioPluginAudioProcessor& p, float base, float offset)
        : thread([this, &p, base, offset] {
              while (running.load()) {
                  p.effectiveDelayBase.store(base, std::memory_order_relaxed);
                  p.effectiveDelayOffset.store(offset, std::memory_order_relaxed);
                  p.delayPublications.fetch_add(1, std::memory_order_relaxed);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~PublishingHost()
    {
        running = false;
        thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

// The colour of the arc of delay knob `index` at a proportion of its travel (from 216 to 504
// degrees clockwise from 12 o'clock), on the knob's 45 x 45 slider at (13, 5).
juce::Colour arcPixelOf(mrw::Knob& knob, float proportion)
{
    const juce::Image image = knob.createComponentSnapshot(knob.getLocalBounds(), true, 1.0f);
    const float angle = (1.2f + 1.6f * proportion) * juce::MathConstants<float>::pi;
    const float radius = 22.5f - 2.8125f * 0.5f;
    return image.getPixelAt(static_cast<int>(35.5f + radius * std::sin(angle)),
                            static_cast<int>(27.5f - radius * std::cos(angle)));
}

TEST_F(PluginEditorOnScreen, TimerShowsTheDelaysInUse)
{
    auto host = std::make_unique<PublishingHost>(processor, 0.25f, 0.8f);
    EXPECT_TRUE(test_support::pumpUntil([this] {
        return editor.delayKnobs[0]->slider.displayedValue == 0.25f
               && editor.delayKnobs[1]->slider.displayedValue == 0.8f;
    }));
    EXPECT_EQ(editor.delayKnobs[0], &knob(0));
    EXPECT_EQ(editor.delayKnobs[1], &knob(1));
    // The arc shows the published value, the pointer the parameter: at 0.25 of the arc (from
    // 216 to 504 degrees clockwise from 12 o'clock: 288 degrees, left and a bit up) the arc is
    // lit, at 0.3 it is the dim track although the delay parameter stands at 0.5.
    const juce::Image image = knob(0).createComponentSnapshot(knob(0).getLocalBounds(), true, 1.0f);
    const auto arcPixel = [&image](float proportion) {
        const float angle = (1.2f + 1.6f * proportion) * juce::MathConstants<float>::pi;
        const float radius = 22.5f - 2.8125f * 0.5f;
        return image.getPixelAt(static_cast<int>(35.5f + radius * std::sin(angle)),
                                static_cast<int>(27.5f - radius * std::cos(angle)));
    };
    EXPECT_TRUE(editor_test::sameColour(arcPixel(0.2f), juce::Colour(0xffd4d4d4), 2));
    EXPECT_LT(arcPixel(0.35f).getRed(), 0x50);

    // At rest the timer repaints nothing; a new published value repaints that knob. A child
    // laid over the slider is painted whenever the slider is.
    struct PaintCounter : juce::Component {
        void paint(juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    PaintCounter overBase, overOffset;
    for (auto [counter, knobIndex] : { std::pair { &overBase, 0 }, std::pair { &overOffset, 1 } }) {
        knob(knobIndex).slider.addAndMakeVisible(*counter);
        counter->setBounds(knob(knobIndex).slider.getLocalBounds());
        counter->setInterceptsMouseClicks(false, false);
    }
    test_support::XServerInput().moveTo({ 1200, 1000 });
    editor_test::pumpFor(200);
    overBase.paints = overOffset.paints = 0;
    editor_test::pumpFor(500); // about 15 ticks
    EXPECT_EQ(overBase.paints, 0);
    EXPECT_EQ(overOffset.paints, 0);
    host = std::make_unique<PublishingHost>(processor, 0.5f, 0.8f);
    EXPECT_TRUE(test_support::pumpUntil([&] { return overBase.paints > 0; }));
    editor_test::pumpFor(200);
    EXPECT_EQ(overOffset.paints, 0);
}

TEST_F(PluginEditorOnScreen, AfterBlocksStopTheDelayArcsShowTheKnobs)
{
    // Blocks at 60 bpm with the delays at 1000 ms and 400 ms, then the host stops calling.
    test_support::TempoPlayHead playHead;
    playHead.bpm = 60.0;
    processor.setPlayHead(&playHead);
    processor.delayTimeBaseParam->setValueNotifyingHost(processor.delayTimeBaseParam->convertTo0to1(1000.0f));
    processor.delayTimeOffsetParam->setValueNotifyingHost(processor.delayTimeOffsetParam->convertTo0to1(400.0f));
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i) {
        block.clear();
        processor.processBlock(block, midi);
    }
    processor.setPlayHead(nullptr);
    // The base knob's scale is centred on 500 ms; 400 ms sits at 0.2 of the offset's 0 .. 2000 ms.
    const float base1000 = processor.delayTimeBaseParam->convertTo0to1(1000.0f);
    ASSERT_TRUE(test_support::pumpUntil([this, base1000] {
        return editor.delayKnobs[0]->slider.displayedValue == base1000
               && editor.delayKnobs[1]->slider.displayedValue == 0.2f;
    }));

    // Delay typed to 1800 ms, the offset to 1500 ms: the arcs follow once no block has come
    // for a while, the base to 1800 ms on its scale and the offset to 0.75 of its own.
    processor.delayTimeBaseParam->setValueNotifyingHost(processor.delayTimeBaseParam->convertTo0to1(1800.0f));
    processor.delayTimeOffsetParam->setValueNotifyingHost(processor.delayTimeOffsetParam->convertTo0to1(1500.0f));
    const float base1800 = processor.delayTimeBaseParam->convertTo0to1(1800.0f);
    EXPECT_TRUE(test_support::pumpUntil([this, base1800] {
        return editor.delayKnobs[0]->slider.displayedValue == base1800
               && editor.delayKnobs[1]->slider.displayedValue == 0.75f;
    }));
    const juce::Colour lit(0xffd4d4d4);
    EXPECT_TRUE(editor_test::sameColour(arcPixelOf(knob(0), base1800 - 0.03f), lit, 2));
    EXPECT_LT(arcPixelOf(knob(0), base1800 + 0.03f).getRed(), 0x50);
    EXPECT_TRUE(editor_test::sameColour(arcPixelOf(knob(1), 0.7f), lit, 2));
    EXPECT_LT(arcPixelOf(knob(1), 0.8f).getRed(), 0x50);

    // A note value is worked out at the last tempo the host gave and held to the 2 s line as a
    // block would: "1/1" lasts 4 s at 60 bpm, so the longest note within 2 s, "1/2" (index 18
    // of 0 .. 30), is in use, where the knob itself stands at index 21.
    window.click(editor, knob(0).getPosition() + knob(0).bottomRightButton.getBounds().getCentre());
    ASSERT_TRUE(processor.delayBaseSyncParam->get());
    // The pointer off the window, so that the next window does not open under it.
    test_support::XServerInput().moveTo({ 1200, 1000 });
    processor.delayTempoBaseParam->setValueNotifyingHost(processor.delayTempoBaseParam->convertTo0to1(21.0f));
    EXPECT_TRUE(test_support::pumpUntil([this] { return editor.delayKnobs[0]->slider.displayedValue == 0.6f; }));
    EXPECT_TRUE(editor_test::sameColour(arcPixelOf(knob(0), 0.57f), lit, 2));
    EXPECT_LT(arcPixelOf(knob(0), 0.65f).getRed(), 0x50);
}

TEST_F(PluginEditorOnScreen, BeforeAnyBlockTheDelayArcsShowTheKnobs)
{
    // No block has run, so no delay is in use yet: the arcs follow the knobs, here the delay at
    // 2000 ms (the whole arc) and the offset at 0 (an empty arc), where a block would show the
    // offset at its 50 ms minimum.
    processor.delayTimeBaseParam->setValueNotifyingHost(1.0f);
    processor.delayTimeOffsetParam->setValueNotifyingHost(0.0f);
    editor_test::pumpFor(100); // three ticks of the timer
    const auto arcPixel = [this](int index, float proportion) {
        const juce::Image image = knob(index).createComponentSnapshot(knob(index).getLocalBounds(), true, 1.0f);
        const float angle = (1.2f + 1.6f * proportion) * juce::MathConstants<float>::pi;
        const float radius = 22.5f - 2.8125f * 0.5f;
        return image.getPixelAt(static_cast<int>(35.5f + radius * std::sin(angle)),
                                static_cast<int>(27.5f - radius * std::cos(angle)));
    };
    const juce::Colour lit(0xffd4d4d4);
    for (const float proportion : { 0.1f, 0.5f, 0.9f })
        EXPECT_TRUE(editor_test::sameColour(arcPixel(0, proportion), lit, 2)) << proportion;
    EXPECT_LT(arcPixel(1, 0.1f).getRed(), 0x50);

    // A preset or a typed value moves them as well, until a block has run.
    processor.delayTimeBaseParam->setValueNotifyingHost(processor.delayTimeBaseParam->convertTo0to1(50.0f));
    editor_test::pumpFor(100);
    EXPECT_LT(arcPixel(0, 0.1f).getRed(), 0x50);

    // Once a block has run, the arcs show the delays in use: the offset at 50 ms of 0..2000.
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    EXPECT_TRUE(test_support::pumpUntil([this] { return editor.delayKnobs[1]->slider.displayedValue == 0.025f; }));
}

TEST_F(PluginEditorOnScreen, TypedValuesTakeTheKnobsUnits)
{
    // Milliseconds and seconds on the delay knobs while they show milliseconds, none on a note
    // value; hertz and kilohertz on High Cut.
    const struct {
        const char* what;
        int knobIndex;
        bool synced;
        const char* typed;
        juce::RangedAudioParameter* parameter;
        float expected;
    } cases[] = {
        { "seconds on Delay", 0, false, "1.2 s", processor.delayTimeBaseParam, 1200.0f },
        { "milliseconds on Delay Offset", 1, false, "250ms", processor.delayTimeOffsetParam, 250.0f },
        { "seconds on a note value", 0, true, "1.2 s", processor.delayTempoBaseParam, 15.0f },
        { "kilohertz on High Cut", 10, false, "2 kHz", processor.filterCutoffParam, 2000.0f },
        { "hertz on High Cut", 10, false, "1500Hz", processor.filterCutoffParam, 1500.0f },
        { "hertz on Resonance", 11, false, "1 Hz", processor.filterResonanceParam, 0.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        processor.delayBaseSyncParam->setValueNotifyingHost(c.synced ? 1.0f : 0.0f);
        editor_test::pumpFor(10);
        mrw::Knob& k = knob(c.knobIndex);
        const juce::Point<int> band = k.getPosition() + juce::Point<int>(36, 64);
        window.moveTo(editor, band);
        window.click(editor, band);
        ASSERT_TRUE(k.valueLabel.isBeingEdited());
        window.type(c.typed);
        window.pressReturn();
        EXPECT_NEAR(c.parameter->convertFrom0to1(c.parameter->getValue()), c.expected, 1e-3f);
    }
}

// Many users double-click a value to type a new one: the value just opened stays selected whole
// through the second click, so the typed text replaces it. A click that comes later, after the
// double-click time, places the caret as usual.
TEST_F(PluginEditorOnScreen, DoubleClickedValueIsReplacedByWhatIsTyped)
{
    const struct {
        const char* what;
        int knobIndex;
        const char* typed;
        juce::RangedAudioParameter* parameter;
        float expected;
    } cases[] = {
        { "Delay", 0, "1.2 s", processor.delayTimeBaseParam, 1200.0f },
        { "High Cut", 10, "2 kHz", processor.filterCutoffParam, 2000.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mrw::Knob& k = knob(c.knobIndex);
        // On the value's first characters, where the second click would pick out its number.
        const juce::Point<int> band = k.getPosition() + juce::Point<int>(30, 64);
        window.moveTo(editor, band);
        window.click(editor, band);
        window.click(editor, band);
        auto* field = k.valueLabel.getCurrentTextEditor();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getHighlightedRegion(), juce::Range<int>(0, field->getTotalNumChars()));
        window.type(c.typed);
        window.pressReturn();
        EXPECT_FALSE(k.valueLabel.isBeingEdited());
        EXPECT_NEAR(c.parameter->convertFrom0to1(c.parameter->getValue()), c.expected, 1e-3f);
    }

    // One click opens the value with all of it selected; a click well after it, at the value's
    // left end, puts the caret there.
    mrw::Knob& k = knob(0);
    const juce::Point<int> band = k.getPosition() + juce::Point<int>(36, 64);
    window.moveTo(editor, band);
    window.click(editor, band);
    auto* field = k.valueLabel.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getHighlightedRegion().getLength(), field->getTotalNumChars());
    editor_test::pumpFor(juce::MouseEvent::getDoubleClickTimeout() + 200);
    window.click(editor, k.getPosition() + juce::Point<int>(1, 64));
    EXPECT_TRUE(field->getHighlightedRegion().isEmpty());
    EXPECT_EQ(field->getCaretPosition(), 0);
    window.pressEscape();
}

TEST_F(PluginEditorOnScreen, ClickedControlsLeaveTheKeysToTheHost)
{
    // Keys that reach the editor unused go on to the host; a listener on the editor sees them
    // there. After a click on any control, Return and Space are such keys: they click nothing
    // again and open nothing.
    struct KeysToTheHost : juce::KeyListener {
        bool keyPressed(const juce::KeyPress&, juce::Component*) override
        {
            ++count;
            return false;
        }
        int count = 0;
    } host;
    editor.addKeyListener(&host);
    const auto centreOf = [this](juce::Component& c) {
        return editor.getLocalArea(c.getParentComponent(), c.getBounds()).getCentre();
    };
    // What a key could change: every parameter, the current preset, the pop-up.
    const auto state = [this] {
        juce::String s;
        for (auto* parameter : processor.getParameters())
            s << parameter->getValue() << " ";
        return s + processor.presets.currentPresetFile.getFullPathName()
               + (editor.presetGui.browser.isVisible() ? " pop-up" : "");
    };
    juce::Component* const controls[] = {
        &editor.bypassButton, &oversampling(2), &knob(0).bottomRightButton, &knob(4).bottomRightButton,
        &editor.presetGui.nextButton, &editor.presetGui.previousButton, &knob(3).slider, &editor.xyController,
        &editor.bypassButton,
    };
    for (juce::Component* control : controls) {
        SCOPED_TRACE(control->getName() + " " + control->getTitle() + " at " + centreOf(*control).toString());
        window.click(editor, centreOf(*control));
        const juce::String before = state();
        const int keysBefore = host.count;
        window.pressReturn();
        window.type(" ");
        window.pressReturn();
        EXPECT_EQ(host.count, keysBefore + 3);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(editor.hasKeyboardFocus(true));
    }

    // Typing a value into a knob takes the keys only until Return.
    const juce::Point<int> band = knob(2).getPosition() + juce::Point<int>(36, 64);
    window.moveTo(editor, band);
    window.click(editor, band);
    window.type("0.5");
    window.pressReturn();
    EXPECT_FLOAT_EQ(processor.spreadParam->get(), 0.5f);
    const int keysBefore = host.count;
    window.type(" ");
    window.pressReturn();
    EXPECT_EQ(host.count, keysBefore + 2);
    EXPECT_FALSE(editor.hasKeyboardFocus(true));
    editor.removeKeyListener(&host);
}

TEST(PluginEditor, OpenAndCloseWhileTheHostAutomatesSyncAndOversampling)
{
    AudioPluginAudioProcessor processor;
    auto host = std::make_unique<editor_test::HostAutomation>([&processor](juce::Random& random) {
        processor.delayBaseSyncParam->setValueNotifyingHost(random.nextBool() ? 1.0f : 0.0f);
        processor.delayOffsetSyncParam->setValueNotifyingHost(random.nextBool() ? 1.0f : 0.0f);
        processor.oversamplingFactorParam->setValueNotifyingHost(random.nextFloat());
        processor.filterResonanceParam->setValueNotifyingHost(random.nextFloat());
        processor.effectiveDelayBase.store(random.nextFloat(), std::memory_order_relaxed);
    });
    for (int i = 0; i < 30; ++i) {
        auto editor = std::make_unique<Editor>(processor);
        {
            test_support::DesktopWindow shown(*editor);
            editor_test::pumpFor(40);
        }
        editor.reset();
    }
    host.reset();
    editor_test::pumpFor(20);

    Editor last(processor);
    EXPECT_EQ(last.knobs[0]->slider.getMaximum(), processor.delayBaseSyncParam->get() ? 30.0 : 2000.0);
    EXPECT_TRUE(last.oversamplingButtons[processor.oversamplingFactorParam->get()]->getToggleState());
}

} // namespace
