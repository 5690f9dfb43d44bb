// The fifteen factory presets: the compiled-in resource table, the committed files, their
// installation into the preset folder at construction, and that loading one sets the sound.

#include "FactoryPresetData.h"
#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "parameter_definitions.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace resources = tarnova::factory_presets;

using parameter_definitions::definitions;

constexpr const char* oldVersion = "1.0.0-beta.2+432ce73a_dirty";

struct FactoryPreset {
    const char* fileName;
    const char* resourceName;
    const char* const* data; // the resource's data symbol
    int size;
    const char* version;
    std::array<float, 20> values; // single precision, in parameter order
};

const FactoryPreset factoryPresets[] = {
    { "00 Default.tarnova", "_00_Default_tarnova", &resources::_00_Default_tarnova, 1126, oldVersion,
      { 0.5f, 0.4f, 0.5f, 0.2f, 0, 0, 1, 0.65999997f, 0.375f, 1, 1, 1, 0.83f, 0.78999996f, 0.22f, 1, 0, 0.29999998f, 0.6666667f, 0 } },
    { "Background.tarnova", "Background_tarnova", &resources::Background_tarnova, 1068, oldVersion,
      { 1, 0.5f, 1, 0, 0, 0, 1, 0, 0.4375f, 1, 1, 1, 0.71999997f, 0.74f, 0.25f, 0.6574383f, 0, 0.5f, 0.6666667f, 0 } },
    { "Crystals 01 Up.tarnova", "Crystals_01_Up_tarnova", &resources::Crystals_01_Up_tarnova, 1093, oldVersion,
      { 0.5f, 0.4f, 0.66862094f, 0.17577499f, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0.14f, 0, 0.92599994f, 0, 0.24f, 1, 0 } },
    { "Crystals 02 Dual.tarnova", "Crystals_02_Dual_tarnova", &resources::Crystals_02_Dual_tarnova, 1081, oldVersion,
      { 0.5f, 0.4f, 0.66862094f, 0, 0, 0, 0.76f, 0, 0, 0.375f, 1, 1, 0, 0.17999999f, 0, 1, 0, 0.64f, 1, 0 } },
    { "Crystals 03 Dual Wet.tarnova", "Crystals_03_Dual_Wet_tarnova", &resources::Crystals_03_Dual_Wet_tarnova, 1066, oldVersion,
      { 0.5f, 0.4f, 0.66862094f, 0, 0, 0, 0.76f, 0, 0, 0.375f, 1, 1, 0, 0.34f, 0, 1, 0, 1, 1, 0 } },
    { "Delay 01 Dotted Stereo.tarnova", "Delay_01_Dotted_Stereo_tarnova", &resources::Delay_01_Dotted_Stereo_tarnova, 1068, oldVersion,
      { 0.5f, 0.4f, 0.5f, 0.375f, 1, 1, 1, 0.5f, 0.75f, 0.75f, 1, 1, 0, 0, 0.29999998f, 0.8242188f, 0, 0.58f, 0, 0 } },
    { "Delay 02 Simple Dual.tarnova", "Delay_02_Simple_Dual_tarnova", &resources::Delay_02_Simple_Dual_tarnova, 1053, oldVersion,
      { 0.4f, 0.43333334f, 0.5f, 0.375f, 1, 1, 0, 0.62f, 0.75f, 0.75f, 1, 1, 0, 0, 0, 1, 0, 0.5f, 0, 0 } },
    { "Delay 03 Resonant Echoes.tarnova", "Delay_03_Resonant_Echoes_tarnova", &resources::Delay_03_Resonant_Echoes_tarnova, 1136, "1.0.0-beta.2+178939b4",
      { 0.36666667f, 0.33333334f, 0.2974621f, 0.075f, 0, 0, 0, 0.72999996f, 0.75f, 0.75f, 1, 1, 0, 0, 0.42f, 0.55605227f, 0.97999996f, 0.88f, 0, 0 } },
    { "FX 01 Resonant.tarnova", "FX_01_Resonant_tarnova", &resources::FX_01_Resonant_tarnova, 1095, oldVersion,
      { 0.5f, 0.4f, 0, 0, 0, 0, 1, 0.90999997f, 0.375f, 1, 1, 1, 1, 0, 0.42999998f, 0.4671048f, 1, 0.59999996f, 0.33333334f, 0 } },
    { "FX 02 Broken.tarnova", "FX_02_Broken_tarnova", &resources::FX_02_Broken_tarnova, 1078, oldVersion,
      { 0.5f, 0.4f, 0, 0, 0, 0, 1, 0.7f, 1, 1, 1, 1, 0, 0, 0.75f, 0.585526f, 0.55f, 0.84f, 0, 0 } },
    { "Set Shimmer to Max 1.tarnova", "Set_Shimmer_to_Max_1_tarnova", &resources::Set_Shimmer_to_Max_1_tarnova, 1037, oldVersion,
      { 0.5f, 0.4f, 0, 0, 0, 0, 0, 0, 0.75f, 0.75f, 1, 1, 0, 0, 0.08f, 1, 0, 1, 0, 0 } },
    { "Set Shimmer to Max 2.tarnova", "Set_Shimmer_to_Max_2_tarnova", &resources::Set_Shimmer_to_Max_2_tarnova, 1050, oldVersion,
      { 0.5f, 0.4f, 0, 0, 0, 0, 1, 0, 0.375f, 1, 1, 1, 1, 0, 0.42999998f, 1, 0, 1, 0.33333334f, 0 } },
    { "Shimmer 01 Short.tarnova", "Shimmer_01_Short_tarnova", &resources::Shimmer_01_Short_tarnova, 1094, oldVersion,
      { 0.5f, 0.5f, 0.07813915f, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0.79999995f, 0.55f, 0.38f, 1, 0, 0.34f, 0.33333334f, 0 } },
    { "Shimmer 02 Medium.tarnova", "Shimmer_02_Medium_tarnova", &resources::Shimmer_02_Medium_tarnova, 1109, oldVersion,
      { 0.5f, 0.5f, 0.25390774f, 0.07031f, 0, 0, 1, 0, 1, 1, 1, 1, 0.84f, 0.55f, 0.38f, 1, 0, 0.29999998f, 0.33333334f, 0 } },
    { "Shimmer 03 Huge.tarnova", "Shimmer_03_Huge_tarnova", &resources::Shimmer_03_Huge_tarnova, 1066, oldVersion,
      { 0.5f, 0.5f, 0.5f, 0.375f, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0.78999996f, 0.38f, 1, 0, 0.22f, 0.33333334f, 0 } },
};

