// The tarnova-render command: errors (non-zero exit, one line naming the problem, no output),
// the format and length of what it writes, bypass and the order of --state and --set, and the
// parameter list.

#include "test_support.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The processors made here (and by the renderer) create their preset folder below the home
// folder: keep it a throw-away one.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

struct CommandResult {
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

// Wraps text in single quotes for a POSIX shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so a path such as it's becomes 'it'\''s' and spaces or other shell
// characters pass through literally.
std::string shellQuoted(const juce::String& text)
{
    return "'" + text.replace("'", "'\\''").toStdString() + "'";
}

// Each test gets its own empty folder from SetUp and loses it in TearDown, so files written by one
// test or one run never reach another.
class RenderCli : public testing::Test {
protected:
    void SetUp() override
    {
        dir = test_support::makeUniqueTemporaryFolder("tarnova_render_test");
        // ASSERT in SetUp stops the test before any run when the folder could not be made, since
        // every path the tests use is relative to it.
        ASSERT_TRUE(dir.isDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Runs the renderer in the fixture folder; stderr goes to a file of its own.
    CommandResult run(const juce::StringArray& args)
    {
        // Beside the folder, not in it: the folder must hold only what the renderer writes.
        const auto errFile = juce::File(dir.getFullPathName() + ".stderr");
        // Changing into the folder first makes relative input, output and --state paths in args
        // resolve inside it, which is what lets filesInDir see every file the renderer leaves.
        std::string command = "cd " + shellQuoted(dir.getFullPathName()) + " && " + shellQuoted(TARNOVA_RENDER_PATH);
        for (const auto& arg : args)
            command += " " + shellQuoted(arg);
        // Only stderr is redirected; stdout stays with runShellCommand and comes back as
        // shell.out.
        command += " 2> " + shellQuoted(errFile.getFullPathName());

        const test_support::ShellOutput shell = test_support::runShellCommand(command);
        CommandResult result;
        // exitCode starts at -1 and is replaced here by whatever the shell reports.
        result.exitCode = shell.exitCode;
        result.out = shell.out;
        // The file is read and then deleted straight away, so the next run starts without old
        // messages and the folder listing stays the same between runs.
        result.err = errFile.loadFileAsString();
        errFile.deleteFile();
        return result;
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
        // EXPECT rather than ASSERT: gtest's ASSERT macros return void, which a function returning
        // a File cannot do, so a failed writer is reported and the file is still returned.
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, frames);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> openWav(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // Returns null when the file is missing or not a WAV, which callers check with ASSERT_NE
        // before reading; on success the reader owns the input stream.
        return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
    }

    static juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader)
    {
        // The buffer is sized to the reader's whole length, so the 64-bit length is narrowed to
        // int; the files read here stay far below that limit.
        juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), static_cast<int>(reader.lengthInSamples));
        // Reads every frame from position 0; the two true flags ask the reader to fill the left
        // and right channels.
        reader.read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // Lists names only, one level deep, files and folders alike, so a stray temporary file or
    // subfolder the renderer leaves would show.
    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        // Sorting case-sensitively gives a fixed order, so two listings taken at different times
        // compare equal when they hold the same names.
        names.sort(false);
        return names;
    }

    juce::File dir;
};

