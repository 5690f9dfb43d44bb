#pragma once
// Raises the shimmer path's two pitch channels to 2, 4 or 8 times the host rate and back,
// through a cascade of half-band filters, each a polyphase pair of first-order allpass chains.

#include "morrowick/buffer.h"

#include <cstdint>

// Most allpass sections in one half-band filter (stage 1 has 12, stage 2 has 4, stage 3 has 3).
constexpr int halfband_max_sections = 12;
constexpr int oversampler_max_exponent = 3;

struct HalfbandSection {
    float coefficient;
    float memory; // the section's previous output
};

// One stage, one channel, one direction. Path 0 is the chain of the even sections,
// path 1 the chain of the odd ones.
struct HalfbandFilter {
    float inputs[2]; // previous input of path 0 and of path 1
    HalfbandSection sections[halfband_max_sections];
    int32_t num_sections;
};

struct HalfbandStage {
    HalfbandFilter up[2];   // channel 0, channel 1
    HalfbandFilter down[2];
};

struct Oversampler {
    int32_t exponent; // of the current sub-block; factor 1 << exponent
    HalfbandStage stages[oversampler_max_exponent];
    morrowick::Buffer stage_buffers[oversampler_max_exponent]; // 2 channels x 8 x max block each
    morrowick::Buffer output; // the up-sampled view of the current sub-block
};

// Stores the coefficients and carves the three stage buffers; the record must be zero-filled.
void oversampler_prepare(Oversampler* oversampler, int max_block, morrowick::Memory* memory);

// Up-samples the 2-channel input by 1 << exponent; at exponent 0 the result is the input itself.
morrowick::Buffer oversampler_up(Oversampler* oversampler, morrowick::Buffer* input, int exponent);

// Down-samples `output` back into the destination's n samples (nothing at exponent 0).
void oversampler_down(Oversampler* oversampler, morrowick::Buffer* destination);
