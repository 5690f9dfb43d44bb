/*
 * Turns the processor's parameters into the values the signal path reads on each control tick.
 * parameter_values_read passes every parameter through an overload of usable, which keeps the
 * previous tick's value when the stored one is not finite and clamps it into range otherwise.
 * control_tick then copies those values into the snapshot: it snaps both speeds to an octave step,
 * folds bypass into the wet share and turns the oversampling setting into an exponent. The caller
 * feeds the previous result back as `before`.
 */
#include "ControlTick.h"

#include "DspState.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace {
// Octave transpositions of the pitch path, backwards first; the order decides ties.
constexpr float octave_speeds[] = { -2.0f, -1.0f, -0.5f, -0.25f, 0.25f, 0.5f, 1.0f, 2.0f };
} // namespace

float speed_snap(float speed)
{
    float best = octave_speeds[0];
    float bestDistance = std::fabs(speed - best);
    // Strict less-than keeps the earlier entry on a tie: 0 is 0.25 from both -0.25 and 0.25, so it
    // snaps to -0.25. A NaN speed never compares less, so it comes out as -2.
    for (const float candidate : octave_speeds) {
        const float distance = std::fabs(speed - candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

int oversampling_exponent(float value)
{
    const float rounded = std::nearbyint(value);
    // Catches negatives and NaN, which fails every comparison; both give exponent 0.
    if (!(rounded >= 0.0f))
        return 0;
    // Caps the exponent at oversampler_max_exponent. With the default rounding mode, 2.5 rounds to
    // 2 and 2.6 rounds to 3.
    return (int) std::min(rounded, (float) oversampler_max_exponent);
}

namespace {

float usable(const juce::AudioParameterFloat& parameter, float before)
{
    const float value = parameter.get();
    // An infinite or NaN value keeps last tick's value; a finite one outside the range is pulled
    // to its nearer end.
    return std::isfinite(value) ? std::clamp(value, parameter.range.start, parameter.range.end) : before;
}

bool usable(const juce::AudioParameterBool& parameter, bool before)
{
    // The stored value itself: get() would turn a NaN into "off".
    const float value = static_cast<const juce::AudioProcessorParameter&>(parameter).getValue();
    return std::isfinite(value) ? parameter.get() : before;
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
    // The max with 0 keeps the clamp's upper bound from dropping below its lower one when there
    // are no choices.
    return std::clamp(parameter.getIndex(), 0, std::max(0, parameter.choices.size() - 1));
}

} // namespace

ParameterValues parameter_values_read(const AudioPluginAudioProcessor& p, const ParameterValues& before)
{
    ParameterValues v;
    v.delayTimeBase = usable(*p.delayTimeBaseParam, before.delayTimeBase);
    v.delayTimeOffset = usable(*p.delayTimeOffsetParam, before.delayTimeOffset);
    v.delayTempoBase = usable(*p.delayTempoBaseParam, before.delayTempoBase);
    v.delayTempoOffset = usable(*p.delayTempoOffsetParam, before.delayTempoOffset);
    v.delayBaseSync = usable(*p.delayBaseSyncParam, before.delayBaseSync);
    v.delayOffsetSync = usable(*p.delayOffsetSyncParam, before.delayOffsetSync);
    v.spread = usable(*p.spreadParam, before.spread);
    v.repeats = usable(*p.repeatsParam, before.repeats);
    v.speed0 = usable(*p.speed0Param, before.speed0);
    v.speed1 = usable(*p.speed1Param, before.speed1);
    v.diffusion = usable(*p.diffusionParam, before.diffusion);
    v.shimmer = usable(*p.shimmerParam, before.shimmer);
    v.modulation = usable(*p.modulationDepthParam, before.modulation);
    v.filterCutoff = usable(*p.filterCutoffParam, before.filterCutoff);
    v.filterResonance = usable(*p.filterResonanceParam, before.filterResonance);
    v.wet = usable(*p.wetParam, before.wet);
    v.oversampling = usable(*p.oversamplingFactorParam, before.oversampling);
    // Bypass is read like the others, so a NaN bypass keeps its last state instead of switching
    // off.
    v.bypassed = usable(*p.isBypassedParam, before.bypassed);
    return v;
}

void control_tick(ParameterSnapshot* params, const ParameterValues& v, const DelayTimes& times)
{
    // Bypass only closes the wet share; every stage keeps running underneath.
    params->wet = v.wet * (v.bypassed ? 0.0f : 1.0f);
    params->repeats = v.repeats;
    params->spread = v.spread;
    params->delayBase = times.base;
    params->delayOffset = times.offset;
    params->speedLeft = speed_snap(v.speed0);
    params->speedRight = speed_snap(v.speed1);
    params->shimmer = v.shimmer;
    params->diffusion = v.diffusion;
    params->filterCutoff = v.filterCutoff;
    params->filterResonance = v.filterResonance;
    // The integer setting goes through the same rounding and cap as a raw float.
    params->oversample = oversampling_exponent((float) v.oversampling);
    params->modulation = v.modulation;
}
