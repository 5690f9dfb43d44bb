// The Audio Unit stand-in: refusal of oversized renders, what a render hands the processor
// (input, tempo, callback lock, flushed denormals), the class-info dictionary, the host's
// parameter numbers and bypass.

#include "au_standin.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The plug-in's processors create their preset folder below the home folder: keep it a throw-away one.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

// A stereo processor that records what the stand-in hands it and doubles its input.
class SpyProcessor : public juce::AudioProcessor {
public:
    // One stereo input and one stereo output bus, both enabled, matching the two-channel arrays
    // the tests pass to render.
    SpyProcessor()
        : AudioProcessor(BusesProperties().withInput("Input", juce::AudioChannelSet::stereo(), true)
                                          .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Spy"; }
    // Counts calls, so a refused initialise can be shown not to prepare.
    void prepareToPlay(double, int) override { ++preparations; }
    void releaseResources() override {}

    using AudioProcessor::processBlock;
    // Records block size, tempo, lock state and denormal mode on each call, then doubles the
    // audio; the fields keep the values from the last block.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocksProcessed;
        lastBlockSize = buffer.getNumSamples();
        // Each step can be absent; reportedBpm stays 0 when the play head, the position or the
        // tempo is missing.
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                if (const auto bpm = position->getBpm())
                    reportedBpm = *bpm;

        // Another thread must not get the callback lock while the block runs.
        std::thread other([this] {
            const bool got = getCallbackLock().tryEnter();
            if (got)
                getCallbackLock().exit();
            lockHeldByRender = ! got;
        });
        // Joined before going on, so lockHeldByRender is set by the time processBlock returns.
        other.join();

        // With denormals flushed, a product below the smallest normal float comes out as zero.
        volatile float smallest = std::numeric_limits<float>::min();
        volatile float half = 0.5f;
        denormalsFlushed = (smallest * half) == 0.0f;

        // Doubling lets tests tell processed output from input: 0.25 becomes 0.5 and 0.125 becomes
        // 0.25.
        buffer.applyGain(2.0f);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // replaceAll, not assignment: assigning an empty block copies from a null pointer.
    void getStateInformation(juce::MemoryBlock& destData) override
    {
        destData.replaceAll(stateToGive.getData(), stateToGive.getSize());
    }
    void setStateInformation(const void* data, int sizeInBytes) override
    {
        // Counts calls and keeps a copy of the bytes, so tests can check both whether and what was
        // restored.
        ++statesReceived;
        stateReceived.replaceAll(data, static_cast<size_t>(sizeInBytes));
    }

    int preparations = 0;
    int blocksProcessed = 0;
    int lastBlockSize = -1;
    double reportedBpm = 0.0;
    bool lockHeldByRender = false;
    bool denormalsFlushed = false;
    // Empty unless a test fills it, in which case getStateInformation hands back an empty block.
    juce::MemoryBlock stateToGive;
    int statesReceived = 0;
    juce::MemoryBlock stateReceived;
};

struct SpyStandIn {
    SpyStandIn()
    {
        auto owned = std::make_unique<SpyProcessor>();
        spy = owned.get();
        standIn = std::make_unique<tarnova::AudioUnitStandIn>(std::move(owned));
    }
    SpyProcessor* spy = nullptr;
    std::unique_ptr<tarnova::AudioUnitStandIn> standIn;
};

// Two channels of n frames filled with one value, as plain pointer arrays for render.
struct StereoFrames {
    StereoFrames(int n, float value) : left(static_cast<size_t>(n), value), right(static_cast<size_t>(n), value) {}
    float* const* pointers() { return channels; }
    std::vector<float> left, right;
    // channels is declared after left and right, so it is built from vectors that already exist; a
    // copy of a StereoFrames would still point at the original's vectors.
    float* channels[2] = { left.data(), right.data() };
};

// Used both to initialise and as the limit the render tests cross.
constexpr int maximumFrames = 256;

// initialise must accept only a finite positive rate and a positive frame count; a refused call
// prepares nothing, and later renders report notInitialised.
TEST(AudioUnitStandInInitialise, RefusesRatesAndCountsAHostCannotMeanWithoutPreparing)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double sampleRate;
        int maximumFrames;
        tarnova::HostStatus status;
    };
    const Case cases[] = {
        { 48000.0, maximumFrames, tarnova::HostStatus::ok },
        { 0.0, maximumFrames, tarnova::HostStatus::badArgument },
        { -44100.0, maximumFrames, tarnova::HostStatus::badArgument },
        { std::numeric_limits<double>::quiet_NaN(), maximumFrames, tarnova::HostStatus::badArgument },
        { infinity, maximumFrames, tarnova::HostStatus::badArgument },
        { -infinity, maximumFrames, tarnova::HostStatus::badArgument },
        { 48000.0, 0, tarnova::HostStatus::badArgument },
        { 48000.0, -1, tarnova::HostStatus::badArgument },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.maximumFrames << " frames");
        SpyStandIn host;
        EXPECT_EQ(host.standIn->initialise(c.sampleRate, c.maximumFrames), c.status);
        const bool accepted = c.status == tarnova::HostStatus::ok;
        EXPECT_EQ(host.standIn->isInitialised(), accepted);
        EXPECT_EQ(host.spy->preparations, accepted ? 1 : 0);
        // A refused initialisation leaves nothing to render with.
        StereoFrames input(16, 0.25f);
        StereoFrames output(16, 7.0f);
        EXPECT_EQ(host.standIn->render(input.pointers(), output.pointers(), 16),
                  accepted ? tarnova::HostStatus::ok : tarnova::HostStatus::notInitialised);
    }
}

