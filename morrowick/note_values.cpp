#include "morrowick/note_values.h"

#include <cmath>

namespace morrowick {

namespace {

const char* const note_duration_strings[note_duration_count] = {
    "1/128", "1/64T", "1/128D", "1/64", "1/32T", "1/64D", "1/32", "1/16T",
    "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
    "1/2T", "1/4D", "1/2", "1/1T", "1/2D", "1/1", "2/1T", "1/1D",
    "2/1", "4/1T", "2/1D", "4/1", "8/1T", "4/1D", "8/1",
};

// Lengths in quarter notes (beats): a triplet is two thirds of its plain value, a dotted
// value one and a half times it. The thirds are the nearest floats to the exact fractions.
const float note_duration_multiplier[note_duration_count] = {
    0.03125f, 1.0f / 24.0f, 0.046875f, // 1/128, 1/64T, 1/128D
    0.0625f, 1.0f / 12.0f, 0.09375f,   // 1/64, 1/32T, 1/64D
    0.125f, 1.0f / 6.0f, 0.1875f,      // 1/32, 1/16T, 1/32D
    0.25f, 1.0f / 3.0f, 0.375f,        // 1/16, 1/8T, 1/16D
    0.5f, 2.0f / 3.0f, 0.75f,          // 1/8, 1/4T, 1/8D
    1.0f, 4.0f / 3.0f, 1.5f,           // 1/4, 1/2T, 1/4D
    2.0f, 8.0f / 3.0f, 3.0f,           // 1/2, 1/1T, 1/2D
    4.0f, 16.0f / 3.0f, 6.0f,          // 1/1, 2/1T, 1/1D
    8.0f, 32.0f / 3.0f, 12.0f,         // 2/1, 4/1T, 2/1D
    16.0f, 64.0f / 3.0f, 24.0f,        // 4/1, 8/1T, 4/1D
    32.0f,                             // 8/1
};

// One minute in seconds: bpm / 60 is beats per second.
constexpr float seconds_per_minute = 60.0f;

bool is_note_timebase(Timebase timebase)
{
    return timebase == Timebase::notes || timebase == Timebase::notes_alt;
}

float samples_per_beat(float bpm, float sample_rate)
{
    return sample_rate / (bpm / seconds_per_minute);
}

// The note index: value rounded half away from zero, then kept inside the table (an index the
// parameters never send reads the nearest end of the table; not a number reads the first).
int note_index(float value)
{
    const float rounded = std::round(value);
    if (rounded >= static_cast<float>(note_duration_count - 1))
        return note_duration_count - 1;
    if (rounded >= 0.0f)
        return static_cast<int>(rounded);
    return 0;
}

} // namespace

const char* const* get_note_duration_strings()
{
    return note_duration_strings;
}

float to_sample_count(Timebase timebase, float value, float bpm, float sample_rate)
{
    if (timebase == Timebase::seconds)
        return value * sample_rate;
    if (is_note_timebase(timebase))
        return samples_per_beat(bpm, sample_rate) * note_duration_multiplier[note_index(value)];
    return 0.0f;
}

TempoSyncValue get_tempo_sync_value(Timebase timebase, float value, float min_samples,
                                    float max_samples, float bpm, float sample_rate)
{
    float samples = to_sample_count(timebase, value, bpm, sample_rate);
    if (samples < min_samples)
        samples = min_samples;
    else if (samples > max_samples)
        samples = max_samples;

    float lo = 0.0f;
    float hi = 0.0f;
    if (timebase == Timebase::seconds) {
        lo = min_samples / sample_rate;
        hi = max_samples / sample_rate;
    } else if (is_note_timebase(timebase)) {
        // lo: the longest note still shorter than the minimum; hi: the longest that does not
        // exceed the maximum (30 when none does). Every note is compared, no early exit.
        const float spb = samples_per_beat(bpm, sample_rate);
        int lowest = 0;
        int highest = note_duration_count - 1;
        for (int i = 0; i < note_duration_count; ++i) {
            const float s = spb * note_duration_multiplier[i];
            if (s < min_samples)
                lowest = i;
            if (s <= max_samples)
                highest = i;
        }
        lo = static_cast<float>(lowest);
        hi = static_cast<float>(highest);
    }

    if (value < lo)
        value = lo;
    else if (value > hi)
        value = hi;
    return TempoSyncValue { samples, value };
}

} // namespace morrowick
