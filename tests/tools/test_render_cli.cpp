// The tarnova-render command: errors (non-zero exit, one line naming the problem, no output),
// the format, header and length of what it writes, bypass and the order of --state and --set,
// the note on values rounded to a parameter's step, and the parameter list.

#include "hostile_documents.h"
#include "parameter_definitions.h"
#include "test_support.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// The processors made here (and by the renderer) create their preset folder below the home
// folder: keep it a throw-away one.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

struct CommandResult {
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

std::string shellQuoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''").toStdString() + "'";
}

class RenderCli : public testing::Test {
protected:
    void SetUp() override
    {
        dir = test_support::makeUniqueTemporaryFolder("tarnova_render_test");
        ASSERT_TRUE(dir.isDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Runs the renderer in the fixture folder; stderr goes to a file of its own.
    CommandResult run(const juce::StringArray& args)
    {
        // Beside the folder, not in it: the folder must hold only what the renderer writes.
        const auto errFile = juce::File(dir.getFullPathName() + ".stderr");
        std::string command = "cd " + shellQuoted(dir.getFullPathName()) + " && " + shellQuoted(TARNOVA_RENDER_PATH);
        for (const auto& arg : args)
            command += " " + shellQuoted(arg);
        command += " 2> " + shellQuoted(errFile.getFullPathName());

        const test_support::ShellOutput shell = test_support::runShellCommand(command);
        CommandResult result;
        result.exitCode = shell.exitCode;
        result.out = shell.out;
        result.err = errFile.loadFileAsString();
        errFile.deleteFile();
        // Whatever happened, the user never sees the framework's assertions.
        EXPECT_FALSE(result.err.contains("JUCE Assertion")) << result.err;
        return result;
    }

    // A stereo WAV file written byte by byte: a format chunk with the given format tag and
    // sample size, and a data chunk whose header claims `claimedBytes` and that holds `data`.
    juce::File writeRawWav(const juce::String& name, uint16_t formatTag, uint16_t bits,
                           const std::vector<uint8_t>& data, uint32_t claimedBytes)
    {
        constexpr uint16_t channels = 2;
        constexpr uint32_t rate = 48000;
        const auto blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
        std::vector<uint8_t> bytes;
        const auto text = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
        const auto word = [&](uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        text("RIFF");
        word(4 + 8 + 16 + 8 + claimedBytes, 4);
        text("WAVE");
        text("fmt ");
        word(16, 4);
        word(formatTag, 2);
        word(channels, 2);
        word(rate, 4);
        word(rate * blockAlign, 4);
        word(blockAlign, 2);
        word(bits, 2);
        text("data");
        word(claimedBytes, 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        return file;
    }

    // The rendered output with bypass on, which must be the input's samples as floats.
    void expectBypassedOutput(const std::vector<float>& interleaved)
    {
        auto reader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->lengthInSamples, static_cast<int64_t>(interleaved.size() / 2));
        const auto output = readAll(*reader);
        for (size_t i = 0; i < interleaved.size(); ++i)
            ASSERT_EQ(output.getSample(static_cast<int>(i % 2), static_cast<int>(i / 2)), interleaved[i]) << "sample " << i;
    }

    // A WAV file of a slow ramp per channel, different on each channel, so that any reordering
    // or loss of samples shows.
    juce::File writeWav(const juce::String& name, int channels, double rate, int frames, int bits)
    {
        const auto file = dir.getChildFile(name);
        file.deleteFile(); // an output stream appends to what is there
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), rate, static_cast<unsigned>(channels), bits, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, frames);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> openWav(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
    }

    static juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), static_cast<int>(reader.lengthInSamples));
        reader.read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }

    juce::File dir;
};

