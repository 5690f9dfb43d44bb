#include "Oversampler.h"

#include <algorithm>
#include <cstring>

namespace {

// Allpass coefficients of the three half-band stages. Stage 1 works next to the host rate and
// needs the steepest transition band (12 sections); the later stages only have to reject the
// images of an already band-limited signal, so 4 and 3 sections suffice.
constexpr float stage1_coefficients[] = {
    0.036681503f, 0.13654763f, 0.27463177f, 0.42313862f, 0.5610987f,  0.67754006f,
    0.76974183f,  0.83988965f, 0.8922608f,  0.931542f,   0.96209455f, 0.9878164f,
};
constexpr float stage2_coefficients[] = {0.041893993f, 0.16890348f, 0.39056078f, 0.74389577f};
constexpr float stage3_coefficients[] = {0.055748682f, 0.2430512f, 0.64669913f};

struct StageCoefficients {
    const float* values;
    int count;
};

constexpr StageCoefficients stage_coefficients[oversampler_max_exponent] = {
    {stage1_coefficients, 12},
    {stage2_coefficients, 4},
    {stage3_coefficients, 3},
};

// Each stage doubles (or halves) the rate, so one stage buffer must hold 8 x the largest block.
constexpr int stage_buffer_blocks = 1 << oversampler_max_exponent;

// The pitch channels that go through the oversampler.
constexpr int oversampler_channels = 2;

void halfband_filter_set(HalfbandFilter* filter, const StageCoefficients& coefficients)
{
    filter->num_sections = coefficients.count;
    for (int k = 0; k < coefficients.count; ++k)
        filter->sections[k].coefficient = coefficients.values[k];
}

// One step of the chain of sections k = path, path + 2, ...: each first-order allpass
// y = (x - y_prev) * a + x_prev, every section evaluated from the memories of the last step.
// `coefficient` and `memory` are the filter's, copied out for the block so that they stay in
// registers (the output stores could otherwise alias them).
inline float halfband_path_step(const float* coefficient, float* memory, float* input, int count, int path,
                                float x)
{
    float previous_input = *input;
    *input = x;
    for (int k = path; k < count; k += 2) {
        const float previous_output = memory[k];
        const float y = (x - previous_output) * coefficient[k] + previous_input;
        memory[k] = y;
        previous_input = previous_output;
        x = y;
    }
    return x;
}

// Sections is the filter's section count, or halfband_max_sections with the count given at run
// time (0 .. Sections).
template <int Sections>
struct HalfbandLocal {
    float coefficient[Sections];
    float memory[Sections];
    float inputs[2];
    int count;

    HalfbandLocal(const HalfbandFilter* filter, int count) : count(count)
    {
        for (int k = 0; k < Sections; ++k) {
            coefficient[k] = filter->sections[k].coefficient;
            memory[k] = filter->sections[k].memory;
        }
        inputs[0] = filter->inputs[0];
        inputs[1] = filter->inputs[1];
    }

    void store(HalfbandFilter* filter) const
    {
        for (int k = 0; k < Sections; ++k)
            filter->sections[k].memory = memory[k];
        filter->inputs[0] = inputs[0];
        filter->inputs[1] = inputs[1];
    }

