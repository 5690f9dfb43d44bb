#include "SpeedDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// The ring holds 16 s at the host rate: the 2 s main delay at up to 8x oversampling.
constexpr float speed_delay_seconds = 16.0f;
// Ducks and length switches fade over 20 ms of the host rate.
constexpr float speed_delay_fade_ms = 20.0f;
// Speeds this close to 1 read in step with the writer and never cross it.
constexpr float speed_unity_tolerance = 0.001f;
// A reader within two samples of the crossing point starts its duck.
constexpr int crossing_window = 2;

constexpr int speed_delay_channels = 2;


// A true modulo into 0 .. m-1, also for negative values, without the division for values
// within one ring of the range (as a position one step from a valid one, or the difference of
// two, always is).
__attribute__((always_inline)) inline int wrap_near(int value, int m)
{
    return morrowick::block::delay_wrap(value, m);
}

// Distance between two ring positions, the shorter way round.
__attribute__((always_inline)) inline int ring_distance(int a, int b, int m)
{
    const int d = wrap_near(a - b, m);
    return std::min(d, m - d);
}

// The writer's extra step while the ring's first length after preparation is not yet in force;
// true once it is. The first switch keeps its fade-out, which falls on silence (the signal
// reaches this stage through the input vibrato's delay of at least 24 ms, longer than any
// fade), but it skips the silent pass over the new length and the fade-in: the ring holds
// nothing old to clear, and the first notes are transposed at once. Positions and the moment
// of the switch stay those of a full switch.
inline bool first_length_switch_step(morrowick::block::Fade* writer)
{
    if (writer->state == morrowick::block::fade_silent) {
        writer->state = morrowick::block::fade_running;
        writer->counter = 0;
    }
    return writer->state == morrowick::block::fade_running;
}

} // namespace

void speed_delay_prepare(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                         float sample_rate, morrowick::Memory* memory)
{
    const int max_length = (int) std::lround(speed_delay_seconds * sample_rate);
    morrowick::block::delay_prepare(speedDelay, speed_delay_channels, max_length, sample_rate, memory);
    std::memset(readers, 0, sizeof(SpeedReader) * speed_delay_channels);
}

namespace {

// One channel's reader and writer for a block. Their state lives in locals (stores to the ring
// and to the samples could otherwise alias it), written back at the end. The history is held
// oldest (h0) to newest (h3); taking a sample drops h0.
struct SpeedChannel {
    SpeedReader* reader;
    morrowick::block::Fade* write_fade;
    int32_t* stored_active_length;
    int32_t* stored_write_pos;
    float* ring;
    float step;
    int direction;
    bool may_cross;
    int crossing_offset;
    int target_length;
    int capacity;
    int fade;
    float fade_f;

    int read_index;
    float phase;
    int hist_pos;
    float h0, h1, h2, h3;
    int fade_out;
    int fade_in;
    morrowick::block::Fade writer;
    bool first_length_taken;
    int32_t active_length;
    int write_pos;
    int steady_length;
    bool test_crossing;

    __attribute__((always_inline)) SpeedChannel(morrowick::block::Delay* speedDelay, SpeedReader* readers, int c, float s, int fade_samples)
    {
        reader = &readers[c];
        write_fade = &speedDelay->write_fade[c];
        stored_active_length = &speedDelay->active_length[c];
        stored_write_pos = &speedDelay->write_pos[c];
        ring = speedDelay->buffer.channels[c];
        capacity = speedDelay->buffer.num_samples;
        fade = fade_samples;
        fade_f = (float) fade;
        step = std::fabs(s);
        direction = s > 0.0f ? 1 : -1;
        may_cross = std::fabs(s - 1.0f) > speed_unity_tolerance;
        // The reader, moving at s while the writer moves at 1, reaches the write head `fade`
        // samples (20 ms of the host rate) after passing this offset from the write position,
        // just as its fade-out ends.
        crossing_offset = fade - (int) std::lround(fade_f * s);
        // The length the writer should switch to, kept inside the ring's storage.
        target_length = std::clamp(speedDelay->length[c], 1, capacity);

        read_index = reader->read_index;
        phase = reader->phase;
        hist_pos = reader->hist_pos;
        h0 = reader->hist[hist_pos & 3];
        h1 = reader->hist[(hist_pos + 1) & 3];
        h2 = reader->hist[(hist_pos + 2) & 3];
        h3 = reader->hist[(hist_pos + 3) & 3];
        fade_out = reader->fade_out;
        fade_in = reader->fade_in;
        writer = *write_fade;
        first_length_taken = reader->first_length_taken;
        active_length = *stored_active_length;
        write_pos = *stored_write_pos;
        steady_length = std::clamp(active_length, 1, capacity);
        test_crossing = may_cross;
    }

