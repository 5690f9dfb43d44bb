#include "ParameterRead.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

// The rate the editor works lengths out at before any preparation; the shown values depend on
// the rate only through rounding.
constexpr float delay_default_rate = 48000.0f;

float usable(const juce::AudioParameterFloat& parameter, float before)
{
    const float value = parameter.get();
    return std::isnan(value) ? before : std::clamp(value, parameter.range.start, parameter.range.end);
}

bool usable(const juce::AudioParameterBool& parameter, bool before)
{
    // The stored value itself, which is whatever the parameter was given: get() would turn a
    // NaN into "off". Any number, an infinity included, is on from 0.5 up as get() reads it.
    const float value = static_cast<const juce::AudioProcessorParameter&>(parameter).getValue();
    return std::isnan(value) ? before : parameter.get();
}

int usable(const juce::AudioParameterInt& parameter, int before)
{
    // A NaN would round to an arbitrary integer: the normalised value tells it apart.
    const float normalised = static_cast<const juce::AudioProcessorParameter&>(parameter).getValue();
    if (!std::isfinite(normalised))
        return before;
    const juce::Range<int> range = parameter.getRange();
    return std::clamp(parameter.get(), range.getStart(), range.getEnd());
}

int usable(const juce::AudioParameterChoice& parameter, int before)
{
    const float normalised = static_cast<const juce::AudioProcessorParameter&>(parameter).getValue();
    if (!std::isfinite(normalised))
        return before;
    return std::clamp(parameter.getIndex(), 0, std::max(0, parameter.choices.size() - 1));
}

DelaySetting delay_setting_read(const juce::AudioParameterBool& sync, const juce::AudioParameterChoice& tempo,
                                const juce::AudioParameterFloat& time, const DelaySetting& before)
{
    return { usable(sync, before.sync), usable(tempo, before.noteIndex), usable(time, before.milliseconds) };
}

// The setting in use, normalised on the parameter the knob shows for it.
float delay_shown(const DelaySetting& setting, float value, const juce::AudioParameterChoice& tempo,
                  const juce::AudioParameterFloat& time)
{
    return setting.sync ? tempo.convertTo0to1(value) : time.convertTo0to1(value * 1000.0f);
}

} // namespace

ParameterValues parameter_values_read(const AudioPluginAudioProcessor& p, const ParameterValues& before)
{
    const ControlValues& was = before.control;
    ControlValues v {};
    v.wet = usable(*p.wetParam, was.wet);
    v.bypassed = usable(*p.isBypassedParam, was.bypassed);
    v.repeats = usable(*p.repeatsParam, was.repeats);
    v.spread = usable(*p.spreadParam, was.spread);
    v.speed0 = usable(*p.speed0Param, was.speed0);
    v.speed1 = usable(*p.speed1Param, was.speed1);
    v.shimmer = usable(*p.shimmerParam, was.shimmer);
    v.diffusion = usable(*p.diffusionParam, was.diffusion);
    v.filterCutoff = usable(*p.filterCutoffParam, was.filterCutoff);
    v.filterResonance = usable(*p.filterResonanceParam, was.filterResonance);
    v.modulation = usable(*p.modulationDepthParam, was.modulation);
    v.oversampling = usable(*p.oversamplingFactorParam, was.oversampling);

    DelaySettings d {};
    d.base = delay_setting_read(*p.delayBaseSyncParam, *p.delayTempoBaseParam, *p.delayTimeBaseParam,
                                before.delays.base);
    d.offset = delay_setting_read(*p.delayOffsetSyncParam, *p.delayTempoOffsetParam, *p.delayTimeOffsetParam,
                                  before.delays.offset);
    // Both lengths, the offset included, stay within the base parameter's 50 ms .. 2 s.
    d.shortestMs = p.delayTimeBaseParam->range.start;
    d.longestMs = p.delayTimeBaseParam->range.end;
    return { v, d };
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

DelaysShown delay_times_shown(const AudioPluginAudioProcessor& p, const DelaySettings& settings,
                              const DelayTimes& times)
{
    return { delay_shown(settings.base, times.baseValue, *p.delayTempoBaseParam, *p.delayTimeBaseParam),
             delay_shown(settings.offset, times.offsetValue, *p.delayTempoOffsetParam, *p.delayTimeOffsetParam) };
}

void delay_times_publish(AudioPluginAudioProcessor& p, const DelaySettings& settings, const DelayTimes& times)
{
    const DelaysShown shown = delay_times_shown(p, settings, times);
    p.effectiveDelayBase.store(shown.base, std::memory_order_relaxed);
    p.effectiveDelayOffset.store(shown.offset, std::memory_order_relaxed);
    // The render thread is the only writer: a load and a store, no read-modify-write needed.
    p.delayPublications.store(p.delayPublications.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

DelaysShown delay_times_set(const AudioPluginAudioProcessor& p)
{
    const double prepared = p.getSampleRate();
    const float rate = prepared > 0.0 ? (float) prepared : delay_default_rate;
    const DelaySettings settings = parameter_values_read(p, p.defaultValues).delays;
    const DelayTimes times = delay_times_compute(settings, rate, p.hostTempo.load(std::memory_order_relaxed));
    return delay_times_shown(p, settings, times);
}
