// tarnova-render: renders a stereo WAV file through the plug-in, offline, the way a host would
// drive it, and writes the result as a 32-bit float WAV file at the input's sample rate.
//
// Every check that can fail is made before the output is created; the output is written to a
// temporary file beside the target and moved into place only once the whole render succeeded,
// so a failed or interrupted run never leaves a partial file behind.
//
// The input is read through libsndfile, which checks a WAV header against the file it is in (a
// header that promises more audio than the file holds is held to what is there) and reads every
// WAV sample format: 8- to 32-bit integer PCM including 12- and 20-bit, 32- and 64-bit float,
// A-law, mu-law and ADPCM. It is fuzzed continuously upstream.

#include "au_standin.h"

#include "PluginProcessor.h"
#include "mrw/XmlReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* programName = "tarnova-render";

constexpr double defaultBpm = 120.0;
constexpr int defaultBlockSize = 512;

// Limits of what the command line accepts.
constexpr double minimumBpm = 1.0;
constexpr double maximumBpm = 999.0;
constexpr int maximumBlockSize = 65536;
constexpr double maximumTailSeconds = 3600.0;         // one hour of echoes is plenty
constexpr double automaticTailCapSeconds = 60.0;      // without --tail: at most a minute of it
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;        // the processor's memory grows with the rate

// The progress line appears once a render has taken this long, and is redrawn at most this often
// on a terminal; into a file or pipe it is written as whole lines, less often.
constexpr double progressDelayMs = 2000.0;
constexpr double progressIntervalTerminalMs = 250.0;
constexpr double progressIntervalLogMs = 2000.0;

constexpr int outputBitsPerSample = 32;                // 32-bit WAV files hold float samples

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

std::string quoted(const juce::String& text)
{
    return "'" + text.toStdString() + "'";
}

