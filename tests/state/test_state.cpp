// The state document and the host state block: what a fresh instance writes, the exact round
// trip, which blocks are ignored, how each kind of child is read, and the preset callbacks.

#include "PluginProcessor.h"
#include "hostile_documents.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Constructing a processor creates its preset folder: every test here runs in a throw-away home.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

// Host-order positions of the parameters the tests aim at; the twenty rows of freshDocumentValues
// are in the same order, so row 17 is wet, row 7 is repeats and row 19 is is_bypassed.
constexpr int parameterCount = 20;
constexpr int wetIndex = 17;
constexpr int repeatsIndex = 7;
constexpr int bypassIndex = 19;

// Every expected document starts with this declaration, followed by a single space and then the
// STATE element, all on one line.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Counts the parameter notifications that reach the processor's listeners.
class NotificationCounter : public juce::AudioProcessorListener {
public:
    // The counter registers itself on construction and removes itself on destruction. Each test
    // declares it after the processor, so it is destroyed first and is never called once it is
    // gone.
    explicit NotificationCounter(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~NotificationCounter() override { processor.removeListener(this); }

    // Records every parameter notification in arrival order. Tests compare the count of entries
    // and, for documents, check that each index is the one parameter they aim at.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        indices.push_back(index);
        values.push_back(value);
    }
    // Other change notices are ignored, so only parameter changes are counted.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<int> indices;
    std::vector<float> values;

private:
    juce::AudioProcessor& processor;
};

// Normalised values in host order, so element i of two results always refers to the same parameter
// and whole vectors can be compared at once.
std::vector<float> valuesOf(const juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (const juce::AudioProcessorParameter* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Copies the float's bytes into an integer so values are compared bit for bit: any rounding in the
// text round trip shows up, and a NaN compares equal to itself.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Builds the word with bytes[0] as the least significant byte, whatever the machine's byte order;
// for example 10 00 00 00 reads as 16.
uint32_t readLittleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
         | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The inverse of readLittleEndian32: shifts of 0, 8, 16 and 24 push the lowest byte first, so
// 0x80000000 becomes 00 00 00 80.
void appendLittleEndian32(std::vector<uint8_t>& bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(word >> shift));
}

// Identifier and expected value text of a fresh instance's document, in host order: the
// defaults in normalised form, 1/3 being the single-precision third widened to double.
const char* const freshDocumentValues[parameterCount][2] = {
    { "delay_tempo_base", "0.5" },   { "delay_tempo_offset", "0.5" },
    { "delay_time_base", "0.5" },    { "delay_time_offset", "0.375" },
    { "delay_base_sync", "0.0" },    { "delay_offset_sync", "0.0" },
    { "spread", "1.0" },             { "repeats", "0.5" },
    { "speed_0", "0.375" },          { "speed_1", "1.0" },
    { "speed_snap_0", "1.0" },       { "speed_snap_1", "1.0" },
    { "diffusion", "0.75" },         { "shimmer", "0.75" },
    { "modulation_depth", "0.5" },   { "filter_cutoff", "1.0" },
    { "filter_resonance", "0.0" },   { "wet", "0.5" },
    { "oversampling_factor", "0.3333333432674408" }, { "is_bypassed", "0.0" },
};

// Gives each test a freshly constructed processor that holds its default values.
class StateOfOneInstance : public testing::Test {
protected:
    AudioPluginAudioProcessor processor;
};

// The block layout is a 4-byte magic, a 4-byte text length, the text, and one zero byte, so its
// size is always the length plus 9.
TEST_F(StateOfOneInstance, FreshBlockIsMagicLengthSingleLineDocumentAndZeroByte)
{
    juce::MemoryBlock block;
    // The 27 stale bytes check that getStateInformation replaces the block's contents rather than
    // appending to them; if it appended, the magic would not sit at offset 0.
    block.append("leftover bytes that must go", 27);
    processor.getStateInformation(block);

    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0); // 0x21324356 little-endian
    const uint32_t length = readLittleEndian32(bytes + 4);
    // A 500-byte text would give a 509-byte block: eight header bytes plus one terminator.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    juce::String expected = juce::String(declaration) + " <STATE plugin_semver=\"1.1.0\">";
    for (const auto& child : freshDocumentValues)
        expected << "<PARAMETER id=\"" << child[0] << "\" value=\"" << child[1] << "\"/>";
    expected << "</STATE>";

    // Decodes exactly `length` bytes starting after the header, so the terminator is not part of
    // the compared text.
    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), static_cast<int>(length));
    EXPECT_EQ(text, expected);
    // strlen stops at the first zero byte, so getting exactly `length` proves that the only zero
    // is the terminator checked above.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(bytes + 8)), length); // no zero inside the text
}

