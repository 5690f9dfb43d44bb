// The built VST3 and LV2 binaries, loaded the way a host loads them (JUCE's own hosting): the
// twenty parameters with their names and defaults, a state round trip from the host side,
// processing a few blocks, the same output at every block size, and the editor in a window of
// the host's with the keys of its preset pop-up.

#include "block_size_test_support.h"
#include "hostile_documents.h"
#include "parameter_definitions.h"
#include "desktop_events.h"
#include "message_loop.h"
#include "test_support.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

using parameter_definitions::definitions;
using parameter_definitions::parameterCount;
using parameter_definitions::ParameterDefinition;

// The plug-in's processors create their preset folder below the home folder, which
// signal_test_support.h makes a throw-away one for the whole program.

constexpr const char* lv2Uri = "https://morrowick.example/plugins/qx_tarnova";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;


enum class Format { vst3, lv2 };

std::string formatName(const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostedPlugin : public testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        format = makeFormat(GetParam());
        if (GetParam() == Format::vst3) {
            format->findAllTypesForFile(types, TARNOVA_VST3_PATH);
        } else {
            // An LV2 host finds plug-ins by URI among the bundles on its search path.
            const juce::File bundle(TARNOVA_LV2_PATH);
            format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false);
            format->findAllTypesForFile(types, lv2Uri);
        }
        ASSERT_EQ(types.size(), 1) << "the plug-in was not found";
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance(int announcedBlock = blockSize)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(*types[0], sampleRate, announcedBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // The default as the host sees it: VST3 passes the plug-in's normalised values through; an
    // LV2 host maps the plain range linearly.
    float hostDefault(const ParameterDefinition& definition) const
    {
        if (GetParam() == Format::vst3)
            return definition.normalisedDefault;
        return (definition.plainDefault - definition.start) / (definition.end - definition.start);
    }

    // Each parameter to the end of its range away from its default (a value on every kind's
    // grid). Bypass included in every format: an LV2 host's "enabled" port is a switch of its
    // own and leaves the plug-in's Bypass parameter alone.
    float changedValue(const ParameterDefinition& definition) const
    {
        return hostDefault(definition) >= 0.5f ? 0.0f : 1.0f;
    }

    // Stereo in and out at the test's rate and block size, as a host sets an instance up to play.
    static void prepare(juce::AudioPluginInstance& instance)
    {
        instance.setPlayConfigDetails(2, 2, sampleRate, blockSize);
        instance.prepareToPlay(sampleRate, blockSize);
    }

    // Prepares an instance and runs one silent block: an LV2 host delivers parameter changes to
    // the plug-in, and reads them back, only while it runs.
    static void runOneBlock(juce::AudioPluginInstance& instance)
    {
        prepare(instance);
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);
    }

    // The plug-in's own parameters in their defined order, as this host shows them.
    std::vector<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& instance) const
    {
        const auto& all = instance.getParameters();
        if (GetParam() == Format::vst3) {
            // A VST3 host lists them by index, the index being the plug-in's order.
            EXPECT_EQ(all.size(), parameterCount);
            return { all.begin(), all.end() };
        }
        // An LV2 host knows them by URI (JUCE lists them sorted by it) and adds the bundle's
        // "enabled" port as a bypass of its own.
        EXPECT_EQ(all.size(), parameterCount + 1);
        std::vector<juce::AudioProcessorParameter*> ordered;
        for (const auto& definition : definitions)
            for (auto* parameter : all)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                    if (hosted->getParameterID() == juce::String("des:") + lv2Uri + ":" + definition.id) {
                        ordered.push_back(parameter);
                        break;
                    }
        return ordered;
    }

    // Sets plain values (in the plug-in's units) through the host's view of the parameters. A
    // VST3 host passes the plug-in's own normalised value; an LV2 host maps the plain range
    // linearly.
    void setThroughHost(juce::AudioPluginInstance& instance, const block_size_test::Setting& setting) const
    {
        const auto parameters = pluginParameters(instance);
        ASSERT_EQ(parameters.size(), static_cast<size_t>(parameterCount));
        auto plugin = signal_test::make_processor();
        for (const auto& [id, plain] : setting)
            for (int i = 0; i < parameterCount; ++i) {
                const auto& definition = definitions[i];
                if (juce::String(definition.id) != id)
                    continue;
                float value = (plain - definition.start) / (definition.end - definition.start);
                if (GetParam() == Format::vst3)
                    for (auto* own : plugin->getParameters())
                        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(own))
                            if (ranged->getParameterID() == id)
                                value = ranged->convertTo0to1(plain);
                parameters[static_cast<size_t>(i)]->setValueNotifyingHost(value);
            }
    }

    // A plug-in's editor in a window of the host's own on the display, away from where the
    // pointer tests place their windows.
    static void showInAWindow(juce::AudioProcessorEditor& editor)
    {
        editor.setTopLeftPosition(680, 620);
        editor.addToDesktop(0);
        editor.setVisible(true);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_P(HostedPlugin, DescribesAStereoEffectNamedQxTarnova)
{
    const auto& description = *types[0];
    EXPECT_EQ(description.name, "QX_Tarnova");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);
}

