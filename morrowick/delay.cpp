#include "delay.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace morrowick::block {

namespace {

// trunc(x) as a sample count; a count that is not a number, negative or too large for an int
// (an absurd sample rate) is kept within 0..INT_MAX.
int truncate_count(float x)
{
    if (!(x > 0.0f))
        return 0;
    if (x >= 2147483520.0f) // the largest float below 2^31
        return INT_MAX;
    return static_cast<int>(x);
}

float samples_per_ms(float sample_rate)
{
    return sample_rate / 1000.0f;
}

// counter / length as the fade's gain fraction; a fade of no length has nothing left.
float fade_fraction(int counter, int length)
{
    return length > 0 ? static_cast<float>(counter) / static_cast<float>(length) : 0.0f;
}

// The read delay used for an index into a ring of `ring` samples: not a number or negative
// reads at 0, beyond the ring at the ring length (never an endless wrap, never an index
// outside the buffer).
float clamp_read_delay(float d, float ring)
{
    if (!(d >= 0.0f))
        return 0.0f;
    return d > ring ? ring : d;
}

int wrap(int position, int ring)
{
    const int r = position % ring;
    return r < 0 ? r + ring : r;
}

} // namespace

int delay_glide_samples(float sample_rate)
{
    return truncate_count(samples_per_ms(sample_rate) * delay_glide_ms);
}

int delay_read_fade_samples(float sample_rate)
{
    const int count = truncate_count(delay_read_fade_ms * samples_per_ms(sample_rate));
    return count > INT_MAX / delay_read_fade_multiple ? INT_MAX : count * delay_read_fade_multiple;
}

int delay_write_fade_samples(float sample_rate)
{
    return truncate_count(samples_per_ms(sample_rate) * delay_write_fade_ms);
}

void delay_prepare(Delay* delay, int num_channels, int length, float sample_rate, Memory* memory)
{
    // A ring needs at least one sample: a length of 0 would leave nothing to wrap at (and a
    // modulo by zero), so a length below 1 is prepared as a one-sample ring.
    if (length < 1)
        length = 1;
    num_channels = std::clamp(num_channels, 0, delay_max_channels);

    *delay = Delay {};
    delay->sample_rate = sample_rate;
    delay->delay = static_cast<float>(length);
    for (int c = 0; c < num_channels; ++c) {
        delay->length[c] = length;
        delay->active_length[c] = length;
    }
    buffer_prepare(&delay->buffer, num_channels, length, memory);
    buffer_prepare(&delay->scratch, 1, length, memory);
}

void delay_read_block(const Delay* delay, int channel, float* out, int n)
{
    const int ring = delay->buffer.num_samples;
    const int d = static_cast<int>(clamp_read_delay(delay->delay, static_cast<float>(ring)));
    const int start = wrap(delay->write_pos[channel] - d, ring);
    const float* x = delay->buffer.channels[channel];
    const int first = std::min(n, ring - start);
    std::memcpy(out, x + start, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(out + first, x, sizeof(float) * static_cast<size_t>(n - first));
}

void delay_write_block(Delay* delay, int channel, const float* in, int n)
{
    const int ring = delay->buffer.num_samples;
    const int position = wrap(delay->write_pos[channel], ring);
    float* x = delay->buffer.channels[channel];
    const int first = std::min(n, ring - position);
    std::memcpy(x + position, in, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(x, in + first, sizeof(float) * static_cast<size_t>(n - first));
    delay->write_pos[channel] = wrap(position + n, ring);
}

void delay_process(Delay* delay, Buffer* io)
{
    const int n = io->num_samples;
    const int channels = buffer_channel_count(&delay->buffer);
    // Blocks longer than the ring (the scratch and the single wrap), and io views lacking one of
    // the line's channels, are outside what the line can serve: such a call does nothing.
    if (n <= 0 || n > delay->buffer.num_samples || io->num_channels < channels)
        return;
    float* saved = delay->scratch.channels[0];
    for (int c = 0; c < channels; ++c) {
        std::memcpy(saved, io->channels[c], sizeof(float) * static_cast<size_t>(n));
        delay_read_block(delay, c, io->channels[c], n);
        delay_write_block(delay, c, saved, n);
    }
}

float delay_process_sample_read(Delay* delay, int channel)
{
    Fade& fade = delay->read_fade[channel];
    Curve& curve = delay->read_curve[channel];
    fade.gain = 1.0f;
    float d = curve.current;

    switch (fade.state) {
    case 3: { // fading in after a jump
        const int length = delay_read_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = 1.0f - fade_fraction(fade.counter, length);
        if (fade.counter <= 0)
            fade.state = 0;
        break;
    }
    case 1: { // fading out before a jump; the last sample (gain 0) still reads at the old delay
        const int length = delay_read_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = fade_fraction(fade.counter, length);
        if (fade.counter <= 0) {
            fade.state = 3;
            fade.counter = length;
            curve.current = delay->jump_delay;
            curve.target = delay->jump_delay;
            curve.step = 0.0f;
            curve.countdown = 0;
            delay->applied_jump[channel] = delay->jump_delay;
        }
        break;
    }
    case 0: // running
        // (!= is also true when either value is not a number.)
        if (delay->applied_jump[channel] != delay->jump_delay) {
            fade.state = 1;
            fade.counter = delay_read_fade_samples(delay->sample_rate);
        } else {
            // Re-targeting an initialised curve at its own target changes nothing, so the
            // glide length (a division) is only worked out when the target moves.
            if (!curve.initialized || curve.target != delay->delay)
                curve_set_target(&curve, delay->delay, delay_glide_samples(delay->sample_rate));
            d = curve_next(&curve);
        }
        break;
    default:
        break;
    }

    const int ring = delay->buffer.num_samples;
    const float length = static_cast<float>(ring);
    float p = static_cast<float>(delay->write_pos[channel]) - clamp_read_delay(d, length);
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

void delay_process_sample_write_internal(Delay* delay, int channel, float sample)
{
    Fade& fade = delay->write_fade[channel];
    const int ring = delay->buffer.num_samples;
    // The writer only switches to lengths inside the ring (1..B), so every write lands in it.
    const int target_length = std::clamp(delay->length[channel], 1, ring);

    switch (fade.state) {
    case 0: // running; the sample that notices a new length is still written at full gain
        fade.gain = 1.0f;
        if (delay->active_length[channel] != target_length) {
            fade.state = 1;
            fade.counter = delay_write_fade_samples(delay->sample_rate);
        }
        break;
    case 1: { // fading out before the switch
        const int length = delay_write_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = fade_fraction(fade.counter, length);
        if (fade.counter <= 0) {
            fade.state = 2;
            fade.counter = target_length;
            delay->active_length[channel] = target_length;
        }
        break;
    }
    case 2: // silencing one whole new length
        --fade.counter;
        fade.gain = 0.0f;
        if (fade.counter <= 0) {
            fade.state = 3;
            fade.counter = delay_write_fade_samples(delay->sample_rate);
        }
        break;
    case 3: { // fading in
        const int length = delay_write_fade_samples(delay->sample_rate);
        --fade.counter;
        fade.gain = 1.0f - fade_fraction(fade.counter, length);
        if (fade.counter <= 0)
            fade.state = 0;
        break;
    }
    default:
        break;
    }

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

} // namespace morrowick::block