constexpr int presetCount = 15;
static_assert(sizeof(factoryPresets) / sizeof(factoryPresets[0]) == presetCount);

// The single-precision value widened to double, in 16 significant digits, trailing zeros
// dropped, at least one digit after the point. Built from the scientific form so that it
// shares nothing with a "%g" formatter. The values are 0 to 1, so no exponent form arises.
std::string valueText(float value)
{
    const double v = value;
    if (v == 0.0)
        return "0.0";
    char scientific[64];
    std::snprintf(scientific, sizeof(scientific), "%.15e", v); // d.ddddddddddddddde±XX
    const std::string s(scientific);
    const auto e = s.find('e');
    const std::string digits = s.substr(0, 1) + s.substr(2, e - 2); // the 16 digits
    const int exponent = std::stoi(s.substr(e + 1));

    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        whole = digits.substr(0, static_cast<size_t>(exponent) + 1);
        fraction = digits.substr(static_cast<size_t>(exponent) + 1);
    } else {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return whole + "." + (fraction.empty() ? "0" : fraction);
}

std::string expectedText(const FactoryPreset& preset)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    text += std::string("<STATE plugin_semver=\"") + preset.version + "\">\n";
    for (size_t i = 0; i < std::size(definitions); ++i)
        text += std::string("  <PARAMETER id=\"") + definitions[i].id + "\" value=\"" + valueText(preset.values[i]) + "\"/>\n";
    text += "</STATE>\n";
    return text;
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

