// Preparation: the arena's size, the state's starting values and sizes at each sample rate,
// every record getting its storage for any block size, refused rates and sizes, and a second
// preparation starting from silence like a fresh instance.

#include "signal_test_support.h"

#include "prepared_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace signal_test;

namespace {

// One row of expected preparation results for a sample rate. rateCapacity is in bytes, and every
// other field is a count of samples. For example, 42 MiB is 44040192 bytes, and at 96 kHz the
// formula gives 2 x (21 MiB x 2) = 88080384.
struct WorkedValues {
    float sampleRate;
    uint32_t rateCapacity;
    int mainLine;
    int vibratoLine;
    int mixRamp;
    int delayBase;
    int delayOffset;
    // For example, at 48 kHz, 8 ms is 384 samples, which becomes 512. At 22050 Hz, 8 ms is 176.4
    // samples, which becomes 256. At 192 kHz, 1536 samples become 2048.
    int block; // the prepared block: 8 ms or more, as a power of two
};

// 42 MiB up to 48 kHz, 2 x trunc(21 MiB x rate / 48 kHz) above; 2 s lines; 60 ms vibrato
// lines; 50 ms ramps rounded half away from zero; base half a second, offset a quarter.
const WorkedValues worked_values[] = {
    { 22050.0f, 44040192, 44100, 1323, 1103, 11025, 5512, 256 },
    { 44100.0f, 44040192, 88200, 2646, 2205, 22050, 11025, 512 },
    { 48000.0f, 44040192, 96000, 2880, 2400, 24000, 12000, 512 },
    { 88200.0f, 80923856, 176400, 5292, 4410, 44100, 22050, 1024 },
    { 96000.0f, 88080384, 192000, 5760, 4800, 48000, 24000, 1024 },
    { 192000.0f, 176160768, 384000, 11520, 9600, 96000, 48000, 2048 },
};

class PreparedAtWorkedRate : public testing::TestWithParam<WorkedValues> {};

// Checks the arena formula directly, then prepares a processor with an announced block of 512. For
// example, at 22050 Hz a 50 ms ramp is 1102.5 samples, which rounds away from zero to 1103, and a
// 60 ms vibrato line is 1323.
TEST_P(PreparedAtWorkedRate, SizesAndStartingValuesFollowTheRate)
{
    const WorkedValues& w = GetParam();
    EXPECT_EQ(dsp_arena_rate_capacity(w.sampleRate), w.rateCapacity);

    auto processor = make_processor();
    processor->prepareToPlay(w.sampleRate, 512);
    const DspState* s = processor->dspState;
    ASSERT_NE(s, nullptr);
    // The state record is the first carve from the arena, so every other record follows it.
    EXPECT_EQ((const void*) s, (const void*) processor->arena.base) << "the state sits at the arena's start";
    // The capacity only needs to be at least the rate's share, since the prepared block can add to
    // it.
    EXPECT_GE(processor->arena.capacity, w.rateCapacity);
    EXPECT_LE(processor->arena.used, processor->arena.capacity);

    EXPECT_EQ(s->delayLeft.buffer.num_samples, w.mainLine);
    EXPECT_EQ(s->delayRight.buffer.num_samples, w.mainLine);
    EXPECT_EQ(s->inputVibrato.buffer.num_samples, w.vibratoLine);
    EXPECT_EQ(s->outputVibrato.buffer.num_samples, w.vibratoLine);
    EXPECT_EQ(s->wetDryMix.ramp_samples, w.mixRamp);
    EXPECT_EQ(s->shimmerMix.ramp_samples, w.mixRamp);
    EXPECT_EQ(s->params.delayBase, w.delayBase);
    EXPECT_EQ(s->params.delayOffset, w.delayOffset);

    EXPECT_EQ(s->sampleRate, w.sampleRate);
    // lastOversampling starts at -1 while params.oversample starts at 0, so the two differ before
    // any block has run.
    EXPECT_EQ(s->lastOversampling, -1);
    EXPECT_EQ(s->maxBlock, w.block);
    EXPECT_EQ(s->params.wet, 1.0f);
    EXPECT_EQ(s->params.repeats, 0.85f);
    EXPECT_EQ(s->params.speedLeft, -0.5f);
    EXPECT_EQ(s->params.speedRight, 2.0f);
    EXPECT_EQ(s->params.filterCutoff, 20000.0f);
    EXPECT_EQ(s->params.oversample, 0);
    EXPECT_EQ(s->wetDryMix.mix, 0.0f);
    EXPECT_FALSE(s->wetDryMix.wet_gain.initialized);
    EXPECT_FALSE(s->delayInputCurve.initialized);
    EXPECT_EQ(s->filter2.sample_rate, 0.0f) << "the output filter is reset on first use";
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, PreparedAtWorkedRate, testing::ValuesIn(worked_values),
                         [](const testing::TestParamInfo<WorkedValues>& info) {
                             // Test names must be identifiers, so each case is named by the rate
                             // as an integer, such as "22050".
                             return std::to_string((int) info.param.sampleRate);
                         });

TEST(Preparation, OscillatorsStartAtPhaseZeroWithTheirRatesAt48k)
{
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    const DspState* s = processor->dspState;
    ASSERT_NE(s, nullptr);
    // k = 2 sin(pi f / 48000) for 0.5, 0.9, 1.0 and 0.43 Hz.
    const double rates[4] = { 0.5, 0.9, 1.0, 0.43 };
    // These are the exact float values of the formula. The second check recomputes the formula in
    // double, so a wrong frequency fails even if the table were wrong. For 0.5 Hz, k is about pi x
    // 0.5 / 48000, or 6.545e-5. Each oscillator starts with s = 0 and c = 1, which is phase zero.
    const float expected[4] = { 6.54498508e-05f, 1.17809723e-04f, 1.30899702e-04f, 5.62868699e-05f };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s->lfos[i].k, expected[i]) << "oscillator " << i;
        EXPECT_NEAR(s->lfos[i].k, 2.0 * std::sin(M_PI * rates[i] / 48000.0), 1e-10) << "oscillator " << i;
        EXPECT_EQ(s->lfos[i].s, 0.0f);
        EXPECT_EQ(s->lfos[i].c, 1.0f);
    }
}

