#pragma once
// The circular delay line: block delay with an integer length, per-sample reads with a gliding
// fractional delay, crossfaded jumps of the read delay, and a faded change of the ring length.

#include "buffer.h"
#include "curve.h"

#include <algorithm>
#include <cstdint>

namespace morrowick::block {

constexpr int delay_max_channels = 16;

// Fader states, kept in Fade::state. The read fader runs (gliding), fades out before a jump and
// fades in after it; the write fader runs, fades out before a length switch, writes silence over
// the new length and fades in.
enum FadeState : int32_t {
    fade_running = 0,
    fade_out = 1,
    fade_silent = 2, // write fader only
    fade_in = 3,
};

struct Fade {
    int32_t counter;
    float gain;
    int32_t state; // a FadeState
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
    // False until the channel's first per-sample read. A reader that has never read has no old
    // read to fade away from, so the jump delay it finds at its first read is taken at once.
    bool read_started[delay_max_channels];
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

// The same n samples as delay_read_block, without a copy where they lie in one piece of the
// ring: returns a pointer into the ring then, or copies them to `scratch` (n floats) and returns
// that where they wrap. The pointer is valid until the channel is written.
const float* delay_read_block_view(const Delay* delay, int channel, float* scratch, int n);

// Delays every channel of the line by trunc(delay) samples, in place on io's channels.
void delay_process(Delay* delay, Buffer* io);

// position wrapped into 0 .. ring - 1 (a true modulo, also for negative positions), without a
// division for the positions a ring's reads and writes give: within one ring of its range.
__attribute__((always_inline)) inline int delay_wrap(int position, int ring)
{
    if (position >= 0)
        return position < ring ? position : (position - ring < ring ? position - ring : position % ring);
    if (position >= -ring)
        return position + ring;
    const int r = position % ring;
    return r < 0 ? r + ring : r;
}

// counter / length as a fade's gain fraction; a fade of no length has nothing left.
inline float delay_fade_fraction(int counter, int length)
{
    return length > 0 ? static_cast<float>(counter) / static_cast<float>(length) : 0.0f;
}

// The read delay used for an index into a ring of `ring` samples: not a number or negative
// reads at 0, beyond the ring at the ring length (never an endless wrap, never an index
// outside the buffer).
inline float delay_clamp_read_delay(float d, float ring)
{
    if (!(d >= 0.0f))
        return 0.0f;
    return d > ring ? ring : d;
}

// The per-sample pair below is inline: the vibratos, the main delay and the shimmer network
// call it once per sample and channel, where a call per sample costs more than the work.

// Moves the channel's reader to jump_delay: the read delay stands there, with no glide.
inline void delay_jump(Delay* delay, int channel)
{
    Curve& curve = delay->read_curve[channel];
    curve.current = delay->jump_delay;
    curve.target = delay->jump_delay;
    curve.step = 0.0f;
    curve.countdown = 0;
    delay->applied_jump[channel] = delay->jump_delay;
}

// The delayed sample at the channel's current write position (read before writing), with the
// glide length delay_glide_samples(sample_rate) given by a caller that works it out once per
// block (a vibrato re-targets the glide every sample); a negative length works it out here.
inline float delay_process_sample_read_glide(Delay* delay, int channel, int glide_samples)
{
    Fade& fade = delay->read_fade[channel];
    Curve& curve = delay->read_curve[channel];
    fade.gain = 1.0f;
    float d = curve.current;

    switch (fade.state) {
    case fade_in: { // after a jump
        const int length = delay_read_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = 1.0f - delay_fade_fraction(fade.counter, length);
        if (fade.counter <= 0)
            fade.state = fade_running;
        break;
    }
    case fade_out: { // before a jump; the last sample (gain 0) still reads at the old delay
        const int length = delay_read_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = delay_fade_fraction(fade.counter, length);
        if (fade.counter <= 0) {
            fade.state = fade_in;
            fade.counter = length;
            delay_jump(delay, channel);
        }
        break;
    }
    case fade_running:
        // A reader's first read takes the jump delay it finds at once: nothing has been heard
        // from the old delay, so there is nothing to fade.
        if (!delay->read_started[channel] && delay->applied_jump[channel] != delay->jump_delay)
            delay_jump(delay, channel);
        // (!= is also true when either value is not a number.)
        if (delay->applied_jump[channel] != delay->jump_delay) {
            fade.state = fade_out;
            fade.counter = delay_read_fade_samples(delay->sample_rate);
        } else {
            // Re-targeting an initialised curve at its own target changes nothing, so the
            // glide length (a division) is only worked out when the target moves.
            if (!curve.initialized || curve.target != delay->delay)
                curve_set_target(&curve, delay->delay,
                                 glide_samples >= 0 ? glide_samples : delay_glide_samples(delay->sample_rate));
            d = curve_next(&curve);
        }
        break;
    default:
        break;
    }
    delay->read_started[channel] = true;

    const int ring = delay->buffer.num_samples;
    const float length = static_cast<float>(ring);
    float p = static_cast<float>(delay->write_pos[channel]) - delay_clamp_read_delay(d, length);
    while (p < 0.0f)
        p += length;
    while (p >= length)
        p -= length;
    const int i = static_cast<int>(p);
    const int j = i + 1 == ring ? 0 : i + 1; // (i + 1) mod B for i in 0..B-1, without a division
    const float t = p - static_cast<float>(i);
    const float* x = delay->buffer.channels[channel];
    return ((x[j] - x[i]) * t + x[i]) * delay->write_fade[channel].gain * fade.gain;
}

// The delayed sample at the channel's current write position (read before writing).
inline float delay_process_sample_read(Delay* delay, int channel)
{
    return delay_process_sample_read_glide(delay, channel, -1);
}

// One sample's step of a write fader: moves `fade` (and, at the switch, `active_length`) on
// towards `target_length`, with fades of `fade_samples` samples, and returns the gain for the
// sample written now (also left in fade->gain). A running writer that sees a new length fades
// out, switches, writes silence over one whole new length (so nothing of the old contents is
// heard at the new length) and fades in. fade_samples is only read once the writer leaves
// steady running, so a caller may pass anything while fade is running at the target length.
inline float delay_write_fade_step(Fade* fade, int32_t* active_length, int target_length, int fade_samples)
{
    switch (fade->state) {
    case fade_running: // the sample that notices a new length is still written at full gain
        fade->gain = 1.0f;
        if (*active_length != target_length) {
            fade->state = fade_out;
            fade->counter = fade_samples;
        }
        break;
    case fade_out: // before the switch
        --fade->counter;
        fade->gain = delay_fade_fraction(fade->counter, fade_samples);
        if (fade->counter <= 0) {
            fade->state = fade_silent;
            fade->counter = target_length;
            *active_length = target_length;
        }
        break;
    case fade_silent: // one whole new length
        --fade->counter;
        fade->gain = 0.0f;
        if (fade->counter <= 0) {
            fade->state = fade_in;
            fade->counter = fade_samples;
        }
        break;
    case fade_in:
        --fade->counter;
        fade->gain = 1.0f - delay_fade_fraction(fade->counter, fade_samples);
        if (fade->counter <= 0)
            fade->state = fade_running;
        break;
    default:
        break;
    }
    return fade->gain;
}

// Writes one sample through the write fader and advances the channel's write position.
inline void delay_process_sample_write_internal(Delay* delay, int channel, float sample)
{
    Fade& fade = delay->write_fade[channel];
    const int ring = delay->buffer.num_samples;
    // The writer only switches to lengths inside the ring (1..B), so every write lands in it.
    const int target_length = std::clamp(delay->length[channel], 1, ring);
    // Steady running (every sample of most lines) needs no fade length, which costs a division.
    const bool steady = fade.state == fade_running && delay->active_length[channel] == target_length;
    const int fade_samples = steady ? 0 : delay_write_fade_samples(delay->sample_rate);
    delay_write_fade_step(&fade, &delay->active_length[channel], target_length, fade_samples);

    int& position = delay->write_pos[channel];
    delay->buffer.channels[channel][position] = fade.gain * sample;
    // Wrap at the active length; one outside 1..B (never set by the writer itself) wraps at B.
    // The remainder is only divided out when the position reaches the length: after a switch to
    // a shorter length it can lie beyond it.
    const int active = delay->active_length[channel];
    const int wrap_at = active >= 1 && active <= ring ? active : ring;
    const int next = position + 1;
    position = next < wrap_at ? next : next % wrap_at;
}

// One channel of a line for a block of per-sample reads and writes while it runs steady: no
// read fade or jump pending, the glide started, the writer running at the length it should
// have and its position inside it. Nothing of that changes while the block runs, so the
// channel's state is kept in locals for the block (stores to the ring could otherwise force it
// back to memory on every sample), and each read and write computes exactly what
// delay_process_sample_read_glide and delay_process_sample_write_internal compute then.
struct DelaySteady {
    float* ring;
    int ring_length;
    float ring_length_f;
    int active;       // the writer's length
    int position;     // the write position
    float write_gain; // the write fader's gain left by the last write
    Curve glide;      // the read delay
};

// Loads the channel when it runs steady; false (and nothing loaded) when it does not.
inline bool delay_steady_begin(const Delay* delay, int channel, DelaySteady* steady)
{
    const int ring = delay->buffer.num_samples;
    const int active = delay->active_length[channel];
    const int position = delay->write_pos[channel];
    if (ring < 1 || delay->buffer.channels[channel] == nullptr || delay->read_fade[channel].state != fade_running
        || !delay->read_started[channel] || !(delay->applied_jump[channel] == delay->jump_delay)
        || !delay->read_curve[channel].initialized || delay->write_fade[channel].state != fade_running
        || active != std::clamp(delay->length[channel], 1, ring) || position < 0 || position >= active)
        return false;
    *steady = { delay->buffer.channels[channel], ring, static_cast<float>(ring), active, position,
                delay->write_fade[channel].gain, delay->read_curve[channel] };
    return true;
}

// The delayed sample at the write position for the read delay `delay`, gliding over
// `glide_samples` (delay_glide_samples of the line's rate).
inline float delay_steady_read(DelaySteady* steady, float delay, int glide_samples)
{
    Curve& curve = steady->glide;
    if (curve.target != delay)
        curve_set_target(&curve, delay, glide_samples);
    const float d = curve_next(&curve);
    const float length = steady->ring_length_f;
    float p = static_cast<float>(steady->position) - delay_clamp_read_delay(d, length);
    while (p < 0.0f)
        p += length;
    while (p >= length)
        p -= length;
    const int i = static_cast<int>(p);
    const int j = i + 1 == steady->ring_length ? 0 : i + 1;
    const float t = p - static_cast<float>(i);
    const float* x = steady->ring;
    const float read_gain = 1.0f; // no read fade runs
    return ((x[j] - x[i]) * t + x[i]) * steady->write_gain * read_gain;
}

// Writes one sample at full gain and advances the write position.
inline void delay_steady_write(DelaySteady* steady, float sample)
{
    const float gain = 1.0f; // the running writer's gain
    steady->write_gain = gain;
    steady->ring[steady->position] = gain * sample;
    const int next = steady->position + 1;
    steady->position = next < steady->active ? next : 0;
}

// Stores the channel's state back after a block of at least one read and write.
inline void delay_steady_end(Delay* delay, int channel, const DelaySteady& steady)
{
    curve_store(&delay->read_curve[channel], steady.glide);
    delay->read_fade[channel].gain = 1.0f;
    delay->write_fade[channel].gain = steady.write_gain;
    delay->write_pos[channel] = steady.position;
}

// n calls of delay_process_sample_write_internal with in[0] .. in[n - 1], in order. While the
// writer runs steady (no fade, no length switch waiting, the position inside the active length)
// the samples are stored piece by piece without the per-sample bookkeeping.
void delay_write_samples(Delay* delay, int channel, const float* in, int n);

} // namespace morrowick::block
