#pragma once
// The circular delay line: block delay with an integer length, per-sample reads with a gliding
// fractional delay, crossfaded jumps of the read delay, and a faded change of the ring length.

#include "buffer.h"
#include "curve.h"

#include <cstdint>

namespace morrowick::block {

constexpr int delay_max_channels = 16;

// Read fader states: 0 running (gliding), 1 fading out before a jump, 3 fading in after it.
// Write fader states: 0 running, 1 fading out before a length switch, 2 writing silence over
// the new length, 3 fading in.
struct Fade {
    int32_t counter;
    float gain;
    int32_t state;
};

struct Delay {
    float delay;                          // read delay in samples; written by the caller
    int32_t length[delay_max_channels];   // ring length each writer should use; written by the caller
    Buffer buffer;                        // one ring per channel
    Buffer scratch;                       // one channel: the incoming block of the block process
    int32_t write_pos[delay_max_channels];
    Curve read_curve[delay_max_channels]; // the gliding read delay
    Fade read_fade[delay_max_channels];
    float jump_delay;                     // the delay the reader jumps to behind a fade; caller's
    float applied_jump[delay_max_channels];
    int32_t active_length[delay_max_channels];
    Fade write_fade[delay_max_channels];
    float sample_rate;
};

void delay_prepare(Delay* delay, int num_channels, int length, float sample_rate, Memory* memory);

// Delays every channel of the line by trunc(delay) samples, in place on io's channels.
void delay_process(Delay* delay, Buffer* io);

// The delayed sample at the channel's current write position (read before writing).
float delay_process_sample_read(Delay* delay, int channel);

// Writes one sample through the write fader and advances the channel's write position.
void delay_process_sample_write_internal(Delay* delay, int channel, float sample);

} // namespace morrowick::block
