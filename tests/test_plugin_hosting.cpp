// The built VST3 and LV2 binaries, loaded the way a host loads them (JUCE's own hosting): the
// twenty parameters with their names and defaults, a state round trip from the host side, and
// processing a few blocks.

#include "test_support.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The plug-in's processors create their preset folder below the home folder: keep it a throw-away one.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

constexpr const char* lv2Uri = "https://morrowick.example/plugins/qx_tarnova";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The parameters as the plug-in defines them, in order: identifier, name, plain range and default, and the default
// as the plug-in's own normalised value (skewed ranges put their centre at 0.5).
struct ParameterDefinition {
    const char* id;
    const char* name;
    float start;
    float end;
    float plainDefault;
    float normalisedDefault;
};
const ParameterDefinition definitions[] = {
    { "delay_tempo_base", "Delay Tempo", 0, 30, 15, 0.5f },
    { "delay_tempo_offset", "Delay Tempo Offset", 0, 30, 15, 0.5f },
    { "delay_time_base", "Delay Time", 50, 2000, 500, 0.5f },
    { "delay_time_offset", "Delay Time Offset", 0, 2000, 750, 0.375f },
    { "delay_base_sync", "Delay Sync", 0, 1, 0, 0.0f },
    { "delay_offset_sync", "Delay Offset Sync", 0, 1, 0, 0.0f },
    { "spread", "Spread", 0, 1, 1, 1.0f },
    { "repeats", "Repeats", 0, 1, 0.5f, 0.5f },
    { "speed_0", "Speed 1", -2, 2, -0.5f, 0.375f },
    { "speed_1", "Speed 2", -2, 2, 2, 1.0f },
    { "speed_snap_0", "Speed 1 Snap", 0, 1, 1, 1.0f },
    { "speed_snap_1", "Speed 2 Snap", 0, 1, 1, 1.0f },
    { "diffusion", "Diffusion", 0, 1, 0.75f, 0.75f },
    { "shimmer", "Shimmer", 0, 1, 0.75f, 0.75f },
    { "modulation_depth", "Modulation", 0, 1, 0.5f, 0.5f },
    { "filter_cutoff", "High Cut", 50, 20000, 20000, 1.0f },
    { "filter_resonance", "Resonance", 0, 1, 0, 0.0f },
    { "wet", "Wet", 0, 1, 0.5f, 0.5f },
    { "oversampling_factor", "Oversampling", 0, 3, 1, 1.0f / 3.0f },
    { "is_bypassed", "Bypass", 0, 1, 0, 0.0f },
};
constexpr int parameterCount = 20;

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

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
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
    // grid). An LV2 host drives the plug-in's bypass through its own "enabled" port on every
    // run, so there the bypass stays where the host has it.
    float changedValue(const ParameterDefinition& definition) const
    {
        if (GetParam() == Format::lv2 && juce::String(definition.id) == "is_bypassed")
            return hostDefault(definition);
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

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, testing::Values(Format::vst3, Format::lv2), formatName);

} // namespace
