#pragma once
// The shimmer path's reverberant tail: eight delay lines of seeded lengths, a partial
// Householder mix whose strength follows the diffusion, fed back through one block with gain
// sqrt(shimmer), and crossfaded with its own input by the shimmer amount.

#include "morrowick/buffer.h"
#include "morrowick/curve.h"
#include "morrowick/delay.h"
#include "morrowick/mix.h"

#include <cmath>

struct DspState;

constexpr int feedback_network_lines = 8;

// Line i lies in its own 37.5 ms slot above 200 ms: line 0 in 0.5 .. 0.5375 s, line 7 in
// 0.2375 .. 0.275 s, so no two lines share a length or a simple ratio.
constexpr double feedback_network_line_slot_seconds = 0.0375;
constexpr double feedback_network_line_shortest_seconds = 0.2;
// The end of line 0's slot: no line is longer.
constexpr double feedback_network_longest_line_seconds =
    (double) (feedback_network_lines + 1) * feedback_network_line_slot_seconds
    + feedback_network_line_shortest_seconds;

// The network's loop for a shimmer value s in 0..1, in the type of its caller (single precision
// in the stage, double in the tail model): the lines feed back with sqrt(s), so a pass loses
// half of s in decibels, and the output is s of the network and 1 - s of its input.
template <typename T>
T feedback_network_feedback_gain(T s)
{
    return std::sqrt(s);
}

template <typename T>
T feedback_network_wet_share(T s)
{
    return s;
}

struct FeedbackNetwork {
    float feedback;    // sqrt(shimmer) of the sub-block
    float householder; // diffusion clamped to 0..1
    morrowick::block::Delay delays[feedback_network_lines];
    morrowick::Curve feedbackCurves[feedback_network_lines];
    morrowick::Curve householderCurve;
    morrowick::Buffer scratch; // 1 channel x max block: the channel sum of the mix
};

// Prepares the network's lines and scratch, then `networkFeedbackDelay` (8 channels, one
// block) and `shimmerMix`, in that order; the records must be zero-filled.
void feedback_network_prepare(FeedbackNetwork* network, morrowick::block::Delay* networkFeedbackDelay,
                              morrowick::Mix* shimmerMix, float sample_rate, int max_block,
                              morrowick::Memory* memory);

// Runs the network on the 8-channel buffer W in place.
void feedback_network_process(DspState* state, morrowick::Buffer* W, float shimmer, float diffusion);
