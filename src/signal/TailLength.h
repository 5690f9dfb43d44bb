#pragma once
// How long the output goes on after the input falls silent: the time until the response to a
// full-scale impulse stays below -90 dBFS, estimated from the settings, so that hosts which stop
// calling a plug-in after its reported tail do not cut the echoes and the shimmer tail.

struct ParameterSnapshot;

// The tail in seconds for the snapshot a control tick writes (the wet share with Bypass folded
// in, the delay lengths in samples, the snapped speeds), at the prepared rate and block (the
// feedback network's extra delay): at least the true one, and not much longer (measured over
// random settings: about 1.8 times as long at the median). Infinity where a loop holds its
// content without decay: repeats or shimmer at 1, or an output filter at full resonance, which
// rings on.
double tail_length_seconds(const ParameterSnapshot& params, float sampleRate, int block);
