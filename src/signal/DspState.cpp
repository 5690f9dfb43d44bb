// Sizing the arena and carving the whole signal-path state out of it.

#include "DspState.h"

#include "BlockSchedule.h"
#include "MainDelay.h"
#include "ShimmerPath.h"
#include "Vibrato.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <new>

namespace {

// Up to 48 kHz the block-independent records fit in 42 MiB; above, half of that (21 MiB) is
// scaled with the rate and doubled.
constexpr uint32_t arena_bytes_up_to_48k = 44040192;
constexpr float arena_half_bytes_at_48k = 22020096.0f;
constexpr float arena_reference_rate = 48000.0f;

// Floats of arena storage per sample of the maximum block, on top of the rate part:
//   main delay output 2, shimmer network buffer 8, stereo scratch 1, wet/dry dry copy 2,
//   oversampler stage buffers 3 x 2 channels x 8, pitch feedback delay 2 + its scratch 1,
//   feedback network scratch 1, its one-block feedback delay 8 + scratch 1, its mix's dry 8,
//   and per diffuser: work buffers 2 x 8, plus its 64 lines (ring + scratch) each of which
//   may be raised to the block size.
constexpr uint64_t block_floats_per_sample =
    2 + 8 + 1 + 2 + 3 * 2 * 8 + (2 + 1) + 1 + (8 + 1) + 8 + 2 * (2 * 8 + 64 * 2);

// Every carve is rounded up to the library's alignment; this bounds the number of carves
// (about 370 today) with room to spare.
constexpr uint64_t carve_count_bound = 1024;

// The prepared block holds at least this much time: 8 ms is 125 blocks per second.
constexpr float internal_blocks_per_second = 125.0f;

// Crossfades of the wet/dry mix take 50 ms.
constexpr float mix_ramp_seconds = 0.05f;

// Committing writes one byte per page of this size (the smallest page on x86-64 and arm64).
constexpr uintptr_t commit_page_bytes = 4096;

// pi times the vibrato rates 0.5, 0.9, 1.0 and 0.43 Hz, in single precision.
constexpr float lfo_pi_frequencies[4] = { 1.5707964f, 2.8274333f, 3.1415927f, 1.3508849f };
static_assert(std::size(lfo_pi_frequencies) == std::extent_v<decltype(DspState::lfos)>,
              "one rate per oscillator");

bool rate_usable(float sample_rate)
{
    return sample_rate >= dsp_min_sample_rate && sample_rate <= dsp_max_sample_rate;
}

void set_default_parameters(ParameterSnapshot* params, int32_t sample_rate_int)
{
    params->wet = 1.0f;
    params->spread = 1.0f;
    params->repeats = 0.85f;
    params->delayBase = sample_rate_int / 2;
    params->delayOffset = sample_rate_int / 4;
    params->speedLeft = -0.5f;
    params->speedRight = 2.0f;
    params->shimmer = 0.5f;
    params->diffusion = 0.5f;
    params->filterCutoff = 20000.0f;
    params->filterResonance = 0.5f;
    params->modulation = 0.5f;
    params->oversample = 0;
}

bool buffer_carved(const morrowick::Buffer& buffer, int channels, int samples)
{
    if (buffer.num_channels != channels || buffer.num_samples < samples)
        return false;
    for (int c = 0; c < channels; ++c)
        if (buffer.channels[c] == nullptr)
            return false;
    return true;
}

bool delay_carved(const morrowick::block::Delay& line, int channels)
{
    return line.buffer.num_samples >= 1 && buffer_carved(line.buffer, channels, 1)
           && buffer_carved(line.scratch, 1, line.buffer.num_samples);
}

bool diffuser_carved(const morrowick::block::Diffuse& diffuser, int max_block)
{
    if (diffuser.lines == nullptr || diffuser.perm == nullptr || diffuser.matrix == nullptr
        || diffuser.stage_tap == nullptr)
        return false;
    for (int i = 0; i < diffuser.stages * diffuser.lines_per_stage; ++i)
        if (!delay_carved(diffuser.lines[i], 1))
            return false;
    return buffer_carved(diffuser.work_a, morrowick::block::diffuse_channels, max_block)
           && buffer_carved(diffuser.work_b, morrowick::block::diffuse_channels, max_block);
}

} // namespace

int dsp_internal_block(float sample_rate)
{
    // Bounded by the largest usable rate (8192 at 768 kHz), so no rate loops for long.
    int block = 1;
    while ((float) block * internal_blocks_per_second < sample_rate && block < dsp_max_internal_block)
        block *= 2;
    return block;
}