    float step(int path, float x) { return halfband_path_step(coefficient, memory, &inputs[path], count, path, x); }
};

// m samples in, 2m out: path 0 gives the even output samples, path 1 the odd ones.
template <int Sections>
void halfband_up_fixed(HalfbandFilter* filter, const float* in, float* out, int m, int count = Sections)
{
    HalfbandLocal<Sections> local(filter, count);
    for (int i = 0; i < m; ++i) {
        const float x = in[i];
        const float even = local.step(0, x);
        const float odd = local.step(1, x);
        out[2 * i] = even;
        out[2 * i + 1] = odd;
    }
    local.store(filter);
}

// 2m samples in, m out. Output i is written after inputs 2i and 2i + 1 are read, so `out` may
// be `in`.
template <int Sections>
void halfband_down_fixed(HalfbandFilter* filter, const float* in, float* out, int m, int count = Sections)
{
    HalfbandLocal<Sections> local(filter, count);
    for (int i = 0; i < m; ++i) {
        const float odd_input = in[2 * i + 1];
        const float even_input = in[2 * i];
        const float path0 = local.step(0, odd_input);
        const float path1 = local.step(1, even_input);
        out[i] = (path0 + path1) * 0.5f;
    }
    local.store(filter);
}

// The section counts of the three stages get loops of their own; any other count runs the
// general loop over the sections it has.
void halfband_up(HalfbandFilter* filter, const float* in, float* out, int m)
{
    switch (filter->num_sections) {
    case 3: halfband_up_fixed<3>(filter, in, out, m); break;
    case 4: halfband_up_fixed<4>(filter, in, out, m); break;
    case 12: halfband_up_fixed<12>(filter, in, out, m); break;
    default:
        halfband_up_fixed<halfband_max_sections>(filter, in, out, m,
                                                 std::clamp(filter->num_sections, 0, halfband_max_sections));
        break;
    }
}

void halfband_down(HalfbandFilter* filter, const float* in, float* out, int m)
{
    switch (filter->num_sections) {
    case 3: halfband_down_fixed<3>(filter, in, out, m); break;
    case 4: halfband_down_fixed<4>(filter, in, out, m); break;
    case 12: halfband_down_fixed<12>(filter, in, out, m); break;
    default:
        halfband_down_fixed<halfband_max_sections>(filter, in, out, m,
                                                   std::clamp(filter->num_sections, 0, halfband_max_sections));
        break;
    }
}

} // namespace

void oversampler_prepare(Oversampler* oversampler, int max_block, morrowick::Memory* memory)
{
    std::memset(oversampler, 0, sizeof(Oversampler));
    for (int s = 0; s < oversampler_max_exponent; ++s) {
        for (int c = 0; c < oversampler_channels; ++c) {
            halfband_filter_set(&oversampler->stages[s].up[c], stage_coefficients[s]);
            halfband_filter_set(&oversampler->stages[s].down[c], stage_coefficients[s]);
        }
    }
    for (int s = 0; s < oversampler_max_exponent; ++s)
        morrowick::buffer_prepare(&oversampler->stage_buffers[s], oversampler_channels,
                                  stage_buffer_blocks * max_block, memory);
}

morrowick::Buffer oversampler_up(Oversampler* oversampler, morrowick::Buffer* input, int exponent)
{
    exponent = std::clamp(exponent, 0, oversampler_max_exponent);
    oversampler->exponent = exponent;
    if (exponent == 0) {
        oversampler->output = *input;
        return oversampler->output;
    }

    const int channels = std::min(input->num_channels, oversampler_channels);
    const morrowick::Buffer* source = input;
    int m = input->num_samples;
    for (int s = 0; s < exponent; ++s) {
        morrowick::Buffer* target = &oversampler->stage_buffers[s];
        for (int c = 0; c < channels; ++c)
            halfband_up(&oversampler->stages[s].up[c], source->channels[c], target->channels[c], m);
        m *= 2;
        target->num_samples = m;
        source = target;
    }

    oversampler->output = *source;
    oversampler->output.num_channels = channels;
    return oversampler->output;
}

void oversampler_down(Oversampler* oversampler, morrowick::Buffer* destination)
{
    const int exponent = oversampler->exponent;
    if (exponent == 0)
        return;

    // The cascade down always starts with stage 3 and goes on towards stage 1 only as far as
    // the factor needs, so at factors 2 and 4 it does not mirror the way up.
    const int channels = std::min(oversampler->output.num_channels, oversampler_channels);
    const morrowick::Buffer* source = &oversampler->output;
    int m = oversampler->output.num_samples / 2;
    for (int step = 0; step < exponent; ++step) {
        const int s = oversampler_max_exponent - 1 - step;
        morrowick::Buffer* target = &oversampler->stage_buffers[s];
        for (int c = 0; c < channels; ++c)
            halfband_down(&oversampler->stages[s].down[c], source->channels[c], target->channels[c], m);
        target->num_samples = m;
        source = target;
        m /= 2;
    }

    const int n = std::min(source->num_samples, destination->num_samples);
    for (int c = 0; c < std::min(channels, destination->num_channels); ++c)
        std::memcpy(destination->channels[c], source->channels[c], sizeof(float) * (size_t) n);
}
