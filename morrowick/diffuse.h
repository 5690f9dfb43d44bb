#pragma once
// The eight-stage diffuser: per stage eight block delay lines mixed by an orthonormal 8x8
// Hadamard matrix and shuffled by a fixed permutation; `amount` picks the point of the chain.

#include "buffer.h"
#include "curve.h"
#include "delay.h"

#include <cstdint>

namespace morrowick::block {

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

void diffuse_prepare(Diffuse* diffuse, float sample_rate, int max_block, int, float, int,
                     Memory* memory);

// Diffuses io's first 8 channels in place; channel c of io receives diffuser channel c mod 8.
void diffuse_process(Diffuse* diffuse, Buffer* io);

} // namespace morrowick::block