TEST(Preparation, PitchFeedbackLineIsAQuarterSecondPlusOneBlock)
{
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    ASSERT_NE(processor->dspState, nullptr);
    // 12000 is a quarter second at 48 kHz, and 512 is the prepared block. The line is stereo, and
    // stereoScratch holds one block.
    EXPECT_EQ(processor->dspState->pitchFeedbackDelay.buffer.num_samples, 12000 + 512);
    EXPECT_EQ(processor->dspState->pitchFeedbackDelay.buffer.num_channels, 2);
    EXPECT_EQ(processor->dspState->stereoScratch.num_samples, 512);
}

// Every pointer a record got from the arena, with a name for the failure message.
struct Carved {
    std::string name;
    const void* pointer;
};

// Records the first `channels` channel pointers of a buffer as name[0], name[1] and so on. The
// caller supplies the channel count it expects that record to have.
void add_buffer(std::vector<Carved>& out, const std::string& name, const morrowick::Buffer& b, int channels)
{
    for (int c = 0; c < channels; ++c)
        out.push_back({ name + "[" + std::to_string(c) + "]", b.channels[c] });
}

// A delay has a ring buffer with the given channels plus a mono scratch, and both must be carved.
void add_delay(std::vector<Carved>& out, const std::string& name, const morrowick::block::Delay& d, int channels)
{
    add_buffer(out, name + ".buffer", d.buffer, channels);
    add_buffer(out, name + ".scratch", d.scratch, 1);
}