    // While the writer runs at the length it should have (every block but those of a length
    // change), its fade step leaves it as it is with gain 1 and the length stays: the steady
    // step skips it.
    __attribute__((always_inline)) bool steady() const
    {
        return writer.state == morrowick::block::fade_running && active_length == target_length
               && first_length_taken && write_pos >= 0 && write_pos < active_length;
    }

    // The crossing test compares two positions on the ring, each of which moves one step at a
    // time: the reader per sample taken, the crossing point per sample. When, on a ring whose
    // length stays, they start further apart than the window plus every step n samples can
    // take, no test in them can pass, and none is made.
    __attribute__((always_inline)) void plan_steady(int n)
    {
        if (!may_cross)
            return;
        const double steps = (double) n * (1.0 + (double) step) + (double) phase + 2.0;
        const int apart =
            ring_distance(read_index, wrap_near(write_pos + crossing_offset, steady_length), steady_length);
        test_crossing = (double) apart <= (double) crossing_window + steps;
    }

    template <bool Steady>
    __attribute__((always_inline)) inline float process(float x)
    {
        const int length = Steady ? steady_length : std::clamp(active_length, 1, capacity);

        while (phase >= 1.0f) {
            // Measured round the ring, so that a crossing at the seam ducks as well.
            if (test_crossing && fade_out == 0 && fade_in == 0
                && ring_distance(read_index, wrap_near(write_pos + crossing_offset, length), length)
                       <= crossing_window) {
                fade_out = fade;
                fade_in = fade;
            }
            h0 = h1;
            h1 = h2;
            h2 = h3;
            h3 = ring[read_index];
            read_index = wrap_near(read_index + direction, length);
            hist_pos = (hist_pos + 1) & 3;
            phase -= 1.0f;
        }

        // 4-point cubic Hermite (Catmull-Rom) between y1 and y2; y0 is the oldest sample.
        const float t = phase;
        const float y0 = h0;
        const float y1 = h1;
        const float y2 = h2;
        const float y3 = h3;
        const float c1 = 0.5f * y2 - 0.5f * y0;
        const float c2 = (2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3);
        const float c3 = (1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0);
        const float r = ((c3 * t + c2) * t + c1) * t + y1;

        float duck = 1.0f;
        if (fade_out > 0) {
            duck = (float) fade_out / fade_f;
            --fade_out;
        } else if (fade_in > 0) {
            duck = 1.0f - (float) fade_in / fade_f;
            --fade_in;
        }

        // The reader is muted together with the writer while the ring changes length.
        const float out = r * writer.gain * duck;

        phase += step;

        if constexpr (Steady) {
            // The running writer's step: gain 1, nothing to switch to.
            writer.gain = 1.0f;
            ring[write_pos] = x * writer.gain;
            write_pos = write_pos + 1 < steady_length ? write_pos + 1 : 0;
        } else {
            // The library's write fader, on the local copies.
            const float write_gain =
                morrowick::block::delay_write_fade_step(&writer, &active_length, target_length, fade);
            if (!first_length_taken)
                first_length_taken = first_length_switch_step(&writer);
            ring[write_pos] = x * write_gain;
            write_pos = wrap_near(write_pos + 1, active_length);
        }
        return out;
    }

