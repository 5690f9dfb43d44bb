#pragma once
// A host's play head for tests that run blocks: a fixed tempo, or a position without any.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace test_support {

// Reports a fixed tempo, or a position without any tempo.
struct TempoPlayHead : juce::AudioPlayHead {
    std::optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm(*bpm);
        return info;
    }
};

} // namespace test_support