TEST_P(HostedPlugin, ShowsTheTwentyParametersWithNamesAndDefaults)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto parameters = pluginParameters(*instance);
    ASSERT_EQ(parameters.size(), static_cast<size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i) {
        const auto& definition = definitions[i];
        SCOPED_TRACE(definition.name);
        EXPECT_EQ(parameters[static_cast<size_t>(i)]->getName(100), definition.name);
        EXPECT_NEAR(parameters[static_cast<size_t>(i)]->getDefaultValue(), hostDefault(definition), 1e-6f);
        EXPECT_NEAR(parameters[static_cast<size_t>(i)]->getValue(), hostDefault(definition), 1e-6f);
    }
    // The plug-in's bypass switch is the host's bypass.
    if (GetParam() == Format::vst3) {
        ASSERT_NE(instance->getBypassParameter(), nullptr);
        EXPECT_EQ(instance->getBypassParameter()->getName(100), "Bypass");
    }
}

TEST_P(HostedPlugin, StateFromOneInstanceRestoresAnother)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto changed = pluginParameters(*first);
    ASSERT_EQ(changed.size(), static_cast<size_t>(parameterCount));

    for (int i = 0; i < parameterCount; ++i)
        changed[static_cast<size_t>(i)]->setValueNotifyingHost(changedValue(definitions[i]));
    runOneBlock(*first);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runOneBlock(*second);

    const auto restored = pluginParameters(*second);
    ASSERT_EQ(restored.size(), static_cast<size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i) {
        SCOPED_TRACE(definitions[i].name);
        const auto index = static_cast<size_t>(i);
        EXPECT_NEAR(restored[index]->getValue(), changed[index]->getValue(), 1e-6f);
        EXPECT_NEAR(restored[index]->getValue(), changedValue(definitions[i]), 1e-6f);
    }
}

// A project whose saved plug-in state was tampered with: the host hands the plug-in whatever bytes
// the project holds. The host's own wrapping (JUCE's VST3 host keeps the component's bytes as
// base64 text in a document of its own) is intact; the bytes inside are the hostile part.
TEST_P(HostedPlugin, HostileStateBlocksReturnPromptlyAndChangeNothing)
{
    if (GetParam() != Format::vst3)
        GTEST_SKIP() << "the LV2 host keeps plug-in state in a form of its own";
    constexpr size_t wetIndex = 17;

    for (const auto& document : hostile_documents::all()) {
        SCOPED_TRACE(document.what);
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);

        juce::MemoryBlock pluginBlock;
        pluginBlock.append("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(document.text.size()));
        pluginBlock.append(&length, 4);
        pluginBlock.append(document.text.data(), document.text.size());
        pluginBlock.append("", 1);
        juce::XmlElement hostState("VST3PluginState");
        hostState.createNewChildElement("IComponent")->addTextElement(pluginBlock.toBase64Encoding());
        juce::MemoryBlock project;
        juce::AudioProcessor::copyXmlToBinary(hostState, project);

        {
            const test_support::Watchdog watchdog(std::string("a hosted restore of ") + document.what);
            instance->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        }

        const auto parameters = pluginParameters(*instance);
        ASSERT_EQ(parameters.size(), static_cast<size_t>(parameterCount));
        for (size_t i = 0; i < parameters.size(); ++i) {
            const float expected = document.wellFormed && i == wetIndex ? 0.75f : definitions[i].normalisedDefault;
            EXPECT_NEAR(parameters[i]->getValue(), expected, 1e-6f) << definitions[i].name;
        }
    }
}

