#pragma once
// The whole signal-path state prepared in an arena of its own, for the tests and benchmarks
// that run the stages one by one.

#include "DspState.h"
#include "arena.h"

namespace test_support {

// A DspState prepared for a rate and block in an arena of its own, for the stages run one by one.
struct PreparedState {
    PreparedState(float sample_rate, int max_block)
        : arena(dsp_arena_capacity(sample_rate, max_block)),
          state(dsp_state_prepare(&arena.memory, sample_rate, max_block))
    {
    }
    Arena arena;
    DspState* state;
};

} // namespace test_support