uint32_t dsp_arena_rate_capacity(float sample_rate)
{
    if (sample_rate > arena_reference_rate)
        return 2u * (uint32_t) (arena_half_bytes_at_48k * sample_rate / arena_reference_rate);
    return arena_bytes_up_to_48k;
}

uint32_t dsp_arena_capacity(float sample_rate, int max_block)
{
    if (!rate_usable(sample_rate) || max_block < 1)
        return 0;
    const uint64_t bytes = (uint64_t) dsp_arena_rate_capacity(sample_rate)
                           + block_floats_per_sample * sizeof(float) * (uint64_t) max_block
                           + carve_count_bound * morrowick::memory_alignment;
    if (bytes > UINT32_MAX)
        return 0;
    return (uint32_t) bytes;
}

DspState* dsp_state_prepare(morrowick::Memory* arena, float sample_rate, int max_block)
{
    using namespace morrowick;
    if (arena == nullptr || arena->base == nullptr || !rate_usable(sample_rate) || max_block < 1)
        return nullptr;

    arena->used = 0;
    uint8_t* head = memory_allocate(arena, (uint32_t) sizeof(DspState));
    if (head == nullptr)
        return nullptr;
    DspState* state = new (head) DspState {};

    const float sr = sample_rate;
    const int32_t sr_i = (int32_t) sr;
    const int B = max_block;
    set_default_parameters(&state->params, sr_i);
    state->sampleRate = sr;
    state->lastOversampling = -1;
    state->maxBlock = B;

    block::delay_prepare(&state->delayLeft, 1, main_delay_line_seconds * sr_i, sr, arena);
    block::delay_prepare(&state->delayRight, 1, main_delay_line_seconds * sr_i, sr, arena);
    buffer_prepare(&state->delayOutput, 2, B, arena);
    // Both diffusers from the same call: identical line lengths and permutations.
    block::diffuse_prepare(&state->diffuser1, sr, B, 0, 0.0f, 0, arena);
    block::diffuse_prepare(&state->diffuser2, sr, B, 0, 0.0f, 0, arena);
    // The shimmer network's buffer: the diffusers' eight channels.
    buffer_prepare(&state->shimmerBuffer, block::diffuse_channels, B, arena);

    oversampler_prepare(&state->oversampler, B, arena);
    speed_delay_prepare(&state->speedDelay, state->speedReaders, sr, arena);
    feedback_network_prepare(&state->feedbackNetwork, &state->networkFeedbackDelay, &state->shimmerMix,
                             sr, B, arena);
    const int pitch_feedback_length = (int) (sr / 1000.0f * pitch_feedback_ms) + B;
    block::delay_prepare(&state->pitchFeedbackDelay, 2, pitch_feedback_length, sr, arena);
    buffer_prepare(&state->stereoScratch, 1, B, arena);

    const int vibrato_length = (int) (sr / 1000.0f * vibrato_line_ms);
    block::delay_prepare(&state->outputVibrato, 2, vibrato_length, sr, arena);
    block::delay_prepare(&state->inputVibrato, 2, vibrato_length, sr, arena);

    for (size_t i = 0; i < std::size(lfo_pi_frequencies); ++i) {
        state->lfos[i].s = 0.0f;
        state->lfos[i].c = 1.0f;
        state->lfos[i].k = 2.0f * std::sin(lfo_pi_frequencies[i] / sr);
    }

    const int mix_ramp = (int) std::round(mix_ramp_seconds * sr);
    mix_prepare(&state->wetDryMix, 2, B, mix_ramp, arena);

    if (!dsp_state_fully_carved(state))
        return nullptr;
    // The lines' lengths and delays never change after preparation.
    state->subBlockCap = sub_block_cap(state);
    return state;
}

bool dsp_state_fully_carved(const DspState* state)
{
    if (state == nullptr)
        return false;
    const int B = state->maxBlock;
    const DspState& s = *state;
    bool ok = delay_carved(s.delayLeft, 1) && delay_carved(s.delayRight, 1)
              && buffer_carved(s.delayOutput, 2, B) && diffuser_carved(s.diffuser1, B)
              && diffuser_carved(s.diffuser2, B) && buffer_carved(s.shimmerBuffer, morrowick::block::diffuse_channels, B);
    // The stage buffers' sample counts follow the sub-block being processed; only their
    // storage is checked.
    for (const morrowick::Buffer& stage : s.oversampler.stage_buffers)
        ok = ok && stage.channels[0] != nullptr && stage.channels[1] != nullptr;
    ok = ok && delay_carved(s.speedDelay, 2);
    for (const morrowick::block::Delay& line : s.feedbackNetwork.delays)
        ok = ok && delay_carved(line, 1);
    ok = ok && buffer_carved(s.feedbackNetwork.scratch, 1, B) && delay_carved(s.networkFeedbackDelay, feedback_network_lines)
         && buffer_carved(s.shimmerMix.dry, feedback_network_lines, B) && delay_carved(s.pitchFeedbackDelay, 2)
         && buffer_carved(s.stereoScratch, 1, B) && delay_carved(s.outputVibrato, 2)
         && delay_carved(s.inputVibrato, 2) && buffer_carved(s.wetDryMix.dry, 2, B);
    return ok;
}

