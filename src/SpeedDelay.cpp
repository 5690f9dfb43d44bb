#include "SpeedDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A true modulo into 0 .. m-1, also for negative values.
inline int wrap(int value, int m)
{
    const int r = value % m;
    return r < 0 ? r + m : r;
}

// wrap(value, m), without the division when the value already lies in 0 .. m-1 (as a position
// one step from a valid one nearly always does).
inline int wrap_near(int value, int m)
{
    return value >= 0 && value < m ? value : wrap(value, m);
}

// Distance between two ring positions, the shorter way round.
inline int ring_distance(int a, int b, int m)
{
    const int d = wrap_near(a - b, m);
    return std::min(d, m - d);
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
        // The reader, moving at s while the writer moves at 1, reaches the write head F20
        // samples after passing this offset from the write position.
        const int crossing_offset = fade - (int) std::lround(fade_f * s);
        // The length the writer should switch to, kept inside the ring's storage.
        const int target_length = std::clamp(speedDelay->length[c], 1, capacity);

        for (int i = 0; i < io->num_samples; ++i) {
            const float x = samples[i];
            const int length = std::clamp(speedDelay->active_length[c], 1, capacity);
            const int write_pos = speedDelay->write_pos[c];

            while (reader.phase >= 1.0f) {
                // Measured round the ring, so that a crossing at the seam ducks as well.
                if (may_cross && reader.fade_out == 0 && reader.fade_in == 0
                    && ring_distance(reader.read_index, wrap_near(write_pos + crossing_offset, length), length)
                           <= crossing_window) {
                    reader.fade_out = fade;
                    reader.fade_in = fade;
                }
                reader.hist[reader.hist_pos] = ring[reader.read_index];
                reader.read_index = wrap_near(reader.read_index + direction, length);
                reader.hist_pos = (uint8_t) ((reader.hist_pos + 1) & 3);
                reader.phase -= 1.0f;
            }

            // 4-point cubic Hermite (Catmull-Rom) between y1 and y2; y0 is the oldest sample.
            const float t = reader.phase;
            const float y0 = reader.hist[reader.hist_pos];
            const float y1 = reader.hist[(reader.hist_pos + 1) & 3];
            const float y2 = reader.hist[(reader.hist_pos + 2) & 3];
            const float y3 = reader.hist[(reader.hist_pos + 3) & 3];
            const float c1 = 0.5f * y2 - 0.5f * y0;
            const float c2 = (2.0f * y2 + y0) - (2.5f * y1 + 0.5f * y3);
            const float c3 = (1.5f * y1 + 0.5f * y3) - (1.5f * y2 + 0.5f * y0);
            const float r = ((c3 * t + c2) * t + c1) * t + y1;

            float duck = 1.0f;
            if (reader.fade_out > 0) {
                duck = (float) reader.fade_out / fade_f;
                --reader.fade_out;
            } else if (reader.fade_in > 0) {
                duck = 1.0f - (float) reader.fade_in / fade_f;
                --reader.fade_in;
            }

            // The reader is muted together with the writer while the ring changes length.
            const float out = r * write_fade.gain * duck;

            reader.phase += step;

            switch (write_fade.state) {
            case 0:
                write_fade.gain = 1.0f;
                if (speedDelay->active_length[c] != target_length) {
                    write_fade.state = 1;
                    write_fade.counter = fade;
                }
                break;
            case 1:
                --write_fade.counter;
                write_fade.gain = (float) write_fade.counter / fade_f;
                if (write_fade.counter <= 0) {
                    write_fade.state = 2;
                    write_fade.counter = target_length;
                    speedDelay->active_length[c] = target_length;
                }
                break;
            case 2:
                --write_fade.counter;
                write_fade.gain = 0.0f;
                if (write_fade.counter <= 0) {
                    write_fade.state = 3;
                    write_fade.counter = fade;
                }
                break;
            case 3:
                --write_fade.counter;
                write_fade.gain = 1.0f - (float) write_fade.counter / fade_f;
                if (write_fade.counter <= 0)
                    write_fade.state = 0;
                break;
            default:
                break;
            }

            ring[write_pos] = x * write_fade.gain;
            speedDelay->write_pos[c] = wrap_near(write_pos + 1, speedDelay->active_length[c]);
            samples[i] = out;
        }
    }
}
