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

// Time constants, each a whole number of samples truncated from ms = sample_rate / 1000 in
// single precision.
constexpr float delay_glide_ms = 10.0f;     // the per-sample read delay glides over 10 ms
constexpr float delay_read_fade_ms = 20.0f; // counted in 20 ms and taken ten times: each half of
constexpr int delay_read_fade_multiple = 10; // the jump crossfade lasts 200 ms
constexpr float delay_write_fade_ms = 20.0f; // a length switch fades out and in over 20 ms

int delay_glide_samples(float sample_rate);     // trunc(ms * 10): 480 at 48 kHz
int delay_read_fade_samples(float sample_rate); // trunc(20 * ms) * 10: 9600 at 48 kHz
int delay_write_fade_samples(float sample_rate); // trunc(ms * 20): 960 at 48 kHz

// A length below 1 sample is prepared as 1 sample.
void delay_prepare(Delay* delay, int num_channels, int length, float sample_rate, Memory* memory);

// The two halves of delay_process for one channel, n <= the ring length: read n samples that
// start trunc(delay) samples behind the write position, and write n samples at the write
// position and advance it. A delay that is not a number or below 0 reads as 0, one beyond the
// ring as the ring length.
void delay_read_block(const Delay* delay, int channel, float* out, int n);
void delay_write_block(Delay* delay, int channel, const float* in, int n);

// Delays every channel of the line by trunc(delay) samples, in place on io's channels.
void delay_process(Delay* delay, Buffer* io);

// The delayed sample at the channel's current write position (read before writing).
float delay_process_sample_read(Delay* delay, int channel);

// Writes one sample through the write fader and advances the channel's write position.
void delay_process_sample_write_internal(Delay* delay, int channel, float sample);

} // namespace morrowick::block