namespace {

// The bytes [from, to) of a line's scratch that no stage reaches: past the first max_block
// samples.
struct ByteRange {
    uintptr_t from;
    uintptr_t to;
};

// Every delay line of the state: the seven named ones, the network's and the two diffusers'.
constexpr int diffuser_lines = morrowick::block::diffuse_stages * morrowick::block::diffuse_lines_per_stage;
constexpr int most_delay_lines = 7 + feedback_network_lines + 2 * diffuser_lines;

// The unreached scratch tails of every line, in address order, without allocating: the state
// may be cleared on the render thread.
struct ScratchTails {
    std::array<ByteRange, most_delay_lines> ranges;
    int count;
};

void collect_scratch_tail(const morrowick::block::Delay& line, int max_block, ScratchTails* tails)
{
    const morrowick::Buffer& scratch = line.scratch;
    if (scratch.channels[0] == nullptr || scratch.num_samples <= max_block || tails->count >= most_delay_lines)
        return;
    const auto start = reinterpret_cast<uintptr_t>(scratch.channels[0]);
    tails->ranges[(size_t) tails->count++] = { start + sizeof(float) * (uintptr_t) max_block,
                                               start + sizeof(float) * (uintptr_t) scratch.num_samples };
}

ScratchTails scratch_tails(const DspState& s)
{
    ScratchTails tails {};
    const auto collect = [&](const morrowick::block::Delay& line) { collect_scratch_tail(line, s.maxBlock, &tails); };
    for (const morrowick::block::Delay* line :
         { &s.delayLeft, &s.delayRight, &s.speedDelay, &s.pitchFeedbackDelay, &s.networkFeedbackDelay,
           &s.outputVibrato, &s.inputVibrato })
        collect(*line);
    for (const morrowick::block::Delay& line : s.feedbackNetwork.delays)
        collect(line);
    for (const morrowick::block::Diffuse* diffuser : { &s.diffuser1, &s.diffuser2 })
        for (int i = 0; i < std::min(diffuser->stages * diffuser->lines_per_stage, diffuser_lines); ++i)
            collect(diffuser->lines[i]);
    std::sort(tails.ranges.begin(), tails.ranges.begin() + tails.count,
              [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
    return tails;
}

// Calls use(from, to) for every byte range the signal path uses: everything carved, up to the
// arena's end of use, but for the scratch tails. The tails are found before the first call, so
// `use` may overwrite the state record itself.
template <typename Use>
void for_each_used_range(const DspState& state, const morrowick::Memory& arena, Use use)
{
    const ScratchTails tails = scratch_tails(state);
    uintptr_t position = reinterpret_cast<uintptr_t>(arena.base);
    const uintptr_t end = position + arena.used;
    for (int i = 0; i < tails.count; ++i) {
        const ByteRange& tail = tails.ranges[(size_t) i];
        if (position < std::min(tail.from, end))
            use(position, std::min(tail.from, end));
        position = std::max(position, tail.to);
    }
    if (position < end)
        use(position, end);
}

// Writes every page that holds a byte of [from, to): one byte of it, back with the value it
// holds (the records carved there are set up already). A page shared by a tail and anything
// else is committed.
void commit_bytes(uintptr_t from, uintptr_t to)
{
    for (uintptr_t page = from - from % commit_page_bytes; page < to; page += commit_page_bytes) {
        volatile uint8_t* byte = reinterpret_cast<volatile uint8_t*>(std::max(page, from));
        *byte = *byte;
    }
}

} // namespace

void dsp_state_commit(const DspState* state, const morrowick::Memory* arena)
{
    if (state == nullptr || arena == nullptr || arena->base == nullptr)
        return;
    for_each_used_range(*state, *arena, commit_bytes);
}

void dsp_state_zero(const DspState* state, morrowick::Memory* arena)
{
    if (state == nullptr || arena == nullptr || arena->base == nullptr)
        return;
    // The tails were never written (no stage reaches them), so they are zero still, and their
    // pages stay uncommitted.
    for_each_used_range(*state, *arena, [](uintptr_t from, uintptr_t to) {
        std::memset(reinterpret_cast<void*>(from), 0, to - from);
    });
}
