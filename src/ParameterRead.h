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

ControlValues control_values_read(const AudioPluginAudioProcessor& processor);

DelaySettings delay_settings_read(const AudioPluginAudioProcessor& processor);

// The host tempo in beats per minute; 120 without a play head, a position or a tempo, and for
// a tempo that is not a finite positive number.
float host_tempo(juce::AudioPlayHead* playHead);

// Stores each length in use, normalised on the parameter its knob shows, for the editor.
void delay_times_publish(AudioPluginAudioProcessor& processor, const DelaySettings& settings,
                         const DelayTimes& times);