    void run(float* samples, int n)
    {
        if (steady()) {
            plan_steady(n);
            for (int i = 0; i < n; ++i)
                samples[i] = process<true>(samples[i]);
        } else {
            for (int i = 0; i < n; ++i)
                samples[i] = process<false>(samples[i]);
        }
    }

    __attribute__((always_inline)) void store() const
    {
        reader->read_index = read_index;
        reader->phase = phase;
        reader->hist_pos = (uint8_t) hist_pos;
        reader->hist[hist_pos & 3] = h0;
        reader->hist[(hist_pos + 1) & 3] = h1;
        reader->hist[(hist_pos + 2) & 3] = h2;
        reader->hist[(hist_pos + 3) & 3] = h3;
        reader->fade_out = fade_out;
        reader->fade_in = fade_in;
        reader->first_length_taken = first_length_taken;
        *write_fade = writer;
        *stored_active_length = active_length;
        *stored_write_pos = write_pos;
    }
};

// Fade length at the host rate; the counters count oversampled samples, so at factor F the
// fades last 20 ms / F. At least one sample, so that no rate divides by zero.
int speed_delay_fade(const morrowick::block::Delay* speedDelay)
{
    return std::max(1, (int) (speedDelay->sample_rate / 1000.0f * speed_delay_fade_ms));
}

} // namespace

void speed_delay_process(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                         morrowick::Buffer* io, const float speeds[2])
{
    const int fade = speed_delay_fade(speedDelay);
    const int channels = std::min(io->num_channels, speed_delay_channels);
    for (int c = 0; c < channels; ++c) {
        SpeedChannel channel(speedDelay, readers, c, speeds[c], fade);
        channel.run(io->channels[c], io->num_samples);
        channel.store();
    }
}

void speed_delay_process_filtered(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                                  morrowick::block::Filter* filter, morrowick::Buffer* io, const float speeds[2])
{
    const int n = io->num_samples;
    int done = 0;
    if (n > 0 && io->num_channels == speed_delay_channels
        && morrowick::buffer_ranges_apart(io->channels[0], io->channels[1], n)) {
        const int fade = speed_delay_fade(speedDelay);
        SpeedChannel left(speedDelay, readers, 0, speeds[0], fade);
        SpeedChannel right(speedDelay, readers, 1, speeds[1], fade);
        morrowick::block::FilterSettledPair begun;
        // The common case, a settled filter without resonance ahead of two steady channels, as
        // one loop: the filter's chain of operations from one sample to the next leaves the
        // processor time for the readers' work.
        if (left.steady() && right.steady() && morrowick::block::filter_settled_pair_begin(filter, 2, &begun)) {
            left.plan_steady(n);
            right.plan_steady(n);
            // A copy whose address no call sees, so that the stores to the samples and the rings
            // cannot alias it and it stays in registers.
            morrowick::block::FilterSettledPair pair = begun;
            float* x0 = io->channels[0];
            float* x1 = io->channels[1];
            for (; done < n; ++done) {
                if (!morrowick::block::filter_settled_pair_step(&pair, &x0[done], &x1[done]))
                    break;
                x0[done] = left.process<true>(x0[done]);
                x1[done] = right.process<true>(x1[done]);
            }
            morrowick::block::filter_settled_pair_end(filter, &pair);
            left.store();
            right.store();
        }
    }
    // The rest, stage after stage: either runs the same steps in the same order per channel.
    morrowick::Buffer rest = *io;
    rest.num_samples = n - done;
    for (int c = 0; c < rest.num_channels; ++c)
        rest.channels[c] += done;
    morrowick::block::filter_process(filter, &rest);
    speed_delay_process(speedDelay, readers, &rest, speeds);
}
