// An LV2 host learns every parameter's value with the first block: preparing an LV2 instance
// notifies each parameter's listeners once (JUCE's LV2 layer reports a value only when notified),
// without marking the current preset modified; other formats are not notified. Checked on the
// processor, and on the built LV2 binary through a small host on lilv that reads the plug-in's
// notification port and writes patch messages to its event port. Under that host: Bypass set by
// the host passes the input through, and so does the host's own "enabled" port at 0, while
// neither leaves the effect on; switched off by the host, the echoes run on underneath as under
// Bypass; nothing is reported while nothing changes. With the plug-in's own editor open in a
// window of the host, a preset loaded from the preset bar stays unmarked while blocks run, also
// when the host disables the plug-in, and a real change marks it.

#include "lv2_test_support.h"
#include "parameter_definitions.h"
#include "signal_test_support.h"
#include "test_support.h"
#include "x11_desktop.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <thread>
#include <map>
#include <string>
#include <vector>

namespace {

using parameter_definitions::definitions;
using parameter_definitions::parameterCount;

using lv2_test::pluginUri;

// ---- The processor ----------------------------------------------------------------------------

// Every parameter notification of a processor, in order: (index, value).
struct Notifications : juce::AudioProcessorListener {
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        received.emplace_back(index, value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<std::pair<int, float>> received;
};

// A processor as the given format's layer creates it.
std::unique_ptr<AudioPluginAudioProcessor> makeFor(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto processor = signal_test::make_processor();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

TEST(ParameterReport, PreparingAnLv2InstanceNotifiesEveryParameterOnceWithItsValue)
{
    auto processor = makeFor(juce::AudioProcessor::wrapperType_LV2);
    signal_test::set_plain(processor->repeatsParam, 0.8f); // a value other than the default too
    Notifications notifications;
    processor->addListener(&notifications);
    processor->prepareToPlay(48000.0, 512);
    processor->removeListener(&notifications);

    const auto& parameters = processor->getParameters();
    ASSERT_EQ(notifications.received.size(), static_cast<size_t>(parameterCount));
    for (int i = 0; i < parameterCount; ++i) {
        EXPECT_EQ(notifications.received[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(notifications.received[static_cast<size_t>(i)].second, parameters[i]->getValue()) << i;
    }
    EXPECT_FLOAT_EQ(notifications.received[7].second, 0.8f) << "repeats, the eighth parameter";
}

TEST(ParameterReport, OtherFormatsAreNotNotifiedAtPreparation)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3,
                             juce::AudioProcessor::wrapperType_Standalone }) {
        auto processor = makeFor(type);
        Notifications notifications;
        processor->addListener(&notifications);
        processor->prepareToPlay(48000.0, 512);
        processor->removeListener(&notifications);
        EXPECT_TRUE(notifications.received.empty()) << juce::AudioProcessor::getWrapperTypeDescription(type);
    }
}

TEST(ParameterReport, PreparationLeavesTheCurrentPresetUnmarked)
{
    auto processor = makeFor(juce::AudioProcessor::wrapperType_LV2);
    mrw::Presets& presets = processor->presets;
    const juce::File preset = presets.options.directory.getChildFile("User").getChildFile("Lead.tarnova");
    ASSERT_TRUE(preset.getParentDirectory().createDirectory());
    ASSERT_TRUE(preset.replaceWithText(
        "<STATE plugin_semver=\"1.1.0\">\n  <PARAMETER id=\"wet\" value=\"0.25\"/>\n</STATE>\n"));
    presets.loadPreset(preset);
    ASSERT_EQ(presets.presetNameValue.toString(), " Lead");

    // Past the ticks after the load, when a change would mark the preset; then two more ticks,
    // by which a mark would show.
    ASSERT_TRUE(test_support::pumpUntil([&] { return presets.ticksSinceChange.load() >= 2; }));
    processor->prepareToPlay(44100.0, 256);
    ASSERT_TRUE(test_support::pumpUntil([&] { return presets.ticksSinceChange.load() >= 4; }));
    EXPECT_EQ(presets.presetNameValue.toString(), " Lead");

    // A real change still marks it.
    signal_test::set_plain(processor->wetParam, 0.7f);
    EXPECT_TRUE(test_support::pumpUntil([&] { return presets.presetNameValue.toString() == "*Lead"; }));
}

// ---- The LV2 binary under a host on lilv ------------------------------------------------------

// The host's URI map: every URI gets the next number, from 1.
class UridMap {
public:
    LV2_URID map(const char* uri)
    {
        const auto [it, added] = numbers.emplace(uri, static_cast<LV2_URID>(numbers.size() + 1));
        if (added)
            uris.push_back(uri);
        return it->second;
    }
    const std::string& unmap(LV2_URID urid) const { return uris[urid - 1]; }

