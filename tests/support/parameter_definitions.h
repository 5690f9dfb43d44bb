#pragma once
// The twenty parameters as the plug-in defines them, in the plug-in's (host) order: the one
// table every test that checks the parameters reads.

#include <cstdint>

namespace parameter_definitions {

enum class Kind { choice, real, boolean, integer };

// 0x3F800000 is a skew of 1.0: a linear range.
constexpr uint32_t linear = 0x3F800000u;

// Identifier, name, kind, plain range and step, the range's skew as the bits of the single-
// precision value, the default, and the default as the plug-in's own normalised value (skewed
// ranges put their centre at 0.5).
struct ParameterDefinition {
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float step;
    uint32_t skewBits;
    float plainDefault;
    float normalisedDefault;
};

// Skew bits: ln(0.5) / ln((centre - start) / (end - start)) in single precision, 500 ms centre
// on 50..2000 and 1 kHz centre on 50..20000.
inline const ParameterDefinition definitions[] = {
    { "delay_tempo_base", "Delay Tempo", Kind::choice, 0, 30, 1, linear, 15, 0.5f },
    { "delay_tempo_offset", "Delay Tempo Offset", Kind::choice, 0, 30, 1, linear, 15, 0.5f },
    { "delay_time_base", "Delay Time", Kind::real, 50, 2000, 0.01f, 0x3EF20699u, 500, 0.5f },
    { "delay_time_offset", "Delay Time Offset", Kind::real, 0, 2000, 0.01f, linear, 750, 0.375f },
    { "delay_base_sync", "Delay Sync", Kind::boolean, 0, 1, 1, linear, 0, 0.0f },
    { "delay_offset_sync", "Delay Offset Sync", Kind::boolean, 0, 1, 1, linear, 0, 0.0f },
    { "spread", "Spread", Kind::real, 0, 1, 0.01f, linear, 1, 1.0f },
    { "repeats", "Repeats", Kind::real, 0, 1, 0.01f, linear, 0.5f, 0.5f },
    { "speed_0", "Speed 1", Kind::real, -2, 2, 0.01f, linear, -0.5f, 0.375f },
    { "speed_1", "Speed 2", Kind::real, -2, 2, 0.01f, linear, 2, 1.0f },
    { "speed_snap_0", "Speed 1 Snap", Kind::boolean, 0, 1, 1, linear, 1, 1.0f },
    { "speed_snap_1", "Speed 2 Snap", Kind::boolean, 0, 1, 1, linear, 1, 1.0f },
    { "diffusion", "Diffusion", Kind::real, 0, 1, 0.01f, linear, 0.75f, 0.75f },
    { "shimmer", "Shimmer", Kind::real, 0, 1, 0.01f, linear, 0.75f, 0.75f },
    { "modulation_depth", "Modulation", Kind::real, 0, 1, 0.01f, linear, 0.5f, 0.5f },
    { "filter_cutoff", "High Cut", Kind::real, 50, 20000, 0.01f, 0x3E692263u, 20000, 1.0f },
    { "filter_resonance", "Resonance", Kind::real, 0, 1, 0.01f, linear, 0, 0.0f },
    { "wet", "Wet", Kind::real, 0, 1, 0.01f, linear, 0.5f, 0.5f },
    { "oversampling_factor", "Oversampling", Kind::integer, 0, 3, 1, linear, 1, 1.0f / 3.0f },
    { "is_bypassed", "Bypass", Kind::boolean, 0, 1, 1, linear, 0, 0.0f },
};
inline constexpr int parameterCount = 20;
static_assert(sizeof(definitions) / sizeof(definitions[0]) == parameterCount, "one row per parameter");

} // namespace parameter_definitions
