// The twenty parameters: identifiers, names, kinds, ranges, skews, defaults, order, host
// numbers, and how normalised values map to plain ones.

#include "PluginProcessor.h"
#include "parameter_definitions.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <set>

namespace {

// Constructing a processor creates its preset folder: every test here runs in a throw-away home.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

using parameter_definitions::Kind;
using ParameterRow = parameter_definitions::ParameterDefinition;
const auto& parameterTable = parameter_definitions::definitions;

// The note values, shortest first, as the tempo parameters offer them.
const char* const noteNames[] = {
    "1/128", "1/64T", "1/128D", "1/64", "1/32T", "1/64D", "1/32", "1/16T", "1/32D", "1/16", "1/8T",
    "1/16D", "1/8",   "1/4T",   "1/8D", "1/4",   "1/2T",  "1/4D", "1/2",   "1/1T",  "1/2D", "1/1",
    "2/1T",  "1/1D",  "2/1",    "4/1T", "2/1D",  "4/1",   "8/1T", "4/1D",  "8/1",
};

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The Audio Unit style parameter number: h = h * 31 + character over the identifier, in
// unsigned 32-bit arithmetic, top bit cleared.
uint32_t hostNumber(const char* id)
{
    uint32_t h = 0;
    for (const char* c = id; *c != '\0'; ++c)
        h = h * 31u + static_cast<uint32_t>(static_cast<unsigned char>(*c));
    return h & 0x7FFFFFFFu;
}

float plainValueOf(const juce::AudioProcessorParameter* parameter, Kind kind)
{
    switch (kind) {
    case Kind::choice: return static_cast<float>(dynamic_cast<const juce::AudioParameterChoice*>(parameter)->getIndex());
    case Kind::real: return dynamic_cast<const juce::AudioParameterFloat*>(parameter)->get();
    case Kind::boolean: return dynamic_cast<const juce::AudioParameterBool*>(parameter)->get() ? 1.0f : 0.0f;
    case Kind::integer: return static_cast<float>(dynamic_cast<const juce::AudioParameterInt*>(parameter)->get());
    }
    return -1.0f;
}

bool hasKind(const juce::AudioProcessorParameter* parameter, Kind kind)
{
    switch (kind) {
    case Kind::choice: return dynamic_cast<const juce::AudioParameterChoice*>(parameter) != nullptr;
    case Kind::real: return dynamic_cast<const juce::AudioParameterFloat*>(parameter) != nullptr;
    case Kind::boolean: return dynamic_cast<const juce::AudioParameterBool*>(parameter) != nullptr;
    case Kind::integer: return dynamic_cast<const juce::AudioParameterInt*>(parameter) != nullptr;
    }
    return false;
}

class Parameters : public testing::Test {
protected:
    AudioPluginAudioProcessor processor;
};

TEST_F(Parameters, TableGivesIdentifierNameKindRangeStepSkewAndDefaultOfEachInHostOrder)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(parameterTable)));

    for (int i = 0; i < parameters.size(); ++i) {
        const ParameterRow& row = parameterTable[i];
        SCOPED_TRACE(row.id);
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);

        EXPECT_EQ(parameter->getParameterID(), row.id);
        EXPECT_EQ(parameter->getName(100), row.name);
        EXPECT_TRUE(hasKind(parameter, row.kind));

        const juce::NormalisableRange<float>& range = parameter->getNormalisableRange();
        EXPECT_EQ(range.start, row.start);
        EXPECT_EQ(range.end, row.end);
        EXPECT_EQ(range.interval, row.step);
        EXPECT_EQ(bitsOf(range.skew), row.skewBits);
        EXPECT_FALSE(range.symmetricSkew);

        // A new instance sits on its defaults, plain and normalised.
        EXPECT_EQ(plainValueOf(parameter, row.kind), row.plainDefault);
        EXPECT_NEAR(parameter->getDefaultValue(), row.normalisedDefault, 1e-6f);
        EXPECT_NEAR(parameter->getValue(), row.normalisedDefault, 1e-6f);

        EXPECT_EQ(parameter->getLabel(), "");
        EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_FALSE(parameter->isMetaParameter());
    }
}