// Reads a whole text as a finite number; nothing else may follow it.
std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatNumber(double value)
{
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

std::optional<Failure> parseCommandLine(int argc, char** argv, Options& options)
{
    std::vector<juce::String> positional;
    for (int i = 1; i < argc; ++i) {
        const juce::String arg = juce::CharPointer_UTF8(argv[i]);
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
            if (! bpm || *bpm < minimumBpm || *bpm > maximumBpm)
                return Failure { "bad --bpm value " + quoted(value) + ": needs a tempo from "
                                     + formatNumber(minimumBpm) + " to " + formatNumber(maximumBpm),
                                 2 };
            options.bpm = *bpm;
        } else if (arg == "--block") {
            if (auto failure = takeValue(value))
                return failure;
            const auto block = parseNumber(value);
            if (! block || *block != std::floor(*block) || *block < 1 || *block > maximumBlockSize)
                return Failure { "bad --block value " + quoted(value) + ": needs a whole number of frames from 1 to "
                                     + std::to_string(maximumBlockSize),
                                 2 };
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

    if (options.help || options.listParameters)
        return std::nullopt;
    if (positional.size() != 2)
        return Failure { "needs an input and an output file, got " + std::to_string(positional.size())
                             + " file argument(s) (see --help)",
                         2 };
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return std::nullopt;
}

// The processor prints its build information to standard output when it is constructed; here
// standard output is the tool's own, so that report goes to /dev/null.
std::unique_ptr<tarnova::AudioUnitStandIn> createQuietly()
{
    std::fflush(stdout);
    std::cout.flush();
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (savedStdout >= 0 && devNull >= 0)
        dup2(devNull, STDOUT_FILENO);

    auto standIn = std::make_unique<tarnova::AudioUnitStandIn>();

    std::fflush(stdout);
    std::cout.flush();
    if (savedStdout >= 0 && devNull >= 0)
        dup2(savedStdout, STDOUT_FILENO);
    if (devNull >= 0)
        close(devNull);
    if (savedStdout >= 0)
        close(savedStdout);
    return standIn;
}

juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID == id)
                return ranged;
    return nullptr;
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
bool namesAParameter(juce::AudioProcessor& processor, const juce::XmlElement& document)
{
    for (const auto* child : document.getChildIterator())
        if (child->getTagName().equalsIgnoreCase("PARAMETER")
            && findParameter(processor, child->getStringAttribute("id")) != nullptr)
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

std::optional<Failure> applySettings(juce::AudioProcessor& processor, const std::vector<juce::String>& settings)
{
    // Every value is checked before the first is applied, so the order of mistakes does not matter.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> values;
    for (const auto& setting : settings) {
        const auto id = setting.upToFirstOccurrenceOf("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf("=", false, false);
        auto* parameter = findParameter(processor, id);
        if (parameter == nullptr)
            return Failure { "unknown parameter " + quoted(id) + " (see --list-parameters)" };
        float normalised = 0.0f;
        if (auto failure = normalisedValueOf(*parameter, text, normalised))
            return failure;
        values.emplace_back(parameter, normalised);
    }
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

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
         | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Where a RIFF WAV file's data chunk starts and how many bytes its header claims for it; none
// for files without such a chunk (RF64 keeps its lengths elsewhere).
struct DataChunk {
    int64_t offset = 0;
    int64_t claimedBytes = 0;
};

std::optional<DataChunk> findDataChunk(int fd, int64_t fileSize)
{
    constexpr int64_t riffHeaderBytes = 12; // "RIFF", the RIFF length, "WAVE"
    constexpr int64_t chunkHeaderBytes = 8; // identifier and length
    unsigned char header[riffHeaderBytes];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)
        || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // Every step moves on by at least a chunk header, so the walk ends at the end of the file.
    for (int64_t at = riffHeaderBytes; at + chunkHeaderBytes <= fileSize;) {
        unsigned char chunk[chunkHeaderBytes];
        if (pread(fd, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk))
            return std::nullopt;
        const int64_t length = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
            return DataChunk { at + chunkHeaderBytes, length };
        at += chunkHeaderBytes + length + (length & 1); // chunks are padded to even lengths
    }
    return std::nullopt;
}

// The input file, open for reading through libsndfile.
class WavInput {
public:
    WavInput() = default;
    ~WavInput()
    {
        if (file != nullptr)
            sf_close(file);
    }
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    std::optional<Failure> open(const juce::File& path)
    {
        const auto name = quoted(path.getFullPathName());
        // Not blocking: opening a pipe would wait for a writer.
        const int fd = ::open(path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return Failure { "input file " + name + (errno == ENOENT ? " does not exist" : " cannot be read") };
        struct stat status {};
        if (fstat(fd, &status) != 0 || ! S_ISREG(status.st_mode)) {
            ::close(fd);
            return Failure { "input " + name + (S_ISDIR(status.st_mode) ? " is a folder" : " is not a regular file") };
        }
        device = status.st_dev;
        inode = status.st_ino;
        const auto chunk = findDataChunk(fd, status.st_size);

        file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE); // closes fd from here on, also on failure
        if (file == nullptr) {
            if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
                return Failure { "input " + name + " is not a WAV file" };
            return Failure { "input " + name + " cannot be read as a WAV file: " + sf_strerror(nullptr) };
        }
        const int container = info.format & SF_FORMAT_TYPEMASK;
        if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64)
            return Failure { "input " + name + " is not a WAV file (it is " + describeContainer(container) + ")" };

        if (chunk && chunk->offset + chunk->claimedBytes > status.st_size)
            shortfall = "input " + name + " is cut short: its header claims " + std::to_string(chunk->claimedBytes)
                        + " bytes of audio, the file holds " + std::to_string(status.st_size - chunk->offset)
                        + "; rendering the " + std::to_string(info.frames) + " frames that are there";
        return std::nullopt;
    }

    int channels() const { return info.channels; }
    double sampleRate() const { return info.samplerate; }
    int64_t frames() const { return info.frames; }
    // A line for the user when the header promises more audio than the file holds; else empty.
    const std::string& cutShort() const { return shortfall; }
    bool isSameFileAs(const struct stat& other) const { return other.st_dev == device && other.st_ino == inode; }

    // Reads the next `count` frames into the first two channels of `block`.
    bool read(juce::AudioBuffer<float>& block, int count)
    {
        interleaved.resize(static_cast<size_t>(count) * 2);
        if (sf_readf_float(file, interleaved.data(), count) != count)
            return false;
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample(channel, i, interleaved[static_cast<size_t>(i) * 2 + static_cast<size_t>(channel)]);
        return true;
    }

private:
    static std::string describeContainer(int container)
    {
        SF_FORMAT_INFO format {};
        format.format = container;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name != nullptr)
            return format.name;
        return "another format";
    }

    SNDFILE* file = nullptr;
    SF_INFO info {};
    dev_t device {};
    ino_t inode {};
    std::string shortfall;
    std::vector<float> interleaved;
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
    auto& processor = standIn->processor();
    processor.setNonRealtime(true);

    if (options.statePath.isNotEmpty()) {
        auto* plugin = dynamic_cast<AudioPluginAudioProcessor*>(&processor);
        if (plugin == nullptr)
            return Failure { "the processor cannot take a state document" };
        if (auto failure = applyState(*plugin, cwd.getChildFile(options.statePath)))
            return failure;
    }
    if (auto failure = applySettings(processor, options.settings))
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
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return Failure { "cannot write into " + quoted(outputFile.getParentDirectory().getFullPathName()) };
        writer.reset(wav.createWriterFor(stream.get(), sampleRate, 2, outputBitsPerSample, {}, 0));
        if (writer == nullptr)
            return Failure { "cannot create a WAV writer for " + formatNumber(sampleRate) + " Hz" };
        stream.release(); // the writer owns the stream now
    }

    const int64_t inputFrames = input.frames();
    const double tailSeconds = options.tailSeconds ? *options.tailSeconds : automaticTailSeconds(*standIn);
    const int64_t tailFrames = std::llround(tailSeconds * sampleRate);
    const int64_t totalFrames = inputFrames + tailFrames;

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
        if (! writer->writeFromAudioSampleBuffer(block, 0, frames))
            return Failure { "writing the output failed" };
        position += frames;
        progress.update(position);
    }
    progress.finish();

    writer.reset(); // completes the WAV header and closes the file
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

int main(int argc, char** argv)
{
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