// Each diffuser has 64 lines and 8-channel work buffers. The lines are only walked when the array
// pointer is set, so a missing array is reported once by the caller's null check instead of
// crashing here.
void add_diffuser(std::vector<Carved>& out, const std::string& name, const morrowick::block::Diffuse& d)
{
    out.push_back({ name + ".lines", d.lines });
    out.push_back({ name + ".perm", d.perm });
    out.push_back({ name + ".matrix", d.matrix });
    out.push_back({ name + ".stage_tap", d.stage_tap });
    add_buffer(out, name + ".work_a", d.work_a, 8);
    add_buffer(out, name + ".work_b", d.work_b, 8);
    if (d.lines != nullptr)
        for (int i = 0; i < 64; ++i)
            add_delay(out, name + ".line" + std::to_string(i), d.lines[i], 1);
}

// Lists every arena pointer of the state with the channel count each record is expected to have.
// For example, the main delays are mono, speedDelay is stereo, and networkFeedbackDelay has 8
// channels.
std::vector<Carved> carved_pointers(const DspState& s)
{
    std::vector<Carved> out;
    add_delay(out, "delayLeft", s.delayLeft, 1);
    add_delay(out, "delayRight", s.delayRight, 1);
    add_buffer(out, "delayOutput", s.delayOutput, 2);
    add_diffuser(out, "diffuser1", s.diffuser1);
    add_diffuser(out, "diffuser2", s.diffuser2);
    add_buffer(out, "shimmerBuffer", s.shimmerBuffer, 8);
    for (int i = 0; i < 3; ++i)
        add_buffer(out, "oversampler.stage" + std::to_string(i), s.oversampler.stage_buffers[i], 2);
    add_delay(out, "speedDelay", s.speedDelay, 2);
    for (int i = 0; i < 8; ++i)
        add_delay(out, "feedbackNetwork.line" + std::to_string(i), s.feedbackNetwork.delays[i], 1);
    add_buffer(out, "feedbackNetwork.scratch", s.feedbackNetwork.scratch, 1);
    add_delay(out, "networkFeedbackDelay", s.networkFeedbackDelay, 8);
    add_buffer(out, "shimmerMix.dry", s.shimmerMix.dry, 8);
    add_delay(out, "pitchFeedbackDelay", s.pitchFeedbackDelay, 2);
    add_buffer(out, "stereoScratch", s.stereoScratch, 1);
    add_delay(out, "outputVibrato", s.outputVibrato, 2);
    add_delay(out, "inputVibrato", s.inputVibrato, 2);
    add_buffer(out, "wetDryMix.dry", s.wetDryMix.dry, 2);
    return out;
}

struct RateAndBlock {
    float sampleRate;
    int block;
};

// Crosses eight rates from 8000 Hz to 192 kHz with blocks that include 1, odd sizes, non-powers of
// two such as 441 and 4097, and sizes far above any prepared block. 768 kHz is tried only with
// 4096 and with the largest internal block.
std::vector<RateAndBlock> rates_and_blocks()
{
    std::vector<RateAndBlock> cases;
    for (const float rate : { 8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f })
        for (const int block : { 1, 2, 3, 7, 16, 64, 100, 256, 441, 512, 1000, 1024, 2048, 4096, 4097, 8192, 16384, 65536 })
            cases.push_back({ rate, block });
    cases.push_back({ 768000.0f, 4096 });
    cases.push_back({ 768000.0f, dsp_max_internal_block });
    return cases;
}

class CarvedForAnyBlock : public testing::TestWithParam<RateAndBlock> {};

