#include "DelayTimes.h"

#include "PluginProcessor.h"

#include <cmath>

namespace {

struct ShownLength {
    float samples;
    float shown;
};

// One delay setting: a note index at the host tempo when synchronised, else milliseconds.
ShownLength delay_length(const juce::AudioParameterBool& sync, const juce::AudioParameterChoice& tempo,
                         const juce::AudioParameterFloat& time, float minSamples, float maxSamples,
                         float bpm, float sampleRate)
{
    if (sync.get()) {
        const morrowick::TempoSyncValue v = morrowick::get_tempo_sync_value(
            morrowick::Timebase::notes, (float) tempo.getIndex(), minSamples, maxSamples, bpm, sampleRate);
        return { v.samples, tempo.convertTo0to1(v.value) };
    }
    const morrowick::TempoSyncValue v = morrowick::get_tempo_sync_value(
        morrowick::Timebase::seconds, time.get() / 1000.0f, minSamples, maxSamples, bpm, sampleRate);
    return { v.samples, time.convertTo0to1(v.value * 1000.0f) };
}

// Whole samples, ties to even.
int32_t whole_samples(float samples)
{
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
    return std::isfinite(tempo) && tempo > 0.0f ? tempo : default_tempo_bpm;
}

DelayTimes delay_times_compute(const AudioPluginAudioProcessor& p, float sampleRate, float bpm)
{
    // Both lengths, the offset included, stay within the base parameter's 50 ms .. 2 s.
    const auto& range = p.delayTimeBaseParam->range;
    const float minSamples = range.start * sampleRate / 1000.0f;
    const float maxSamples = range.end * sampleRate / 1000.0f;
    const ShownLength base = delay_length(*p.delayBaseSyncParam, *p.delayTempoBaseParam, *p.delayTimeBaseParam,
                                          minSamples, maxSamples, bpm, sampleRate);
    const ShownLength offset = delay_length(*p.delayOffsetSyncParam, *p.delayTempoOffsetParam,
                                            *p.delayTimeOffsetParam, minSamples, maxSamples, bpm, sampleRate);
    return { whole_samples(base.samples), whole_samples(offset.samples), base.shown, offset.shown };
}

void delay_times_publish(AudioPluginAudioProcessor& p, const DelayTimes& times)
{
    p.effectiveDelayBase.store(times.shownBase, std::memory_order_relaxed);
    p.effectiveDelayOffset.store(times.shownOffset, std::memory_order_relaxed);
}
