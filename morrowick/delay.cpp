#include "morrowick/delay.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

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

int wrap(int position, int ring)
{
    return delay_wrap(position, ring);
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
    const int d = static_cast<int>(delay_clamp_read_delay(delay->delay, static_cast<float>(ring)));
    const int start = wrap(delay->write_pos[channel] - d, ring);
    const float* x = delay->buffer.channels[channel];
    const int first = std::min(n, ring - start);
    std::memcpy(out, x + start, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(out + first, x, sizeof(float) * static_cast<size_t>(n - first));
}

const float* delay_read_block_view(const Delay* delay, int channel, float* scratch, int n)
{
    const int ring = delay->buffer.num_samples;
    const int d = static_cast<int>(delay_clamp_read_delay(delay->delay, static_cast<float>(ring)));
    const int start = wrap(delay->write_pos[channel] - d, ring);
    if (n <= ring - start)
        return delay->buffer.channels[channel] + start;
    delay_read_block(delay, channel, scratch, n);
    return scratch;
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
        const int ring = delay->buffer.num_samples;
        const int d = static_cast<int>(delay_clamp_read_delay(delay->delay, static_cast<float>(ring)));
        const int position = wrap(delay->write_pos[c], ring);
        if (wrap(position - d, ring) == position
            && buffer_ranges_apart(io->channels[c], n, delay->buffer.channels[c], ring)) {
            // A delay of the whole ring (as every block line has) reads the very samples the
            // block then overwrites: one pass swaps them, without the copies through scratch.
            float* x = delay->buffer.channels[c];
            float* y = io->channels[c];
            const int first = std::min(n, ring - position);
            for (int i = 0; i < first; ++i)
                std::swap(x[position + i], y[i]);
            for (int i = first; i < n; ++i)
                std::swap(x[i - first], y[i]);
            delay->write_pos[c] = wrap(position + n, ring);
            continue;
        }
        std::memcpy(saved, io->channels[c], sizeof(float) * static_cast<size_t>(n));
        delay_read_block(delay, c, io->channels[c], n);
        delay_write_block(delay, c, saved, n);
    }
}

void delay_write_samples(Delay* delay, int channel, const float* in, int n)
{
    Fade& fade = delay->write_fade[channel];
    int i = 0;
    while (i < n) {
        const int ring = delay->buffer.num_samples;
        const int active = delay->active_length[channel];
        const int position = delay->write_pos[channel];
        if (fade.state == fade_running && active == std::clamp(delay->length[channel], 1, ring) && position >= 0
            && position < active) {
            // Running with nothing to switch to: gain 1, one sample per position up to the wrap.
            const int m = std::min(n - i, active - position);
            float* x = delay->buffer.channels[channel] + position;
            const float* source = in + i;
            const float gain = 1.0f;
            fade.gain = gain;
            for (int k = 0; k < m; ++k)
                x[k] = gain * source[k];
            const int next = position + m;
            delay->write_pos[channel] = next < active ? next : 0;
            i += m;
        } else {
            delay_process_sample_write_internal(delay, channel, in[i]);
            ++i;
        }
    }
}

} // namespace morrowick::block