std::vector<juce::String> entryNames(const juce::File& folder)
{
    std::vector<juce::String> names;
    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.push_back(entry.getFileName());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<juce::String> factoryFileNames()
{
    std::vector<juce::String> names;
    for (const auto& preset : factoryPresets)
        names.push_back(preset.fileName);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FactoryPresetValueText, WidenedSinglesHaveSixteenSignificantDigits)
{
    const struct { float value; const char* text; } cases[] = {
        { 0.0f, "0.0" },
        { 1.0f, "1.0" },
        { 0.375f, "0.375" },
        { 0.4f, "0.4000000059604645" },
        { 0.65999997f, "0.6599999666213989" },
        { 0.24f, "0.239999994635582" }, // 16th digit is a 0 and is dropped
        { 0.07031f, "0.07030999660491943" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueText(c.value), c.text) << c.value;
}

// ---------------------------------------------------------------------------------------------
// The resource table

TEST(FactoryPresetResources, EveryEntryHoldsItsPresetDocumentFollowedByAZeroByte)
{
    ASSERT_EQ(resources::namedResourceListSize, presetCount);
    for (int i = 0; i < presetCount; ++i) {
        const auto& preset = factoryPresets[i];
        SCOPED_TRACE(preset.fileName);
        EXPECT_STREQ(resources::namedResourceList[i], preset.resourceName);
        EXPECT_STREQ(resources::originalFilenames[i], preset.fileName);

        int size = -1;
        const char* data = resources::getNamedResource(preset.resourceName, size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data, *preset.data);
        ASSERT_EQ(size, preset.size);
        EXPECT_EQ(std::string(data, static_cast<size_t>(size)), expectedText(preset));
        EXPECT_EQ(data[size], '\0');
    }
}

TEST(FactoryPresetResources, CommittedFilesAreTheTablesDocuments)
{
    const juce::File folder = juce::File(TARNOVA_SOURCE_DIR).getChildFile("presets");
    for (const auto& preset : factoryPresets) {
        const auto file = folder.getChildFile(preset.fileName);
        ASSERT_TRUE(file.existsAsFile()) << preset.fileName;
        EXPECT_EQ(file.getSize(), preset.size) << preset.fileName;
        EXPECT_EQ(bytesOf(file), expectedText(preset)) << preset.fileName;
    }
}

TEST(FactoryPresetResources, UnknownNullAndEmptyNamesFindNothing)
{
    const char* const names[] = {
        nullptr,
        "",
        "_00_default_tarnova",   // other letter case
        "BACKGROUND_TARNOVA",
        "00 Default.tarnova",    // the file name, not the resource name
        "Background_tarnova ",
    };
    for (const char* name : names) {
        int size = 777;
        EXPECT_EQ(resources::getNamedResource(name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ(size, 0) << (name ? name : "(null)");
    }
}

TEST(FactoryPresetResources, LookupComparesHashesNotText)
{
    // With h = 31h + c, raising one character by 1 and lowering the next by 31 keeps the hash:
    // "Ba" (66, 97) becomes "CB" (67, 66).
    int size = 0;
    EXPECT_EQ(resources::getNamedResource("CBckground_tarnova", size), resources::Background_tarnova);
    EXPECT_EQ(size, 1068);
}

// The lookup's hash, written out here with the widening of each byte as a parameter: the
// table's lookup widens bytes as signed 8-bit values, so a byte of 0x80 or more counts as
// byte - 256.
template <typename Byte>
uint32_t referenceHash(const char* name)
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<Byte>(*name)));
    return h;
}

TEST(FactoryPresetResources, BytesAbove127CountAsNegativeInTheHash)
{
    // "...va" of "Background_tarnova" is (118, 97). Raising the first by k and lowering the
    // second by 31k keeps 31a + b. With k = 4 the second becomes 97 - 124 = -27, which only a
    // signed byte can hold: the byte 0xE5 (229 unsigned). With k = -2 it becomes 97 + 62 = 159,
    // which only an unsigned byte holds: the byte 0x9F (-97 signed). The same move on the first
    // two characters, "Ba" (66, 97), gives "F" and 0xE5 for k = 4.
    // Under the other widening each name's hash is off by 256 (by 256 x 31^16 for the second
    // character of eighteen), so only the signed reading finds Background through the first
    // two names, and only an unsigned reading would find it through the third.
    const char* const background = "Background_tarnova";
    struct Case {
        const char* name;
        bool findsBackground;
    };
    const Case cases[] = {
        { "Background_tarnoz\xE5", true },
        { "F\xE5" "ckground_tarnova", true },
        { "Background_tarnot\x9F", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The premises, from the definition of the hash.
        const bool signedMatch = referenceHash<signed char>(c.name) == referenceHash<signed char>(background);
        const bool unsignedMatch = referenceHash<unsigned char>(c.name) == referenceHash<unsigned char>(background);
        ASSERT_EQ(signedMatch, c.findsBackground);
        ASSERT_NE(unsignedMatch, c.findsBackground);
        bool anyEntryUnderSigned = false;
        for (int i = 0; i < presetCount; ++i)
            anyEntryUnderSigned |= referenceHash<signed char>(c.name) == referenceHash<signed char>(resources::namedResourceList[i]);
        ASSERT_EQ(anyEntryUnderSigned, c.findsBackground);

        int size = 777;
        const char* data = resources::getNamedResource(c.name, size);
        EXPECT_EQ(data, c.findsBackground ? resources::Background_tarnova : nullptr);
        EXPECT_EQ(size, c.findsBackground ? 1068 : 0);
    }
}

TEST(FactoryPresetResources, OriginalFilenameMatchesTheTablePointerOnly)
{
    for (int i = 0; i < presetCount; ++i) {
        EXPECT_STREQ(resources::getNamedResourceOriginalFilename(resources::namedResourceList[i]),
                     factoryPresets[i].fileName);
        const std::string copy = resources::namedResourceList[i];
        EXPECT_EQ(resources::getNamedResourceOriginalFilename(copy.c_str()), nullptr) << copy;
    }
    EXPECT_EQ(resources::getNamedResourceOriginalFilename(nullptr), nullptr);
    EXPECT_EQ(resources::getNamedResourceOriginalFilename(""), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Installation

// Every test gets a home folder of its own, so the real one is never touched.
class FactoryPresetInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporaryHome.emplace("tarnova-factory-home");
        home = temporaryHome->path();
        ASSERT_TRUE(home.isDirectory());
    }

    void TearDown() override { temporaryHome.reset(); }

    juce::File presetFolder() const
    {
        return home.getChildFile("Documents").getChildFile("QX_Tarnova").getChildFile("Presets");
    }

    juce::File factoryFolder() const { return presetFolder().getChildFile("Factory").getChildFile("0"); }

    static std::unique_ptr<AudioPluginAudioProcessor> makeProcessor()
    {
        auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter());
        EXPECT_NE(processor, nullptr);
        return std::unique_ptr<AudioPluginAudioProcessor>(processor);
    }

    static void expectFactoryFilesWhole(const juce::File& folder)
    {
        for (const auto& preset : factoryPresets) {
            const auto file = folder.getChildFile(preset.fileName);
            ASSERT_TRUE(file.existsAsFile()) << preset.fileName;
            EXPECT_EQ(bytesOf(file), expectedText(preset)) << preset.fileName;
        }
    }

    std::optional<test_support::TemporaryHome> temporaryHome;
    juce::File home;
};

TEST_F(FactoryPresetInstallation, FirstConstructionWritesTheFifteenFilesByteForByte)
{
    const auto processor = makeProcessor();
    EXPECT_EQ(processor->presets.options.directory, presetFolder());

    EXPECT_EQ(entryNames(factoryFolder()), factoryFileNames());
    for (const auto& preset : factoryPresets) {
        SCOPED_TRACE(preset.fileName);
        const auto file = factoryFolder().getChildFile(preset.fileName);
        EXPECT_EQ(file.getSize(), preset.size);
        const std::string bytes = bytesOf(file);
        EXPECT_EQ(bytes, expectedText(preset));
        EXPECT_EQ(bytes.find('\r'), std::string::npos);

        juce::StringArray lines;
        lines.addLines(juce::String(bytes));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], juce::String("<STATE plugin_semver=\"") + preset.version + "\">");
    }

    const auto contains = [this](const char* fileName, const char* line) {
        return bytesOf(factoryFolder().getChildFile(fileName)).find(line) != std::string::npos;
    };
    EXPECT_TRUE(contains("00 Default.tarnova", "  <PARAMETER id=\"repeats\" value=\"0.6599999666213989\"/>\n"));
    EXPECT_TRUE(contains("00 Default.tarnova", "  <PARAMETER id=\"delay_tempo_offset\" value=\"0.4000000059604645\"/>\n"));
    EXPECT_TRUE(contains("Crystals 01 Up.tarnova", "  <PARAMETER id=\"wet\" value=\"0.239999994635582\"/>\n"));
    EXPECT_TRUE(contains("Delay 03 Resonant Echoes.tarnova", "<STATE plugin_semver=\"1.0.0-beta.2+178939b4\">\n"));
}