TEST_P(HostedPlugin, ProcessesBlocksToFiniteOutput)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    prepare(*instance);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int64_t position = 0;
    float loudest = 0.0f;
    // 50 blocks, about half a second: long enough for the 500 ms echo to come back.
    for (int block = 0; block < 50; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, block < 4 ? 0.5f * std::sin(0.05f * static_cast<float>(position + i) * static_cast<float>(c + 1)) : 0.0f);
        instance->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << "block " << block << " channel " << c << " sample " << i;
        loudest = std::max(loudest, buffer.getMagnitude(0, blockSize));
        position += blockSize;
    }
    instance->releaseResources();
    EXPECT_GT(loudest, 0.0f);
}

// The plug-in's own editor as a host opens it: created through the format's wrapper, shown in
// a window of the host's on the display, closed, and opened again.
TEST_P(HostedPlugin, EditorOpensInAWindowAndClosesAgain)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run through scripts/test";
    test_support::XServerInput display;
    ASSERT_TRUE(display.available());
    display.ignoreErrorsLikeAStandaloneApplication();
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        showInAWindow(*editor);
        const auto shownUntil = juce::Time::getMillisecondCounter() + 300;
        test_support::pumpUntil([shownUntil] { return juce::Time::getMillisecondCounter() >= shownUntil; });
        EXPECT_TRUE(editor->isShowing());
        EXPECT_EQ(editor->getWidth(), 564) << "round " << round;
        EXPECT_EQ(editor->getHeight(), 318) << "round " << round;
        editor->removeFromDesktop();
        editor.reset();
        ASSERT_EQ(instance->getActiveEditor(), nullptr);
    }
}

// How many pixels of two captures of one area differ by more than `tolerance` in a channel
// (redrawn arcs may differ by one step of antialiasing).
size_t pixelsApart(const x11_desktop::Image& a, const x11_desktop::Image& b, int tolerance = 8)
{
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int shift : { 0, 8, 16 })
            if (std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xff) - static_cast<int>((b.pixels[i] >> shift) & 0xff)) > tolerance) {
                ++count;
                break;
            }
    return count;
}