TEST_P(CarvedForAnyBlock, EveryRecordGetsItsStorageInsideTheArena)
{
    const RateAndBlock& c = GetParam();
    // The arena is sized by the same formula the processor uses for this rate and block, and must
    // hold at least the rate-only share.
    const uint32_t capacity = dsp_arena_capacity(c.sampleRate, c.block);
    ASSERT_GE(capacity, dsp_arena_rate_capacity(c.sampleRate));
    test_support::Arena storage(capacity);
    morrowick::Memory& arena = storage.memory;
    ASSERT_NE(arena.base, nullptr);

    // Prepares directly into a test-owned arena, without a processor, so the carve layout can be
    // inspected alone.
    const DspState* s = dsp_state_prepare(&arena, c.sampleRate, c.block);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(arena.used, arena.capacity);
    // Pointers must fall in [base, base + used), the carved part of the arena, not just anywhere
    // within its capacity.
    const uint8_t* end = arena.base + arena.used;
    for (const Carved& carved : carved_pointers(*s)) {
        EXPECT_NE(carved.pointer, nullptr) << carved.name;
        const auto* p = static_cast<const uint8_t*>(carved.pointer);
        // A null pointer is already reported by the check above, so it is let through here to
        // avoid a second failure for the same record.
        EXPECT_TRUE(p == nullptr || (p >= arena.base && p < end)) << carved.name << " lies outside the arena";
    }
    EXPECT_TRUE(dsp_state_fully_carved(s));
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, CarvedForAnyBlock, testing::ValuesIn(rates_and_blocks()),
                         [](const testing::TestParamInfo<RateAndBlock>& info) {
                             return std::to_string((int) info.param.sampleRate) + "Hz_" + std::to_string(info.param.block);
                         });

TEST(Preparation, AnArenaShortOfOneCarveGivesNoState)
{
    // Measures how many bytes a successful 48 kHz / 512 preparation carved. An arena 16 bytes
    // smaller cannot fit the last carve, and preparation must then return null instead of a
    // partial state.
    const uint32_t needed = test_support::PreparedState(48000.0f, 512).arena.memory.used;
    test_support::Arena arena(needed - 16);
    EXPECT_EQ(dsp_state_prepare(&arena.memory, 48000.0f, 512), nullptr);
}

// 7999 Hz is refused while 8000 Hz is prepared elsewhere, and 800 kHz is refused while 768 kHz is
// accepted. Each refusal follows a good preparation, so it must also release the earlier arena,
// and a later good rate must work again.
TEST(Preparation, RefusesRatesTheSignalPathCannotRunAt)
{
    const double refused[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 100.0, 7999.0, 800000.0 };
    for (const double rate : refused) {
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, 512);
        processor->prepareToPlay(rate, 512);
        EXPECT_EQ(processor->dspState, nullptr) << rate;
        EXPECT_EQ(processor->arena.base, nullptr) << rate;
        EXPECT_EQ(processor->arena.capacity, 0u) << rate;
        processor->prepareToPlay(44100.0, 512);
        EXPECT_NE(processor->dspState, nullptr) << "after " << rate;
    }
}

TEST(Preparation, AHugeAnnouncedBlockIsPreparedForTheRatesBlockWithBoundedMemory)
{
    // An arena for such a block would not even fit 32-bit sizes.
    EXPECT_EQ(dsp_arena_capacity(48000.0f, INT_MAX), 0u);

    // Both 2^20 and INT_MAX are clamped to the rate's own block, 512 at 48 kHz. So the arena is
    // exactly the one for 512, not one sized from the announced block.
    for (const int announced : { 1 << 20, INT_MAX }) {
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, announced);
        ASSERT_NE(processor->dspState, nullptr) << announced;
        EXPECT_EQ(processor->dspState->maxBlock, 512);
        EXPECT_EQ(processor->dspState->delayOutput.num_samples, 512);
        EXPECT_EQ(processor->arena.capacity, dsp_arena_capacity(48000.0f, 512));
        EXPECT_LT(processor->arena.capacity, 128u << 20) << "more than 128 MiB";
    }
}

TEST(Preparation, NoAnnouncedBlockSizePreparesFor512)
{
    // Zero and negative announced sizes fall back to the rate's block, which is 512 at 48 kHz.
    for (const int announced : { 0, -1 }) {
        auto processor = make_processor();
        processor->prepareToPlay(48000.0, announced);
        ASSERT_NE(processor->dspState, nullptr);
        EXPECT_EQ(processor->dspState->maxBlock, 512);
        EXPECT_EQ(processor->dspState->delayOutput.num_samples, 512);
    }
}