    LV2_URID_Map feature { this, [](LV2_URID_Map_Handle self, const char* uri) {
                              return static_cast<UridMap*>(self)->map(uri);
                          } };

private:
    std::map<std::string, LV2_URID> numbers;
    std::vector<std::string> uris;
};

// An atom sequence buffer, aligned for the atoms inside.
struct AtomBuffer {
    explicit AtomBuffer(size_t bytes) : storage((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t)) {}
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.data()); }
    uint32_t capacity() const { return static_cast<uint32_t>(storage.size() * sizeof(uint64_t)); }
    std::vector<uint64_t> storage;
};

class Lv2Host : public testing::Test {
protected:
    static constexpr double rate = 48000.0;
    static constexpr int32_t maxBlock = 512;

    void SetUp() override
    {
        ASSERT_NE(plugin, nullptr);

        // What JUCE's LV2 layer requires of a host: the URI map, bounded blocks and their size.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                       urids.map(LV2_ATOM__Int), &maxBlockValue };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &urids.feature };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        optionsFeature = { LV2_OPTIONS__options, options };
        const LV2_Feature* features[] = { &mapFeature, &boundedFeature, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate(plugin, rate, features);
        ASSERT_NE(instance, nullptr);
        connectPorts();
        lilv_instance_activate(instance);
    }

    void TearDown() override
    {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
            instance = nullptr;
        }
    }

    void connectPorts()
    {
        LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls.assign(ports, 0.0f);
        audioInputs.clear();
        audioOutputs.clear();
        defaults.assign(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        audio.assign(ports, std::vector<float>(maxBlock, 0.0f));
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool input = lilv_port_is_a(plugin, port, inputClass);
            if (lilv_port_is_a(plugin, port, audioClass)) {
                lilv_instance_connect_port(instance, i, audio[i].data());
                (input ? audioInputs : audioOutputs).push_back(i);
            } else if (lilv_port_is_a(plugin, port, atomClass)) {
                lilv_instance_connect_port(instance, i, input ? events.sequence() : notifications.sequence());
                (input ? eventsPort : notifyPort) = static_cast<int>(i);
            } else if (lilv_port_is_a(plugin, port, controlClass)) {
                // Enabled at 1, free-wheeling off at 0: the ports' defaults.
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
        }
        for (LilvNode* node : { audioClass, inputClass, atomClass, controlClass })
            lilv_node_free(node);
    }

    // The "enabled" port that the host designates to switch the plug-in on and off.
    float& enabledPort()
    {
        LilvNode* symbol = lilv_new_string(world, "enabled");
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        EXPECT_NE(port, nullptr);
        return controls[port != nullptr ? lilv_port_get_index(plugin, port) : 0];
    }

    // Runs one block of whatever the audio inputs hold, after sending the plug-in a patch:Set for
    // each of `sets` (identifier and plain value), and returns the parameter values the plug-in
    // reported on its notification port, by identifier.
    std::map<std::string, float> runBlock(const std::vector<std::pair<std::string, float>>& sets = {})
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &urids.feature);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(events.storage.data()), events.capacity());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [id, value] : sets) {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urids.map((std::string(pluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        EXPECT_NE(forge.offset, 0u) << "the events did not fit";
        LV2_Atom_Sequence* out = notifications.sequence();
        out->atom.type = urids.map(LV2_ATOM__Chunk);
        out->atom.size = notifications.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom));
        lilv_instance_run(instance, maxBlock);

        std::map<std::string, float> reported;
        const LV2_URID patchSet = urids.map(LV2_PATCH__Set);
        const LV2_URID property = urids.map(LV2_PATCH__property);
        const LV2_URID value = urids.map(LV2_PATCH__value);
        const LV2_URID object = urids.map(LV2_ATOM__Object);
        const LV2_URID urid = urids.map(LV2_ATOM__URID);
        const LV2_URID floatType = urids.map(LV2_ATOM__Float);
        const std::string prefix = std::string(pluginUri) + ":";
        EXPECT_EQ(out->atom.type, urids.map(LV2_ATOM__Sequence));
        LV2_ATOM_SEQUENCE_FOREACH (out, event) {
            if (event->body.type != object)
                continue;
            const auto* set = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (set->body.otype != patchSet)
                continue;
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            lv2_atom_object_get(set, property, &key, value, &number, 0);
            if (key == nullptr || number == nullptr || key->type != urid || number->type != floatType)
                continue;
            const std::string& uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(key)->body);
            EXPECT_EQ(uri.rfind(prefix, 0), 0u) << uri;
            EXPECT_EQ(reported.count(uri.substr(prefix.size())), 0u) << uri << " reported twice";
            reported[uri.substr(prefix.size())] = reinterpret_cast<const LV2_Atom_Float*>(number)->body;
        }
        return reported;
    }

    lv2_test::Lv2Bundle bundle;
    LilvWorld* const world = bundle.world;
    const LilvPlugin* const plugin = bundle.plugin;
    LilvInstance* instance = nullptr;
    UridMap urids;
    int32_t maxBlockValue = maxBlock;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature {};
    LV2_Feature boundedFeature {};
    LV2_Feature optionsFeature {};
    std::vector<float> controls;
    std::vector<float> defaults;
    std::vector<std::vector<float>> audio;
    std::vector<uint32_t> audioInputs;
    std::vector<uint32_t> audioOutputs;
    AtomBuffer events { 256 };
    AtomBuffer notifications { 65536 };
    int eventsPort = -1;
    int notifyPort = -1;
};

