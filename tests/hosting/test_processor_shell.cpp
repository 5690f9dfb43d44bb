// The processor shell: name and simple host answers, programs, bus layouts, the preset
// options, and the build information printed at construction.

#include "PluginProcessor.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Constructing a processor creates its preset folder: every test here runs in a throw-away home.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

// Fixture that gives each test a freshly constructed processor; gtest builds a new fixture object
// per test, so a change made in one test never carries into the next.
class ProcessorShell : public testing::Test {
protected:
    // Constructing this member creates the preset folder under the temporary home and prints the
    // build report checked at the end of this file.
    AudioPluginAudioProcessor processor;
};

TEST_F(ProcessorShell, AnswersTheHostsSimpleQuestions)
{
    EXPECT_EQ(processor.getName(), "QX_Tarnova");
    EXPECT_GT(processor.getTailLengthSeconds(), 1.0) << "the default echoes and shimmer ring on";
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    // Compared by pointer, so the host's bypass parameter must be the processor's own member and
    // not merely an equal one.
    EXPECT_EQ(processor.getBypassParameter(), processor.isBypassedParam);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE(processor.hasEditor());

    // createEditor hands back an owning raw pointer; wrapping it here deletes the editor when the
    // test ends.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getAudioProcessor(), &processor);
    // The processor is told about the deletion while the editor still exists; the unique_ptr then
    // deletes it at scope exit.
    processor.editorBeingDeleted(editor.get());
}

