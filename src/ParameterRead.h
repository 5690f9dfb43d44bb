#pragma once
// The processor's parameter objects read into the plain values the signal path takes, the host
// tempo from the play head, and the delay lengths in use published for the editor. One read
// serves the control tick, the delay lengths of a call and the tail query alike.

#include "ControlTick.h"
#include "DelayTimes.h"

class AudioPluginAudioProcessor;

namespace juce {
class AudioPlayHead;
}

// Everything the signal path reads from the parameters: the control tick's values and the two
// delay settings. Each value is a finite number within its parameter's range.
struct ParameterValues {
    ControlValues control;
    DelaySettings delays;
};

// The parameters' current values. A host may hand any float to a parameter (automation points
// and plug-in format layers pass values on unchecked): a value that is not a number keeps its
// value in `before`, and every other value, an infinity included, is clamped to its parameter's
// range.
ParameterValues parameter_values_read(const AudioPluginAudioProcessor& processor, const ParameterValues& before);

// The host tempo in beats per minute; 120 without a play head, a position or a tempo, and for
// a tempo that is not a finite positive number.
float host_tempo(juce::AudioPlayHead* playHead);

// The two delay lengths as the editor's delay knobs show them: each normalised on the parameter
// its knob is bound to (the note value while synchronised, else the time).
struct DelaysShown {
    float base;
    float offset;
};

// Each length in `times`, normalised on the parameter its knob shows.
DelaysShown delay_times_shown(const AudioPluginAudioProcessor& processor, const DelaySettings& settings,
                              const DelayTimes& times);

// Stores the lengths in use for the editor and counts the block (render thread).
void delay_times_publish(AudioPluginAudioProcessor& processor, const DelaySettings& settings,
                         const DelayTimes& times);

// The lengths the parameters set now, at the last tempo a host gave and the rate of the last
// preparation (a common rate before any), worked out and limited as a block would: what the
// editor shows when no blocks arrive. Reads only the parameter objects and atomics, so any
// thread may ask.
DelaysShown delay_times_set(const AudioPluginAudioProcessor& processor);