TEST_F(StateOfOneInstance, ValueTextsReadBackToTheSameSinglePrecisionValue)
{
    processor.oversamplingFactorParam->setValueNotifyingHost(1.0f / 3.0f);
    const std::unique_ptr<juce::XmlElement> xml = processor.getStateXml();
    // Child 18 is oversampling_factor, because children are written in host order.
    const juce::XmlElement* child = xml->getChildElement(18);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getStringAttribute("id"), "oversampling_factor");
    EXPECT_EQ(child->getStringAttribute("value"), "0.3333333432674408");
    EXPECT_EQ(static_cast<float>(child->getDoubleAttribute("value")), 1.0f / 3.0f);
}

TEST(StateRoundTrip, RandomisedValuesArriveBitIdenticalInAnotherInstance)
{
    AudioPluginAudioProcessor source;
    // A fixed seed keeps the random values, and so any failure, the same from run to run.
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (juce::AudioProcessorParameter* parameter : source.getParameters())
        parameter->setValueNotifyingHost(unit(random));
    const std::vector<float> written = valuesOf(source);

    juce::MemoryBlock block;
    source.getStateInformation(block);

    AudioPluginAudioProcessor target;
    // The counter is attached only after both instances are built, so it counts only what
    // setStateInformation sends: one notification for each of the twenty parameters.
    NotificationCounter notifications(target);
    target.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

    const std::vector<float> read = valuesOf(target);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(bitsOf(read[i]), bitsOf(written[i])) << "host index " << i;
    EXPECT_EQ(notifications.indices.size(), static_cast<size_t>(parameterCount));
}

// Blocks are built around a document that sets `wet` to 0.75 (from its default 0.5).
struct BlockCase {
    const char* what;
    // Whether the block's document should take effect, that is, whether `wet` should end up at
    // 0.75.
    bool applied;
    std::vector<uint8_t> bytes;
};