TEST_F(ProcessorShell, HasOneProgramThatNothingChanges)
{
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Index 5 is out of range for a single program, and the current program must stay 0
    // afterwards.
    processor.setCurrentProgram(5);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // Renaming must leave the names checked below untouched, so a name depends on its index alone.
    processor.changeProgramName(0, "Renamed");

    // The names are formatted from whatever index is passed, negative and out-of-range ones
    // included: -3 gives "Program -3".
    const std::pair<int, const char*> names[] = { { 0, "Program 0" }, { -3, "Program -3" }, { 12, "Program 12" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ(processor.getProgramName(index), name) << "index " << index;
}

TEST_F(ProcessorShell, DeclaresStereoInputAndOutputBuses)
{
    // ASSERT stops the test here, because the getBus(…, 0) calls below are dereferenced without a
    // null check.
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabledByDefault());
}

// One row of the layout table. The has flags decide whether a bus is added at all, so "no bus" and
// "a disabled bus" are different rows.
struct LayoutCase {
    const char* what;
    bool hasInput;
    juce::AudioChannelSet input;
    bool hasOutput;
    juce::AudioChannelSet output;
    bool accepted;
};

TEST_F(ProcessorShell, AcceptsStereoThroughOrBothSidesOff)
{
    using Set = juce::AudioChannelSet;
    // Only three rows pass: stereo on both sides, both sides disabled, and a layout with no buses.
    // Any mismatch between the sides, mono, or quadraphonic is rejected.
    const LayoutCase cases[] = {
        { "stereo in, stereo out", true, Set::stereo(), true, Set::stereo(), true },
        { "disabled in, disabled out", true, Set::disabled(), true, Set::disabled(), true },
        { "no buses at all reads as disabled", false, {}, false, {}, true },
        { "mono in, mono out", true, Set::mono(), true, Set::mono(), false },
        { "stereo in, mono out", true, Set::stereo(), true, Set::mono(), false },
        { "mono in, stereo out", true, Set::mono(), true, Set::stereo(), false },
        { "stereo in, disabled out", true, Set::stereo(), true, Set::disabled(), false },
        { "disabled in, stereo out", true, Set::disabled(), true, Set::stereo(), false },
        { "no input bus, stereo out", false, {}, true, Set::stereo(), false },
        { "quadraphonic both sides", true, Set::quadraphonic(), true, Set::quadraphonic(), false },
    };
    for (const LayoutCase& c : cases) {
        // Rebuilt on every pass. The empty sets in rows without a bus are never added, so their
        // values do not matter.
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInput)
            layout.inputBuses.add(c.input);
        if (c.hasOutput)
            layout.outputBuses.add(c.output);
        // The row's text is streamed with the failure so that the failing case is named.
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

TEST_F(ProcessorShell, PresetFolderIsPresetsUnderThePluginNameInTheDocumentsFolder)
{
    // getPresetOptions is static and takes the processor. The checks below compare it with the
    // processor's own presets member, so both routes must agree.
    const mrw::Presets::Options options = AudioPluginAudioProcessor::getPresetOptions(processor);
    // HOME is the throw-away home set up above, so the expected folder is
    // HOME/Documents/QX_Tarnova/Presets.
    const juce::File home(juce::String(std::getenv("HOME")));
    EXPECT_EQ(options.directory, home.getChildFile("Documents").getChildFile("QX_Tarnova").getChildFile("Presets"));
    EXPECT_EQ(options.fileExtension, "tarnova");
    EXPECT_EQ(options.processor, &processor);
    EXPECT_EQ(processor.presets.options.directory, options.directory);
    EXPECT_EQ(processor.presets.options.processor, &processor);
}

// No fixture here, so the test controls destruction itself through reset.
TEST(ProcessorLifetime, InstanceNeverPreparedHoldsNoArenaAndIsDestroyedCleanly)
{
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    // Without prepareToPlay the arena holds no allocation and dspState stays null, and destruction
    // must cope with that state.
    EXPECT_EQ(processor->arena.base, nullptr);
    EXPECT_EQ(processor->arena.capacity, 0u);
    EXPECT_EQ(processor->dspState, nullptr);
    processor.reset();
    EXPECT_EQ(processor, nullptr);
}

// Build information ---------------------------------------------------------------------

std::string captureStandardOutput(const std::function<void()>& action)
{
    // Flushes first so that text already buffered goes to the real stdout and not into the
    // capture.
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    // Keeps a duplicate of stdout's descriptor so it can be put back after the action.
    const int saved = dup(fileno(stdout));
    // Redirects at the descriptor level, so any write through stdout's descriptor lands in the
    // temporary file, whether it comes from stdio or not.
    dup2(fileno(capture), fileno(stdout));
    action();
    // Flushes before restoring; otherwise the action's buffered text would be written to the
    // restored stdout.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);

    std::string text;
    // The shared file offset sits at the end after the writes, so it is reset before reading.
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Each newline ends one line. For "a\nb\n" the result is {"a","b"}, and start ends at 4, which
    // equals the size.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text after the last newline is never added to lines, so this check is the only sign of it.
    EXPECT_EQ(start, text.size()) << "the output ends without a newline";
    return lines;
}

std::vector<std::string> readSourceLines(const char* relativePath)
{
    // If the file fails to open, the loop reads nothing and returns an empty list, which makes the
    // count assertions in the test fail.
    std::ifstream file(std::string(TARNOVA_SOURCE_DIR) + "/" + relativePath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The line a compiler reports for a statement that may span lines: GCC gives the line where
// the macro call starts, clang the line where it ends.
int reportedLine([[maybe_unused]] const std::vector<std::string>& source, size_t start)
{
#if defined(__clang__)
    // The first line containing ");" is taken as the statement's end. A call spanning indexes 10
    // to 12 reports 13 under clang and 11 otherwise, after the shift to 1-based lines.
    size_t end = start;
    while (end < source.size() && source[end].find(");") == std::string::npos)
        ++end;
    return static_cast<int>(end) + 1;
#else
    return static_cast<int>(start) + 1;
#endif
}

// The line numbers of the build report's log statements in the library's umbrella header.
std::vector<int> reportLines()
{
    const std::vector<std::string> source = readSourceLines("morrowick/include/morrowick/morrowick.h");
    std::vector<int> lines;
    for (size_t i = 0; i < source.size(); ++i) {
        // Leading spaces and tabs are skipped so indented calls count, while a call that does not
        // begin its line is ignored.
        const size_t first = source[i].find_first_not_of(" \t");
        if (first != std::string::npos && source[i].compare(first, 7, "MW_LOG(") == 0)
            lines.push_back(reportedLine(source, i));
    }
    return lines;
}

// The line of the processor's own statement that prints the framework's debug flag.
int debugFlagLine()
{
    const std::vector<std::string> source = readSourceLines("src/PluginProcessor.cpp");
    // 0 stands for "not found". Real lines are 1-based, so the caller's greater-than-zero check
    // catches a missing statement.
    int found = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i].find("\"JUCE_DEBUG = ") != std::string::npos) {
            EXPECT_EQ(found, 0) << "more than one statement prints the flag";
            found = reportedLine(source, i);
        }
    return found;
}

// What this build's configuration must report, from the compiler's own predefined macros. A
// macro's expansion differs from its own name exactly when it is defined (as these are, to 1
// or to nothing), so comparing the two texts tells whether the compiler defined it.
#define TARNOVA_TEXT_OF(...) #__VA_ARGS__
// The extra level makes the argument macro-expanded before it is stringized. For an undefined
// __clang__ the text stays "__clang__" and the result is 0.
#define TARNOVA_EXPANSION_OF(macro) TARNOVA_TEXT_OF(macro)
#define TARNOVA_DEFINED(macro) (std::string_view(TARNOVA_EXPANSION_OF(macro)) != #macro ? 1 : 0)

constexpr int onLinux = TARNOVA_DEFINED(__linux__);
constexpr int onMac = TARNOVA_DEFINED(__APPLE__);
constexpr int withClang = TARNOVA_DEFINED(__clang__);
constexpr int onX64 = TARNOVA_DEFINED(__x86_64__);
constexpr int onArm64 = TARNOVA_DEFINED(__aarch64__);
constexpr int withNeon = TARNOVA_DEFINED(__ARM_NEON);
// 1 exactly when NDEBUG is not defined.
constexpr int debugBuild = 1 - TARNOVA_DEFINED(NDEBUG);
#if defined(JUCE_DEBUG) && JUCE_DEBUG
constexpr int juceDebug = 1;
#else
constexpr int juceDebug = 0;
#endif
const char* const debugBreakText = withClang ? "(__builtin_debugtrap())" : "(__builtin_trap())";

std::vector<std::string> expectedMessages()
{
    // A debug build expects an active check that calls the debug break; any other build expects an
    // empty body.
    const std::string assertText = debugBuild ? std::string("(do { if (!(x)) ") + debugBreakText + "; } while (false))"
                                              : std::string("(do { ; } while (false))");
    // Thirteen entries, one per printed line of a report. The first is empty because the timestamp
    // is matched by pattern, and the twelfth is empty because that line carries only its prefix.
    return {
        "", // the build timestamp, checked by pattern
        "Context:",
        "    MW_OS_WINDOWS = 0 MW_OS_MACOS = " + std::to_string(onMac) + " MW_OS_LINUX = " + std::to_string(onLinux)
            + " MW_OS_EMSCRIPTEN = 0 -- size_t is " + std::to_string(sizeof(size_t) * 8) + " bits",
        "    MW_COMPILER_MSVC = 0 MW_COMPILER_CLANG = " + std::to_string(withClang),
        "    MW_ARCH_X64 = " + std::to_string(onX64) + " MW_ARCH_ARM64 = " + std::to_string(onArm64),
        "    MW_SIMD_ARM_NEON = " + std::to_string(withNeon),
        "    MW_DEBUG = " + std::to_string(debugBuild),
        "    MW_ASSERT = " + assertText,
        std::string("    MW_DEBUG_BREAK = ") + debugBreakText,
        "Features",
        "    MW_PROFILER_ENABLE = 0",
        "",
        "JUCE_DEBUG = " + std::to_string(juceDebug),
    };
}

TEST(BuildInformation, EachConstructionPrintsThirteenLinesWithSourceAndLine)
{
    // Two processors are built inside one capture, so their two 13-line reports must appear back
    // to back: 26 lines.
    const std::string output = captureStandardOutput([] {
        AudioPluginAudioProcessor first;
        AudioPluginAudioProcessor second;
    });
    const std::vector<std::string> lines = splitLines(output);
    ASSERT_EQ(lines.size(), 26u) << output;

    const std::vector<int> libraryLines = reportLines();
    // Prefixes are paired with output lines by position, so the library's twelve statements must
    // print in the order they appear in the header, followed by the processor's own statement.
    ASSERT_EQ(libraryLines.size(), 12u);
    const int processorLine = debugFlagLine();
    ASSERT_GT(processorLine, 0);

    std::vector<std::string> prefixes;
    for (int line : libraryLines)
        prefixes.push_back("[morrowick/morrowick.h:" + std::to_string(line) + "]  ");
    prefixes.push_back("[src/PluginProcessor.cpp:" + std::to_string(processorLine) + "]  ");

    const std::vector<std::string> messages = expectedMessages();
    // Month abbreviation, a day padded with a leading space or digit, a four-digit year, then
    // hh:mm:ss.
    const std::regex timestamp("Build timestamp: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");

    for (size_t block = 0; block < 2; ++block)
        for (size_t i = 0; i < 13; ++i) {
            // block * 13 + i picks the line: the second instance's fourth line is index 16.
            const std::string& line = lines[block * 13 + i];
            SCOPED_TRACE("instance " + std::to_string(block + 1) + ", line " + std::to_string(i + 1));
            // ASSERT makes sure substr never runs on a line that lacks the expected prefix.
            ASSERT_EQ(line.compare(0, prefixes[i].size(), prefixes[i]), 0) << line;
            const std::string message = line.substr(prefixes[i].size());
            if (i == 0)
                EXPECT_TRUE(std::regex_match(message, timestamp)) << message;
            else
                EXPECT_EQ(message, messages[i]);
        }
    // The prefix ends with two spaces, and the twelfth line must carry nothing after them.
    EXPECT_EQ(lines[11], prefixes[11]); // the twelfth line is the prefix and its two blanks only
}

} // namespace