TEST(AudioUnitStandInRender, RefusesMoreFramesThanTheMaximumWithoutProcessing)
{
    struct Case {
        int frames;
        tarnova::HostStatus status;
        int blocksProcessed;
    };
    const Case cases[] = {
        { maximumFrames, tarnova::HostStatus::ok, 1 },
        { maximumFrames + 1, tarnova::HostStatus::tooManyFrames, 0 },
        { 4 * maximumFrames, tarnova::HostStatus::tooManyFrames, 0 },
        { 1, tarnova::HostStatus::ok, 1 },
        { -1, tarnova::HostStatus::badArgument, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        SpyStandIn host;
        ASSERT_EQ(host.standIn->initialise(48000.0, maximumFrames), tarnova::HostStatus::ok);
        // At least one frame, so the vectors are never empty even for the -1 case.
        const int size = std::max(c.frames, 1);
        StereoFrames input(size, 0.25f);
        StereoFrames output(size, 7.0f);
        EXPECT_EQ(host.standIn->render(input.pointers(), output.pointers(), c.frames), c.status);
        EXPECT_EQ(host.spy->blocksProcessed, c.blocksProcessed);
        // A refused call leaves the host's output as it was; an accepted one writes it.
        const float expected = c.blocksProcessed > 0 ? 0.5f : 7.0f;
        EXPECT_EQ(output.left[0], expected);
        // Checking the last frame of the right channel as well as the first of the left covers
        // both ends and both channels.
        EXPECT_EQ(output.right[static_cast<size_t>(size) - 1], expected);
    }
}

TEST(AudioUnitStandInRender, TooManyFramesHasTheHostErrorCode)
{
    // The numeric value of tooManyFrames is pinned, not just its name.
    EXPECT_EQ(static_cast<int>(tarnova::HostStatus::tooManyFrames), -10874);
}

TEST(AudioUnitStandInRender, RefusesRenderBeforeInitialisation)
{
    // No initialise: render must refuse, process nothing and leave the output at 7.0.
    SpyStandIn host;
    StereoFrames input(16, 0.25f);
    StereoFrames output(16, 7.0f);
    EXPECT_EQ(host.standIn->render(input.pointers(), output.pointers(), 16), tarnova::HostStatus::notInitialised);
    EXPECT_EQ(host.spy->blocksProcessed, 0);
    EXPECT_EQ(output.left[0], 7.0f);
}

TEST(AudioUnitStandInRender, HandsTheProcessorInputTempoLockAndFlushedDenormals)
{
    SpyStandIn host;
    ASSERT_EQ(host.standIn->initialise(44100.0, maximumFrames), tarnova::HostStatus::ok);
    // Set before rendering; the spy reads it through its play head during the block.
    host.standIn->setTempo(93.0);

    // Left ramps up and right down, so a swapped or shifted channel shows in the doubled output;
    // frame 50, for instance, must give 1.0 and -1.0.
    StereoFrames input(100, 0.0f);
    for (int i = 0; i < 100; ++i) {
        input.left[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i);
        input.right[static_cast<size_t>(i)] = -0.01f * static_cast<float>(i);
    }
    StereoFrames output(100, 0.0f);
    ASSERT_EQ(host.standIn->render(input.pointers(), output.pointers(), 100), tarnova::HostStatus::ok);

    EXPECT_EQ(host.spy->lastBlockSize, 100);
    EXPECT_EQ(host.spy->reportedBpm, 93.0);
    EXPECT_TRUE(host.spy->lockHeldByRender);
    EXPECT_TRUE(host.spy->denormalsFlushed);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(output.left[i], 2.0f * input.left[i]);
        EXPECT_EQ(output.right[i], 2.0f * input.right[i]);
    }
}

