// Per-sample cost of the DSP library's heavier blocks at 48 kHz: the delay line's three read
// modes, the diffuser on 8 channels and the filter on 2; and of the shimmer path's oversampled
// stages at 8x (the speed delay, the filter without resonance, the oversampler). Every benchmark reports per_sample, the
// time per sample frame (all channels together).

#include "Oversampler.h"
#include "SpeedDelay.h"
#include "arena.h"
#include "morrowick/delay.h"
#include "morrowick/diffuse.h"
#include "morrowick/filter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace morrowick;
using namespace morrowick::block;

namespace {

constexpr float rate = 48000.0f;
constexpr int block = 256;

using test_support::Arena;

struct Io {
    Io(int channels, int samples) : data(static_cast<size_t>(channels * samples))
    {
        view = Buffer {};
        view.num_channels = channels;
        view.num_samples = samples;
        for (int c = 0; c < channels; ++c)
            view.channels[c] = data.data() + c * samples;
        uint32_t noise = 12345;
        for (float& x : data) {
            noise = noise * 1664525u + 1013904223u;
            x = static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
    }
    std::vector<float> data;
    Buffer view;
};

void report_per_sample(benchmark::State& state, int samples_per_iteration)
{
    const double samples = static_cast<double>(state.iterations()) * samples_per_iteration;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // Seconds per sample, printed with an SI prefix (n = nanoseconds).
    state.counters["per_sample"] = benchmark::Counter(
        samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Block delay of a stereo line (the shimmer path's block lines): delay_process on 256 samples.
void BM_DelayBlock(benchmark::State& state)
{
    Arena arena(4u << 20);
    Delay d {};
    delay_prepare(&d, 2, 96000, rate, &arena.memory);
    d.delay = 24000.0f;
    Io io(2, block);
    for (auto _ : state) {
        delay_process(&d, &io.view);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_DelayBlock);

// One sample of the per-sample pattern on both channels: read, then write the input plus half
// of what was read.
void delay_step(Delay* d, const Io& io, int i)
{
    for (int c = 0; c < 2; ++c) {
        const float y = delay_process_sample_read(d, c);
        delay_process_sample_write_internal(d, c, io.view.channels[c][i] + 0.5f * y);
    }
}

// Per-sample read then write on two channels, the delay held still (the glide idle).
void BM_DelayPerSampleSteady(benchmark::State& state)
{
    Arena arena(4u << 20);
    Delay d {};
    delay_prepare(&d, 2, 96000, rate, &arena.memory);
    d.delay = 12000.5f;
    Io io(2, block);
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            delay_step(&d, io, i);
        }
        benchmark::DoNotOptimize(d.buffer.channels[0]);
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_DelayPerSampleSteady);

// Per-sample read then write on two channels with the delay moved on every sample (a vibrato):
// every sample re-targets the glide.
void BM_DelayPerSampleGliding(benchmark::State& state)
{
    Arena arena(4u << 20);
    Delay d {};
    delay_prepare(&d, 2, 9600, rate, &arena.memory);
    Io io(2, block);
    float phase = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            phase += 0.0001f;
            if (phase > 1.0f)
                phase -= 1.0f;
            d.delay = 480.0f + 240.0f * phase;
            delay_step(&d, io, i);
        }
        benchmark::DoNotOptimize(d.buffer.channels[0]);
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_DelayPerSampleGliding);

// Per-sample read then write on two channels while a jump crossfade runs (jump_delay keeps
// changing, so a fade is always in progress).
void BM_DelayPerSampleJumping(benchmark::State& state)
{
    Arena arena(4u << 20);
    Delay d {};
    delay_prepare(&d, 2, 96000, rate, &arena.memory);
    d.delay = 24000.0f;
    Io io(2, block);
    float jump = 24000.0f;
    for (auto _ : state) {
        jump = jump == 24000.0f ? 30000.0f : 24000.0f;
        d.jump_delay = jump;
        for (int i = 0; i < block; ++i) {
            delay_step(&d, io, i);
        }
        benchmark::DoNotOptimize(d.buffer.channels[0]);
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_DelayPerSampleJumping);

// The diffuser on 8 channels with 256-sample blocks, between two stages (two taps heard).
void BM_Diffuse(benchmark::State& state)
{
    Arena arena(16u << 20);
    Diffuse d {};
    diffuse_prepare(&d, rate, block, 0, 0.0f, 0, &arena.memory);
    d.amount = 0.3125f;
    Io io(8, block);
    Io input(8, block);
    for (auto _ : state) {
        io.data = input.data;
        diffuse_process(&d, &io.view);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_Diffuse);

// The filter on 2 channels, resonance halfway, 256-sample blocks.
void BM_Filter(benchmark::State& state)
{
    Filter f {};
    f.cutoff = 3000.0f;
    f.resonance = 0.5f;
    filter_reset(&f, rate);
    Io io(2, block);
    Io input(2, block);
    for (auto _ : state) {
        io.data = input.data;
        filter_process(&f, &io.view);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_Filter);

// The filter on 2 channels without resonance (the default), its cutoff settled: the path the
// plug-in takes by default, at the host rate and in the shimmer path at 8x.
void BM_FilterNoResonance(benchmark::State& state)
{
    const float filter_rate = rate * static_cast<float>(state.range(0));
    const int samples = block * static_cast<int>(state.range(0));
    Filter f {};
    f.cutoff = 20000.0f;
    f.resonance = 0.0f;
    filter_reset(&f, filter_rate);
    Io io(2, samples);
    Io input(2, samples);
    for (int i = 0; i < 200; ++i) {
        io.data = input.data;
        filter_process(&f, &io.view);
    }
    for (auto _ : state) {
        io.data = input.data;
        filter_process(&f, &io.view);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, samples);
}
BENCHMARK(BM_FilterNoResonance)->ArgName("factor")->Arg(1)->Arg(8);

// The speed delay at 8x on 2 channels, reading an octave up and an octave down (the default
// speeds), 2048-sample blocks of the oversampled rate.
void BM_SpeedDelay8x(benchmark::State& state)
{
    constexpr int factor = 8;
    Arena arena(64u << 20);
    Delay d {};
    SpeedReader readers[2];
    speed_delay_prepare(&d, readers, rate, &arena.memory);
    d.length[0] = d.length[1] = factor * 24000;
    const float speeds[2] = { 2.0f, 0.5f };
    Io io(2, factor * block);
    Io input(2, factor * block);
    for (auto _ : state) {
        io.data = input.data;
        speed_delay_process(&d, readers, &io.view, speeds);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, factor * block);
}
BENCHMARK(BM_SpeedDelay8x);

// The oversampler on 2 channels, up and back down, per sample at the host rate.
void BM_Oversampler(benchmark::State& state)
{
    const int exponent = static_cast<int>(state.range(0));
    Arena arena(4u << 20);
    Oversampler oversampler {};
    oversampler_prepare(&oversampler, block, &arena.memory);
    Io io(2, block);
    for (auto _ : state) {
        Buffer up = oversampler_up(&oversampler, &io.view, exponent);
        benchmark::DoNotOptimize(up.channels[0]);
        oversampler_down(&oversampler, &io.view);
        benchmark::DoNotOptimize(io.data.data());
    }
    report_per_sample(state, block);
}
BENCHMARK(BM_Oversampler)->ArgName("exponent")->Arg(1)->Arg(3);

} // namespace
