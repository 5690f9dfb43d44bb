/*
 * Turns the delay parameters and the host tempo into the two delay lengths in whole samples, plus
 * the normalised values the editor shows for them. delay_times_compute sends each setting through
 * delay_length and the tempo-sync helper, using the base parameter's range as bounds, then rounds
 * the result. delay_times_publish then stores the shown values.
 */
#include "DelayTimes.h"

#include "ControlTick.h"
#include "PluginProcessor.h"

#include <cmath>

namespace {

struct ShownLength {
    float samples;
    float shown;
};

// One delay setting: a note index at the host tempo when synchronised, else milliseconds.
ShownLength delay_length(bool sync, int tempoIndex, float timeMs, const juce::AudioParameterChoice& tempo,
                         const juce::AudioParameterFloat& time, float minSamples, float maxSamples, float bpm,
                         float sampleRate)
{
    if (sync) {
        const morrowick::TempoSyncValue v = morrowick::get_tempo_sync_value(
            morrowick::Timebase::notes, (float) tempoIndex, minSamples, maxSamples, bpm, sampleRate);
        // The shown value is the note value the helper returns, normalised on the tempo choice
        // parameter.
        return { v.samples, tempo.convertTo0to1(v.value) };
    }
    const morrowick::TempoSyncValue v = morrowick::get_tempo_sync_value(
        morrowick::Timebase::seconds, timeMs / 1000.0f, minSamples, maxSamples, bpm, sampleRate);
    // The helper works in seconds, so 250 ms goes in as 0.25, and the value it returns is turned
    // back into milliseconds before it is normalised.
    return { v.samples, time.convertTo0to1(v.value * 1000.0f) };
}

// Whole samples, ties to even.
int32_t whole_samples(float samples)
{
    // Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    return (int32_t) std::nearbyint((double) samples);
}

} // namespace

float host_tempo(juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return default_tempo_bpm;
    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return default_tempo_bpm;
    const auto bpm = position->getBpm();
    if (!bpm.hasValue())
        return default_tempo_bpm;
    const float tempo = (float) *bpm;
    // A zero, negative, NaN or infinite tempo also falls back to 120.
    return std::isfinite(tempo) && tempo > 0.0f ? tempo : default_tempo_bpm;
}

DelayTimes delay_times_compute(const AudioPluginAudioProcessor& p, const ParameterValues& values, float sampleRate,
                               float bpm)
{
    // Both lengths, the offset included, stay within the base parameter's 50 ms .. 2 s.
    const auto& range = p.delayTimeBaseParam->range;
    // For example, a 50 ms start at 48000 Hz gives 2400 samples.
    const float minSamples = range.start * sampleRate / 1000.0f;
    const float maxSamples = range.end * sampleRate / 1000.0f;
    const ShownLength base = delay_length(values.delayBaseSync, values.delayTempoBase, values.delayTimeBase,
                                          *p.delayTempoBaseParam, *p.delayTimeBaseParam, minSamples, maxSamples,
                                          bpm, sampleRate);
    // The offset is bounded by the base parameter's range, not by its own.
    const ShownLength offset = delay_length(values.delayOffsetSync, values.delayTempoOffset, values.delayTimeOffset,
                                            *p.delayTempoOffsetParam, *p.delayTimeOffsetParam, minSamples,
                                            maxSamples, bpm, sampleRate);
    return { whole_samples(base.samples), whole_samples(offset.samples), base.shown, offset.shown };
}

void delay_times_publish(AudioPluginAudioProcessor& p, const DelayTimes& times)
{
    // Each store is separate, so a reader may see one new value and one old value.
    p.effectiveDelayBase.store(times.shownBase, std::memory_order_relaxed);
    p.effectiveDelayOffset.store(times.shownOffset, std::memory_order_relaxed);
}