// The preset pop-up as a user meets it in a host's window: "+" opens the save box with its name
// field holding the keyboard at once, so the typed name and Return save the preset into the
// User folder; Escape closes the save box and the browser; a closed box leaves the keyboard to
// the host's window. Each box opens while no window holds the keyboard (the user comes from
// another application), and the click's press and release reach the editor in one go: the box
// opens before the host has seen its window take the keyboard, as when a window manager
// activates the host's window a moment after the click. JUCE's LV2 host then moves the keyboard
// into its own window around the editor's.
TEST_P(HostedPlugin, PresetPopUpHasTheKeysAtOnce)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run through scripts/test";
    // Clicks without the host's loop running between press and release, and the screen's pixels;
    // keys with the loop running after each.
    x11_desktop::Desktop screen;
    ASSERT_TRUE(screen.isOpen());
    screen.moveMouseTo(0, 0);
    test_support::XServerInput keyboard;
    ASSERT_TRUE(keyboard.available());
    keyboard.ignoreErrorsLikeAStandaloneApplication();

    const juce::File userFolder = signal_test::make_processor()->presets.options.directory.getChildFile("User");
    const auto saved = [&userFolder](const char* name) {
        return userFolder.getChildFile(juce::String(name) + ".tarnova");
    };
    for (const char* name : { "Keyed", "Late" })
        ASSERT_TRUE(!saved(name).exists() || saved(name).deleteFile());

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    showInAWindow(*editor);
    const juce::Point<int> origin = editor->getScreenPosition();
    // The editor's grid: "+" is the 36 x 24 button at (12, 12), the preset name the 162 x 24
    // one at (84, 12); the pop-up covers (12, 48, 540, 240).
    const juce::Point<int> plus = origin + juce::Point<int>(12 + 18, 12 + 12);
    const juce::Point<int> presetName = origin + juce::Point<int>(84 + 81, 12 + 12);
    const x11_desktop::Rectangle popUp { origin.x + 12, origin.y + 48, 540, 240 };
    // The same pixels twice, 50 ms apart, the host's loop (and the editor's idle calls) running.
    const auto settled = [&screen, &popUp] {
        auto last = screen.capture(popUp);
        auto taken = juce::Time::getMillisecondCounter();
        test_support::pumpUntil([&] {
            if (juce::Time::getMillisecondCounter() < taken + 50)
                return false;
            auto now = screen.capture(popUp);
            const bool same = now.pixels == last.pixels;
            last = std::move(now);
            taken = juce::Time::getMillisecondCounter();
            return same;
        });
        return last;
    };
    // Until the editor draws, the pointer moves over it, as a user's does on the way to it.
    // JUCE's host reads its display connection only when new data arrives on it; events that
    // Xlib took in while the host waited for replies as it showed the window (its window around
    // the plug-in's moved into the editor's, the plug-in's window made inside) wait for the next
    // event. A desktop with a window manager and a user sends one; this bare display may not, and
    // the host's window would keep its first 1 x 1 pixel, clipping the plug-in's window to it.
    // The pointer then leaves the editor again.
    int nudges = 0;
    auto nudged = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(test_support::pumpUntil([&] {
        const auto image = screen.capture(popUp);
        const bool drawn = std::any_of(image.pixels.begin(), image.pixels.end(), [&image](uint32_t p) { return p != image.pixels[0]; });
        if (!drawn && juce::Time::getMillisecondCounter() >= nudged + 20) {
            screen.moveMouseTo(origin.x + 282 + ++nudges % 2, origin.y + 159);
            nudged = juce::Time::getMillisecondCounter();
        }
        return drawn;
    })) << "the editor did not draw";
    screen.moveMouseTo(0, 0);
    const auto closed = settled();
    const auto isClosed = [&] { return pixelsApart(screen.capture(popUp), closed) == 0; };
    const auto open = [&](juce::Point<int> button) {
        screen.dropKeyboardFocus();
        screen.click(button.x, button.y);
        // The pop-up dims the whole area around its box.
        return test_support::pumpUntil([&] { return pixelsApart(screen.capture(popUp), closed) > closed.pixels.size() / 2; });
    };
    // Once a box has closed, the keyboard is in the host's window again, not in the editor's
    // inside it (the innermost window at the editor's place).
    const auto hostWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(editor->getPeer()->getNativeHandle()));
    const unsigned long editorWindow = screen.windowAt(plus.x, plus.y);
    ASSERT_NE(editorWindow, hostWindow);
    const auto keysAreTheHosts = [&] {
        test_support::pumpPending();
        return screen.keyboardFocusIsIn(hostWindow) && !screen.keyboardFocusIsIn(editorWindow);
    };
    const auto type = [&keyboard](const char* text) {
        for (auto c : juce::String(text))
            keyboard.tap(static_cast<unsigned long>(c));
    };

    ASSERT_TRUE(open(plus)) << "no save box";
    type("Keyed");
    keyboard.tap(test_support::XServerInput::returnSymbol);
    ASSERT_TRUE(test_support::pumpUntil([&] { return saved("Keyed").existsAsFile(); }))
        << "the typed name did not reach the save box";
    EXPECT_TRUE(test_support::pumpUntil(isClosed)) << "saving did not close the save box";
    EXPECT_TRUE(keysAreTheHosts()) << "the editor kept the keyboard after saving";

    const struct {
        const char* box;
        juce::Point<int> button;
    } boxes[] = { { "save box", plus }, { "browser", presetName } };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.box);
        ASSERT_TRUE(open(box.button)) << "it did not open";
        keyboard.tap(test_support::XServerInput::escapeSymbol);
        EXPECT_TRUE(test_support::pumpUntil(isClosed)) << "Escape did not close it";
        EXPECT_TRUE(keysAreTheHosts()) << "the editor kept the keyboard after Escape";
    }
    // Keys after that open and save nothing.
    type("Late");
    keyboard.tap(test_support::XServerInput::returnSymbol);
    EXPECT_EQ(pixelsApart(settled(), closed), 0u);
    EXPECT_FALSE(saved("Late").exists());

    editor->removeFromDesktop();
    editor.reset();
    saved("Keyed").deleteFile();
}

