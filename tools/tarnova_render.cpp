// tarnova-render: renders a stereo WAV file through the plug-in, offline, the way a host would
// drive it, and writes the result as a 32-bit float WAV file at the input's sample rate.
//
// Every check that can fail is made before the output is created; the output is written to a
// temporary file beside the target and moved into place only once the whole render succeeded,
// so a failed or interrupted run never leaves a partial file behind. This file holds the render
// itself; the command line is read in render_options, the input in wav_input, and the output
// is written by wav_output.

#include "au_standin.h"
#include "quiet_construction.h"
#include "render_options.h"
#include "wav_input.h"
#include "wav_output.h"

#include "PluginProcessor.h"
#include "mrw/XmlReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnova::render {
namespace {

// Sample rates the renderer accepts.
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;        // the processor's memory grows with the rate

// Without --tail, the tail the plug-in reports, at most a minute of it.
constexpr double automaticTailCapSeconds = 60.0;

// The progress line appears once a render has taken this long, and is redrawn at most this often
// on a terminal; into a file or pipe it is written as whole lines, less often.
constexpr double progressDelayMs = 2000.0;
constexpr double progressIntervalTerminalMs = 250.0;
constexpr double progressIntervalLogMs = 2000.0;

// The processor's build report stays off standard output, which holds the tool's own results.
std::unique_ptr<tarnova::AudioUnitStandIn> createQuietly()
{
    return tarnova::constructQuietly([] { return std::make_unique<tarnova::AudioUnitStandIn>(); });
}

std::string describeRange(const juce::RangedAudioParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return "off/on";
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
        return choice->choices.joinIntoString(" ").toStdString();
    const auto& range = parameter.getNormalisableRange();
    return formatNumber(range.start) + " .. " + formatNumber(range.end);
}

std::string describeDefault(const juce::RangedAudioParameter& parameter)
{
    const float normalised = parameter.getDefaultValue();
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return normalised >= 0.5f ? "on" : "off";
    if (dynamic_cast<const juce::AudioParameterChoice*>(&parameter) != nullptr)
        return parameter.getText(normalised, 64).toStdString();
    return formatNumber(parameter.convertFrom0to1(normalised));
}

void listParameters(juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        std::cout << ranged->paramID.toStdString() << "\t\"" << ranged->getName(256).toStdString()
                  << "\"\t" << describeRange(*ranged) << "\tdefault " << describeDefault(*ranged) << "\n";
    }
    std::cout.flush();
}

// Turns a value in the parameter's own units into its normalised value, or says what is wrong.
std::optional<Failure> normalisedValueOf(const juce::RangedAudioParameter& parameter,
                                         const juce::String& text, float& normalised)
{
    const auto& id = parameter.paramID;
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr) {
        const auto word = text.trim().toLowerCase();
        if (word == "1" || word == "on" || word == "true") {
            normalised = 1.0f;
            return std::nullopt;
        }
        if (word == "0" || word == "off" || word == "false") {
            normalised = 0.0f;
            return std::nullopt;
        }
        return Failure { "bad value " + quoted(text) + " for " + id.toStdString()
                         + ": needs 0/1/on/off/true/false" };
    }

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter)) {
        const int index = choice->choices.indexOf(text.trim(), true);
        if (index < 0)
            return Failure { "bad value " + quoted(text) + " for " + id.toStdString()
                             + ": not one of its note values (" + describeRange(parameter) + ")" };
        normalised = parameter.convertTo0to1(static_cast<float>(index));
        return std::nullopt;
    }

    const auto number = parseNumber(text);
    if (! number)
        return Failure { "bad value " + quoted(text) + " for " + id.toStdString() + ": not a number" };
    const auto& range = parameter.getNormalisableRange();
    if (*number < range.start || *number > range.end)
        return Failure { "value " + quoted(text) + " for " + id.toStdString() + " is out of range "
                         + formatNumber(range.start) + " .. " + formatNumber(range.end) };
    if (dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr && *number != std::floor(*number))
        return Failure { "bad value " + quoted(text) + " for " + id.toStdString() + ": needs a whole number" };
    normalised = parameter.convertTo0to1(static_cast<float>(*number));
    return std::nullopt;
}

