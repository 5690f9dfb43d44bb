#pragma once
// tarnova-render's command line: the options with their limits and usage text, and the failure
// with its one-line message that the tool ends with.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnova::render {

inline constexpr const char* programName = "tarnova-render";

constexpr double defaultBpm = 120.0;
constexpr int defaultBlockSize = 512;

extern const char* const usageText;

// A failure with its one-line message; exit status 2 for a bad command line, 1 otherwise.
struct Failure {
    juce::String message;
    int exitCode = 1;
};

struct Options {
    juce::String inputPath;
    juce::String outputPath;
    std::vector<juce::String> settings; // "id=value", in command-line order
    juce::String statePath;
    double bpm = defaultBpm;
    int blockSize = defaultBlockSize;
    std::optional<double> tailSeconds; // the plug-in's own tail when not given
    bool listParameters = false;
    bool help = false;
};

// A text in single quotes, for messages.
std::string quoted(const juce::String& text);

// Reads a whole text as a finite number; nothing else may follow it.
std::optional<double> parseNumber(const juce::String& text);

// A number as messages and listings show it: up to ten significant digits.
std::string formatNumber(double value);

// Fills `options` from the arguments, or says what is wrong with them (exit status 2).
std::optional<Failure> parseCommandLine(int argc, char** argv, Options& options);

} // namespace tarnova::render
