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
inline int wrap_near(int value, int m)
{
    return morrowick::block::delay_wrap(value, m);
}

// Distance between two ring positions, the shorter way round.
inline int ring_distance(int a, int b, int m)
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

void speed_delay_process(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                         morrowick::Buffer* io, const float speeds[2])
{
    // Fade length at the host rate; the counters count oversampled samples, so at factor F the
    // fades last 20 ms / F. At least one sample, so that no rate divides by zero.
    const int fade = std::max(1, (int) (speedDelay->sample_rate / 1000.0f * speed_delay_fade_ms));
    const float fade_f = (float) fade;
    const int capacity = speedDelay->buffer.num_samples;
    const int channels = std::min(io->num_channels, speed_delay_channels);

    for (int c = 0; c < channels; ++c) {
        SpeedReader& reader = readers[c];
        morrowick::block::Fade& write_fade = speedDelay->write_fade[c];
        float* ring = speedDelay->buffer.channels[c];
        float* samples = io->channels[c];
        const float s = speeds[c];
        const float step = std::fabs(s);
        const int direction = s > 0.0f ? 1 : -1;
        const bool may_cross = std::fabs(s - 1.0f) > speed_unity_tolerance;
        // The reader, moving at s while the writer moves at 1, reaches the write head `fade`
        // samples (20 ms of the host rate) after passing this offset from the write position,
        // just as its fade-out ends.
        const int crossing_offset = fade - (int) std::lround(fade_f * s);
        // The length the writer should switch to, kept inside the ring's storage.
        const int target_length = std::clamp(speedDelay->length[c], 1, capacity);

        // The reader's and the writer's state lives in locals for the block (stores to the ring
        // and to the samples could otherwise alias it), written back at the end. The history
        // is held oldest (h0) to newest (h3); taking a sample drops h0.
        int read_index = reader.read_index;
        float phase = reader.phase;
        int hist_pos = reader.hist_pos;
        float h0 = reader.hist[hist_pos & 3];
        float h1 = reader.hist[(hist_pos + 1) & 3];
        float h2 = reader.hist[(hist_pos + 2) & 3];
        float h3 = reader.hist[(hist_pos + 3) & 3];
        int fade_out = reader.fade_out;
        int fade_in = reader.fade_in;
        morrowick::block::Fade writer = write_fade;
        bool first_length_taken = reader.first_length_taken;
        int32_t active_length = speedDelay->active_length[c];
        int write_pos = speedDelay->write_pos[c];

        // While the writer runs at the length it should have (every block but those of a
        // length change), its fade step leaves it as it is with gain 1 and the length stays:
        // the steady loop skips the step.
        const bool steady = writer.state == morrowick::block::fade_running && active_length == target_length
                            && first_length_taken && write_pos >= 0 && write_pos < active_length;
        const auto run = [&](auto steady_tag) {
            constexpr bool Steady = decltype(steady_tag)::value;
            const int steady_length = std::clamp(active_length, 1, capacity);
            // The crossing test compares two positions on the ring, each of which moves one step
            // at a time: the reader per sample taken, the crossing point per sample. When, on a
            // ring whose length stays, they start further apart than the window plus every step
            // the block can take, no test in the block can pass, and none is made.
            bool test_crossing = may_cross;
            if (Steady && may_cross) {
                const double steps = (double) io->num_samples * (1.0 + (double) step) + (double) phase + 2.0;
                const int apart =
                    ring_distance(read_index, wrap_near(write_pos + crossing_offset, steady_length), steady_length);
                test_crossing = (double) apart <= (double) crossing_window + steps;
            }
            for (int i = 0; i < io->num_samples; ++i) {
                const float x = samples[i];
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
                samples[i] = out;
            }
        };
        if (steady)
            run(std::true_type {});
        else
            run(std::false_type {});

        reader.read_index = read_index;
        reader.phase = phase;
        reader.hist_pos = (uint8_t) hist_pos;
        reader.hist[hist_pos & 3] = h0;
        reader.hist[(hist_pos + 1) & 3] = h1;
        reader.hist[(hist_pos + 2) & 3] = h2;
        reader.hist[(hist_pos + 3) & 3] = h3;
        reader.fade_out = fade_out;
        reader.fade_in = fade_in;
        reader.first_length_taken = first_length_taken;
        write_fade = writer;
        speedDelay->active_length[c] = active_length;
        speedDelay->write_pos[c] = write_pos;
    }
}