// Framework assertions are for the developers of this program and are never shown to its user
// (the test suite, which runs the same processor, turns each one into a failure). Everything
// else the framework logs goes to standard error as usual.
class UserFacingLogger : public juce::Logger {
    void logMessage(const juce::String& message) override
    {
        if (!message.startsWith("JUCE Assertion failure"))
            std::cerr << message << std::endl;
    }
};

// The temporary output file, removed by the signal handler when the user stops a render. Set
// only while the file may exist; read by the handler, so kept as plain characters.
char temporaryOutputPath[PATH_MAX];
volatile std::sig_atomic_t temporaryOutputArmed = 0;

constexpr int stoppingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

// Ctrl-C, a termination request, a closed terminal or a closed pipe: remove the unfinished
// output, say so, and end with the signal's own status, as the shell expects of a stopped
// program. Only async-signal-safe calls.
extern "C" void stopRendering(int signalNumber)
{
    if (temporaryOutputArmed)
        unlink(temporaryOutputPath);
    static const char message[] = "tarnova-render: stopped; no output written\n";
    if (signalNumber != SIGPIPE) {
        const ssize_t written = write(STDERR_FILENO, message, sizeof(message) - 1);
        (void) written; // nothing more can be done if standard error is gone
    }
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void handleStoppingSignals()
{
    struct sigaction action {};
    action.sa_handler = stopRendering;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : stoppingSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : stoppingSignals)
        sigaction(signalNumber, &action, nullptr);
}

// Arms the handler with the temporary file's path for its lifetime; the file itself belongs to
// a juce::TemporaryFile, which removes it on every other way out.
class TemporaryOutputGuard {
public:
    explicit TemporaryOutputGuard(const juce::File& temporary)
    {
        const auto path = temporary.getFullPathName().toStdString();
        if (path.size() < sizeof(temporaryOutputPath)) {
            std::memcpy(temporaryOutputPath, path.c_str(), path.size() + 1);
            temporaryOutputArmed = 1;
        }
    }
    ~TemporaryOutputGuard() { temporaryOutputArmed = 0; }
    TemporaryOutputGuard(const TemporaryOutputGuard&) = delete;
    TemporaryOutputGuard& operator=(const TemporaryOutputGuard&) = delete;
};

// True when the document has a child that the processor's reader applies: a PARAMETER element
// (tag in any letter case) whose id is a parameter's identifier exactly.
bool namesAParameter(const AudioPluginAudioProcessor& processor, const juce::XmlElement& document)
{
    for (const auto* child : document.getChildIterator())
        if (child->getTagName().equalsIgnoreCase("PARAMETER")
            && processor.findParameter(child->getStringAttribute("id")) != nullptr)
            return true;
    return false;
}

std::optional<Failure> applyState(AudioPluginAudioProcessor& processor, const juce::File& file)
{
    const auto reading = mrw::readXmlFile(file);
    if (reading.element == nullptr)
        return Failure { "state file " + quoted(file.getFullPathName()) + " " + reading.refusal.toStdString() };
    // The processor quietly passes over children it does not know; a document in which nothing
    // names a parameter would render as if no state had been given, so it is refused here.
    if (! namesAParameter(processor, *reading.element))
        return Failure { "state file " + quoted(file.getFullPathName()) + " holds no parameter values" };
    processor.setStateXml(*reading.element);
    return std::nullopt;
}

// A float parameter keeps its values on its step (0.01 of its unit): a value between two steps
// becomes the nearer one, which can change the sound (Repeats 0.995 becomes 1.00, a held loop).
// Says so when the value used differs from the one given by more than single precision
// accounts for; empty otherwise.
std::string roundingNote(const juce::RangedAudioParameter& parameter, const juce::String& text, float normalised)
{
    if (dynamic_cast<const juce::AudioParameterFloat*>(&parameter) == nullptr)
        return {};
    const auto given = parseNumber(text);
    if (! given)
        return {};
    const float used = parameter.convertFrom0to1(normalised);
    const float magnitude = std::max(std::fabs(static_cast<float>(*given)), std::fabs(used));
    const float spacing = std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
    constexpr double representationSpacings = 4.0; // a parse and a round trip through 0..1
    if (std::fabs(static_cast<double>(used) - *given) <= representationSpacings * spacing)
        return {};
    const double step = parameter.getNormalisableRange().interval;
    const int decimals = step > 0.0 && step < 1.0 ? static_cast<int>(std::lround(-std::log10(step))) : 0;
    return parameter.paramID.toStdString() + " " + text.trim().toStdString() + " is rounded to "
         + juce::String(used, decimals).toStdString() + " (the parameter moves in steps of "
         + juce::String(step, decimals).toStdString() + ")";
}