TEST(Preparation, PreparingAgainSoundsLikeAFreshInstance)
{
    // One second of history fills the delay lines and feedback before preparing again. The second
    // preparation must clear them, so the output for the new input matches a fresh instance bit
    // for bit.
    const Stereo history = noise(48000, 1);
    const Stereo input = noise(24000, 2);

    auto used = make_processor();
    used->prepareToPlay(48000.0, 512);
    Stereo first = history;
    process(*used, first, 512);
    used->prepareToPlay(48000.0, 512);
    Stereo again = input;
    process(*used, again, 512);

    auto fresh = make_processor();
    fresh->prepareToPlay(48000.0, 512);
    Stereo reference = input;
    process(*fresh, reference, 512);

    EXPECT_TRUE(bit_identical(again.left, reference.left));
    EXPECT_TRUE(bit_identical(again.right, reference.right));
    // Without this check, a path that passed input through unchanged would satisfy both
    // comparisons above.
    EXPECT_FALSE(bit_identical(reference.left, input.left)) << "the path must have done something";
}

#if defined(__linux__)
// Pages of [from, from + bytes) that are not resident (every page holding a byte of it), or, with
// `inner`, those of the pages lying wholly inside it that are resident.
size_t pages_against(const void* from, size_t bytes, bool inner)
{
    // For example, with 4096-byte pages, from = 100 and bytes = 8000 (end 8100), the outer range
    // is [0, 12288), which is 3 pages. The inner range is [4096, 8192), which is 1 page.
    const auto page = (uintptr_t) sysconf(_SC_PAGESIZE);
    const auto begin = (uintptr_t) from;
    const auto end = begin + bytes;
    const uintptr_t first = inner ? (begin + page - 1) / page * page : begin / page * page;
    const uintptr_t last = inner ? end / page * page : (end + page - 1) / page * page;
    // An empty range, or one with no whole page inside it, has nothing to count.
    if (bytes == 0 || first >= last)
        return 0;
    std::vector<unsigned char> resident((last - first) / page);
    // mincore needs a page-aligned start, which is why first is rounded to a page. A failure
    // returns SIZE_MAX, so any caller expecting 0 fails.
    if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return SIZE_MAX;
    size_t against = 0;
    for (const unsigned char r : resident)
        against += ((r & 1) != 0) == inner ? 1 : 0;
    return against;
}

size_t pages_missing(const void* from, size_t bytes) { return pages_against(from, bytes, false); }
size_t pages_resident_inside(const void* from, size_t bytes) { return pages_against(from, bytes, true); }

// With transparent huge pages always on, the kernel may back a touched page's neighbours too.
bool huge_pages_always()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text((std::istreambuf_iterator<char>(setting)), std::istreambuf_iterator<char>());
    // The sysfs file marks the active mode in brackets, so "[always]" means that mode is selected.
    return text.find("[always]") != std::string::npos;
}