// The length word is passed in separately, so a case can make it disagree with the actual text;
// the text and its terminating zero are always appended.
std::vector<uint8_t> packBlock(const std::string& text, uint32_t magic, uint32_t lengthWord)
{
    std::vector<uint8_t> bytes;
    appendLittleEndian32(bytes, magic);
    appendLittleEndian32(bytes, lengthWord);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<BlockCase> blockCases()
{
    const std::string document =
        std::string(declaration) + " <STATE plugin_semver=\"1.1.0\"><PARAMETER id=\"wet\" value=\"0.75\"/></STATE>";
    // The length excludes the terminating zero, matching the size rule checked in the fresh-block
    // test.
    const auto length = static_cast<uint32_t>(document.size());
    constexpr uint32_t magic = 0x21324356u;
    // The same four bytes in reverse order, so when it is written little-endian the block begins
    // with the magic's bytes backwards.
    constexpr uint32_t magicBigEndian = 0x56433221u;

    std::vector<uint8_t> eightBytes = packBlock(document, magic, length);
    // Cut down to the header alone: there is no text and no terminator.
    eightBytes.resize(8);

    // Only two cases apply: the well-formed block, and one whose length word overstates the data,
    // where the text is read up to the end of the block instead.
    return {
        { "a well-formed block", true, packBlock(document, magic, length) },
        { "no bytes at all", false, {} },
        { "eight bytes: magic and length only", false, eightBytes },
        { "the magic in big-endian order", false, packBlock(document, magicBigEndian, length) },
        { "a length word of 0", false, packBlock(document, magic, 0) },
        { "a length word of 0x80000000, negative as a signed word", false, packBlock(document, magic, 0x80000000u) },
        { "a length word beyond the data: the text runs to the end", true, packBlock(document, magic, length + 1000) },
        { "text that is not XML", false, packBlock("not a document at all", magic, 21) },
    };
}

TEST(StateBlocks, MalformedBlocksAreIgnoredWithoutNotification)
{
    for (const BlockCase& c : blockCases()) {
        SCOPED_TRACE(c.what);
        AudioPluginAudioProcessor processor;
        const std::vector<float> before = valuesOf(processor);
        NotificationCounter notifications(processor);

        // An empty case passes a null pointer with size 0 rather than an empty vector's data
        // pointer.
        processor.setStateInformation(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int>(c.bytes.size()));

        std::vector<float> expected = before;
        // Only wet may move, and only for an applied block, which sends exactly one notification
        // because the document has a single child.
        if (c.applied)
            expected[wetIndex] = 0.75f;
        EXPECT_EQ(valuesOf(processor), expected);
        EXPECT_EQ(notifications.indices.size(), c.applied ? 1u : 0u);
    }
}

TEST(StateBlocks, HostileDocumentsReturnPromptlyAndChangeNothing)
{
    for (const auto& document : hostile_documents::all()) {
        SCOPED_TRACE(document.what);
        AudioPluginAudioProcessor processor;
        const std::vector<float> before = valuesOf(processor);
        NotificationCounter notifications(processor);

        // The length word matches the text exactly, so only the document itself is hostile, not
        // the framing.
        const auto block = packBlock(document.text, 0x21324356u, static_cast<uint32_t>(document.text.size()));
        {
            // The watchdog is scoped to the restore call alone, so only the time spent in
            // setStateInformation is bounded.
            const test_support::Watchdog watchdog(std::string("restoring ") + document.what);
            processor.setStateInformation(block.data(), static_cast<int>(block.size()));
        }

        std::vector<float> expected = before;
        // A hostile document that still parses is expected to set wet to 0.75, like the
        // well-formed block.
        if (document.wellFormed)
            expected[wetIndex] = 0.75f;
        EXPECT_EQ(valuesOf(processor), expected);
        EXPECT_EQ(notifications.indices.size(), document.wellFormed ? 1u : 0u);
    }
}

// Each document is applied to an instance whose `wet` is 0.25 and whose bypass is on, so
// that a skipped child, a default and a value of 0 all look different.
struct DocumentCase {
    const char* what;
    const char* children; // inside <STATE plugin_semver="1.1.0"> unless `document` is given
    // When this is not null, it is the whole text and `children` is unused; the STATE wrapper is
    // then not added.
    const char* document;
    int index;            // the parameter the document aims at
    float expected;       // its normalised value afterwards
    size_t notifications; // how many notifications the whole document sends
};

// Taken together, the expected values show the rules. The root tag and plugin_semver are not
// checked. The element name matches in any letter case, but the id attribute and the identifier
// must match exactly. Text that is not a number reads as 0, and finite values are clamped into
// 0..1. NaN, infinities and overflow are skipped without a notification, and a repeated child is
// applied once for each time it appears.
const DocumentCase documentCases[] = {
    { "another root tag", nullptr, "<PRESET><PARAMETER id=\"wet\" value=\"0.75\"/></PRESET>", wetIndex, 0.75f, 1 },
    { "an older plugin_semver", nullptr,
      "<STATE plugin_semver=\"1.0.0-beta.2+432ce73a_dirty\"><PARAMETER id=\"wet\" value=\"0.75\"/></STATE>", wetIndex,
      0.75f, 1 },
    { "a lower-case tag", "<parameter id=\"wet\" value=\"0.75\"/>", nullptr, wetIndex, 0.75f, 1 },
    { "an ID attribute in capitals", "<PARAMETER ID=\"wet\" value=\"0.75\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "an identifier in other letter case", "<PARAMETER id=\"WET\" value=\"0.75\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "an unknown identifier, then a known one",
      "<PARAMETER id=\"volume\" value=\"1\"/><PARAMETER id=\"wet\" value=\"0.75\"/>", nullptr, wetIndex, 0.75f, 1 },
    { "other elements only", "<SETTING id=\"wet\" value=\"0.75\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "no value: the default", "<PARAMETER id=\"wet\"/>", nullptr, wetIndex, 0.5f, 1 },
    { "a value that is not a number reads 0", "<PARAMETER id=\"wet\" value=\"abc\"/>", nullptr, wetIndex, 0.0f, 1 },
    { "above 1 on a float", "<PARAMETER id=\"wet\" value=\"1.7\"/>", nullptr, wetIndex, 1.0f, 1 },
    { "above 1 on a Boolean is clamped too", "<PARAMETER id=\"is_bypassed\" value=\"1.7\"/>", nullptr, bypassIndex,
      1.0f, 1 },
    { "below 0 on a Boolean", "<PARAMETER id=\"is_bypassed\" value=\"-0.5\"/>", nullptr, bypassIndex, 0.0f, 1 },
    { "nan is skipped", "<PARAMETER id=\"wet\" value=\"nan\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "inf is skipped", "<PARAMETER id=\"wet\" value=\"inf\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "-inf is skipped", "<PARAMETER id=\"wet\" value=\"-inf\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "an overflowing 1e999 is skipped", "<PARAMETER id=\"wet\" value=\"1e999\"/>", nullptr, wetIndex, 0.25f, 0 },
    { "two children for one parameter: the last wins, two notifications",
      "<PARAMETER id=\"repeats\" value=\"0.25\"/><PARAMETER id=\"repeats\" value=\"0.75\"/>", nullptr, repeatsIndex,
      0.75f, 2 },
};

TEST(StateDocuments, ChildrenAreReadByTheRules)
{
    for (const DocumentCase& c : documentCases) {
        SCOPED_TRACE(c.what);
        AudioPluginAudioProcessor processor;
        // These setup changes happen before `before` is captured and before the counter exists, so
        // neither the comparison nor the count includes them.
        processor.wetParam->setValueNotifyingHost(0.25f);
        processor.isBypassedParam->setValueNotifyingHost(1.0f);
        const std::vector<float> before = valuesOf(processor);

        const juce::String text = c.document != nullptr
                                      ? juce::String(c.document)
                                      : "<STATE plugin_semver=\"1.1.0\">" + juce::String(c.children) + "</STATE>";
        const std::unique_ptr<juce::XmlElement> xml = juce::parseXML(text);
        ASSERT_NE(xml, nullptr);

        NotificationCounter notifications(processor);
        // Goes straight to setStateXml with the parsed element, bypassing the block framing that
        // the StateBlocks tests cover.
        processor.setStateXml(*xml);

        std::vector<float> expected = before;
        // Every parameter other than the targeted one must keep its value.
        expected[static_cast<size_t>(c.index)] = c.expected;
        EXPECT_EQ(valuesOf(processor), expected);
        EXPECT_EQ(notifications.indices.size(), c.notifications);
        for (size_t i = 0; i < notifications.indices.size(); ++i)
            EXPECT_EQ(notifications.indices[i], c.index);
    }
}

TEST_F(StateOfOneInstance, DocumentsNeverCarryValuesOutsideZeroToOne)
{
    // A Boolean parameter keeps whatever it is handed (a host may even hand it NaN). Out of
    // range values, infinities included, are written clamped; a NaN, no number at all, is
    // written as the parameter's default. speed_snap_0 defaults to on and is_bypassed to off,
    // so a default and a clamp write different texts.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Host position of speed_snap_0, whose default is on.
    constexpr int snapIndex = 10;
    struct Case {
        const char* what;
        int index;
        float stored;
        const char* written;
    };
    const Case cases[] = {
        { "above 1", bypassIndex, 1.7f, "1.0" },
        { "below 0", snapIndex, -0.5f, "0.0" },
        { "NaN, default off", bypassIndex, std::numeric_limits<float>::quiet_NaN(), "0.0" },
        { "NaN, default on", snapIndex, std::numeric_limits<float>::quiet_NaN(), "1.0" },
        { "infinity, default off", bypassIndex, infinity, "1.0" },
        { "minus infinity, default on", snapIndex, -infinity, "0.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::AudioProcessorParameter* parameter = processor.getParameters()[c.index];
        // setValue stores the raw value without clamping it or notifying anyone, so out-of-range
        // values and NaN reach the writer.
        parameter->setValue(c.stored);
        const std::unique_ptr<juce::XmlElement> xml = processor.getStateXml();
        const juce::XmlElement* child = xml->getChildElement(c.index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getStringAttribute("id"), c.index == bypassIndex ? "is_bypassed" : "speed_snap_0");
        EXPECT_EQ(child->getStringAttribute("value"), juce::String(c.written));
        // Puts the default back so that no out-of-range value stays stored after the case.
        parameter->setValue(parameter->getDefaultValue());
    }
}

TEST_F(StateOfOneInstance, PresetCallbacksExchangeTheDocumentAndAlwaysReportUnmodified)
{
    // The preset callbacks work on a ValueTree that has the same STATE and PARAMETER shape and the
    // same value texts as the XML document.
    const mrw::Presets::Options options = AudioPluginAudioProcessor::getPresetOptions(processor);
    ASSERT_TRUE(options.getState);
    ASSERT_TRUE(options.setState);

    const juce::ValueTree state = options.getState();
    EXPECT_TRUE(state.hasType("STATE"));
    EXPECT_EQ(state.getProperty("plugin_semver").toString(), "1.1.0");
    ASSERT_EQ(state.getNumChildren(), parameterCount);
    EXPECT_TRUE(state.getChild(wetIndex).hasType("PARAMETER"));
    EXPECT_EQ(state.getChild(wetIndex).getProperty("id").toString(), "wet");
    EXPECT_EQ(state.getChild(wetIndex).getProperty("value").toString(), "0.5");

    NotificationCounter notifications(processor);
    const std::vector<float> before = valuesOf(processor);
    // An invalid tree changes nothing and sends no notification, yet the call still returns false.
    EXPECT_FALSE(options.setState(juce::ValueTree()));
    EXPECT_EQ(valuesOf(processor), before);
    EXPECT_TRUE(notifications.indices.empty());

    // A deep copy, so editing it leaves `state` itself untouched.
    juce::ValueTree changed = state.createCopy();
    changed.getChild(wetIndex).setProperty("value", "0.75", nullptr);
    EXPECT_FALSE(options.setState(changed));
    EXPECT_EQ(processor.getParameters()[wetIndex]->getValue(), 0.75f);
    // Every child is applied, including the nineteen whose values did not change, so all twenty
    // parameters notify.
    EXPECT_EQ(notifications.indices.size(), static_cast<size_t>(parameterCount));
}

TEST(StateRoundTrip, HostStateRestoresBypassBothWays)
{
    // Presets leave the bypass alone; the host's project does not: reopening it brings the
    // bypass back as it was saved.
    for (const bool saved : { true, false }) {
        AudioPluginAudioProcessor source;
        source.isBypassedParam->setValueNotifyingHost(saved ? 1.0f : 0.0f);
        juce::MemoryBlock block;
        source.getStateInformation(block);

        AudioPluginAudioProcessor target;
        // The target starts with the opposite bypass, so a restore that skipped the bypass would
        // fail in one of the two passes.
        target.isBypassedParam->setValueNotifyingHost(saved ? 0.0f : 1.0f);
        target.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(target.isBypassedParam->get(), saved);
    }
}

TEST(StateOfNewInstances, NewInstanceHoldsDefaultsAfterFactoryPresetsWereInstalled)
{
    // The first instance installs the factory presets; neither it nor the next loads one.
    auto first = std::make_unique<AudioPluginAudioProcessor>();
    // Destroying the first instance before the second is built means the second one sees the
    // folder exactly as the first left it.
    first.reset();
    AudioPluginAudioProcessor second;
    for (const juce::AudioProcessorParameter* parameter : second.getParameters())
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(100);
}

} // namespace
