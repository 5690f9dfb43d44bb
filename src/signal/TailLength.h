#pragma once
// How long the output goes on after the input falls silent: the time until the response to a
// full-scale impulse stays below -90 dBFS, estimated from the settings, so that hosts which stop
// calling a plug-in after its reported tail do not cut the echoes and the shimmer tail.

struct ControlValues;
struct DelayTimes;

// The settings the tail depends on, in plain units.
struct TailSettings {
    float wet;           // wet share 0..1 (0 while bypassed)
    float repeats;       // 0..1
    float spread;        // 0..1
    float shimmer;       // 0..1
    float diffusion;     // 0..1
    float cutoffHz;      // output filter
    float resonance;     // 0..1
    float leftSeconds;   // main delay lengths in use
    float rightSeconds;
    float speedLeft;     // the pitch readers' snapped speeds
    float speedRight;
    float blockSeconds;  // the prepared block, the feedback network's extra delay
    float sampleRate;
};

// The settings from the values a control tick reads, the delay lengths in use, and the
// prepared rate and block.
TailSettings tail_settings(const ControlValues& values, const DelayTimes& times, float sampleRate, int block);

// The tail in seconds: at least the true one, and not much longer (measured over random
// settings: about 1.8 times as long at the median). Infinity where a loop holds its content without
// decay: repeats or shimmer at 1, or an output filter at full resonance, which rings on.
double tail_length_seconds(const TailSettings& settings);
