#pragma once
// The twenty parameters as the plug-in defines them, for the tests that see the plug-in from a
// host's side.

namespace parameter_definitions {

// In the plug-in's order: identifier, name, plain range and default, and the default as the
// plug-in's own normalised value (skewed ranges put their centre at 0.5).
struct ParameterDefinition {
    const char* id;
    const char* name;
    float start;
    float end;
    float plainDefault;
    float normalisedDefault;
};
inline const ParameterDefinition definitions[] = {
    { "delay_tempo_base", "Delay Tempo", 0, 30, 15, 0.5f },
    { "delay_tempo_offset", "Delay Tempo Offset", 0, 30, 15, 0.5f },
    { "delay_time_base", "Delay Time", 50, 2000, 500, 0.5f },
    { "delay_time_offset", "Delay Time Offset", 0, 2000, 750, 0.375f },
    { "delay_base_sync", "Delay Sync", 0, 1, 0, 0.0f },
    { "delay_offset_sync", "Delay Offset Sync", 0, 1, 0, 0.0f },
    { "spread", "Spread", 0, 1, 1, 1.0f },
    { "repeats", "Repeats", 0, 1, 0.5f, 0.5f },
    { "speed_0", "Speed 1", -2, 2, -0.5f, 0.375f },
    { "speed_1", "Speed 2", -2, 2, 2, 1.0f },
    { "speed_snap_0", "Speed 1 Snap", 0, 1, 1, 1.0f },
    { "speed_snap_1", "Speed 2 Snap", 0, 1, 1, 1.0f },
    { "diffusion", "Diffusion", 0, 1, 0.75f, 0.75f },
    { "shimmer", "Shimmer", 0, 1, 0.75f, 0.75f },
    { "modulation_depth", "Modulation", 0, 1, 0.5f, 0.5f },
    { "filter_cutoff", "High Cut", 50, 20000, 20000, 1.0f },
    { "filter_resonance", "Resonance", 0, 1, 0, 0.0f },
    { "wet", "Wet", 0, 1, 0.5f, 0.5f },
    { "oversampling_factor", "Oversampling", 0, 3, 1, 1.0f / 3.0f },
    { "is_bypassed", "Bypass", 0, 1, 0, 0.0f },
};
inline constexpr int parameterCount = 20;

} // namespace parameter_definitions
