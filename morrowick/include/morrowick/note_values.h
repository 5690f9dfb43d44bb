#pragma once
// The 31 note values a delay can be synchronised to, and delay settings turned into lengths.

#include <cstdint>

namespace morrowick {

constexpr int note_duration_count = 31;

// What a delay setting's value means. Other values are accepted and convert to no length.
enum class Timebase : int32_t {
    seconds = 1,
    notes = 2,
    notes_alt = 3,
};

struct TempoSyncValue {
    float samples; // the length, clamped to the caller's range; not rounded
    float value;   // the caller's value clamped to what the clamped length can show
};

// The note names "1/128" .. "8/1", in index order; static, read-only.
const char* const* get_note_duration_strings();

// The length in samples of `value` read in `timebase`, unclamped.
float to_sample_count(Timebase timebase, float value, float bpm, float sample_rate);

TempoSyncValue get_tempo_sync_value(Timebase timebase, float value, float min_samples,
                                    float max_samples, float bpm, float sample_rate);

} // namespace morrowick