TEST_F(Parameters, PointerMembersNameTheParametersInHostOrderWithoutGroups)
{
    const juce::AudioProcessorParameter* const expected[] = {
        processor.delayTempoBaseParam, processor.delayTempoOffsetParam, processor.delayTimeBaseParam,
        processor.delayTimeOffsetParam, processor.delayBaseSyncParam, processor.delayOffsetSyncParam,
        processor.spreadParam, processor.repeatsParam, processor.speed0Param, processor.speed1Param,
        processor.speedSnap0Param, processor.speedSnap1Param, processor.diffusionParam, processor.shimmerParam,
        processor.modulationDepthParam, processor.filterCutoffParam, processor.filterResonanceParam,
        processor.wetParam, processor.oversamplingFactorParam, processor.isBypassedParam,
    };
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(parameters[i], expected[i]) << "host index " << i;
        EXPECT_EQ(parameters[i]->getParameterIndex(), i);
    }
    EXPECT_TRUE(processor.getParameterTree().getSubgroups(false).isEmpty());
}

TEST_F(Parameters, HostNumbersAreTheIdentifierHashWithTheTopBitClearedAndAllDiffer)
{
    EXPECT_EQ(hostNumber("wet"), 117606u); // ('w' * 31 + 'e') * 31 + 't'

    std::set<uint32_t> numbers;
    for (const juce::AudioProcessorParameter* parameter : processor.getParameters()) {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter);
        ASSERT_NE(withId, nullptr);
        SCOPED_TRACE(withId->paramID);
        const uint32_t frameworkNumber = static_cast<uint32_t>(withId->paramID.hashCode()) & 0x7FFFFFFFu;
        EXPECT_EQ(frameworkNumber, hostNumber(withId->paramID.toRawUTF8()));
        numbers.insert(frameworkNumber);
    }
    EXPECT_EQ(numbers.size(), std::size(parameterTable));
}

TEST_F(Parameters, TempoParametersOfferTheThirtyOneNoteValuesShortestFirst)
{
    for (const juce::AudioParameterChoice* choice : { processor.delayTempoBaseParam, processor.delayTempoOffsetParam }) {
        SCOPED_TRACE(choice->getParameterID());
        ASSERT_EQ(choice->choices.size(), static_cast<int>(std::size(noteNames)));
        for (int i = 0; i < choice->choices.size(); ++i)
            EXPECT_EQ(choice->choices[i], noteNames[i]) << "index " << i;
    }
}

TEST_F(Parameters, SkewedRangesPutTheirCentreAtHalfway)
{
    processor.delayTimeBaseParam->setValueNotifyingHost(0.5f);
    processor.filterCutoffParam->setValueNotifyingHost(0.5f);
    // Within half a 0.01 step of the centre.
    EXPECT_NEAR(processor.delayTimeBaseParam->get(), 500.0f, 0.005f);
    EXPECT_NEAR(processor.filterCutoffParam->get(), 1000.0f, 0.005f);
}

TEST_F(Parameters, NormalisedValuesMapToIndicesExponentsAndSteps)
{
    processor.oversamplingFactorParam->setValueNotifyingHost(1.0f / 3.0f);
    EXPECT_EQ(processor.oversamplingFactorParam->get(), 1);

    processor.delayTempoBaseParam->setValueNotifyingHost(0.5f);
    EXPECT_EQ(processor.delayTempoBaseParam->getIndex(), 15);
    EXPECT_EQ(processor.delayTempoBaseParam->getCurrentChoiceName(), "1/4");

    // Speeds take any hundredth from -2 to 2; -1.23 is (-1.23 + 2) / 4 of the way up.
    processor.speed0Param->setValueNotifyingHost((-1.23f + 2.0f) / 4.0f);
    EXPECT_NEAR(processor.speed0Param->get(), -1.23f, 1e-5f);
    processor.speed1Param->setValueNotifyingHost(0.0f);
    EXPECT_EQ(processor.speed1Param->get(), -2.0f);
}

