// tail-survey: measures how well the tail the processor reports fits its real tail. For random
// settings (all twenty parameters, several sample rates and block sizes, tempo-synchronised
// delays at random tempos) it renders a full-scale impulse through the processor and finds
// where the response falls below -90 dBFS for good, and compares that with
// getTailLengthSeconds for the same settings.
//
//   tail-survey render FIRST COUNT OUT.csv [--cap SECONDS]
//       renders cases FIRST .. FIRST+COUNT-1 and writes one line per case: the settings, the
//       measured tail and the peak level of every 50 ms of the response (for looking at decay
//       rates); the response counts as over once it has stayed below the floor for 15 s, and
//       the render stops at the cap (60 s) in any case, where the tail is marked as cut.
//   tail-survey check OUT.csv IN.csv...
//       asks the processor again for the tail of every stored case (nothing is rendered),
//       writes one line per case (index, measured, cut, reported) and prints a summary: cases covered, the share within twice the
//       true tail plus one second, and the worst cases either way.
//
// Cases are numbered: case i always draws the same settings, so a survey can be split over
// several processes and checked again after the tail model changes.

#include "PluginProcessor.h"
#include "quiet_construction.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int parameter_count = 20;
constexpr float floor_level = 3.16227766e-5f; // -90 dBFS
constexpr double default_cap_seconds = 60.0;
// The longest gap between two audible parts of a decaying response is a few loop periods
// (the main delay's ping-pong spans at most 4 s, the pitch loop with the full diffuser about
// 5 s); a response silent for this long is over.
constexpr double silence_seconds = 15.0;
constexpr double envelope_seconds = 0.05;

const double sample_rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
const int block_sizes[] = { 32, 64, 128, 256, 441, 512, 1024, 2048 };

struct Case {
    int index = 0;
    double rate = 48000.0;
    int block = 512;
    double bpm = 120.0;
    float normalised[parameter_count] {};
};

// Reports a fixed tempo, as a host's transport does.
struct FixedTempo : juce::AudioPlayHead {
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        return info;
    }
};

// The settings of case i. Every parameter is drawn over its whole normalised range (so the
// skewed ones, High Cut and Delay Time, are drawn as their knobs show them); some values are
// pinned to their ends, where loops switch off or change shape.
Case draw_case(int index)
{
    std::mt19937_64 random((uint64_t) index * 0x9e3779b97f4a7c15ull + 12345u);
    auto uniform = [&random] { return (double) (random() >> 11) * 0x1.0p-53; };
    auto chance = [&](double p) { return uniform() < p; };
    Case c;
    c.index = index;
    c.rate = sample_rates[random() % std::size(sample_rates)];
    c.block = block_sizes[random() % std::size(block_sizes)];
    c.bpm = 60.0 + 120.0 * uniform();
    for (float& value : c.normalised)
        value = (float) uniform();
    // Booleans: synchronised delays now and then, bypass rarely.
    c.normalised[4] = chance(0.3) ? 1.0f : 0.0f;
    c.normalised[5] = chance(0.3) ? 1.0f : 0.0f;
    c.normalised[10] = c.normalised[11] = 1.0f;
    c.normalised[19] = chance(0.02) ? 1.0f : 0.0f;
    // Loops switched off or at their extremes.
    for (int p : { 6, 7, 12, 13, 14, 16 })
        if (chance(0.08))
            c.normalised[p] = 0.0f;
    for (int p : { 6, 12, 15 })
        if (chance(0.08))
            c.normalised[p] = 1.0f;
    return c;
}

std::unique_ptr<AudioPluginAudioProcessor> prepared(const Case& c, FixedTempo& tempo)
{
    // Standard output is the survey's own (the summary of a check): no build report per case.
    auto processor = tarnova::constructQuietly([] { return std::make_unique<AudioPluginAudioProcessor>(); });
    auto& parameters = processor->getParameters();
    for (int p = 0; p < parameter_count; ++p)
        parameters[p]->setValueNotifyingHost(c.normalised[p]);
    tempo.bpm = c.bpm;
    processor->setPlayHead(&tempo);
    processor->setPlayConfigDetails(2, 2, c.rate, c.block);
    processor->prepareToPlay(c.rate, c.block);
    return processor;
}

struct Measured {
    double tail = 0.0; // seconds after the impulse of the last sample at or above the floor
    bool cut = false;  // still audible when the render stopped
    double reported = 0.0;
    std::vector<float> envelope; // peak dB per 50 ms
};

