// The block function's cost as the share of one core that real-time playback takes
// (processing time / audio time, in percent), at each oversampling factor, at 96 kHz with 8x,
// for a silent tail against a busy input, and at host blocks of 64, 512 and 4096 samples at 2x
// and 8x (each announced as the host's largest); plus the arena sizes and the resident memory
// one prepared instance takes.

#include "DspState.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

// The process's resident memory in MiB (Linux: the second field of /proc/self/statm, in pages).
double resident_mib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// The processor time the calling thread has used, in seconds.
double thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

// The resident memory an instance adds when it is created and prepared at a rate, as a host
// does: the first instance of the process (with what the first one loads once, such as code
// pages and shared tables), then a second one beside it (what every further instance costs).
// Registered first, so that the first instance is the process's first.
void BM_InstanceMemory(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    juce::ScopedJuceInitialiser_GUI juce;
    double first = 0.0;
    double each = 0.0;
    for (auto _ : state) {
        const double empty = resident_mib();
        std::unique_ptr<juce::AudioProcessor> one(createPluginFilter());
        one->prepareToPlay(rate, 512);
        const double withOne = resident_mib();
        std::unique_ptr<juce::AudioProcessor> two(createPluginFilter());
        two->prepareToPlay(rate, 512);
        first = withOne - empty;
        each = resident_mib() - withOne;
    }
    state.counters["first_instance_MiB"] = first;
    state.counters["instance_MiB"] = each;
}

BENCHMARK(BM_InstanceMemory)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(96000)
    ->Arg(192000)
    ->Arg(384000)
    ->Arg(768000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

struct Instance {
    juce::ScopedJuceInitialiser_GUI juce; // the preset manager's timer needs the message system
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::vector<float> noise[2];
    std::vector<float> io[2];
    juce::MidiBuffer midi;
    size_t position = 0;
    int block;

    Instance(double rate, int oversampling, int hostBlock)
        : block(hostBlock)
    {
        processor.reset(dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
        auto* os = processor->oversamplingFactorParam;
        os->setValueNotifyingHost(os->convertTo0to1((float) oversampling));
        processor->prepareToPlay(rate, block);
        std::mt19937 random(17);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (auto& channel : noise) {
            channel.resize((size_t) rate);
            for (float& x : channel)
                x = uniform(random);
        }
        for (auto& channel : io)
            channel.resize(block);
        // Two seconds of noise, so the tails ring in both variants.
        for (int i = 0; i < 2 * (int) rate / block; ++i)
            run(true);
    }

    void run(bool busy)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                io[c][(size_t) i] = busy ? noise[c][(position + (size_t) i) % noise[c].size()] : 0.0f;
        position += block;
        float* channels[2] = { io[0].data(), io[1].data() };
        juce::AudioBuffer<float> buffer(channels, 2, block);
        processor->processBlock(buffer, midi);
    }
};

// Arguments: sample rate, oversampling exponent, busy (noise input) or silent tail, and the
// host's block size (calls of that size, announced as its largest).
void BM_Process(benchmark::State& state)
{
    const double rate = (double) state.range(0);
    const int block = (int) state.range(3);
    Instance instance(rate, (int) state.range(1), block);
    const bool busy = state.range(2) != 0;
    const double cpuStart = thread_cpu_seconds();
    for (auto _ : state)
        instance.run(busy);
    // Processing time over audio time, in percent: a plain number, not a time, so it is worked
    // out here (Google Benchmark prints any rate it inverts with a unit of seconds). The
    // thread's processor time, as the benchmark's own CPU column counts it.
    const double cpuSeconds = thread_cpu_seconds() - cpuStart;
    const double audioSeconds = (double) state.iterations() * block / rate;
    state.counters["rt_share_pct"] = 100.0 * cpuSeconds / audioSeconds;
    state.counters["arena_MiB"] = (double) instance.processor->arena.capacity / (1024.0 * 1024.0);
    state.counters["arena_bytes"] = (double) instance.processor->arena.capacity;
}

BENCHMARK(BM_Process)
    ->ArgNames({ "rate", "os", "busy", "block" })
    ->Args({ 48000, 0, 1, 256 })
    ->Args({ 48000, 1, 1, 256 })
    ->Args({ 48000, 2, 1, 256 })
    ->Args({ 48000, 3, 1, 256 })
    ->Args({ 96000, 3, 1, 256 })
    ->Args({ 48000, 1, 0, 256 })
    ->Args({ 48000, 1, 1, 64 })
    ->Args({ 48000, 1, 1, 512 })
    ->Args({ 48000, 1, 1, 4096 })
    ->Args({ 48000, 3, 1, 64 })
    ->Args({ 48000, 3, 1, 512 })
    ->Args({ 48000, 3, 1, 4096 })
    ->Unit(benchmark::kMicrosecond);

// The arena an instance prepared at 48 kHz with an announced block size gets, and how much of
// it the records use.
void BM_ArenaSize(benchmark::State& state)
{
    const int announced = (int) state.range(0);
    juce::ScopedJuceInitialiser_GUI juce;
    AudioPluginAudioProcessor processor;
    for (auto _ : state)
        processor.prepareToPlay(48000.0, announced);
    state.counters["capacity_MiB"] = (double) processor.arena.capacity / (1024.0 * 1024.0);
    state.counters["capacity_bytes"] = (double) processor.arena.capacity;
    state.counters["used_MiB"] = (double) processor.arena.used / (1024.0 * 1024.0);
}

BENCHMARK(BM_ArenaSize)->ArgName("block")->Arg(64)->Arg(512)->Arg(4096)->Arg(8192)->Iterations(1);

} // namespace
