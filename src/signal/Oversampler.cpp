#include "Oversampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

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

constexpr int stage1_sections = (int) std::size(stage1_coefficients);
constexpr int stage2_sections = (int) std::size(stage2_coefficients);
constexpr int stage3_sections = (int) std::size(stage3_coefficients);
static_assert(stage1_sections <= halfband_max_sections && stage2_sections <= halfband_max_sections
                  && stage3_sections <= halfband_max_sections,
              "every stage fits the filter record");

constexpr StageCoefficients stage_coefficients[oversampler_max_exponent] = {
    {stage1_coefficients, stage1_sections},
    {stage2_coefficients, stage2_sections},
    {stage3_coefficients, stage3_sections},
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

// One step of the chain of sections k = Path, Path + 2, ... below Sections: each first-order
// allpass y = (x - y_prev) * a + x_prev, every section evaluated from the memories of the last
// step. `coefficient` and `memory` are the filter's, copied out for the block so that they stay
// in registers (the output stores could otherwise alias them).
template <int Sections, int Path>
inline float halfband_path_step(const float* coefficient, float* memory, float* input, float x)
{
    float previous_input = *input;
    *input = x;
    for (int k = Path; k < Sections; k += 2) {
        const float previous_output = memory[k];
        const float y = (x - previous_output) * coefficient[k] + previous_input;
        memory[k] = y;
        previous_input = previous_output;
        x = y;
    }
    return x;
}

// A filter's state for a block, for a stage of Sections sections.
template <int Sections>
struct HalfbandLocal {
    float coefficient[Sections] = {};
    float memory[Sections] = {};
    float inputs[2] = {};

    HalfbandLocal() = default;

    explicit HalfbandLocal(const HalfbandFilter* filter)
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

    template <int Path>
    float step(float x)
    {
        return halfband_path_step<Sections, Path>(coefficient, memory, &inputs[Path], x);
    }
};

// The L channels of a stage side by side, sample by sample: each channel's sections wait on
// each other, and two independent channels keep the processor busy. Each channel computes
// exactly what it computes alone.
template <int L>
struct HalfbandLanes {
    HalfbandFilter* filters[L];
    const float* in[L];
    float* out[L];
};

// m samples in, 2m out: path 0 gives the even output samples, path 1 the odd ones.
template <int Sections, int L>
void halfband_up(const HalfbandLanes<L>& lanes, int m)
{
    HalfbandLocal<Sections> local[L];
    for (int l = 0; l < L; ++l)
        local[l] = HalfbandLocal<Sections>(lanes.filters[l]);
    for (int i = 0; i < m; ++i) {
        for (int l = 0; l < L; ++l) {
            const float x = lanes.in[l][i];
            const float even = local[l].template step<0>(x);
            const float odd = local[l].template step<1>(x);
            lanes.out[l][2 * i] = even;
            lanes.out[l][2 * i + 1] = odd;
        }
    }
    for (int l = 0; l < L; ++l)
        local[l].store(lanes.filters[l]);
}

// 2m samples in, m out. Output i is written after inputs 2i and 2i + 1 are read, so a
// channel's `out` may be its `in`.
template <int Sections, int L>
void halfband_down(const HalfbandLanes<L>& lanes, int m)
{
    HalfbandLocal<Sections> local[L];
    for (int l = 0; l < L; ++l)
        local[l] = HalfbandLocal<Sections>(lanes.filters[l]);
    for (int i = 0; i < m; ++i) {
        for (int l = 0; l < L; ++l) {
            const float odd_input = lanes.in[l][2 * i + 1];
            const float even_input = lanes.in[l][2 * i];
            const float path0 = local[l].template step<0>(odd_input);
            const float path1 = local[l].template step<1>(even_input);
            lanes.out[l][i] = (path0 + path1) * 0.5f;
        }
    }
    for (int l = 0; l < L; ++l)
        local[l].store(lanes.filters[l]);
}

// Both channels and both paths of a stage as the four lanes of one vector, in the order
// channel 0 path 0, channel 0 path 1, channel 1 path 0, channel 1 path 1. Section i of a lane is
// section 2 i + path of its channel's filter; every lane computes exactly the scalar steps. With
// an odd section count, path 1 has one section fewer: its lanes run a last section that nothing
// keeps (their result is taken from before it, its memory is never stored).
typedef float halfband_lanes __attribute__((vector_size(16)));

template <int Sections>
struct HalfbandQuad {
    static constexpr int sections = (Sections + 1) / 2;
    static constexpr bool uneven = Sections % 2 != 0;
    halfband_lanes coefficient[sections];
    halfband_lanes memory[sections];
    halfband_lanes inputs;

    explicit HalfbandQuad(HalfbandFilter* const* filters)
    {
        for (int i = 0; i < sections; ++i)
            for (int lane = 0; lane < 4; ++lane) {
                const HalfbandFilter* f = filters[lane / 2];
                const int k = 2 * i + lane % 2;
                coefficient[i][lane] = k < Sections ? f->sections[k].coefficient : 0.0f;
                memory[i][lane] = k < Sections ? f->sections[k].memory : 0.0f;
            }
        inputs = halfband_lanes { filters[0]->inputs[0], filters[0]->inputs[1], filters[1]->inputs[0],
                                  filters[1]->inputs[1] };
    }

    void store(HalfbandFilter* const* filters) const
    {
        for (int i = 0; i < sections; ++i)
            for (int lane = 0; lane < 4; ++lane) {
                const int k = 2 * i + lane % 2;
                if (k < Sections)
                    filters[lane / 2]->sections[k].memory = memory[i][lane];
            }
        for (int lane = 0; lane < 4; ++lane)
            filters[lane / 2]->inputs[lane % 2] = inputs[lane];
    }

    // One step of all four chains: y = (x - y_prev) * a + x_prev per section, from the memories
    // of the last step.
    __attribute__((always_inline)) halfband_lanes step(halfband_lanes x)
    {
        halfband_lanes previous_input = inputs;
        inputs = x;
        for (int i = 0; i < sections; ++i) {
            const halfband_lanes previous_output = memory[i];
            const halfband_lanes y = (x - previous_output) * coefficient[i] + previous_input;
            memory[i] = y;
            previous_input = previous_output;
            if (uneven && i == sections - 1) {
                // Path 1 keeps its chain's output from before this section.
                const halfband_lanes kept = x;
                x = y;
                x[1] = kept[1];
                x[3] = kept[3];
            } else {
                x = y;
            }
        }
        return x;
    }
};

// Up (Up true): m samples of two channels in, 2m out each, path 0 giving the even samples.
// Down: 2m in, m out each, path 0 taking the odd input and path 1 the even one; output i is
// written after inputs 2i and 2i + 1 are read, so a channel's `out` may be its `in`.
template <int Sections, bool Up>
void halfband_quad(HalfbandFilter* const* filters, const float* const* in, float* const* out, int m)
{
    HalfbandQuad<Sections> quad(filters);
    const float* in0 = in[0];
    const float* in1 = in[1];
    float* out0 = out[0];
    float* out1 = out[1];
    for (int i = 0; i < m; ++i) {
        if constexpr (Up) {
            const halfband_lanes y = quad.step(halfband_lanes { in0[i], in0[i], in1[i], in1[i] });
            out0[2 * i] = y[0];
            out0[2 * i + 1] = y[1];
            out1[2 * i] = y[2];
            out1[2 * i + 1] = y[3];
        } else {
            const halfband_lanes y =
                quad.step(halfband_lanes { in0[2 * i + 1], in0[2 * i], in1[2 * i + 1], in1[2 * i] });
            out0[i] = (y[0] + y[1]) * 0.5f;
            out1[i] = (y[2] + y[3]) * 0.5f;
        }
    }
    quad.store(filters);
}

enum class HalfbandDirection { up, down };

template <int Sections, int L>
void halfband_run_sections(HalfbandDirection direction, HalfbandFilter* const* filters, const float* const* in,
                           float* const* out, int m)
{
    HalfbandLanes<L> lanes;
    for (int l = 0; l < L; ++l) {
        lanes.filters[l] = filters[l];
        lanes.in[l] = in[l];
        lanes.out[l] = out[l];
    }
    if constexpr (L == 2) {
        if (direction == HalfbandDirection::up)
            halfband_quad<Sections, true>(filters, in, out, m);
        else
            halfband_quad<Sections, false>(filters, in, out, m);
    } else {
        if (direction == HalfbandDirection::up)
            halfband_up<Sections>(lanes, m);
        else
            halfband_down<Sections>(lanes, m);
    }
}

// Each stage (0 .. 2) runs the loop unrolled for its own section count.
template <int L>
void halfband_run(HalfbandDirection direction, int stage, HalfbandFilter* const* filters, const float* const* in,
                  float* const* out, int m)
{
    switch (stage) {
    case 0: halfband_run_sections<stage1_sections, L>(direction, filters, in, out, m); break;
    case 1: halfband_run_sections<stage2_sections, L>(direction, filters, in, out, m); break;
    case 2: halfband_run_sections<stage3_sections, L>(direction, filters, in, out, m); break;
    default: break;
    }
}

// Stage `stage` in one direction for `channels` channels: m samples in and 2m out going up, 2m
// in and m out going down. Two channels whose samples do not overlap run side by side;
// otherwise one after the other.
void halfband_stage(HalfbandDirection direction, int stage, HalfbandFilter* filters,
                    const morrowick::Buffer* source, morrowick::Buffer* target, int channels, int m)
{
    const int in_count = direction == HalfbandDirection::up ? m : 2 * m;
    const int out_count = direction == HalfbandDirection::up ? 2 * m : m;
    if (channels == 2
        && morrowick::buffer_ranges_apart(source->channels[0], in_count, source->channels[1], in_count)
        && morrowick::buffer_ranges_apart(source->channels[0], in_count, target->channels[1], out_count)
        && morrowick::buffer_ranges_apart(target->channels[0], out_count, source->channels[1], in_count)
        && morrowick::buffer_ranges_apart(target->channels[0], out_count, target->channels[1], out_count)) {
        HalfbandFilter* const f[2] = { &filters[0], &filters[1] };
        const float* const in[2] = { source->channels[0], source->channels[1] };
        float* const out[2] = { target->channels[0], target->channels[1] };
        halfband_run<2>(direction, stage, f, in, out, m);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        HalfbandFilter* const f[1] = { &filters[c] };
        const float* const in[1] = { source->channels[c] };
        float* const out[1] = { target->channels[c] };
        halfband_run<1>(direction, stage, f, in, out, m);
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
        halfband_stage(HalfbandDirection::up, s, oversampler->stages[s].up, source, target, channels, m);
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
        halfband_stage(HalfbandDirection::down, s, oversampler->stages[s].down, source, target, channels, m);
        target->num_samples = m;
        source = target;
        m /= 2;
    }

    const int n = std::min(source->num_samples, destination->num_samples);
    for (int c = 0; c < std::min(channels, destination->num_channels); ++c)
        std::memcpy(destination->channels[c], source->channels[c], sizeof(float) * (size_t) n);
}
