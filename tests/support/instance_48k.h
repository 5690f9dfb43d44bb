#pragma once
// A processor prepared at 48 kHz for blocks of 512 samples, with a play head of a chosen tempo,
// for the signal tests that run the whole block function.

#include "signal_test_support.h"

#include <memory>
#include <optional>

namespace instance_48k {

using namespace signal_test;

constexpr double rate = 48000.0;
constexpr int block = 512;

struct Prepared {
    std::unique_ptr<AudioPluginAudioProcessor> processor = make_processor();
    TempoPlayHead playHead;

    explicit Prepared(std::optional<double> bpm = 120.0)
    {
        playHead.bpm = bpm;
        processor->setPlayHead(&playHead);
    }
    void prepare() { processor->prepareToPlay(rate, block); }
    AudioPluginAudioProcessor& p() { return *processor; }
    const DspState& state() { return *processor->dspState; }
    void run(Stereo& io) { process(*processor, io, block); }
    void run_silence(int samples)
    {
        Stereo io((size_t) samples);
        run(io);
    }
    // Prepares and runs one block of silence (the block function works the lengths out from
    // the parameters), then gives the state.
    const DspState& settle()
    {
        prepare();
        run_silence(block);
        return state();
    }
    // The base line synchronised to the host tempo, at the note with this index.
    void sync_base(float note)
    {
        set_plain(processor->delayBaseSyncParam, 1.0f);
        set_plain(processor->delayTempoBaseParam, note);
    }
};

} // namespace instance_48k