// Each bad command line must exit non-zero, print one line on stderr containing the given phrase,
// and leave the folder exactly as it was before the first case.
TEST_F(RenderCli, BadInputFailsWithOneLineNamingTheProblemAndNoOutput)
{
    writeWav("stereo.wav", 2, 48000.0, 4800, 32);
    writeWav("mono.wav", 1, 48000.0, 4800, 16);
    writeWav("three.wav", 3, 48000.0, 4800, 16);
    // A text file with a .wav name: the extension alone must not get past the reader.
    dir.getChildFile("text.wav").replaceWithText("this is not a wave file\n");
    // Cut off in the middle of a tag, so it cannot parse as XML.
    dir.getChildFile("broken.tarnova").replaceWithText("<STATE plugin_semver=\"1.1.0\"><PARAMETER id=");
    // A folder where a state file is expected; the message only has to name it.
    dir.getChildFile("folder.tarnova").createDirectory();
    // Well-formed XML in which nothing names a parameter: a foreign root, identifiers that are
    // misspelt or in other letter case, a known identifier under another tag or attribute name.
    dir.getChildFile("foreign.tarnova").replaceWithText("<foo/>");
    // "Wet" differs from wet only in letter case, "feedback" is not a parameter, and the last
    // PARAMETER has no id at all.
    dir.getChildFile("misspelt.tarnova")
        .replaceWithText("<STATE plugin_semver=\"1.1.0\"><PARAMETER id=\"Wet\" value=\"0.2\"/>"
                         "<PARAMETER id=\"feedback\" value=\"0.9\"/><PARAMETER value=\"0.5\"/></STATE>");
    // SETTING is another tag name and ID another attribute name, so neither entry counts even
    // though wet itself is known.
    dir.getChildFile("other_tags.tarnova")
        .replaceWithText("<STATE><SETTING id=\"wet\" value=\"0.2\"/><PARAMETER ID=\"wet\" value=\"0.2\"/></STATE>");

    struct Case {
        juce::StringArray args;
        const char* named; // what the message must name
    };
    // Messages are matched by substring only. wet=0.5 followed by spread=2 must name the later,
    // bad setting; delay_time_base=20 lies below the 50 .. 2000 range that --list-parameters
    // prints; the --tail cases cover a negative, an infinite and a missing value.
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
        { { "stereo.wav", "out.wav", "--state", "absent.tarnova" }, "does not exist" },
        { { "stereo.wav", "out.wav", "--state", "folder.tarnova" }, "folder.tarnova" },
        { { "stereo.wav", "out.wav", "--state", "broken.tarnova" }, "not an XML document" },
        { { "stereo.wav", "out.wav", "--state", "foreign.tarnova" }, "foreign.tarnova' holds no parameter values" },
        { { "stereo.wav", "out.wav", "--state", "misspelt.tarnova" }, "misspelt.tarnova' holds no parameter values" },
        { { "stereo.wav", "out.wav", "--state", "other_tags.tarnova" }, "holds no parameter values" },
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

    // Taken after all inputs exist, so every case is compared with the same listing and a file
    // left by one case fails that case, not a later one.
    const auto before = filesInDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.joinIntoString(" ").toStdString());
        const auto result = run(c.args);
        EXPECT_NE(result.exitCode, 0);
        // trimEnd drops the trailing newline so one line ending in a newline passes the check
        // below; an empty message fails.
        const auto message = result.err.trimEnd();
        EXPECT_TRUE(message.isNotEmpty());
        EXPECT_FALSE(message.containsChar('\n')) << message;
        EXPECT_TRUE(message.contains(c.named)) << message;
        EXPECT_EQ(filesInDir(), before) << "a file was left behind";
    }
}

// wet=2 is refused, and a file already at the output path must keep its earlier text rather than
// be emptied or replaced.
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
    // repeats=1 holds the loop and so must give an infinite tail; the other two must give finite
    // ones, possibly zero.
    const Case cases[] = {
        { "defaults at a short echo", { "--set", "delay_time_base=100", "--set", "shimmer=0.3" }, false },
        { "no feedback", { "--set", "repeats=0", "--set", "shimmer=0" }, false },
        { "held loop", { "--set", "repeats=1" }, true },
    };
    constexpr double rate = 48000.0;
    constexpr int inputFrames = 4800;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each case (writeWav deletes the old file first), and each run replaces
        // out.wav.
        writeWav("in.wav", 2, rate, inputFrames, 32);
        juce::StringArray args { "in.wav", "out.wav" };
        args.addArray(c.settings);
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        // The same settings on an instance of the processor, prepared as the renderer prepares it.
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        // settings alternate "--set" and "id=value", so stepping by two reads each value at i + 1;
        // the text before "=" picks the parameter and the number after it is mapped into 0..1 with
        // convertTo0to1, since setValueNotifyingHost takes a normalised value.
        for (int i = 0; i + 1 < c.settings.size(); i += 2) {
            const auto setting = c.settings[i + 1];
            for (auto* parameter : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    if (ranged->paramID == setting.upToFirstOccurrenceOf("=", false, false))
                        ranged->setValueNotifyingHost(
                            ranged->convertTo0to1(setting.fromFirstOccurrenceOf("=", false, false).getFloatValue()));
        }
        // The tail is asked for only after preparing at the render's rate, since it may depend on
        // the rate.
        processor->prepareToPlay(rate, 512);
        const double tail = processor->getTailLengthSeconds();
        // An infinite tail is capped at 60 s; a finite one is taken as it is.
        const double expectedTail = c.endless ? 60.0 : tail;
        EXPECT_EQ(std::isinf(tail), c.endless);

        juce::StringArray notes;
        notes.addLines(result.err.trimEnd());
        notes.removeEmptyStrings();
        // Progress lines are left out of the count, so only notes remain: exactly one for the held
        // loop and none otherwise.
        int noteLines = 0;
        for (const auto& line : notes)
            if (! line.startsWith("tarnova-render: rendering "))
                ++noteLines;
        EXPECT_EQ(noteLines, c.endless ? 1 : 0) << result.err;
        if (c.endless)
            EXPECT_TRUE(result.err.contains("does not end")) << result.err;

        auto reader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        // Input plus the tail rounded to frames; for the held loop that is 4800 + 60 × 48000 =
        // 2,884,800 frames.
        EXPECT_EQ(reader->lengthInSamples, inputFrames + std::llround(expectedTail * rate));
    }
}

