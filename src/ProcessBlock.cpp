// Preparation and the block function: the arena, the per-call schedule and the signal path as
// a list of stages.

#include "PluginProcessor.h"

#include "BlockSchedule.h"
#include "ControlTick.h"
#include "DelayTimes.h"
#include "DspState.h"
#include "MainDelay.h"
#include "OutputStages.h"
#include "ParameterRead.h"
#include "ShimmerPath.h"
#include "Vibrato.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Ramps of the gains, depths and the shimmer path: 50 ms.
constexpr float ramp_ms = 50.0f;

// Returns false when the wet signal was not finite (it is then silenced for the sub-block).
// It is checked where every loop's output has arrived (the two paths, summed and filtered),
// and at the end, after the output vibrato's line: a state that is not a number shows in one
// of the two in the sub-block that reaches it.
bool process_sub_block(DspState* state, morrowick::Buffer* io, int ramp50)
{
    wet_dry_save(state, io);
    wet_input_guard(io);
    const MainDelayLengths lengths = main_delay_lengths(state);
    input_vibrato_process(state, io, ramp50);
    main_delay_process(state, io, lengths, ramp50);
    shimmer_path_process(state, io, io->num_samples, lengths.left, lengths.right, ramp50);
    paths_sum(state, io);
    output_filter_process(state, io);
    const bool pathsFinite = wet_signal_check(io);
    output_vibrato_process(state, io, ramp50);
    makeup_gain_process(io);
    const bool outputFinite = wet_signal_check(io);
    wet_dry_mix(state, io);
    return pathsFinite && outputFinite;
}

// The wet path's state holds something that is not a number, which the guards should never
// let in: everything is rebuilt from silence in the arena it already has (nothing is
// allocated), keeping the snapshot and the wet/dry crossfade, so only the wet tail is lost.
DspState* wet_state_clear(AudioPluginAudioProcessor& processor)
{
    morrowick::Memory* arena = &processor.arena;
    const DspState* state = processor.dspState;
    const ParameterSnapshot params = state->params;
    const morrowick::Mix mix = state->wetDryMix;
    const float sampleRate = state->sampleRate;
    const int maxBlock = state->maxBlock;
    dsp_state_zero(state, arena);
    // The same rate and block carve the same records at the same places as before.
    DspState* cleared = dsp_state_prepare(arena, sampleRate, maxBlock);
    processor.dspState = cleared;
    if (cleared == nullptr)
        return nullptr;
    cleared->params = params;
    cleared->wetDryMix.mix = mix.mix;
    cleared->wetDryMix.dry_gain = mix.dry_gain;
    cleared->wetDryMix.wet_gain = mix.wet_gain;
    return cleared;
}

// One call of at most the prepared block size on the two host channels: lengths and their
// publication, then the sub-blocks, the first of which starts with a control tick. With the
// prepared lines that is the call's only tick: the cap is either at least the prepared block
// (the call is one sub-block) or the shortest feedback-network line, about a quarter second and
// so longer than the 10 ms tick spacing (see BlockSchedule.h). The parameters are therefore
// read once per call, however long the call, and that one read serves the lengths and the tick.
void process_call(AudioPluginAudioProcessor& processor, DspState* state, float* const* channels, int numSamples,
                  float bpm, bool hostBypass)
{
    const ParameterValues values = parameter_values_read(processor, processor.usedValues);
    processor.usedValues = values;
    const DelayTimes times = delay_times_compute(values.delays, state->sampleRate, bpm);
    delay_times_publish(processor, values.delays, times);
    // The host's switch acts as Bypass does, beside the parameter and not through it.
    ControlValues control = values.control;
    control.bypassed = control.bypassed || hostBypass;

    const int ramp50 = (int) (state->sampleRate / 1000.0f * ramp_ms);
    SubBlockSchedule schedule =
        sub_block_schedule_start(numSamples, state->subBlockCap, control_tick_spacing(state->sampleRate));
    SubBlock sub {};
    while (sub_block_schedule_next(&schedule, &sub)) {
        morrowick::Buffer io {};
        io.num_channels = 2;
        io.num_samples = sub.length;
        io.channels[0] = channels[0] + sub.start;
        io.channels[1] = channels[1] + sub.start;
        if (sub.tick)
            control_tick(&state->params, control, times);
        if (!process_sub_block(state, &io, ramp50)) {
            state = wet_state_clear(processor);
            if (state == nullptr)
                return;
        }
    }
}

// One host call, with the Bypass parameter's effect forced on while the host has switched the
// plug-in off.
void process_host_call(AudioPluginAudioProcessor& processor, juce::AudioBuffer<float>& buffer, bool hostBypass)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int c = processor.getTotalNumInputChannels();
         c < std::min(processor.getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);

    // Unprepared, or without the two channels the path runs on: the input passes unchanged.
    if (processor.dspState == nullptr || buffer.getNumChannels() < 2)
        return;

    const float bpm = host_tempo(processor.getPlayHead());
    processor.hostTempo.store(bpm, std::memory_order_relaxed);
    float* const* channels = buffer.getArrayOfWritePointers();
    // Calls longer than the prepared block (which hosts announcing more, or breaking their
    // promise, make) are processed as calls of their own, piece by piece.
    int start = 0;
    do {
        const int n = std::min(numSamples - start, processor.dspState->maxBlock);
        float* const piece[2] = { channels[0] + start, channels[1] + start };
        process_call(processor, processor.dspState, piece, n, bpm, hostBypass);
        start += n;
    } while (start < numSamples && processor.dspState != nullptr);
}

} // namespace

void AudioPluginAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // An LV2 host learns the values from JUCE's layer only as they change, and until then shows
    // (and may write back) wrong ones. Other formats are left alone: their hosts read the values
    // themselves, and JUCE's VST3 layer would pass each notification on as an edit by the
    // plug-in, which a host may record as automation or count as a change to the project.
    if (wrapperType == wrapperType_LV2)
        reportParameterValues();

    std::free(arena.base);
    arena = {};
    dspState = nullptr;

    const float sr = (float) sampleRate;
    // The block size comes from the rate alone: the host's announced size would otherwise set
    // the length of every loop that holds one block, and the sound with it. Longer host calls
    // are processed in pieces of this size (processBlock).
    const int maxBlock = dsp_internal_block(sr);
    // Zero for a rate the signal path cannot run at: the instance stays unprepared and passes
    // its input through.
    const uint32_t capacity = dsp_arena_capacity(sr, maxBlock);
    if (capacity == 0)
        return;
    auto* base = static_cast<uint8_t*>(std::calloc(capacity, 1));
    if (base == nullptr)
        return;
    arena = { capacity, 0, base };
    dspState = dsp_state_prepare(&arena, sr, maxBlock);
    if (dspState == nullptr) {
        std::free(arena.base);
        arena = {};
        return;
    }
    // The pages the signal path uses are committed here, off the render thread; the rest of the
    // arena (the unused end, the unused parts of the lines' scratch) is never touched and costs
    // no memory.
    dsp_state_commit(dspState, &arena);
}

void AudioPluginAudioProcessor::reportParameterValues()
{
    // Preparation runs on whatever thread the host prepares on, never the render thread; the
    // listeners (the format layer's flags, the preset manager's atomics, the editor's
    // attachments) take notifications from any thread. The values are the ones the preset
    // manager has seen already, so the report does not mark the current preset modified.
    for (juce::AudioProcessorParameter* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
}

void AudioPluginAudioProcessor::releaseResources()
{
}

void AudioPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process_host_call(*this, buffer, false);
}

void AudioPluginAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process_host_call(*this, buffer, true);
}