TEST_F(RenderCli, BadInputFailsWithOneLineNamingTheProblemAndNoOutput)
{
    writeWav("stereo.wav", 2, 48000.0, 4800, 32);
    writeWav("mono.wav", 1, 48000.0, 4800, 16);
    writeWav("three.wav", 3, 48000.0, 4800, 16);
    dir.getChildFile("text.wav").replaceWithText("this is not a wave file\n");
    dir.getChildFile("broken.tarnova").replaceWithText("<STATE plugin_semver=\"1.1.0\"><PARAMETER id=");
    dir.getChildFile("folder.tarnova").createDirectory();
    // Well-formed XML in which nothing names a parameter: a foreign root, identifiers that are
    // misspelt or in other letter case, a known identifier under another tag or attribute name.
    dir.getChildFile("foreign.tarnova").replaceWithText("<foo/>");
    dir.getChildFile("misspelt.tarnova")
        .replaceWithText("<STATE plugin_semver=\"1.1.0\"><PARAMETER id=\"Wet\" value=\"0.2\"/>"
                         "<PARAMETER id=\"feedback\" value=\"0.9\"/><PARAMETER value=\"0.5\"/></STATE>");
    dir.getChildFile("other_tags.tarnova")
        .replaceWithText("<STATE><SETTING id=\"wet\" value=\"0.2\"/><PARAMETER ID=\"wet\" value=\"0.2\"/></STATE>");
    // The input under other names, and outputs that are not regular files.
    ASSERT_EQ(symlink("stereo.wav", dir.getChildFile("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(link(dir.getChildFile("stereo.wav").getFullPathName().toRawUTF8(),
                   dir.getChildFile("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(mkfifo(dir.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.getChildFile("pipe.tarnova").getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock inputBefore;
    ASSERT_TRUE(dir.getChildFile("stereo.wav").loadFileAsData(inputBefore));

    struct Case {
        juce::StringArray args;
        const char* named; // what the message must name
    };
    const Case cases[] = {
        { { "missing.wav", "out.wav" }, "does not exist" },
        { { "text.wav", "out.wav" }, "not a WAV file" },
        { { "mono.wav", "out.wav" }, "1 channel" },
        { { "three.wav", "out.wav" }, "3 channel" },
        { { "stereo.wav" }, "an input and an output" },
        { { "stereo.wav", "no_such_folder/out.wav" }, "no_such_folder" },
        { { "stereo.wav", "out.wav", "--set", "feedback=0.5" }, "unknown parameter 'feedback'" },
        { { "stereo.wav", "out.wav", "--set", "wet" }, "id=value" },
        { { "stereo.wav", "out.wav", "--set", "delay_time_base=20" }, "out of range" },
        { { "stereo.wav", "out.wav", "--set", "delay_time_offset=2000.5" }, "out of range" },
        { { "stereo.wav", "out.wav", "--set", "oversampling_factor=4" }, "out of range" },
        { { "stereo.wav", "out.wav", "--set", "oversampling_factor=1.5" }, "whole number" },
        { { "stereo.wav", "out.wav", "--set", "wet=abc" }, "not a number" },
        { { "stereo.wav", "out.wav", "--set", "wet=nan" }, "not a number" },
        { { "stereo.wav", "out.wav", "--set", "delay_tempo_base=1/5" }, "note value" },
        { { "stereo.wav", "out.wav", "--set", "is_bypassed=maybe" }, "is_bypassed" },
        { { "stereo.wav", "out.wav", "--set", "wet=0.5", "--set", "spread=2" }, "spread" },
        // A value that would be rounded says nothing when a later one fails: one line.
        { { "stereo.wav", "out.wav", "--set", "wet=0.505", "--set", "spread=2" }, "spread" },
        { { "stereo.wav", "out.wav", "--state", "absent.tarnova" }, "does not exist" },
        { { "stereo.wav", "out.wav", "--state", "folder.tarnova" }, "folder.tarnova" },
        { { "stereo.wav", "out.wav", "--state", "broken.tarnova" }, "not an XML document" },
        { { "stereo.wav", "out.wav", "--state", "foreign.tarnova" }, "foreign.tarnova' holds no parameter values" },
        { { "stereo.wav", "out.wav", "--state", "misspelt.tarnova" }, "misspelt.tarnova' holds no parameter values" },
        { { "stereo.wav", "out.wav", "--state", "other_tags.tarnova" }, "holds no parameter values" },
        { { "stereo.wav", "out.wav", "--state", "pipe.tarnova" }, "pipe.tarnova' is not a regular file" },
        { { "stereo.wav", "out.wav", "--state", "/dev/zero" }, "'/dev/zero' is not a regular file" },
        { { "pipe.wav", "out.wav" }, "pipe.wav' is not a regular file" },
        { { "stereo.wav", "stereo.wav" }, "is the input file" },
        { { "stereo.wav", "./stereo.wav" }, "is the input file" },
        { { "stereo.wav", "link.wav" }, "link.wav' is the input file" },
        { { "link.wav", "hard.wav" }, "hard.wav' is the input file" },
        { { "stereo.wav", "pipe.wav" }, "pipe.wav' is not a regular file" },
        { { "stereo.wav", "/dev/null" }, "'/dev/null' is not a regular file" },
        { { "stereo.wav", "folder.tarnova" }, "folder.tarnova' is a folder" },
        { { "stereo.wav", "out.wav", "--block", "0" }, "--block" },
        { { "stereo.wav", "out.wav", "--block", "1.5" }, "--block" },
        { { "stereo.wav", "out.wav", "--block", "many" }, "--block" },
        { { "stereo.wav", "out.wav", "--bpm", "0" }, "--bpm" },
        { { "stereo.wav", "out.wav", "--bpm", "fast" }, "--bpm" },
        { { "stereo.wav", "out.wav", "--tail", "-1" }, "--tail" },
        { { "stereo.wav", "out.wav", "--tail", "inf" }, "--tail" },
        { { "stereo.wav", "out.wav", "--tail" }, "--tail" },
        { { "stereo.wav", "out.wav", "--loud" }, "--loud" },
    };

    const auto before = filesInDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.joinIntoString(" ").toStdString());
        const auto result = run(c.args);
        EXPECT_NE(result.exitCode, 0);
        const auto message = result.err.trimEnd();
        EXPECT_TRUE(message.isNotEmpty());
        EXPECT_FALSE(message.containsChar('\n')) << message;
        EXPECT_TRUE(message.contains(c.named)) << message;
        EXPECT_EQ(filesInDir(), before) << "a file was left behind";
    }
    juce::MemoryBlock inputAfter;
    ASSERT_TRUE(dir.getChildFile("stereo.wav").loadFileAsData(inputAfter));
    EXPECT_EQ(inputAfter, inputBefore);
    struct stat pipe {};
    ASSERT_EQ(stat(dir.getChildFile("pipe.wav").getFullPathName().toRawUTF8(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST_F(RenderCli, HostileStateFilesAreRefusedInOneLine)
{
    writeWav("stereo.wav", 2, 48000.0, 480, 32);
    for (const auto& document : hostile_documents::all()) {
        SCOPED_TRACE(document.what);
        const auto state = dir.getChildFile("hostile.tarnova");
        ASSERT_TRUE(hostile_documents::writeFile(state, document));
        const auto result = run({ "stereo.wav", "out.wav", "--state", "hostile.tarnova" });
        if (document.wellFormed) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(dir.getChildFile("out.wav").deleteFile());
        } else {
            EXPECT_EQ(result.exitCode, 1);
            const auto message = result.err.trimEnd();
            EXPECT_TRUE(message.startsWith("tarnova-render: state file ")) << message;
            EXPECT_FALSE(message.containsChar('\n')) << message;
        }
        EXPECT_EQ(filesInDir(), juce::StringArray({ "hostile.tarnova", "stereo.wav" }));
    }
}

TEST_F(RenderCli, HeaderThatClaimsMoreThanTheFileHoldsRendersWhatIsThere)
{
    // 16-bit stereo frames of four bytes; what the file holds is rendered, and said in one line.
    const struct {
        const char* what;
        uint32_t claimed;
        int heldBytes;
        int frames;
    } cases[] = {
        { "four megabytes claimed, four hundred bytes there", 4000000, 400, 100 },
        { "a data chunk cut off inside a frame", 4000, 402, 100 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data;
        std::vector<float> expected;
        for (int i = 0; i < c.heldBytes / 2; ++i) {
            const auto sample = static_cast<int16_t>(i * 97 - 9000);
            data.push_back(static_cast<uint8_t>(sample & 0xff));
            data.push_back(static_cast<uint8_t>((sample >> 8) & 0xff));
            if (i < c.frames * 2)
                expected.push_back(static_cast<float>(sample) / 32768.0f); // 16-bit full scale
        }
        writeRawWav("in.wav", 1, 16, data, c.claimed);
        const auto result = run({ "in.wav", "out.wav", "--set", "is_bypassed=on" });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto message = result.err.trimEnd();
        EXPECT_TRUE(message.contains("in.wav' is cut short")) << message;
        EXPECT_TRUE(message.contains("rendering the " + juce::String(c.frames) + " frames")) << message;
        EXPECT_FALSE(message.containsChar('\n')) << message;
        expectBypassedOutput(expected);
        EXPECT_EQ(filesInDir(), juce::StringArray({ "in.wav", "out.wav" }));
    }
}

TEST_F(RenderCli, TwelveBitAndDoubleSamplesRenderAsTheyAre)
{
    // 12-bit PCM sits in the top bits of 16-bit words; its full scale is 2048.
    std::vector<uint8_t> twelveBit;
    std::vector<float> twelveBitValues;
    for (const int sample : { 2047, -2048, 1, -1, 0, 1000, -1234, 77 }) {
        const auto word = static_cast<uint16_t>(static_cast<int16_t>(sample * 16));
        twelveBit.push_back(static_cast<uint8_t>(word & 0xff));
        twelveBit.push_back(static_cast<uint8_t>(word >> 8));
        twelveBitValues.push_back(static_cast<float>(sample) / 2048.0f);
    }
    // 64-bit IEEE float (format tag 3) read as the nearest single-precision value.
    std::vector<uint8_t> doubles;
    std::vector<float> doubleValues;
    for (const double sample : { 0.1, -0.25, 1.0 / 3.0, -0.999, 1e-3, 0.5, -1.0, 0.0 }) {
        uint8_t bytes[8];
        std::memcpy(bytes, &sample, 8);
        doubles.insert(doubles.end(), bytes, bytes + 8);
        doubleValues.push_back(static_cast<float>(sample));
    }
    const struct {
        const char* what;
        uint16_t formatTag;
        uint16_t bits;
        const std::vector<uint8_t>& data;
        const std::vector<float>& expected;
    } cases[] = {
        { "12-bit PCM", 1, 12, twelveBit, twelveBitValues },
        { "64-bit float", 3, 64, doubles, doubleValues },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeRawWav("in.wav", c.formatTag, c.bits, c.data, static_cast<uint32_t>(c.data.size()));
        const auto result = run({ "in.wav", "out.wav", "--set", "is_bypassed=on" });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expectBypassedOutput(c.expected);
    }
}

TEST_F(RenderCli, StoppedRenderRemovesItsTemporaryFileAndFails)
{
    writeWav("in.wav", 2, 48000.0, 4800, 32);
    for (const int signalNumber : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(signalNumber);
        // An hour of tail: a render that is still running when the signal comes.
        const std::string command = "cd " + shellQuoted(dir.getFullPathName()) + " && exec " + shellQuoted(TARNOVA_RENDER_PATH)
                                    + " in.wav out.wav --tail 3600 2> " + shellQuoted(dir.getFullPathName() + ".stderr");
        const char* const argv[] = { "/bin/sh", "-c", command.c_str(), nullptr };
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);

        int status = 0;
        {
            const test_support::Watchdog watchdog("a render that was stopped");
            // The render has begun once its temporary file is there.
            while (filesInDir().size() < 2)
                juce::Thread::sleep(10);
            ASSERT_EQ(kill(pid, signalNumber), 0);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        const juce::File errFile(dir.getFullPathName() + ".stderr");
        EXPECT_EQ(errFile.loadFileAsString(), "tarnova-render: stopped; no output written\n");
        errFile.deleteFile();
        EXPECT_EQ(filesInDir(), juce::StringArray({ "in.wav" }));
    }
}

TEST_F(RenderCli, FailedRenderLeavesAnExistingOutputUntouched)
{
    writeWav("stereo.wav", 2, 48000.0, 480, 32);
    const auto out = dir.getChildFile("out.wav");
    out.replaceWithText("earlier result");
    const auto result = run({ "stereo.wav", "out.wav", "--set", "wet=2" });
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(out.loadFileAsString(), "earlier result");
}

TEST_F(RenderCli, WithoutTailAppendsThePluginsOwnTailUpToAMinute)
{
    // The plug-in's tail for the settings (what a host would ask it for), a held loop capped at
    // a minute with one note saying so, and no tail where nothing rings on.
    struct Case {
        const char* name;
        juce::StringArray settings;
        bool endless;
    };
    const Case cases[] = {
        { "defaults at a short echo", { "--set", "delay_time_base=100", "--set", "shimmer=0.3" }, false },
        { "no feedback", { "--set", "repeats=0", "--set", "shimmer=0" }, false },
        { "held loop", { "--set", "repeats=1" }, true },
    };
    constexpr double rate = 48000.0;
    constexpr int inputFrames = 4800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWav("in.wav", 2, rate, inputFrames, 32);
        juce::StringArray args { "in.wav", "out.wav" };
        args.addArray(c.settings);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        // The same settings on an instance of the processor, prepared as the renderer prepares it.
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        for (int i = 0; i + 1 < c.settings.size(); i += 2) {
            const auto setting = c.settings[i + 1];
            for (auto* parameter : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    if (ranged->paramID == setting.upToFirstOccurrenceOf("=", false, false))
                        ranged->setValueNotifyingHost(
                            ranged->convertTo0to1(setting.fromFirstOccurrenceOf("=", false, false).getFloatValue()));
        }
        processor->prepareToPlay(rate, 512);
        const double tail = processor->getTailLengthSeconds();
        const double expectedTail = c.endless ? 60.0 : tail;
        EXPECT_EQ(std::isinf(tail), c.endless);

        juce::StringArray notes;
        notes.addLines(result.err.trimEnd());
        notes.removeEmptyStrings();
        int noteLines = 0;
        for (const auto& line : notes)
            if (! line.startsWith("tarnova-render: rendering "))
                ++noteLines;
        EXPECT_EQ(noteLines, c.endless ? 1 : 0) << result.err;
        if (c.endless)
            EXPECT_TRUE(result.err.contains("does not end")) << result.err;

        // The reported tail in one line of standard output, to a tenth of a second.
        const juce::String line = result.out.trimEnd();
        const juce::String suffix = ", as the plug-in reports it for these settings";
        EXPECT_TRUE(line.startsWith("tail: ") && line.endsWith(suffix)) << line;
        const juce::String figure = line.fromFirstOccurrenceOf("tail: ", false, false).upToFirstOccurrenceOf(",", false, false);
        if (c.endless)
            EXPECT_EQ(figure, "endless");
        else {
            EXPECT_TRUE(figure.endsWith(" s")) << figure;
            EXPECT_NEAR(figure.dropLastCharacters(2).getDoubleValue(), tail, 0.05) << figure;
        }

        auto reader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, inputFrames + std::llround(expectedTail * rate));
    }
}

TEST_F(RenderCli, WritesStereoFloatAtTheInputRateWithTheTailAppended)
{
    struct Case {
        double rate;
        int bits;
        int inputFrames;
        const char* block;
        const char* tail;
        int64_t outputFrames; // input + rate x tail
    };
    const Case cases[] = {
        { 48000.0, 32, 24000, "512", "1", 24000 + 48000 },    // 0.5 s + 1 s = 1.5 s
        { 44100.0, 16, 11025, "100", "0", 11025 },            // block not dividing the length
        { 96000.0, 24, 9600, "4096", "0.25", 9600 + 24000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        writeWav("in.wav", 2, c.rate, c.inputFrames, c.bits);
        const auto result = run({ "in.wav", "out.wav", "--block", c.block, "--tail", c.tail });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Nothing but progress lines, which appear only when a render takes a while (a slow or
        // busy machine, a sanitizer build).
        juce::StringArray errLines;
        errLines.addLines(result.err.trimEnd());
        errLines.removeEmptyStrings();
        for (const auto& line : errLines)
            EXPECT_TRUE(line.startsWith("tarnova-render: rendering ")) << line;
        // The tail was given, so the plug-in's own is neither asked for nor printed.
        EXPECT_EQ(result.out, "");

        auto reader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->bitsPerSample, 32u);
        EXPECT_TRUE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->lengthInSamples, c.outputFrames);

        const auto output = readAll(*reader);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(output.getSample(ch, i))) << "channel " << ch << " sample " << i;
        EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 0.0f);
        reader.reset();
        EXPECT_TRUE(dir.getChildFile("out.wav").deleteFile());
    }
    EXPECT_EQ(filesInDir(), juce::StringArray({ "in.wav" }));
}

// Little-endian fields of a file's bytes.
uint32_t field32(const juce::MemoryBlock& bytes, size_t at)
{
    const auto* b = static_cast<const uint8_t*>(bytes.getData()) + at;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
         | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t field16(const juce::MemoryBlock& bytes, size_t at)
{
    const auto* b = static_cast<const uint8_t*>(bytes.getData()) + at;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

juce::String text4(const juce::MemoryBlock& bytes, size_t at)
{
    return juce::String(static_cast<const char*>(bytes.getData()) + at, 4);
}

TEST_F(RenderCli, WritesTheWaveFormatsOwnFloatHeaderThatReadersTakeWithoutAWarning)
{
    // The header the WAVE format gives float samples: RIFF, a format chunk of 18 bytes (format
    // 3, IEEE float, with an extension size of 0), a fact chunk with the frame count, then the
    // data; the samples as they are. Bypassed, the output is the input bit for bit, so the data
    // is known; the sample of 1e10 and the tiny ones would show any scaling or clipping.
    const int inputFrames = 300;
    const int tailFrames = 480; // --tail 0.01 at 48 kHz
    const int frames = inputFrames + tailFrames;
    std::vector<uint8_t> data;
    std::vector<float> expected;
    for (int i = 0; i < inputFrames * 2; ++i) {
        const float sample = i == 7 ? 1.0e10f : i == 8 ? -3.0e-38f : 0.001f * static_cast<float>(i % 97) - 0.04f;
        uint8_t bytes[4];
        std::memcpy(bytes, &sample, 4);
        data.insert(data.end(), bytes, bytes + 4);
        expected.push_back(sample);
    }
    expected.resize(static_cast<size_t>(frames) * 2, 0.0f);
    writeRawWav("in.wav", 3, 32, data, static_cast<uint32_t>(data.size()));
    const auto result = run({ "in.wav", "out.wav", "--set", "is_bypassed=on", "--tail", "0.01" });
    ASSERT_EQ(result.exitCode, 0) << result.err;

    juce::MemoryBlock file;
    ASSERT_TRUE(dir.getChildFile("out.wav").loadFileAsData(file));
    constexpr size_t headerBytes = 12 + 8 + 18 + 8 + 4 + 8;
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * 2 * 4;
    ASSERT_EQ(file.getSize(), headerBytes + dataBytes);
    EXPECT_EQ(text4(file, 0), "RIFF");
    EXPECT_EQ(field32(file, 4), file.getSize() - 8);
    EXPECT_EQ(text4(file, 8), "WAVE");
    EXPECT_EQ(text4(file, 12), "fmt ");
    EXPECT_EQ(field32(file, 16), 18u);
    EXPECT_EQ(field16(file, 20), 3u);         // IEEE float
    EXPECT_EQ(field16(file, 22), 2u);         // channels
    EXPECT_EQ(field32(file, 24), 48000u);     // frames per second
    EXPECT_EQ(field32(file, 28), 48000u * 8); // bytes per second
    EXPECT_EQ(field16(file, 32), 8u);         // bytes per frame
    EXPECT_EQ(field16(file, 34), 32u);        // bits per sample
    EXPECT_EQ(field16(file, 36), 0u);         // no extension
    EXPECT_EQ(text4(file, 38), "fact");
    EXPECT_EQ(field32(file, 42), 4u);
    EXPECT_EQ(field32(file, 46), static_cast<uint32_t>(frames));
    EXPECT_EQ(text4(file, 50), "data");
    EXPECT_EQ(field32(file, 54), dataBytes);
    for (size_t i = 0; i < expected.size(); ++i) {
        float sample = 0.0f;
        std::memcpy(&sample, static_cast<const char*>(file.getData()) + headerBytes + 4 * i, 4);
        ASSERT_EQ(sample, expected[i]) << "sample " << i;
    }

    // libsndfile reads it as float WAV, with the same samples.
    SF_INFO info {};
    SNDFILE* sound = sf_open(dir.getChildFile("out.wav").getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, frames);
    std::vector<float> read(expected.size());
    EXPECT_EQ(sf_readf_float(sound, read.data(), frames), frames);
    sf_close(sound);
    EXPECT_EQ(read, expected);

    // sox, where it is installed, reads it without a word about its header (its warnings about
    // the 1e10 sample, which it clips on conversion, are another matter).
    if (test_support::runShellCommand("command -v sox").exitCode == 0) {
        const auto sox = test_support::runShellCommand("sox " + shellQuoted(dir.getChildFile("out.wav").getFullPathName())
                                                       + " -n 2>&1");
        EXPECT_EQ(sox.exitCode, 0) << sox.out;
        EXPECT_EQ(sox.out.find("WARN wav"), std::string::npos) << sox.out;
    }
}

TEST_F(RenderCli, SaysWhenASetValueIsRoundedToTheParametersStep)
{
    // Float parameters move in steps of 0.01 of their unit. A value between two steps is used
    // as the nearer step (Repeats 0.995 as 1.00 holds the loop), and one line says so; a value
    // on a step, skewed ranges and their ends included, passes without a word.
    writeWav("in.wav", 2, 48000.0, 480, 32);
    const struct {
        const char* setting;
        const char* note; // empty: none
    } cases[] = {
        { "repeats=0.995", "repeats 0.995 is rounded to 1.00 (the parameter moves in steps of 0.01)" },
        { "delay_time_base=1234.567", "delay_time_base 1234.567 is rounded to 1234.57 (the parameter moves in steps of 0.01)" },
        { "filter_cutoff=99.999", "filter_cutoff 99.999 is rounded to 100.00 (the parameter moves in steps of 0.01)" },
        { "speed_0=-0.333", "speed_0 -0.333 is rounded to -0.33 (the parameter moves in steps of 0.01)" },
        { "delay_time_offset=0.004", "delay_time_offset 0.004 is rounded to 0.00 (the parameter moves in steps of 0.01)" },
        { "repeats=0.99", "" },
        { "wet=0.13", "" },
        { "speed_1=-1.37", "" },
        { "delay_time_base=50", "" },
        { "delay_time_base=2000", "" },
        { "delay_time_base=777.77", "" },
        { "delay_time_offset=1999.99", "" },
        { "filter_cutoff=1000", "" },
        { "filter_cutoff=19999.99", "" },
        { "filter_cutoff=20000", "" },
        { "oversampling_factor=3", "" },
        { "is_bypassed=on", "" },
        { "delay_tempo_base=1/8D", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto result = run({ "in.wav", "out.wav", "--tail", "0", "--set", c.setting });
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const juce::String note(c.note);
        EXPECT_EQ(result.err, note.isEmpty() ? juce::String() : "tarnova-render: " + note + "\n");
    }
}

TEST_F(RenderCli, BypassGivesTheInputBackBitExact)
{
    const int frames = 24000;
    writeWav("in.wav", 2, 48000.0, frames, 32);
    for (const auto* bypassOn : { "1", "on", "true" }) {
        SCOPED_TRACE(bypassOn);
        const auto result = run({ "in.wav", "out.wav", "--set", juce::String("is_bypassed=") + bypassOn, "--tail", "0.5" });
        ASSERT_EQ(result.exitCode, 0) << result.err;

        auto inputReader = openWav(dir.getChildFile("in.wav"));
        auto outputReader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(outputReader, nullptr);
        ASSERT_EQ(outputReader->lengthInSamples, frames + 24000);
        const auto input = readAll(*inputReader);
        const auto output = readAll(*outputReader);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << "channel " << ch << " sample " << i;
            for (int i = frames; i < output.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(ch, i), 0.0f) << "channel " << ch << " sample " << i;
        }
    }
}

TEST_F(RenderCli, SetValuesApplyAfterTheStateFile)
{
    const int frames = 9600;
    writeWav("in.wav", 2, 48000.0, frames, 32);
    // A preset that bypasses; a later --set switches bypass off again.
    dir.getChildFile("bypass.tarnova")
        .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE plugin_semver=\"1.1.0\">\n"
                         "  <PARAMETER id=\"is_bypassed\" value=\"1.0\"/>\n</STATE>\n");
    // The tag in any letter case and a foreign root still count as a state document.
    dir.getChildFile("lower.tarnova")
        .replaceWithText("<preset><parameter id=\"is_bypassed\" value=\"1\"/></preset>");

    const auto equalsInput = [&](const juce::StringArray& args) {
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto inputReader = openWav(dir.getChildFile("in.wav"));
        auto outputReader = openWav(dir.getChildFile("out.wav"));
        if (outputReader == nullptr || outputReader->lengthInSamples != frames)
            return false;
        const auto input = readAll(*inputReader);
        const auto output = readAll(*outputReader);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                if (output.getSample(ch, i) != input.getSample(ch, i))
                    return false;
        return true;
    };

    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--state", "bypass.tarnova" }));
    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--state", "lower.tarnova" }));
    EXPECT_FALSE(equalsInput({ "in.wav", "out.wav", "--state", "bypass.tarnova", "--set", "is_bypassed=off" }));
    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--set", "is_bypassed=off", "--set", "is_bypassed=on" }));
}

TEST_F(RenderCli, ListParametersPrintsOneLinePerParameterWithoutOtherArguments)
{
    const auto result = run({ "--list-parameters" });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    juce::StringArray lines;
    lines.addLines(result.out.trimEnd());
    ASSERT_EQ(lines.size(), 20) << result.out;

    for (int i = 0; i < parameter_definitions::parameterCount; ++i)
        EXPECT_EQ(lines[i].upToFirstOccurrenceOf("\t", false, false), parameter_definitions::definitions[i].id)
            << lines[i];

    // Name, range and default of two kinds, as the parameters define them.
    EXPECT_EQ(lines[2], "delay_time_base\t\"Delay Time\"\t50 .. 2000\tdefault 500");
    EXPECT_TRUE(lines[0].startsWith("delay_tempo_base\t\"Delay Tempo\"\t1/128 ")) << lines[0];
    EXPECT_TRUE(lines[0].endsWith(" 8/1\tdefault 1/4")) << lines[0];
    EXPECT_EQ(lines[19], "is_bypassed\t\"Bypass\"\toff/on\tdefault off");
}

} // namespace