TEST_F(Lv2Host, TheFirstBlockReportsAllTwentyValues)
{
    ASSERT_GE(eventsPort, 0);
    ASSERT_GE(notifyPort, 0);
    const auto reported = runBlock();
    EXPECT_EQ(reported.size(), static_cast<size_t>(parameterCount));
    // The plug-in reports plain values, in each parameter's own units.
    for (const auto& definition : definitions) {
        const auto found = reported.find(definition.id);
        ASSERT_NE(found, reported.end()) << definition.id << " not reported";
        EXPECT_NEAR(found->second, definition.plainDefault, 1e-3f) << definition.id;
    }

    // Once only: while nothing changes, nothing more is reported.
    for (int block = 0; block < 4; ++block)
        for (const auto& [id, value] : runBlock())
            ADD_FAILURE() << id << " reported again with " << value;
}

// Bypass is the plug-in's own parameter, which the host sets (a patch message, as for any
// parameter); the host's "enabled" port switches the plug-in off beside it. Either passes the
// input through untouched, neither leaves the effect on, and none of it is reported back.
TEST_F(Lv2Host, BypassAndTheEnabledPortEachPassTheInputThrough)
{
    ASSERT_EQ(audioInputs.size(), 2u);
    ASSERT_EQ(audioOutputs.size(), 2u);
    const struct {
        const char* what;
        bool bypass;
        bool enabled;
        bool passesThrough;
    } cases[] = {
        { "Bypass on", true, true, true },
        { "the host's enabled port at 0", false, false, true },
        { "both", true, false, true },
        { "neither", false, true, false },
    };
    // Two seconds of blocks: the wet share closes with a 50 ms ramp when Bypass comes on (the
    // output then holds only the input), and a 500 ms echo is back within the time.
    constexpr int blocks = static_cast<int>(2.0 * rate) / maxBlock;
    // The mix has ramped after 50 ms, a tenth of a second at most is left to it.
    constexpr int firstSettledBlock = static_cast<int>(0.1 * rate) / maxBlock + 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(runBlock().size(), static_cast<size_t>(parameterCount)) << "the first block reports every value";
        enabledPort() = c.enabled ? 1.0f : 0.0f;

        juce::Random random(11);
        int blocksEqual = 0;
        int settledBlocksDiffering = 0;
        std::vector<std::string> reports;
        for (int block = 0; block < blocks; ++block) {
            for (const uint32_t port : audioInputs)
                for (float& sample : audio[port])
                    sample = random.nextFloat() * 2.0f - 1.0f;
            std::vector<std::pair<std::string, float>> sets;
            if (block == 0 && c.bypass)
                sets.emplace_back("is_bypassed", 1.0f);
            for (const auto& [id, value] : runBlock(sets))
                reports.push_back(id + " = " + std::to_string(value) + " in block " + std::to_string(block));

            bool equal = true;
            for (size_t channel = 0; channel < 2; ++channel)
                equal = equal && audio[audioOutputs[channel]] == audio[audioInputs[channel]];
            blocksEqual += equal ? 1 : 0;
            if (block >= firstSettledBlock && !equal)
                ++settledBlocksDiffering;
        }
        EXPECT_TRUE(reports.empty()) << reports.size() << " reports, the first: " << (reports.empty() ? std::string() : reports.front());
        if (c.passesThrough)
            EXPECT_EQ(settledBlocksDiffering, 0) << "blocks after the ramp that are not the input";
        else
            EXPECT_EQ(blocksEqual, 0) << "blocks that are the input although the effect is on";
    }
}