TEST_P(HostedPlugin, ReportsTheTailOfItsSettingsToTheHost)
{
    // A VST3 host asks for the tail in samples; the plug-in reports the processor's tail for
    // the settings of the moment, and an endless one as the format's infinite tail. (LV2 has
    // no tail to report.)
    if (GetParam() != Format::vst3)
        GTEST_SKIP() << "LV2 has no tail property";
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    prepare(*instance);

    std::unique_ptr<juce::AudioProcessor> local(createPluginFilter());
    local->prepareToPlay(sampleRate, blockSize);
    const double expected = local->getTailLengthSeconds();
    ASSERT_GT(expected, 1.0);
    EXPECT_NEAR(instance->getTailLengthSeconds(), expected, 1.0 / sampleRate);

    const auto parameters = pluginParameters(*instance);
    ASSERT_EQ(parameters.size(), static_cast<size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i)
        if (juce::String(definitions[i].id) == "repeats")
            parameters[static_cast<size_t>(i)]->setValueNotifyingHost(1.0f);
    EXPECT_EQ(instance->getTailLengthSeconds(), std::numeric_limits<double>::infinity());
    instance->releaseResources();
}

// What a host may do to the binary: any common rate, blocks from one sample to 4096, and every
// parameter moved at random every 32 samples. The output must stay a plain number: never NaN,
// infinite or subnormal. Hosts of both formats promise to stay within the largest block they
// set up (JUCE 7.0.5's wrappers rely on it and assert), so calls longer than that are tested on
// the processor itself, which cuts them into pieces.
TEST_P(HostedPlugin, RandomAutomationAtHostRatesAndBlockSizesGivesNormalNumbers)
{
    struct Setup {
        double rate;
        int block;
    };
    const Setup setups[] = { { 44100.0, 1 }, { 48000.0, 32 }, { 48000.0, 480 }, { 96000.0, 4096 }, { 192000.0, 512 } };
    constexpr int automationSpacing = 32;
    constexpr double secondsPerSetup = 0.6;
    juce::Random random(20261212);

    for (const auto& setup : setups) {
        SCOPED_TRACE(juce::String(setup.rate) + " Hz, block " + juce::String(setup.block));
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        instance->setPlayConfigDetails(2, 2, setup.rate, setup.block);
        instance->prepareToPlay(setup.rate, setup.block);
        const auto parameters = pluginParameters(*instance);
        ASSERT_EQ(parameters.size(), static_cast<size_t>(parameterCount));

        const int total = static_cast<int>(setup.rate * secondsPerSetup);
        juce::AudioBuffer<float> buffer(2, setup.block);
        juce::MidiBuffer midi;
        int done = 0;
        int lastAutomated = -1;
        while (done < total) {
            // The host moves the parameters between calls, whenever 32 samples have passed.
            const int n = setup.block;
            if (done / automationSpacing != lastAutomated) {
                lastAutomated = done / automationSpacing;
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost(random.nextFloat());
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, random.nextFloat() - 0.5f);
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            instance->processBlock(view, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    const float y = view.getSample(c, i);
                    ASSERT_TRUE(std::isfinite(y) && std::fpclassify(y) != FP_SUBNORMAL)
                        << "sample " << done + i << " channel " << c << " is " << y;
                }
            done += n;
        }
        instance->releaseResources();
    }
}