TEST(AudioUnitStandInRender, RendersInPlace)
{
    SpyStandIn host;
    ASSERT_EQ(host.standIn->initialise(48000.0, maximumFrames), tarnova::HostStatus::ok);
    StereoFrames io(64, 0.125f);
    // The same arrays serve as input and output, and the result must still be the doubled input.
    ASSERT_EQ(host.standIn->render(io.pointers(), io.pointers(), 64), tarnova::HostStatus::ok);
    EXPECT_EQ(io.left[63], 0.25f);
    EXPECT_EQ(io.right[0], 0.25f);
}

TEST(AudioUnitStandInClassInfo, RoundTripGivesAFreshInstanceTheSameParameters)
{
    tarnova::AudioUnitStandIn first;
    const auto& parameters = first.processor().getParameters();
    ASSERT_EQ(parameters.size(), 20);
    // Every other parameter goes to the end of its range away from its default, so a restore
    // that does nothing cannot pass; the rest go to a quarter or three quarters.
    for (int i = 0; i < parameters.size(); ++i) {
        auto* parameter = parameters[i];
        // A normalised default at or above 0.5 goes to 0, one below goes to 1; a default of 0.7,
        // for instance, is set to 0.
        const float awayFromDefault = parameter->getDefaultValue() >= 0.5f ? 0.0f : 1.0f;
        // Even indices go away from the default; odd ones alternate, with i = 1, 5, 9 … set to
        // 0.25 and i = 3, 7, 11 … set to 0.75.
        parameter->setValueNotifyingHost(i % 2 == 0 ? awayFromDefault : (i % 4 == 1 ? 0.25f : 0.75f));
    }

    const auto info = first.saveClassInfo();
    ASSERT_EQ(info.count(tarnova::classInfoStateKey), 1u);
    // With the real processor the state block is not empty, so the entry must be there with bytes
    // in it.
    EXPECT_FALSE(info.at(tarnova::classInfoStateKey).empty());

    tarnova::AudioUnitStandIn second;
    second.restoreClassInfo(info);
    const auto& restored = second.processor().getParameters();
    ASSERT_EQ(restored.size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i) {
        SCOPED_TRACE(i);
        // Exact equality: the restore must give back the same normalised values, not merely close
        // ones.
        EXPECT_EQ(restored[i]->getValue(), parameters[i]->getValue());
    }
}

TEST(AudioUnitStandInClassInfo, AnEmptyStateBlockIsNotStored)
{
    SpyStandIn host;
    // The spy's state is empty by default, so no entry is written for it.
    EXPECT_EQ(host.standIn->saveClassInfo().count(tarnova::classInfoStateKey), 0u);

    const char bytes[] = { 'V', 'C', '2', '!' };
    // A four-byte block must then be stored byte for byte under the state key.
    host.spy->stateToGive.replaceAll(bytes, sizeof(bytes));
    const auto info = host.standIn->saveClassInfo();
    ASSERT_EQ(info.count(tarnova::classInfoStateKey), 1u);
    EXPECT_EQ(info.at(tarnova::classInfoStateKey), std::vector<uint8_t>({ 'V', 'C', '2', '!' }));
}