// Preparation commits what the signal path touches: the state, every record, buffer and ring,
// and the first block of every scratch (no first-touch page fault on the render thread), but
// not the rest of the scratches nor the arena past its last carve, which the path never uses.
TEST(Preparation, ThePagesTheSignalPathUsesAreResidentBeforeTheFirstBlockAndNoOthers)
{
    auto processor = make_processor();
    // The test prepares at 96 kHz with a 1024-sample block, so the long main lines are much longer
    // than the block. That leaves most of their scratch untouched.
    processor->prepareToPlay(96000.0, 1024);
    ASSERT_NE(processor->dspState, nullptr);
    const DspState& s = *processor->dspState;
    const size_t block = (size_t) s.maxBlock;
    const auto floats = [](size_t n) { return n * sizeof(float); };

    EXPECT_EQ(pages_missing(&s, sizeof(DspState)), 0u) << "the state";
    for (const morrowick::block::Diffuse* d : { &s.diffuser1, &s.diffuser2 }) {
        // The 64 delay records, the permutation of 64 integers and the 8 stage taps must all be
        // resident.
        EXPECT_EQ(pages_missing(d->lines, sizeof(morrowick::block::Delay) * 64), 0u) << "diffuser lines";
        EXPECT_EQ(pages_missing(d->perm, sizeof(int32_t) * 64), 0u) << "diffuser permutations";
        EXPECT_EQ(pages_missing(d->stage_tap, sizeof(morrowick::Curve) * 8), 0u) << "diffuser taps";
    }
    size_t untouched_scratch = 0;
    const auto check_delay = [&](const std::string& name, const morrowick::block::Delay& d) {
        const size_t ring = (size_t) d.buffer.num_samples;
        for (int c = 0; c < d.buffer.num_channels; ++c)
            EXPECT_EQ(pages_missing(d.buffer.channels[c], floats(ring)), 0u) << name << " ring " << c;
        // Only the first block of the scratch, or the whole scratch when the ring is shorter, has
        // to be resident. That is all of it the path writes per block.
        EXPECT_EQ(pages_missing(d.scratch.channels[0], floats(std::min(ring, block))), 0u) << name << " scratch";
        if (ring > block) {
            untouched_scratch += floats(ring - block);
            // With huge pages always on, neighbouring pages may be backed anyway, so residency
            // beyond the first block is not checked.
            if (!huge_pages_always())
                EXPECT_EQ(pages_resident_inside(d.scratch.channels[0] + block, floats(ring - block)), 0u)
                    << name << " scratch past one block";
        }
    };
    check_delay("delayLeft", s.delayLeft);
    check_delay("delayRight", s.delayRight);
    for (const morrowick::block::Diffuse* d : { &s.diffuser1, &s.diffuser2 })
        for (int i = 0; i < 64; ++i)
            check_delay("diffuser line " + std::to_string(i), d->lines[i]);
    check_delay("speedDelay", s.speedDelay);
    for (int i = 0; i < 8; ++i)
        check_delay("feedbackNetwork line " + std::to_string(i), s.feedbackNetwork.delays[i]);
    check_delay("networkFeedbackDelay", s.networkFeedbackDelay);
    check_delay("pitchFeedbackDelay", s.pitchFeedbackDelay);
    check_delay("outputVibrato", s.outputVibrato);
    check_delay("inputVibrato", s.inputVibrato);

    const auto check_buffer = [&](const std::string& name, const morrowick::Buffer& b, size_t samples) {
        for (int c = 0; c < b.num_channels; ++c)
            EXPECT_EQ(pages_missing(b.channels[c], floats(samples)), 0u) << name << " " << c;
    };
    check_buffer("delayOutput", s.delayOutput, block);
    for (const morrowick::block::Diffuse* d : { &s.diffuser1, &s.diffuser2 }) {
        check_buffer("diffuser work_a", d->work_a, block);
        check_buffer("diffuser work_b", d->work_b, block);
    }
    check_buffer("shimmerBuffer", s.shimmerBuffer, block);
    for (const morrowick::Buffer& stage : s.oversampler.stage_buffers)
        check_buffer("oversampler stage", stage, 8 * block);
    check_buffer("feedbackNetwork.scratch", s.feedbackNetwork.scratch, block);
    check_buffer("shimmerMix.dry", s.shimmerMix.dry, block);
    check_buffer("stereoScratch", s.stereoScratch, block);
    check_buffer("wetDryMix.dry", s.wetDryMix.dry, block);

    // The unused scratch is a large share of the carved bytes, and none of the arena past the
    // last carve is resident.
    EXPECT_GT(untouched_scratch, (size_t) processor->arena.used / 4);
    // The remaining capacity past arena.used is never carved, so no whole page of it may be
    // resident unless huge pages blur the count.
    if (!huge_pages_always())
        EXPECT_EQ(pages_resident_inside(processor->arena.base + processor->arena.used,
                                        processor->arena.capacity - processor->arena.used),
                  0u);
}
#endif

TEST(Preparation, ReleasingResourcesKeepsTheState)
{
    auto processor = make_processor();
    processor->prepareToPlay(48000.0, 512);
    const DspState* before = processor->dspState;
    // Releasing resources keeps the arena and state, so a block processed afterwards uses the same
    // state pointer without preparing again.
    processor->releaseResources();
    EXPECT_EQ(processor->dspState, before);
    Stereo io = noise(512, 3);
    process(*processor, io, 512);
    EXPECT_EQ(processor->dspState, before);
}

} // namespace