// What a host may send besides values: a NaN leaves a note value and the oversampling as they
// were, for every reader (the index, its name and text, the normalised value the host reads
// back, the state document); an infinity is held to the end of the range like any value beyond
// it, on the switches too, which store what they are given.
TEST_F(Parameters, ANaNKeepsTheValueAndAnInfinityIsTheEndOfTheRange)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* id;
        float before; // normalised
        float sent;
        float held;       // normalised
        const char* text; // of the held value, as hosts show it
    } cases[] = {
        { "delay_tempo_base", 20.0f / 30.0f, nan, 20.0f / 30.0f, "1/2D" },
        { "delay_tempo_offset", 3.0f / 30.0f, nan, 3.0f / 30.0f, "1/64" },
        { "delay_tempo_base", 20.0f / 30.0f, inf, 1.0f, "8/1" },
        { "delay_tempo_offset", 20.0f / 30.0f, -inf, 0.0f, "1/128" },
        { "oversampling_factor", 2.0f / 3.0f, nan, 2.0f / 3.0f, "2" },
        { "oversampling_factor", 2.0f / 3.0f, inf, 1.0f, "3" },
        { "oversampling_factor", 2.0f / 3.0f, -inf, 0.0f, "0" },
        { "is_bypassed", 0.0f, inf, 1.0f, "On" },
        { "is_bypassed", 1.0f, -inf, 0.0f, "Off" },
        { "delay_base_sync", 0.0f, 1e30f, 1.0f, "On" },
        { "wet", 0.25f, inf, 1.0f, "1.00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " sent " + std::to_string(c.sent));
        AudioPluginAudioProcessor fresh;
        juce::RangedAudioParameter* parameter = fresh.findParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        parameter->setValueNotifyingHost(c.before);
        parameter->setValueNotifyingHost(c.sent);

        const float heldNormalised = juce::jlimit(0.0f, 1.0f, parameter->getValue());
        EXPECT_NEAR(heldNormalised, c.held, 1e-6f);
        EXPECT_EQ(parameter->getText(heldNormalised, 100), c.text);
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameter)) {
            EXPECT_EQ(choice->getIndex(), juce::roundToInt(c.held * 30.0f));
            EXPECT_EQ(choice->getCurrentChoiceName(), c.text);
        }
        if (const auto* integer = dynamic_cast<const juce::AudioParameterInt*>(parameter))
            EXPECT_EQ(integer->get(), juce::roundToInt(c.held * 3.0f));

        const std::unique_ptr<juce::XmlElement> state = fresh.getStateXml();
        const juce::XmlElement* stored = state->getChildByAttribute("id", c.id);
        ASSERT_NE(stored, nullptr);
        EXPECT_NEAR(stored->getDoubleAttribute("value"), c.held, 1e-6);
    }
}

// The editor's controls follow the parameters through attachments. After a NaN for a note value
// or the oversampling, whether a host sends it on its render thread or on the message thread,
// they show the kept value (on the message thread JUCE's range asserts on the NaN on its way to
// them, before the kept value follows).
TEST_F(Parameters, AttachmentsShowTheKeptValueAfterANaN)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        juce::RangedAudioParameter* parameter;
        float before; // normalised
        float plain;
    } cases[] = {
        { processor.delayTempoBaseParam, 20.0f / 30.0f, 20.0f },
        { processor.oversamplingFactorParam, 2.0f / 3.0f, 2.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter->getParameterID());
        c.parameter->setValueNotifyingHost(c.before);
        float shown = -1.0f;
        juce::ParameterAttachment attachment(*c.parameter, [&shown](float value) { shown = value; }, nullptr);
        attachment.sendInitialUpdate();
        ASSERT_EQ(shown, c.plain);

        std::thread([&c] { c.parameter->setValueNotifyingHost(nan); }).join();
        test_support::pumpPending();
        EXPECT_EQ(shown, c.plain) << "sent on another thread";

        {
            const test_support::OutOfRangeAssertionsPassed expected;
            c.parameter->setValueNotifyingHost(nan);
        }
        test_support::pumpPending();
        EXPECT_EQ(shown, c.plain) << "sent on the message thread";
    }
}

TEST_F(Parameters, BypassParameterIsTheHostsBypass)
{
    EXPECT_EQ(processor.getBypassParameter(), processor.isBypassedParam);
    processor.getBypassParameter()->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(processor.isBypassedParam->get());
}

// JUCE's LV2 layer would overwrite a bypass parameter from the host's "enabled" port on every
// block; there the plug-in has none, and Bypass is an ordinary parameter.
TEST(BypassParameter, IsTheHostsBypassInEveryFormatButLv2)
{
    const struct {
        juce::AudioProcessor::WrapperType format;
        bool hasBypassParameter;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_Undefined, true },
        { juce::AudioProcessor::wrapperType_VST3, true },
        { juce::AudioProcessor::wrapperType_Standalone, true },
        { juce::AudioProcessor::wrapperType_LV2, false },
    };
    for (const auto& c : cases) {
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.format);
        AudioPluginAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(c.format));
        EXPECT_EQ(processor.getBypassParameter(), c.hasBypassParameter ? processor.isBypassedParam : nullptr);
        EXPECT_EQ(processor.getParameters().getLast(), processor.isBypassedParam);
    }
}

} // namespace