TEST(AudioUnitStandInClassInfo, OnlyAPresentNonEmptyEntryReachesTheProcessor)
{
    struct Case {
        const char* what;
        tarnova::ClassInfo info;
        int statesReceived;
    };
    const std::vector<uint8_t> block = { 1, 2, 3, 4, 5 };
    // Only a present, non-empty state entry reaches setStateInformation; other keys or an empty
    // entry leave the processor alone.
    const Case cases[] = {
        { "no entries", {}, 0 },
        { "other entries only", { { "name", block } }, 0 },
        { "empty state entry", { { tarnova::classInfoStateKey, {} } }, 0 },
        { "state entry", { { tarnova::classInfoStateKey, block } }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpyStandIn host;
        host.standIn->restoreClassInfo(c.info);
        EXPECT_EQ(host.spy->statesReceived, c.statesReceived);
        if (c.statesReceived > 0) {
            EXPECT_EQ(host.spy->stateReceived, juce::MemoryBlock(block.data(), block.size()));
        }
    }
}

// Host numbers: h = h * 31 + character over the identifier in 32-bit unsigned arithmetic, top
// bit cleared. Worked out separately from the identifiers; "wet" by hand:
// 119 -> 119 * 31 + 101 = 3790 -> 3790 * 31 + 116 = 117606.
struct HostNumber {
    const char* id;
    uint32_t number;
};
// Table order is the processor's parameter order, which parameterNumbers must follow.
const HostNumber hostNumbers[] = {
    { "delay_tempo_base", 1883987377u },  { "delay_tempo_offset", 559580019u },
    { "delay_time_base", 1229787463u },   { "delay_time_offset", 1086171529u },
    { "delay_base_sync", 1524716429u },   { "delay_offset_sync", 1634483723u },
    { "spread", 1251799411u },            { "repeats", 1094288952u },
    { "speed_0", 139073080u },            { "speed_1", 139073081u },
    { "speed_snap_0", 2025037811u },      { "speed_snap_1", 2025037812u },
    { "diffusion", 1317489605u },         { "shimmer", 2061464833u },
    { "modulation_depth", 1444062784u },  { "filter_cutoff", 1142998676u },
    { "filter_resonance", 530470983u },   { "wet", 117606u },
    { "oversampling_factor", 1154729299u }, { "is_bypassed", 1575039740u },
};

TEST(AudioUnitStandInParameters, HostNumberOfAnIdentifier)
{
    for (const auto& entry : hostNumbers)
        EXPECT_EQ(tarnova::hostParameterNumber(entry.id), entry.number) << entry.id;
    // The top bit is cleared: "abcdefg" is 0xb8197464 before clearing (so are speed_0 and
    // speed_1, 0x884a1638 and 0x884a1639).
    EXPECT_EQ(tarnova::hostParameterNumber("abcdefg"), 0x38197464u);
}

TEST(AudioUnitStandInParameters, EveryParameterIsReachedByItsHostNumberInOrder)
{
    tarnova::AudioUnitStandIn host;
    const auto numbers = host.parameterNumbers();
    // One number per parameter in the table's order, and each must lead back to the parameter with
    // that identifier.
    ASSERT_EQ(numbers.size(), std::size(hostNumbers));
    for (size_t i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(hostNumbers[i].id);
        EXPECT_EQ(numbers[i], hostNumbers[i].number);
        // The cast is there to read paramID; null means either no parameter for the number or one
        // without an identifier.
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(host.parameterForNumber(hostNumbers[i].number));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->paramID, hostNumbers[i].id);
    }
}

TEST(AudioUnitStandInParameters, GetAndSetByHostNumber)
{
    tarnova::AudioUnitStandIn host;
    // 117606 is wet's number, worked out above.
    ASSERT_EQ(host.setParameter(117606u, 0.25f), tarnova::HostStatus::ok);
    float value = -1.0f;
    ASSERT_EQ(host.getParameter(117606u, value), tarnova::HostStatus::ok);
    EXPECT_EQ(value, 0.25f);
    // Setting by number changes the parameter's own normalised value.
    EXPECT_EQ(host.parameterForNumber(117606u)->getValue(), 0.25f);

    // 12345 is in no table entry, so both calls are refused.
    EXPECT_EQ(host.setParameter(12345u, 0.5f), tarnova::HostStatus::unknownParameter);
    EXPECT_EQ(host.getParameter(12345u, value), tarnova::HostStatus::unknownParameter);
}

TEST(AudioUnitStandInParameters, BypassGoesThroughTheBypassParameter)
{
    tarnova::AudioUnitStandIn host;
    auto* bypass = host.processor().getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    // The bypass number must lead to the very object the processor returns as its bypass
    // parameter.
    EXPECT_EQ(host.parameterForNumber(1575039740u), bypass);

    EXPECT_FALSE(host.isBypassed());
    ASSERT_TRUE(host.setBypassed(true));
    // On is 1 and off is 0 in normalised terms.
    EXPECT_EQ(bypass->getValue(), 1.0f);
    EXPECT_TRUE(host.isBypassed());
    ASSERT_TRUE(host.setBypassed(false));
    EXPECT_EQ(bypass->getValue(), 0.0f);
    EXPECT_FALSE(host.isBypassed());

    // SpyProcessor has no bypass parameter, so setBypassed reports failure.
    SpyStandIn withoutBypass;
    EXPECT_FALSE(withoutBypass.standIn->setBypassed(true));
}

TEST(AudioUnitStandInTail, ReportsTheProcessorsTailForTheSettingsOfTheMoment)
{
    tarnova::AudioUnitStandIn host;
    ASSERT_EQ(host.initialise(48000.0, maximumFrames), tarnova::HostStatus::ok);
    // Asked after initialise; with defaults the tail must exceed one second and equal what the
    // processor reports.
    const double defaults = host.tailTimeSeconds();
    EXPECT_GT(defaults, 1.0);
    EXPECT_EQ(defaults, host.processor().getTailLengthSeconds());
    // Repeats at 1 hold the main delay's loop: the tail does not end.
    ASSERT_EQ(host.setParameter(tarnova::hostParameterNumber("repeats"), 1.0f), tarnova::HostStatus::ok);
    // Infinity is passed on as it is, with no cap.
    EXPECT_EQ(host.tailTimeSeconds(), std::numeric_limits<double>::infinity());
}

} // namespace
