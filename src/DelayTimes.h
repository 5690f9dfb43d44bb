#pragma once
// The two main delay lengths of a call, from the delay parameters and the host tempo, and the
// normalised values the editor shows for them.

#include <cstdint>

class AudioPluginAudioProcessor;
struct ParameterValues;

namespace juce {
class AudioPlayHead;
}

// The tempo assumed without a play head, or when the host reports none that makes sense.
constexpr float default_tempo_bpm = 120.0f;

struct DelayTimes {
    int32_t base;      // left delay length in samples
    int32_t offset;    // extra length of the right delay in samples
    float shownBase;   // base in use, normalised on the parameter the base knob shows
    float shownOffset; // offset in use, normalised the same way
};

// The host tempo in beats per minute; 120 without a play head, a position or a tempo, and for
// a tempo that is not a finite positive number.
float host_tempo(juce::AudioPlayHead* playHead);

// Both lengths clamped to 50 ms .. 2 s, synchronised to note values or in milliseconds; the
// processor gives the parameters' ranges for the shown values.
DelayTimes delay_times_compute(const AudioPluginAudioProcessor& processor, const ParameterValues& values,
                               float sampleRate, float bpm);

// Stores the shown values for the editor.
void delay_times_publish(AudioPluginAudioProcessor& processor, const DelayTimes& times);