TEST_F(FactoryPresetInstallation, EditedFileIsKeptAndDeletedFileIsRestored)
{
    makeProcessor();
    const auto edited = factoryFolder().getChildFile("Background.tarnova");
    const auto deleted = factoryFolder().getChildFile("FX 02 Broken.tarnova");
    ASSERT_TRUE(edited.replaceWithText("my own version"));
    ASSERT_TRUE(deleted.deleteFile());

    makeProcessor();

    EXPECT_EQ(edited.loadFileAsString(), "my own version");
    EXPECT_EQ(bytesOf(deleted), expectedText(factoryPresets[9]));
    EXPECT_EQ(entryNames(factoryFolder()), factoryFileNames());
}

TEST_F(FactoryPresetInstallation, FolderInPlaceOfAFileIsNotAFileAndFailedWritesLeaveNoTemporaryFiles)
{
    // An empty folder can be replaced by the file; one that holds something cannot, and that
    // write fails.
    ASSERT_TRUE(factoryFolder().getChildFile("00 Default.tarnova").createDirectory());
    ASSERT_TRUE(factoryFolder().getChildFile("Background.tarnova").getChildFile("keep").create());

    makeProcessor();

    EXPECT_EQ(bytesOf(factoryFolder().getChildFile("00 Default.tarnova")), expectedText(factoryPresets[0]));
    EXPECT_TRUE(factoryFolder().getChildFile("Background.tarnova").getChildFile("keep").existsAsFile());
    for (int i = 2; i < presetCount; ++i)
        EXPECT_EQ(bytesOf(factoryFolder().getChildFile(factoryPresets[i].fileName)), expectedText(factoryPresets[i]));
    // Only the fifteen names: no temporary file of a failed write is left behind.
    EXPECT_EQ(entryNames(factoryFolder()), factoryFileNames());
}

