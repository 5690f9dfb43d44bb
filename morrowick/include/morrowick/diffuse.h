#pragma once
// The eight-stage diffuser: per stage eight block delay lines mixed by an orthonormal 8x8
// Hadamard matrix and shuffled by a fixed permutation; `amount` picks the point of the chain.

#include "buffer.h"
#include "curve.h"
#include "delay.h"

#include <cstdint>

namespace morrowick::block {

constexpr int diffuse_stages = 8;
constexpr int diffuse_lines_per_stage = 8;
constexpr int diffuse_channels = 8;
// Every tap moves to a new amount over 500 samples (about 10 ms at 48 kHz).
constexpr int diffuse_tap_ramp_samples = 500;
// The generator seeds: the main one draws the line lengths, the permutation one (advanced by
// one LCG multiplier per stage) shuffles each stage's outputs.
constexpr uint64_t diffuse_length_seed = 0x3781a4ee940ef66aULL;
constexpr uint64_t diffuse_permutation_seed = 0xbc6d9c9627dd7b30ULL;
// The shortest line of stage s lies at (2^(s+1) - 1) / 512 s: 1.95 ms for the first stage,
// 498 ms for the last; a stage's eight lines share the span up to twice that.
constexpr float diffuse_base_seconds = 0.001953125f;
// 1/sqrt(8): scales the 8x8 Hadamard matrix to be orthonormal (energy preserving).
constexpr float diffuse_hadamard_scale = 0.35355338f;

struct Diffuse {
    float amount;            // 0 input only .. 1 last stage only; written by the caller
    Delay* lines;            // 64 lines, line j of stage s at lines_per_stage * s + j
    int32_t lines_per_stage; // 8
    int32_t stages;          // 8
    Buffer work_a;           // 8 channels: the stage's input, then its output
    Buffer work_b;           // 8 channels: the stage's mixing target
    Curve input_tap;
    Curve* stage_tap;        // 8 curves
    int32_t* perm;           // 64 entries: work_b channel receiving mixed channel k of stage s
    float* matrix;           // 64 floats, row-major
};

// The three unnamed arguments select nothing: the diffuser's shape is fixed (8 stages of 8
// lines, amount 1 after preparation).
void diffuse_prepare(Diffuse* diffuse, float sample_rate, int max_block, int, float, int,
                     Memory* memory);

// Diffuses io's first 8 channels in place; channel c of io receives diffuser channel c mod 8.
void diffuse_process(Diffuse* diffuse, Buffer* io);

} // namespace morrowick::block