// A setting that runs every loop, set through the host's parameters, sounds the same (bit for
// bit) at every block size the host announces and calls with, and the same as the processor in
// this program prepared for 512 frames: the binaries hold the same signal path. Calls stay
// within the announced size, as both formats oblige a host to.
TEST_P(HostedPlugin, EveryCallSizeAndAnnouncedMaximumSoundsTheSame)
{
    using namespace block_size_test;
    constexpr double seconds = 2.0;
    Stereo reference = burstThenSilence(sampleRate, seconds);
    {
        auto processor = signal_test::make_processor();
        applySetting(*processor, everyLoop);
        processor->prepareToPlay(sampleRate, blockSize);
        signal_test::process(*processor, reference, blockSize);
    }

    for (const int announced : { 64, 512, 1000, 4096, 8192 })
        for (const int call : { 1, 64, 256, 512, 1000, 4096 }) {
            if (call > announced)
                continue;
            SCOPED_TRACE("announced " + std::to_string(announced) + ", calls of " + std::to_string(call));
            auto instance = createInstance(announced);
            ASSERT_NE(instance, nullptr);
            instance->setPlayConfigDetails(2, 2, sampleRate, announced);
            instance->prepareToPlay(sampleRate, announced);
            setThroughHost(*instance, everyLoop);
            Stereo io = burstThenSilence(sampleRate, seconds);
            juce::MidiBuffer midi;
            for (size_t start = 0; start < io.size(); start += static_cast<size_t>(call)) {
                const int n = static_cast<int>(std::min(static_cast<size_t>(call), io.size() - start));
                float* channels[2] = { io.left.data() + start, io.right.data() + start };
                juce::AudioBuffer<float> buffer(channels, 2, n);
                instance->processBlock(buffer, midi);
            }
            instance->releaseResources();
            EXPECT_EQ(fingerprint(io), fingerprint(reference)) << "differs by " << differenceDb(reference, io) << " dB";
        }
}

// A NaN that the host sends to a note value or to the oversampling (a broken automation point)
// changes nothing: the plug-in keeps the value, the sound goes on bit for bit as without it, and
// the host reads the kept value back.
TEST_P(HostedPlugin, ANaNFromTheHostLeavesTheNoteValuesAndTheOversamplingAsTheyWere)
{
    using namespace block_size_test;
    Setting setting = everyLoopAt8x;
    setting.emplace_back("delay_offset_sync", 1.0f);
    setting.emplace_back("delay_tempo_offset", 9.0f);
    const char* const sentNaN[] = { "delay_tempo_base", "delay_tempo_offset", "oversampling_factor" };
    constexpr int nanBlock = 40;
    constexpr double seconds = 2.0;

    std::vector<float> keptValues;
    const auto render = [&](bool withNaN) {
        auto instance = createInstance();
        EXPECT_NE(instance, nullptr);
        Stereo io = burstThenSilence(sampleRate, seconds);
        if (instance == nullptr)
            return io;
        prepare(*instance);
        setThroughHost(*instance, setting);
        const auto parameters = pluginParameters(*instance);
        std::vector<juce::AudioProcessorParameter*> sent;
        for (const char* id : sentNaN)
            for (int i = 0; i < parameterCount; ++i)
                if (juce::String(definitions[i].id) == id)
                    sent.push_back(parameters[static_cast<size_t>(i)]);
        juce::MidiBuffer midi;
        for (size_t start = 0, block = 0; start < io.size(); start += blockSize, ++block) {
            if (withNaN && block == nanBlock) {
                keptValues.clear();
                // JUCE's LV2 hosting maps the NaN through a range of its own, which asserts.
                const test_support::OutOfRangeAssertionsPassed expected;
                for (auto* parameter : sent) {
                    keptValues.push_back(parameter->getValue());
                    parameter->setValue(std::numeric_limits<float>::quiet_NaN());
                }
            }
            const int n = static_cast<int>(std::min<size_t>(blockSize, io.size() - start));
            float* channels[2] = { io.left.data() + start, io.right.data() + start };
            juce::AudioBuffer<float> buffer(channels, 2, n);
            instance->processBlock(buffer, midi);
            test_support::pumpPending();
        }
        if (withNaN)
            for (size_t k = 0; k < sent.size(); ++k)
                EXPECT_NEAR(sent[k]->getValue(), keptValues[k], 1e-6f) << sentNaN[k] << " as the host reads it back";
        instance->releaseResources();
        return io;
    };
    const Stereo reference = render(false);
    const Stereo withNaN = render(true);
    ASSERT_EQ(keptValues.size(), std::size(sentNaN));
    EXPECT_EQ(fingerprint(withNaN), fingerprint(reference)) << "differs by " << differenceDb(reference, withNaN) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::Values(Format::vst3, Format::lv2), formatName);

} // namespace
