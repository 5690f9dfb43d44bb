#pragma once
// Everything the signal path keeps between blocks: one plain record at the start of the arena,
// with every delay line, buffer, diffuser, filter, oscillator and crossfader carved after it.

#include "FeedbackNetwork.h"
#include "Oversampler.h"
#include "SpeedDelay.h"
#include "morrowick/morrowick.h"

#include <cstdint>

// The values the signal path reads, copied from the parameters at each control tick.
struct ParameterSnapshot {
    float wet;
    float spread;
    float repeats;
    int32_t delayBase;   // left delay length in samples
    int32_t delayOffset; // extra length of the right delay in samples
    float speedLeft;
    float speedRight;
    float shimmer;
    float diffusion;
    float filterCutoff;
    float filterResonance;
    float modulation;
    int32_t oversample; // exponent 0..3
};

// A quadrature sine oscillator (magic circle).
struct Lfo {
    float s;
    float c;
    float k;
};

struct DspState {
    ParameterSnapshot params;
    morrowick::block::Delay delayLeft;
    morrowick::block::Delay delayRight;
    morrowick::Buffer delayOutput;
    morrowick::Curve delayInputCurve;
    morrowick::Curve delayFeedbackCurve;
    morrowick::Curve delaySpreadCurve;
    morrowick::block::Diffuse diffuser1;
    morrowick::Buffer shimmerBuffer;
    Oversampler oversampler;
    morrowick::block::Filter filter1;
    morrowick::Curve networkGainCurve;
    morrowick::Curve pitchGainCurve;
    morrowick::block::Delay speedDelay;
    SpeedReader speedReaders[2];
    morrowick::Curve spreadCurve;
    morrowick::Buffer stereoScratch;
    morrowick::block::Delay pitchFeedbackDelay;
    morrowick::block::Diffuse diffuser2;
    FeedbackNetwork feedbackNetwork;
    morrowick::block::Delay networkFeedbackDelay;
    morrowick::Mix shimmerMix;
    morrowick::block::Filter filter2;
    Lfo lfos[4];
    morrowick::block::Delay outputVibrato;
    morrowick::block::Delay inputVibrato;
    morrowick::Curve inputVibratoDepth[2];
    morrowick::Curve outputVibratoDepth[2];
    morrowick::Mix wetDryMix;
    float sampleRate;
    int32_t lastOversampling;
    int32_t maxBlock; // the prepared block, dsp_internal_block of the rate; longer calls are cut to it
    int32_t subBlockCap; // sub_block_cap of the prepared lines, worked out once at preparation
};

// Sample rates the signal path accepts: below 8 kHz the 20 ms fades and 10 ms control ticks
// shrink to a handful of samples; above 768 kHz the arena would no longer fit 32-bit sizes.
constexpr float dsp_min_sample_rate = 8000.0f;
constexpr float dsp_max_sample_rate = 768000.0f;

// The block size the signal path is prepared for at a sample rate: the smallest power of two
// holding at least 8 ms (512 at 44.1 and 48 kHz, 1024 at 88.2 and 96 kHz, 2048 at 176.4 and
// 192 kHz). It decides the lengths of the loops that hold one block (the pitch feedback, the
// feedback network's return) and the shortest diffuser lines, so the sound depends on the rate
// alone, never on the block size a host announces or calls with.
int dsp_internal_block(float sample_rate);
// The prepared block at the highest usable rate, 768 kHz.
constexpr int dsp_max_internal_block = 8192;

// The arena for the block-independent records: 42 MiB up to 48 kHz, scaled with the rate above.
uint32_t dsp_arena_rate_capacity(float sample_rate);

// The whole arena: the rate part, the storage that grows with the maximum block (block
// buffers, lines raised to the block size), and the 16-byte rounding of every carve.
// 0 when the rate is not usable or the size does not fit 32 bits.
uint32_t dsp_arena_capacity(float sample_rate, int max_block);

// Places a fresh DspState at the start of a zero-filled arena and carves every record after
// it. Returns null (and leaves nothing usable) when the rate or block size is unusable or a
// carve did not fit.
DspState* dsp_state_prepare(morrowick::Memory* arena, float sample_rate, int max_block);

// True when every buffer of every record got its storage.
bool dsp_state_fully_carved(const DspState* state);

// Commits the arena's pages that the signal path uses, by writing a byte of each of them, so
// that the render thread never takes a first-touch page fault: the state record and every
// record, buffer and ring carved after it, but of a delay line's scratch only the first
// prepared block. No stage uses more of a scratch than one sub-block (the block delay and the
// block reads; the per-sample lines use none), so the rest of it, about 40 % of the carved
// bytes, is never touched and stays uncommitted, like the arena past the last carve.
void dsp_state_commit(const DspState* state, const morrowick::Memory* arena);

// Sets every byte the signal path uses back to zero, as the arena was before preparation, and
// touches no other page; allocates nothing, so the render thread may call it. The state must
// then be prepared again in the same arena.
void dsp_state_zero(const DspState* state, morrowick::Memory* arena);