// A full disk or a file size limit cuts writes short; the stream does not notice. Every file
// is whole or absent (with no temporary file beside it), and the next start installs the
// absent ones. The limits lie below every preset's size, and between the sizes.
TEST_F(FactoryPresetInstallation, WritesCutShortLeaveNoFileAndTheNextStartInstallsThem)
{
    for (const rlim_t limit : { rlim_t { 1024 }, rlim_t { 1080 } }) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(presetFolder().deleteRecursively());
        {
            const test_support::FileSizeLimit cut(limit);
            makeProcessor();
        }
        std::vector<juce::String> fitting;
        for (const auto& preset : factoryPresets)
            if (preset.size <= static_cast<int>(limit)) {
                fitting.push_back(preset.fileName);
                EXPECT_EQ(bytesOf(factoryFolder().getChildFile(preset.fileName)), expectedText(preset));
            }
        std::sort(fitting.begin(), fitting.end());
        EXPECT_EQ(entryNames(factoryFolder()), fitting);

        makeProcessor();
        EXPECT_EQ(entryNames(factoryFolder()), factoryFileNames());
        expectFactoryFilesWhole(factoryFolder());
    }
}

TEST_F(FactoryPresetInstallation, UncreatablePresetFolderStillGivesAWorkingProcessor)
{
    // The plug-in's folder is taken by a regular file, so "Presets" cannot be created in it.
    const auto blocker = home.getChildFile("Documents").getChildFile("QX_Tarnova");
    ASSERT_TRUE(blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));

    const auto processor = makeProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(blocker.existsAsFile());
    EXPECT_FALSE(presetFolder().exists());
    EXPECT_EQ(processor->getName(), "QX_Tarnova");
    EXPECT_EQ(processor->getParameters().size(), 20);
    EXPECT_EQ(processor->presets.getCategories(), juce::StringArray("[All]"));
    EXPECT_TRUE(processor->presets.getPresetsInCategory("[All]").isEmpty());

    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(channel, i)));

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    EXPECT_GT(state.getSize(), 9u);
}

