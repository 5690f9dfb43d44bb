#pragma once
// What the block-size tests share: settings that run every loop of the signal path, the test
// signal, and ways to compare two renders (an exact fingerprint, and the level of their
// difference).

#include "signal_test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace block_size_test {

using signal_test::Stereo;

// Plain parameter values by identifier.
using Setting = std::vector<std::pair<const char*, float>>;

// Every loop at work: the main delay repeating with cross-feed, the shimmer path's pitch
// feedback (one channel backwards an octave down, one an octave up), both diffusers and the
// feedback network, the pitch filter's resonance, the vibratos, 2x oversampling; fully wet so
// that nothing of the dry input hides a difference.
inline const Setting everyLoop = {
    { "wet", 1.0f },          { "repeats", 0.7f },           { "spread", 0.6f },
    { "shimmer", 0.8f },      { "diffusion", 0.6f },         { "speed_0", -1.0f },
    { "speed_1", 2.0f },      { "delay_time_base", 300.0f }, { "delay_time_offset", 120.0f },
    { "modulation_depth", 0.5f }, { "filter_cutoff", 9000.0f }, { "filter_resonance", 0.75f },
    { "oversampling_factor", 1.0f },
};

// The same loops at 8x, with the repeats near their end, full diffusion and the delay on the
// tempo (an eighth note at the 120 beats per minute of a host without tempo).
inline const Setting everyLoopAt8x = {
    { "wet", 1.0f },          { "repeats", 0.9f },            { "spread", 0.3f },
    { "shimmer", 0.5f },      { "diffusion", 1.0f },          { "speed_0", -0.5f },
    { "speed_1", 0.5f },      { "delay_base_sync", 1.0f },    { "delay_tempo_base", 12.0f },
    { "delay_time_offset", 40.0f }, { "modulation_depth", 1.0f }, { "filter_cutoff", 4000.0f },
    { "filter_resonance", 0.9f }, { "oversampling_factor", 3.0f },
};

inline void applySetting(juce::AudioProcessor& processor, const Setting& setting)
{
    for (const auto& [id, value] : setting)
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                if (ranged->getParameterID() == id)
                    signal_test::set_plain(ranged, value);
}

// A quarter second of noise, then silence while the loops ring: `seconds` in all.
inline Stereo burstThenSilence(double rate, double seconds)
{
    const auto total = (size_t) (rate * seconds);
    const auto burst = (size_t) (rate * 0.25);
    Stereo s = signal_test::noise(burst, 20261212);
    s.left.resize(total, 0.0f);
    s.right.resize(total, 0.0f);
    return s;
}

// 64-bit FNV-1a over the bit patterns of the left channel, then the right: equal fingerprints
// mean (short of a collision) bit-identical renders.
inline uint64_t fingerprint(const Stereo& s)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::vector<float>* channel : { &s.left, &s.right })
        for (const float x : *channel) {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
    return h;
}

// The RMS of the difference against the RMS of `reference`, in dB (-infinity when identical).
inline double differenceDb(const Stereo& reference, const Stereo& other)
{
    double signal = 0.0;
    double difference = 0.0;
    for (size_t i = 0; i < std::min(reference.size(), other.size()); ++i) {
        signal += (double) reference.left[i] * reference.left[i] + (double) reference.right[i] * reference.right[i];
        const double dl = (double) reference.left[i] - other.left[i];
        const double dr = (double) reference.right[i] - other.right[i];
        difference += dl * dl + dr * dr;
    }
    return 10.0 * std::log10(difference / signal);
}

} // namespace block_size_test