// A host that switches the plug-in off for a while after an impulse, and on again, hears what the
// plug-in's own Bypass over the same blocks gives, sample for sample: the mix fades to the
// input while the echoes run on underneath, and they come back as they have become, not as they
// were when the host switched the plug-in off.
TEST_F(Lv2Host, SwitchedOffByTheHostTheEchoesRunOnAsUnderBypass)
{
    ASSERT_EQ(audioInputs.size(), 2u);
    ASSERT_EQ(audioOutputs.size(), 2u);
    // Off from 0.3 s to 2.3 s, in whole blocks; then on for 2 s.
    constexpr int offFrom = static_cast<int>(0.3 * rate) / maxBlock;
    constexpr int onFrom = static_cast<int>(2.3 * rate) / maxBlock;
    constexpr int blocks = onFrom + static_cast<int>(2.0 * rate) / maxBlock;
    enum class Switch { enabledPort, bypassParameter };
    const auto render = [&](Switch how) {
        TearDown();
        SetUp();
        runBlock();
        std::vector<float> output;
        for (int block = 0; block < blocks; ++block) {
            for (const uint32_t port : audioInputs) {
                std::fill(audio[port].begin(), audio[port].end(), 0.0f);
                audio[port][0] = block == 0 ? 1.0f : 0.0f;
            }
            std::vector<std::pair<std::string, float>> sets;
            if (how == Switch::enabledPort)
                enabledPort() = block >= offFrom && block < onFrom ? 0.0f : 1.0f;
            else if (block == offFrom || block == onFrom)
                sets.emplace_back("is_bypassed", block == offFrom ? 1.0f : 0.0f);
            runBlock(sets);
            for (const uint32_t port : audioOutputs)
                output.insert(output.end(), audio[port].begin(), audio[port].end());
        }
        return output;
    };
    const std::vector<float> bypassed = render(Switch::bypassParameter);
    const std::vector<float> switchedOff = render(Switch::enabledPort);
    ASSERT_EQ(switchedOff.size(), bypassed.size());

    // Output is stored block by block, both channels of a block one after the other.
    const auto blockOf = [](size_t i) { return static_cast<int>(i / (2 * maxBlock)); };
    float peakAfter = 0.0f;
    float bypassedPeakAfter = 0.0f;
    size_t firstDifference = switchedOff.size();
    for (size_t i = 0; i < switchedOff.size(); ++i) {
        if (firstDifference == switchedOff.size() && std::memcmp(&switchedOff[i], &bypassed[i], sizeof(float)) != 0)
            firstDifference = i;
        if (blockOf(i) >= onFrom) {
            peakAfter = std::max(peakAfter, std::fabs(switchedOff[i]));
            bypassedPeakAfter = std::max(bypassedPeakAfter, std::fabs(bypassed[i]));
        }
    }
    EXPECT_EQ(firstDifference, switchedOff.size())
        << "differs from block " << blockOf(firstDifference) << " on; peak after switching on " << peakAfter
        << ", under Bypass " << bypassedPeakAfter;
    // The echoes are there to hear once the plug-in is on again.
    EXPECT_GT(bypassedPeakAfter, 0.001f);
}

