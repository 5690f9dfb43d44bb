// instance-memory: what one instance of the built plug-in costs a host in resident memory.
// Loads the VST3 or LV2 binary through JUCE's hosting, as a host does, and prints the process's
// resident set at each step: the empty host (the format ready, nothing loaded), the instance
// created, prepared, and after ten seconds of audio; then each figure above the empty host.
//
//   instance-memory vst3|lv2 [RATE]       (RATE in Hz, default 48000)
//
// One process measures one instance: the resident set only grows, so a second instance in the
// same process would be measured against the first one's pages.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr const char* lv2Uri = "https://morrowick.example/plugins/qx_tarnova";
constexpr int blockSize = 512;
constexpr double audioSeconds = 10.0;
constexpr double bytesPerMiB = 1024.0 * 1024.0;

// The process's resident set in bytes, from the kernel's page counts.
double residentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0.0;
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? (double) resident * (double) sysconf(_SC_PAGESIZE) : 0.0;
}

int usage()
{
    std::fprintf(stderr, "usage: instance-memory vst3|lv2 [RATE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return usage();
    const bool vst3 = std::strcmp(argv[1], "vst3") == 0;
    if (!vst3 && std::strcmp(argv[1], "lv2") != 0)
        return usage();
    const double rate = argc == 3 ? std::atof(argv[2]) : 48000.0;
    if (!(rate >= 8000.0 && rate <= 768000.0))
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (vst3)
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();
    const double empty = residentBytes();

    if (vst3) {
        format->findAllTypesForFile(types, TARNOVA_VST3_PATH);
    } else {
        const juce::File bundle(TARNOVA_LV2_PATH);
        format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false);
        format->findAllTypesForFile(types, lv2Uri);
    }
    if (types.size() != 1) {
        std::fprintf(stderr, "instance-memory: the plug-in was not found\n");
        return 1;
    }
    juce::String error;
    auto instance = format->createInstanceFromDescription(*types[0], rate, blockSize, error);
    if (instance == nullptr) {
        std::fprintf(stderr, "instance-memory: %s\n", error.toRawUTF8());
        return 1;
    }
    const double created = residentBytes();

    instance->setPlayConfigDetails(2, 2, rate, blockSize);
    instance->prepareToPlay(rate, blockSize);
    const double prepared = residentBytes();

    // Noise at every shimmer and echo setting the defaults have, so every stage runs.
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(1);
    const int blocks = (int) (audioSeconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
        instance->processBlock(buffer, midi);
    }
    const double played = residentBytes();

    std::printf("%s at %.0f Hz: resident MiB (above the empty host)\n", vst3 ? "VST3" : "LV2", rate);
    std::printf("  empty host    %7.1f\n", empty / bytesPerMiB);
    std::printf("  created       %7.1f  (+%.1f)\n", created / bytesPerMiB, (created - empty) / bytesPerMiB);
    std::printf("  prepared      %7.1f  (+%.1f)\n", prepared / bytesPerMiB, (prepared - empty) / bytesPerMiB);
    std::printf("  after %2.0f s    %7.1f  (+%.1f)\n", audioSeconds, played / bytesPerMiB,
                (played - empty) / bytesPerMiB);
    instance->releaseResources();
    instance.reset();
    return 0;
}
