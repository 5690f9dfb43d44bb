#include "ParameterRead.h"

#include "PluginProcessor.h"

#include <cmath>

namespace {

DelaySetting delay_setting_read(const juce::AudioParameterBool& sync, const juce::AudioParameterChoice& tempo,
                                const juce::AudioParameterFloat& time)
{
    return { sync.get(), tempo.getIndex(), time.get() };
}

// The setting in use, normalised on the parameter the knob shows for it.
float delay_shown(const DelaySetting& setting, float value, const juce::AudioParameterChoice& tempo,
                  const juce::AudioParameterFloat& time)
{
    return setting.sync ? tempo.convertTo0to1(value) : time.convertTo0to1(value * 1000.0f);
}

} // namespace

ControlValues control_values_read(const AudioPluginAudioProcessor& p)
{
    ControlValues v {};
    v.wet = p.wetParam->get();
    v.bypassed = p.isBypassedParam->get();
    v.repeats = p.repeatsParam->get();
    v.spread = p.spreadParam->get();
    v.speed0 = p.speed0Param->get();
    v.speed1 = p.speed1Param->get();
    v.shimmer = p.shimmerParam->get();
    v.diffusion = p.diffusionParam->get();
    v.filterCutoff = p.filterCutoffParam->get();
    v.filterResonance = p.filterResonanceParam->get();
    v.modulation = p.modulationDepthParam->get();
    v.oversampling = p.oversamplingFactorParam->get();
    return v;
}

DelaySettings delay_settings_read(const AudioPluginAudioProcessor& p)
{
    DelaySettings settings {};
    settings.base = delay_setting_read(*p.delayBaseSyncParam, *p.delayTempoBaseParam, *p.delayTimeBaseParam);
    settings.offset = delay_setting_read(*p.delayOffsetSyncParam, *p.delayTempoOffsetParam, *p.delayTimeOffsetParam);
    // Both lengths, the offset included, stay within the base parameter's 50 ms .. 2 s.
    settings.shortestMs = p.delayTimeBaseParam->range.start;
    settings.longestMs = p.delayTimeBaseParam->range.end;
    return settings;
}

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

void delay_times_publish(AudioPluginAudioProcessor& p, const DelaySettings& settings, const DelayTimes& times)
{
    const float base = delay_shown(settings.base, times.baseValue, *p.delayTempoBaseParam, *p.delayTimeBaseParam);
    const float offset =
        delay_shown(settings.offset, times.offsetValue, *p.delayTempoOffsetParam, *p.delayTimeOffsetParam);
    p.effectiveDelayBase.store(base, std::memory_order_relaxed);
    p.effectiveDelayOffset.store(offset, std::memory_order_relaxed);
}