TEST_F(FactoryPresetInstallation, ConcurrentInstallationsLeaveFifteenWholeFilesAndNoTemporaryFiles)
{
    constexpr int writers = 8;
    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        const auto folder = home.getChildFile("round " + juce::String(round));
        std::atomic<int> waiting { writers };
        std::vector<std::thread> threads;
        for (int t = 0; t < writers; ++t) {
            threads.emplace_back([&] {
                // Start together so that the writes overlap.
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                installFactoryPresets(folder);
            });
        }
        for (auto& thread : threads)
            thread.join();

        SCOPED_TRACE(round);
        const auto installed = folder.getChildFile("Factory").getChildFile("0");
        EXPECT_EQ(entryNames(installed), factoryFileNames());
        expectFactoryFilesWhole(installed);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading a factory preset sets the sound

struct Render {
    std::vector<float> left;
    std::vector<float> right;
};

Render render(juce::AudioProcessor& processor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocks = 94; // about one second: long enough for the delays to come back
    processor.prepareToPlay(sampleRate, blockSize);

    juce::Random noise(20240611);
    Render out;
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < blockSize; ++i) {
            // An impulse, then a quiet noise burst over the first block only.
            const float x = (b == 0 && i == 0) ? 1.0f : (b == 0 ? 0.25f * (noise.nextFloat() * 2.0f - 1.0f) : 0.0f);
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, -x);
        }
        processor.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + blockSize);
    }
    return out;
}

juce::AudioProcessorParameter* parameterWithId(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter); withId && withId->paramID == id)
            return parameter;
    return nullptr;
}

TEST_F(FactoryPresetInstallation, LoadedPresetSoundsLikeItsParametersSetOneByOne)
{
    for (const int index : { 0, 7, 8, 12 }) {
        const auto& preset = factoryPresets[index];
        SCOPED_TRACE(preset.fileName);

        const auto loaded = makeProcessor();
        loaded->presets.loadPreset(factoryFolder().getChildFile(preset.fileName));
        EXPECT_EQ(loaded->presets.presetNameValue.toString(),
                  " " + juce::String(preset.fileName).upToLastOccurrenceOf(".", false, false));

        const auto bySetting = makeProcessor();
        for (size_t i = 0; i < std::size(definitions); ++i) {
            auto* parameter = parameterWithId(*bySetting, definitions[i].id);
            ASSERT_NE(parameter, nullptr) << definitions[i].id;
            parameter->setValueNotifyingHost(preset.values[i]);
            EXPECT_EQ(parameterWithId(*loaded, definitions[i].id)->getValue(), parameter->getValue()) << definitions[i].id;
        }

        const Render a = render(*loaded);
        const Render b = render(*bySetting);
        ASSERT_EQ(a.left.size(), b.left.size());
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)), 0);

        // And the preset is heard: a fresh instance at its defaults sounds otherwise.
        const Render defaults = render(*makeProcessor());
        EXPECT_NE(std::memcmp(a.left.data(), defaults.left.data(), a.left.size() * sizeof(float)), 0);
    }
}

} // namespace
