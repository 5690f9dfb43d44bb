#pragma once
// Shared by the fuzzing programs: the framework started once, a throw-away home folder (a
// processor writes its preset folder below it), and framework assertions turned into crashes
// so that the fuzzer keeps the input that raised one.

#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace fuzz_support {

// True while an input is being run: only assertions raised by an input count as its crash
// (the framework also asserts when the process ends without shutting it down, see below).
inline bool runningAnInput = false;

class CrashOnAssertion : public juce::Logger {
    void logMessage(const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (runningAnInput && message.startsWith("JUCE Assertion failure"))
            std::abort();
    }
};

// Marks the run of one input for this object's lifetime.
struct RunningAnInput {
    RunningAnInput() { runningAnInput = true; }
    ~RunningAnInput() { runningAnInput = false; }
};

// The one processor of a fuzzing run, created on first use in a home folder of its own that is
// removed when the run ends normally. The framework, the logger and the processor stay alive
// until the process ends: libFuzzer leaves through exit(), and nothing is gained by shutting
// the framework down behind it.
inline juce::ScopedJuceInitialiser_GUI* framework = nullptr;
inline CrashOnAssertion* logger = nullptr;

inline AudioPluginAudioProcessor& processor()
{
    static AudioPluginAudioProcessor* const instance = [] {
        // In memory where there is such a file system: each preset input is written to a file,
        // and a disk would flush every one of them.
        std::string pattern = juce::File("/dev/shm").isDirectory() ? "/dev/shm/tarnova-fuzz-home-XXXXXX"
                                                                    : "/tmp/tarnova-fuzz-home-XXXXXX";
        const char* home = mkdtemp(pattern.data());
        if (home == nullptr)
            std::abort();
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        std::atexit([] { juce::File(juce::String(std::getenv("HOME"))).deleteRecursively(); });

        framework = new juce::ScopedJuceInitialiser_GUI();
        logger = new CrashOnAssertion();
        juce::Logger::setCurrentLogger(logger);
        return new AudioPluginAudioProcessor();
    }();
    return *instance;
}

} // namespace fuzz_support