Measured render(const Case& c, double cap_seconds)
{
    FixedTempo tempo;
    auto processor = prepared(c, tempo);
    juce::AudioBuffer<float> buffer(2, c.block);
    juce::MidiBuffer midi;
    const int64_t cap = (int64_t) (cap_seconds * c.rate);
    const int64_t silence = (int64_t) (silence_seconds * c.rate);
    const int64_t window = (int64_t) (envelope_seconds * c.rate);
    int64_t last = 0;
    int64_t position = 0;
    float peak = 0.0f;
    Measured m;
    while (position < cap && position - last < silence) {
        buffer.clear();
        if (position == 0) {
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
        }
        processor->processBlock(buffer, midi);
        if (position == 0)
            m.reported = processor->getTailLengthSeconds(); // with the tempo of the first block
        const float* l = buffer.getReadPointer(0);
        const float* r = buffer.getReadPointer(1);
        for (int i = 0; i < c.block; ++i, ++position) {
            const float a = std::max(std::fabs(l[i]), std::fabs(r[i]));
            if (!std::isfinite(a)) {
                std::fprintf(stderr, "case %d: output not finite at sample %lld\n", c.index, (long long) position);
                std::exit(1);
            }
            if (a >= floor_level)
                last = position;
            peak = std::max(peak, a);
            if ((position + 1) % window == 0) {
                m.envelope.push_back(peak > 0.0f ? 20.0f * std::log10(peak) : -200.0f);
                peak = 0.0f;
            }
        }
    }
    m.tail = (double) last / c.rate;
    m.cut = position - last < silence;
    return m;
}

double reported_tail(const Case& c)
{
    FixedTempo tempo;
    auto processor = prepared(c, tempo);
    juce::AudioBuffer<float> buffer(2, c.block);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    return processor->getTailLengthSeconds();
}

void write_case(std::ostream& out, const Case& c, const Measured& m)
{
    out << c.index << ',' << c.rate << ',' << c.block << ',' << c.bpm;
    for (float v : c.normalised)
        out << ',' << v;
    out << ',' << m.tail << ',' << (m.cut ? 1 : 0) << ',' << m.reported << ',';
    for (size_t i = 0; i < m.envelope.size(); ++i)
        out << (i ? " " : "") << std::lround(m.envelope[i] * 10.0f) / 10.0;
    out << '\n';
}

std::optional<std::pair<Case, Measured>> read_case(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        fields.push_back(field);
    if (fields.size() < 4 + parameter_count + 3)
        return std::nullopt;
    Case c;
    c.index = std::stoi(fields[0]);
    c.rate = std::stod(fields[1]);
    c.block = std::stoi(fields[2]);
    c.bpm = std::stod(fields[3]);
    for (int p = 0; p < parameter_count; ++p)
        c.normalised[p] = std::stof(fields[4 + (size_t) p]);
    Measured m;
    m.tail = std::stod(fields[4 + parameter_count]);
    m.cut = fields[5 + parameter_count] == "1";
    return std::make_pair(c, m);
}

int usage()
{
    std::cerr << "usage: tail-survey render FIRST COUNT OUT.csv [--cap SECONDS]\n"
                 "       tail-survey check OUT.csv IN.csv...\n";
    return 2;
}

int run_render(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    double cap = default_cap_seconds;
    if (argc >= 7 && std::strcmp(argv[5], "--cap") == 0)
        cap = std::atof(argv[6]);
    std::ofstream out(argv[4]);
    out.precision(9);
    for (int i = first; i < first + count; ++i) {
        const Case c = draw_case(i);
        write_case(out, c, render(c, cap));
        out.flush();
    }
    return 0;
}

int run_check(int argc, char** argv)
{
    int cases = 0, covered = 0, within = 0, cut = 0;
    double worst_short = 0.0, worst_over = -1e9;
    int worst_short_case = -1, worst_over_case = -1;
    if (argc < 4)
        return usage();
    std::ofstream out(argv[2]);
    out << "case,measured,cut,reported\n";
    for (int a = 3; a < argc; ++a) {
        std::ifstream in(argv[a]);
        for (std::string line; std::getline(in, line);) {
            const auto read = read_case(line);
            if (!read)
                continue;
            const auto& [c, m] = *read;
            const double reported = reported_tail(c);
            out << c.index << ',' << m.tail << ',' << (m.cut ? 1 : 0) << ',' << reported << '\n';
            ++cases;
            if (m.cut) {
                // Only known to be at least the render's length.
                ++cut;
                covered += reported >= m.tail;
                continue;
            }
            if (reported >= m.tail)
                ++covered;
            else if (m.tail - reported > worst_short) {
                worst_short = m.tail - reported;
                worst_short_case = c.index;
            }
            const double over = reported - (2.0 * m.tail + 1.0);
            if (over <= 0.0)
                ++within;
            if (over > worst_over) {
                worst_over = over;
                worst_over_case = c.index;
            }
        }
    }
    std::printf("%d cases (%d still audible at the end of the render): %d covered, %d of %d within 2 x true + 1 s",
                cases, cut, covered, within, cases - cut);
    if (worst_short_case >= 0)
        std::printf("; worst shortfall %.3f s (case %d)", worst_short, worst_short_case);
    else
        std::printf("; no shortfall");
    if (worst_over_case >= 0)
        std::printf(", worst excess over 2 x true + 1 s %.3f s (case %d)", worst_over, worst_over_case);
    std::printf("\n");
    return covered == cases ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0)
        return run_render(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0)
        return run_check(argc, argv);
    return usage();
}
