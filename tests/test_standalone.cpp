// The Standalone application as a user starts it: it opens its window, creates its processor
// (which writes the factory presets into the user's preset folder) and keeps running until it
// is closed. Needs a display; scripts/test provides a virtual one.

#include "test_support.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(Standalone, StartsInstallsTheFactoryPresetsAndKeepsRunning)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run through scripts/test";

    test_support::TemporaryHome home;
    const juce::File presets = home.path().getChildFile("Documents/QX_Tarnova/Presets/Factory/0");

    juce::ChildProcess app;
    ASSERT_TRUE(app.start(juce::StringArray { TARNOVA_STANDALONE_PATH }, 0)) << TARNOVA_STANDALONE_PATH;

    // Started: the processor exists once its factory presets are on disk. The deadline only
    // stops a broken build from hanging; a loaded machine may take long to start the window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (presets.getNumberOfChildFiles(juce::File::findFiles, "*.tarnova") < 15
           && app.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(presets.getNumberOfChildFiles(juce::File::findFiles, "*.tarnova"), 15);

    // Still running a moment later: no crash while the window and the audio set-up come up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(app.isRunning()) << app.readAllProcessOutput();
    app.kill();
}

} // namespace
