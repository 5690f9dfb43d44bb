#pragma once
// The two main delay lengths of a call, from the delay settings and the host tempo.

#include <cstdint>

// The tempo assumed without a play head, or when the host reports none that makes sense.
constexpr float default_tempo_bpm = 120.0f;

// One delay knob's setting: a note value at the host tempo when synchronised, else a time.
struct DelaySetting {
    bool sync;
    int noteIndex;      // into the note-value table
    float milliseconds;
};

struct DelaySettings {
    DelaySetting base;
    DelaySetting offset; // the right delay's extra length
    float shortestMs;    // both lengths, the offset included, are held to this range
    float longestMs;
};

struct DelayTimes {
    int32_t base;      // left delay length in samples
    int32_t offset;    // extra length of the right delay in samples
    float baseValue;   // the base setting in use after the clamp: a note index, or seconds
    float offsetValue; // the offset setting in use, the same way
};

// Both lengths clamped to the settings' range, synchronised to note values or in milliseconds.
DelayTimes delay_times_compute(const DelaySettings& settings, float sampleRate, float bpm);
