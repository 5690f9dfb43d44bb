/*
 * The two main delay lengths are derived from the settings. Millisecond bounds are turned into
 * sample bounds, each setting goes through the library's tempo-sync conversion as either a note
 * index or seconds, and the lengths are rounded to whole samples. The value the conversion reports
 * is kept beside each length.
 */
#include "DelayTimes.h"

#include "morrowick/note_values.h"

#include <cmath>

namespace {

// One delay setting: a note index at the host tempo when synchronised, else milliseconds.
morrowick::TempoSyncValue delay_length(const DelaySetting& setting, float minSamples, float maxSamples, float bpm,
                                       float sampleRate)
{
    // The base and the offset each take this path separately, so one can follow the tempo while
    // the other is a fixed time.
    if (setting.sync)
        return morrowick::get_tempo_sync_value(morrowick::Timebase::notes, (float) setting.noteIndex, minSamples,
                                               maxSamples, bpm, sampleRate);
    return morrowick::get_tempo_sync_value(morrowick::Timebase::seconds, setting.milliseconds / 1000.0f, minSamples,
                                           maxSamples, bpm, sampleRate);
}

// Whole samples, ties to even.
int32_t whole_samples(float samples)
{
    // The value is widened to double before rounding. Under the default rounding mode, a tie such
    // as 2.5 goes to 2.
    return (int32_t) std::nearbyint((double) samples);
}

} // namespace

DelayTimes delay_times_compute(const DelaySettings& settings, float sampleRate, float bpm)
{
    // Example: at 48000 Hz, a shortest time of 10 ms gives a bound of 480 samples.
    const float minSamples = settings.shortestMs * sampleRate / 1000.0f;
    const float maxSamples = settings.longestMs * sampleRate / 1000.0f;
    const morrowick::TempoSyncValue base = delay_length(settings.base, minSamples, maxSamples, bpm, sampleRate);
    const morrowick::TempoSyncValue offset = delay_length(settings.offset, minSamples, maxSamples, bpm, sampleRate);
    return { whole_samples(base.samples), whole_samples(offset.samples), base.value, offset.value };
}
