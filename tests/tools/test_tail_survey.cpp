// The tail-survey tool as it is run: its standard output holds its results only (the processor's
// build report, printed at every construction, stays out of it), and the summary of a check
// names a shortfall only when there is one.

#include "test_support.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The processors the survey makes create their preset folder below the home folder: keep it a
// throw-away one for the tool as well.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

std::string quotedPath(const juce::File& file)
{
    return "'" + file.getFullPathName().replace("'", "'\\''").toStdString() + "'";
}

// One recorded case as `tail-survey render` writes it: index, rate, block, tempo, the twenty
// normalised parameter values, the measured tail, whether the render cut it, what was reported
// and the envelope (left empty).
juce::String recordedCase(int index, double measuredSeconds)
{
    juce::String line;
    line << index << ",48000,512,120";
    for (int p = 0; p < 20; ++p)
        line << (p == 19 ? ",0" : ",0.5"); // every parameter halfway, bypass off
    line << "," << measuredSeconds << ",0,0,\n";
    return line;
}

TEST(TailSurvey, StandardOutputHoldsOnlyTheResults)
{
    const juce::File folder = test_support::makeUniqueTemporaryFolder("tarnova_tail_survey");
    const juce::File rendered = folder.getChildFile("rendered.csv");
    const std::string tool = std::string("'") + TARNOVA_TAIL_SURVEY_PATH + "'";

    // A render writes its cases into its file and nothing to standard output.
    const auto render = test_support::runShellCommand(tool + " render 3 2 " + quotedPath(rendered) + " --cap 0.2");
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.out, "");
    juce::StringArray lines;
    lines.addLines(rendered.loadFileAsString().trimEnd());
    EXPECT_EQ(lines.size(), 2);

    // A check prints its summary in one line; a recorded tail that the reported one covers
    // leaves no shortfall to name, one far beyond it is named with its case.
    const struct {
        const char* what;
        double measuredSeconds;
        const char* summaryHolds;
        const char* summaryLacks;
    } cases[] = {
        { "no shortfall", 0.0, "; no shortfall", "worst shortfall" },
        { "a shortfall", 1000.0, "; worst shortfall ", "no shortfall" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const juce::File recorded = folder.getChildFile("recorded.csv");
        ASSERT_TRUE(recorded.replaceWithText(recordedCase(41, c.measuredSeconds)));
        const auto check = test_support::runShellCommand(tool + " check " + quotedPath(folder.getChildFile("checked.csv"))
                                                         + " " + quotedPath(recorded));
        const juce::String summary(check.out);
        EXPECT_TRUE(summary.startsWith("1 cases (0 still audible at the end of the render): ")) << summary;
        EXPECT_EQ(summary.indexOfChar('\n'), summary.length() - 1) << summary;
        EXPECT_TRUE(summary.contains(c.summaryHolds)) << summary;
        EXPECT_FALSE(summary.contains(c.summaryLacks)) << summary;
        EXPECT_FALSE(summary.contains("case -1")) << summary;
        if (c.measuredSeconds > 0.0)
            EXPECT_TRUE(summary.contains("(case 41)")) << summary;
    }
    folder.deleteRecursively();
}

} // namespace