std::optional<Failure> applySettings(AudioPluginAudioProcessor& processor, const std::vector<juce::String>& settings)
{
    // Every value is checked before the first is applied, so the order of mistakes does not matter.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    std::vector<std::string> notes;
    for (const auto& setting : settings) {
        const auto id = setting.upToFirstOccurrenceOf("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf("=", false, false);
        auto* parameter = processor.findParameter(id);
        if (parameter == nullptr)
            return Failure { "unknown parameter " + quoted(id) + " (see --list-parameters)" };
        float normalised = 0.0f;
        if (auto failure = normalisedValueOf(*parameter, text, normalised))
            return failure;
        values.emplace_back(parameter, normalised);
        if (auto note = roundingNote(*parameter, text, normalised); ! note.empty())
            notes.push_back(std::move(note));
    }
    for (const auto& note : notes)
        std::cerr << programName << ": " << note << std::endl;
    for (const auto& [parameter, normalised] : values)
        parameter->setValueNotifyingHost(normalised);
    return std::nullopt;
}

class ProgressLine {
public:
    explicit ProgressLine(int64_t totalFrames)
        : total(totalFrames), start(juce::Time::getMillisecondCounterHiRes()), terminal(isatty(STDERR_FILENO) != 0)
    {
    }

    void update(int64_t done)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        const double interval = terminal ? progressIntervalTerminalMs : progressIntervalLogMs;
        if (now - start < progressDelayMs || now - lastShown < interval)
            return;
        lastShown = now;
        show(done);
    }

    void finish()
    {
        if (lastShown > 0.0) {
            show(total);
            if (terminal)
                std::cerr << std::endl;
        }
    }

private:
    void show(int64_t done) const
    {
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (terminal)
            std::cerr << "\r" << programName << ": rendering " << percent << "%" << std::flush;
        else
            std::cerr << programName << ": rendering " << percent << "%" << std::endl;
    }

    int64_t total;
    double start;
    bool terminal;
    double lastShown = 0.0;
};

// The tail the plug-in reports for its settings, as a host asks for it, capped at a minute
// with a note when it is longer or endless. What was reported goes to standard output in one
// line, to a tenth of a second. One empty render call first lets the plug-in see the host
// tempo, which a synchronised delay's tail depends on.
double automaticTailSeconds(tarnova::AudioUnitStandIn& standIn)
{
    float silence[1] = {};
    float* const channels[2] = { silence, silence };
    standIn.render(channels, channels, 0);
    const double tail = standIn.tailTimeSeconds();
    const std::string reported = std::isinf(tail) ? "endless" : formatNumber(std::round(tail * 10.0) / 10.0) + " s";
    std::cout << "tail: " << reported << ", as the plug-in reports it for these settings" << std::endl;
    if (tail <= automaticTailCapSeconds)
        return tail;
    std::cerr << programName << ": "
              << (std::isinf(tail) ? std::string("the tail does not end with these settings")
                                   : "the tail lasts " + formatNumber(std::round(tail)) + " s")
              << "; rendering " << formatNumber(automaticTailCapSeconds) << " s of it (--tail sets the length)"
              << std::endl;
    return automaticTailCapSeconds;
}