// Whatever the input's bit depth, the output must be 32-bit float stereo at the input's rate,
// exactly as long as the input plus --tail.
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
        // The input's bit depth differs per case (32, 16, 24) while the checks below expect the
        // same output format each time.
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

        auto reader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(reader->bitsPerSample, 32u);
        EXPECT_TRUE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->lengthInSamples, c.outputFrames);

        const auto output = readAll(*reader);
        // ASSERT stops at the first NaN or infinity instead of failing once per sample.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(output.getSample(ch, i))) << "channel " << ch << " sample " << i;
        // The output must not be silent.
        EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 0.0f);
        // Releasing the reader closes its stream on out.wav before the file is deleted; the
        // deletion is checked so that a file left over would fail here.
        reader.reset();
        EXPECT_TRUE(dir.getChildFile("out.wav").deleteFile());
    }
    // After all cases only the input remains: no temporary or partial file from any render.
    EXPECT_EQ(filesInDir(), juce::StringArray({ "in.wav" }));
}

TEST_F(RenderCli, BypassGivesTheInputBackBitExact)
{
    const int frames = 24000;
    writeWav("in.wav", 2, 48000.0, frames, 32);
    // Three spellings of on, each of which must switch bypass on.
    for (const auto* bypassOn : { "1", "on", "true" }) {
        SCOPED_TRACE(bypassOn);
        // A 0.5 s tail at 48 kHz is 24000 frames, hence the length checked below.
        const auto result = run({ "in.wav", "out.wav", "--set", juce::String("is_bypassed=") + bypassOn, "--tail", "0.5" });
        ASSERT_EQ(result.exitCode, 0) << result.err;

        auto inputReader = openWav(dir.getChildFile("in.wav"));
        auto outputReader = openWav(dir.getChildFile("out.wav"));
        ASSERT_NE(outputReader, nullptr);
        ASSERT_EQ(outputReader->lengthInSamples, frames + 24000);
        const auto input = readAll(*inputReader);
        const auto output = readAll(*outputReader);
        for (int ch = 0; ch < 2; ++ch) {
            // The input part must come back sample for sample with no rounding at all, and the
            // tail part must be exact zeros.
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

    // Reports whether out.wav has exactly the input's length and samples; an appended tail or any
    // changed sample makes it false.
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

    // The preset alone bypasses; the lower-case file shows that a lower-case tag under a foreign
    // root also counts.
    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--state", "bypass.tarnova" }));
    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--state", "lower.tarnova" }));
    // The --set after --state wins, so the output no longer equals the input.
    EXPECT_FALSE(equalsInput({ "in.wav", "out.wav", "--state", "bypass.tarnova", "--set", "is_bypassed=off" }));
    // Of two --set values for one id, the later one wins.
    EXPECT_TRUE(equalsInput({ "in.wav", "out.wav", "--set", "is_bypassed=off", "--set", "is_bypassed=on" }));
}

TEST_F(RenderCli, ListParametersPrintsOneLinePerParameterWithoutOtherArguments)
{
    // No input or output file is needed with this option.
    const auto result = run({ "--list-parameters" });
    ASSERT_EQ(result.exitCode, 0) << result.err;
    juce::StringArray lines;
    lines.addLines(result.out.trimEnd());
    // One line per parameter; a header or blank line would change the count.
    ASSERT_EQ(lines.size(), 20) << result.out;

    const char* const ids[] = { "delay_tempo_base", "delay_tempo_offset", "delay_time_base", "delay_time_offset",
                                "delay_base_sync", "delay_offset_sync", "spread", "repeats", "speed_0", "speed_1",
                                "speed_snap_0", "speed_snap_1", "diffusion", "shimmer", "modulation_depth",
                                "filter_cutoff", "filter_resonance", "wet", "oversampling_factor", "is_bypassed" };
    // The order must match the ids array exactly, not just the set of names.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i].upToFirstOccurrenceOf("\t", false, false), ids[i]) << lines[i];

    // Name, range and default of two kinds, as the parameters define them.
    EXPECT_EQ(lines[2], "delay_time_base\t\"Delay Time\"\t50 .. 2000\tdefault 500");
    // Tempo values print as note fractions; only the two ends of the range and the default are
    // checked, so the values between may change.
    EXPECT_TRUE(lines[0].startsWith("delay_tempo_base\t\"Delay Tempo\"\t1/128 ")) << lines[0];
    EXPECT_TRUE(lines[0].endsWith(" 8/1\tdefault 1/4")) << lines[0];
    EXPECT_EQ(lines[19], "is_bypassed\t\"Bypass\"\toff/on\tdefault off");
}

} // namespace