TEST_F(Lv2Host, APresetLoadedInTheEditorStaysUnmarkedWhileBlocksRunUntilAValueChanges)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run through scripts/test";

    // The editor at the top-left of the screen, 564 x 318. The preset name button spans grid
    // columns 2 to 6 of the header row: x 84 to 246 (margin 12, knob cell 72, gap 6), y 12 to
    // 36; ">" is the right 36 pixels of column 7 (x 246 to 318).
    constexpr int editorX = 0;
    constexpr int editorY = 0;
    const x11_desktop::Rectangle nameButton { editorX + 84, editorY + 12, 162, 24 };
    constexpr int nextX = editorX + 318 - 18;
    constexpr int nextY = editorY + 24;

    x11_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.isOpen());
    desktop.moveMouseTo(700, 500); // over nothing of the editor
    // The host's window for the editor, at a fixed place on the screen (the virtual display has
    // no window manager to move it). Hosts ignore the errors the framework's requests raise on a
    // display without a window manager; so does this one.
    x11_desktop::ignoreProtocolErrors();
    x11_desktop::TopLevelWindow window(desktop, { editorX, editorY, 564, 318 });
    ASSERT_NE(window.id, 0u);

    // The editor as an LV2 host opens it: the UI of the same binary, given the instance and the
    // host's window, and driven by the host's idle calls.
    const auto library = juce::File(TARNOVA_LV2_PATH).getChildFile("libQX_Tarnova.so");
    void* binary = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW);
    ASSERT_NE(binary, nullptr) << dlerror();
    const auto uiDescriptor = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(binary, "lv2ui_descriptor"));
    ASSERT_NE(uiDescriptor, nullptr);
    const LV2UI_Descriptor* ui = uiDescriptor(0);
    ASSERT_NE(ui, nullptr);
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(instance) };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*>(window.id) };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceAccess, &parent, nullptr };
    LV2UI_Widget widget = nullptr;
    const auto bundlePath = juce::File::addTrailingSeparator(TARNOVA_LV2_PATH);
    LV2UI_Handle editor = ui->instantiate(
        ui, pluginUri, bundlePath.toRawUTF8(), [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
        nullptr, &widget, uiFeatures);
    ASSERT_NE(editor, nullptr);
    // Closed before the instance goes (TearDown), whatever the test's outcome.
    const std::unique_ptr<void, std::function<void(void*)>> closeEditor(editor, [ui, binary](void* handle) {
        ui->cleanup(handle);
        dlclose(binary);
    });
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    // The host's loop: blocks at their real pace, the editor's idle call between them.
    const auto runFor = [&](int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            runBlock();
            idle->idle(editor);
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(1000.0 * maxBlock / rate)));
        }
    };
    runFor(300);
    const auto noPreset = desktop.capture(nameButton);

    // ">" with no current preset loads the first preset of the folder: a factory preset. No
    // block runs until its name shows, so nothing but the load has touched the parameters: that
    // is how the unmarked name looks.
    desktop.click(nextX, nextY);
    desktop.moveMouseTo(700, 500);
    x11_desktop::Image loaded = noPreset;
    for (int wait = 0; wait < 200 && loaded.pixels == noPreset.pixels; ++wait) {
        idle->idle(editor);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loaded = desktop.capture(nameButton);
    }
    ASSERT_NE(loaded.pixels, noPreset.pixels) << "no preset name appeared";
    // A frame drawn while the name was still being painted would differ from the settled one.
    idle->idle(editor);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    idle->idle(editor);
    loaded = desktop.capture(nameButton);

    // Half a second of blocks, ten ticks of the manager's timer: the name shows as it did.
    runFor(500);
    EXPECT_EQ(desktop.capture(nameButton).pixels, loaded.pixels) << "the preset shows as modified";

    // The host disables the plug-in: no parameter changes, so the name stays unmarked.
    enabledPort() = 0.0f;
    runFor(500);
    EXPECT_EQ(desktop.capture(nameButton).pixels, loaded.pixels) << "disabling marked the preset";

    // The host sets Bypass: a state of the session, not of the sound, so the name stays unmarked.
    runBlock({ { "is_bypassed", 1.0f } });
    runFor(300);
    EXPECT_EQ(desktop.capture(nameButton).pixels, loaded.pixels) << "Bypass marked the preset";

    // The host moves Repeats: a real change, and the mark appears before the name.
    runBlock({ { "repeats", 0.9f } });
    runFor(300);
    EXPECT_NE(desktop.capture(nameButton).pixels, loaded.pixels) << "a changed preset shows unmarked";
}

} // namespace
