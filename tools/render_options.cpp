/*
 * Reads tarnova-render's command line into Options and holds the helpers its checks and messages
 * share. parseCommandLine walks the arguments once, in order. An option that takes a value pulls
 * the next argument through takeValue, numbers are read by parseNumber and checked against the
 * limits here, and any other argument not starting with a dash counts as a file. The first mistake
 * ends parsing with a Failure of exit status 2. --help and --list-parameters lift the need for the
 * two file arguments.
 */
#include "render_options.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tarnova::render {

namespace {

// Limits of what the command line accepts.
constexpr double minimumBpm = 1.0;
constexpr double maximumBpm = 999.0;
constexpr int maximumBlockSize = 65536;
constexpr double maximumTailSeconds = 3600.0;         // one hour of echoes is plenty

} // namespace

const char* const usageText =
    "usage: tarnova-render IN.wav OUT.wav [--set id=value]... [--state FILE] [--bpm N]\n"
    "                      [--block N] [--tail SECONDS]\n"
    "       tarnova-render --list-parameters\n"
    "\n"
    "Renders the stereo WAV file IN.wav through QX_Tarnova and writes OUT.wav as 32-bit float\n"
    "at the input's sample rate.\n"
    "\n"
    "  --set id=value     set a parameter, in its own units: delay_time_base=500 (ms),\n"
    "                     delay_tempo_base=1/4 (a note value), oversampling_factor=3,\n"
    "                     is_bypassed=on (0/1/on/off/true/false); applied in order\n"
    "  --state FILE       apply a state document or preset file before the --set values\n"
    "  --bpm N            host tempo for synchronised delays (default 120)\n"
    "  --block N          frames per render call (default 512)\n"
    "  --tail SECONDS     silence appended to the input so the echoes are heard (default: the\n"
    "                     tail the plug-in reports for the settings, printed, at most 60 s)\n"
    "  --list-parameters  print each parameter's identifier, name, range and default\n";

std::string quoted(const juce::String& text)
{
    return "'" + text.toStdString() + "'";
}

std::optional<double> parseNumber(const juce::String& text)
{
    // Trimming lets " 12 " through: strtod skips leading spaces itself, but trailing ones would
    // stop the end check below.
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // The end pointer must reach the end of the text, so "500ms" stops at 'm' and is refused.
    // isfinite refuses "inf", "nan" and overflow such as "1e999", which strtod returns as
    // infinity.
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatNumber(double value)
{
    std::ostringstream out;
    // Ten significant digits in the default format, so 999.0 prints as "999" and 0.1 as "0.1",
    // without trailing zeros.
    out.precision(10);
    out << value;
    return out.str();
}

std::optional<Failure> parseCommandLine(int argc, char** argv, Options& options)
{
    std::vector<juce::String> positional;
    for (int i = 1; i < argc; ++i) {
        const juce::String arg = juce::CharPointer_UTF8(argv[i]);
        // Advances i past the value so the loop does not read the value again as an argument. An
        // option given last, with nothing after it, fails.
        const auto takeValue = [&](juce::String& value) -> std::optional<Failure> {
            if (i + 1 >= argc)
                return Failure { arg + " needs a value", 2 };
            value = juce::CharPointer_UTF8(argv[++i]);
            return std::nullopt;
        };

        juce::String value;
        if (arg == "--list-parameters") {
            options.listParameters = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--set") {
            if (auto failure = takeValue(value))
                return failure;
            // Refuses "gain" (no '=') and "=5" (empty id). "gain=" passes here with an empty
            // value.
            if (! value.containsChar('=') || value.upToFirstOccurrenceOf("=", false, false).isEmpty())
                return Failure { "--set needs id=value, got " + quoted(value), 2 };
            options.settings.push_back(value);
        } else if (arg == "--state") {
            if (auto failure = takeValue(value))
                return failure;
            options.statePath = value;
        } else if (arg == "--bpm") {
            if (auto failure = takeValue(value))
                return failure;
            const auto bpm = parseNumber(value);
            // Both limits are inclusive: "1" and "999" pass, "0" and "1000" fail.
            if (! bpm || *bpm < minimumBpm || *bpm > maximumBpm)
                return Failure { "bad --bpm value " + quoted(value) + ": needs a tempo from "
                                     + formatNumber(minimumBpm) + " to " + formatNumber(maximumBpm),
                                 2 };
            options.bpm = *bpm;
        } else if (arg == "--block") {
            if (auto failure = takeValue(value))
                return failure;
            const auto block = parseNumber(value);
            // The floor check refuses fractions such as 512.5. parseNumber has already refused
            // NaN, so the comparisons are meaningful.
            if (! block || *block != std::floor(*block) || *block < 1 || *block > maximumBlockSize)
                return Failure { "bad --block value " + quoted(value) + ": needs a whole number of frames from 1 to "
                                     + std::to_string(maximumBlockSize),
                                 2 };
            // The cast is exact, because the value is whole and at most 65536.
            options.blockSize = static_cast<int>(*block);
        } else if (arg == "--tail") {
            if (auto failure = takeValue(value))
                return failure;
            const auto tail = parseNumber(value);
            if (! tail || *tail < 0.0 || *tail > maximumTailSeconds)
                return Failure { "bad --tail value " + quoted(value) + ": needs seconds from 0 to "
                                     + formatNumber(maximumTailSeconds),
                                 2 };
            options.tailSeconds = *tail;
        } else if (arg.startsWith("-") && arg.length() > 1) {
            return Failure { "unknown option " + quoted(arg) + " (see --help)", 2 };
        } else {
            positional.push_back(arg);
        }
    }

    // With --help or --list-parameters the file count is not checked. Any file arguments are
    // ignored and the paths stay empty.
    if (options.help || options.listParameters)
        return std::nullopt;
    // Exactly two files are needed: one or three gives "got 1" or "got 3". The first is the input,
    // the second the output.
    if (positional.size() != 2)
        return Failure { "needs an input and an output file, got " + std::to_string(positional.size())
                             + " file argument(s) (see --help)",
                         2 };
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return std::nullopt;
}

} // namespace tarnova::render