std::optional<Failure> render(const Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inputFile = cwd.getChildFile(options.inputPath);
    const auto outputFile = cwd.getChildFile(options.outputPath);

    WavInput input;
    if (auto failure = input.open(inputFile))
        return failure;

    // An existing output is replaced only when it is a regular file, and never when it is the
    // input itself (under another name, through a link, or a hard link of it).
    struct stat outputStatus {};
    if (stat(outputFile.getFullPathName().toRawUTF8(), &outputStatus) == 0) {
        if (S_ISDIR(outputStatus.st_mode))
            return Failure { "output " + quoted(outputFile.getFullPathName()) + " is a folder" };
        if (! S_ISREG(outputStatus.st_mode))
            return Failure { "output " + quoted(outputFile.getFullPathName()) + " is not a regular file" };
        if (input.isSameFileAs(outputStatus))
            return Failure { "output " + quoted(outputFile.getFullPathName()) + " is the input file" };
    }
    if (! outputFile.getParentDirectory().isDirectory())
        return Failure { "output folder " + quoted(outputFile.getParentDirectory().getFullPathName())
                         + " does not exist" };

    if (input.channels() != 2)
        return Failure { "input " + quoted(inputFile.getFullPathName()) + " has " + std::to_string(input.channels())
                         + " channel(s); a stereo (2-channel) WAV file is needed" };
    const double sampleRate = input.sampleRate();
    if (sampleRate < minimumSampleRate || sampleRate > maximumSampleRate)
        return Failure { "input sample rate " + formatNumber(sampleRate) + " Hz is outside "
                         + formatNumber(minimumSampleRate) + " .. " + formatNumber(maximumSampleRate) + " Hz" };

    auto standIn = createQuietly();
    auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(&standIn->processor());
    if (processor == nullptr)
        return Failure { "the plug-in's processor is not QX_Tarnova's" };
    processor->setNonRealtime(true);

    if (options.statePath.isNotEmpty())
        if (auto failure = applyState(*processor, cwd.getChildFile(options.statePath)))
            return failure;
    if (auto failure = applySettings(*processor, options.settings))
        return failure;

    standIn->setTempo(options.bpm);
    if (standIn->initialise(sampleRate, options.blockSize) != tarnova::HostStatus::ok)
        return Failure { "the plug-in refused a stereo layout at " + formatNumber(sampleRate) + " Hz" };

    if (! input.cutShort().empty())
        std::cerr << programName << ": " << input.cutShort() << std::endl;

    // Written beside the target and moved into place at the end; deleted if anything fails or
    // the user stops the render.
    juce::TemporaryFile temporary(outputFile);
    const TemporaryOutputGuard guard(temporary.getFile());
    const int64_t inputFrames = input.frames();
    const double tailSeconds = options.tailSeconds ? *options.tailSeconds : automaticTailSeconds(*standIn);
    const int64_t tailFrames = std::llround(tailSeconds * sampleRate);
    const int64_t totalFrames = inputFrames + tailFrames;

    WavOutput writer;
    if (! writer.open(temporary.getFile().createOutputStream(), 2, static_cast<int>(sampleRate), totalFrames))
        return Failure { "cannot write into " + quoted(outputFile.getParentDirectory().getFullPathName()) };

    juce::AudioBuffer<float> block(2, options.blockSize);
    ProgressLine progress(totalFrames);
    for (int64_t position = 0; position < totalFrames;) {
        const int frames = static_cast<int>(std::min<int64_t>(options.blockSize, totalFrames - position));
        block.clear();
        if (position < inputFrames) {
            const int fromInput = static_cast<int>(std::min<int64_t>(frames, inputFrames - position));
            if (! input.read(block, fromInput))
                return Failure { "reading the input failed at frame " + std::to_string(position) };
        }
        const auto status = standIn->render(block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), frames);
        if (status != tarnova::HostStatus::ok)
            return Failure { "the plug-in refused a render call (status " + std::to_string(static_cast<int>(status)) + ")" };
        if (! writer.write(block, frames))
            return Failure { "writing the output failed" };
        position += frames;
        progress.update(position);
    }
    progress.finish();

    if (! writer.close())
        return Failure { "writing the output failed" };
    if (! temporary.overwriteTargetFileWithTemporary())
        return Failure { "cannot move the rendered file to " + quoted(outputFile.getFullPathName()) };
    return std::nullopt;
}

int fail(const Failure& failure)
{
    std::cerr << programName << ": " << failure.message.toStdString() << std::endl;
    return failure.exitCode;
}

int run(const Options& options)
{
    if (options.listParameters) {
        auto standIn = createQuietly();
        listParameters(standIn->processor());
        return 0;
    }

    handleStoppingSignals();
    if (auto failure = render(options))
        return fail(*failure);
    return 0;
}

} // namespace
} // namespace tarnova::render

int main(int argc, char** argv)
{
    using namespace tarnova::render;
    Options options;
    if (auto failure = parseCommandLine(argc, argv, options))
        return fail(*failure);
    if (options.help) {
        std::cout << usageText;
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    UserFacingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    const auto result = run(options);
    juce::Logger::setCurrentLogger(nullptr);
    return result;
}
