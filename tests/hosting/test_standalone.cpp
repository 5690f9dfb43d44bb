// The Standalone application as a user starts it: it opens its window, creates its processor
// (which writes the factory presets into the user's preset folder) and keeps running until it
// is closed; it offers JACK beside ALSA. Needs a display; scripts/test provides a virtual one.

#include "test_support.h"
#include "x11_desktop.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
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

// ---------------------------------------------------------------------------------------------
// The editor in the Standalone application, read off the X server's screen and clicked with
// the server's own pointer, as a user sees and uses it.

constexpr int editorWidth = 564;
constexpr int editorHeight = 318;
constexpr uint32_t windowBackground = 0xff101010;
constexpr uint32_t widgetBackground = 0xff303030;
constexpr uint32_t highlightedFill = 0xffd4d4d4;
// The knob track: the fill colour at 0.3 of its HSB brightness (0xd4 * 0.3 = 63.6).
constexpr uint32_t dimmedTrack = 0xff404040;

// Channel-wise distance of two colours, for pixels that antialiasing or a rounded HSB
// conversion may move by a step or two.
int colourDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu)));
    return worst;
}

testing::AssertionResult pixelIs(const x11_desktop::Image& editor, int x, int y, uint32_t expected, int tolerance = 0)
{
    const uint32_t seen = editor.at(x, y);
    if (colourDistance(seen, expected) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << seen
                                       << ", expected 0x" << expected;
}

// The editor's place on the screen once the application shows it: a 564 x 318 panel whose
// corners are the window background. The deadline only stops a broken build from hanging.
std::optional<x11_desktop::Rectangle> waitForEditor(x11_desktop::Desktop& desktop, juce::ChildProcess& app)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (app.isRunning() && std::chrono::steady_clock::now() < deadline) {
        if (const auto window = desktop.findWindow("QX_Tarnova")) {
            if (auto panel = x11_desktop::findPanel(desktop.capture(*window), windowBackground, editorWidth,
                                                    editorHeight, 12)) {
                panel->x += window->x;
                panel->y += window->y;
                return panel;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The editor as drawn once the application has had time to repaint.
x11_desktop::Image look(x11_desktop::Desktop& desktop, const x11_desktop::Rectangle& editor)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return desktop.capture(editor);
}

// The oversampling buttons' left edges in the editor, on the header row at y 12..36; each is
// checked left of its text and inside its outline.
constexpr int oversamplingButtonX[] = { 324, 360, 396, 432 };
constexpr int buttonProbeY = 24;
int buttonProbeX(int factorIndex) { return oversamplingButtonX[factorIndex] + 2; }

TEST(Standalone, EditorLooksAsDrawnAndAClickOn4xSelectsIt)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run through scripts/test";
    test_support::TemporaryHome home;
    x11_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.isOpen());
    desktop.moveMouseTo(0, 0); // nothing highlighted by the pointer

    juce::ChildProcess app;
    ASSERT_TRUE(app.start(juce::StringArray { TARNOVA_STANDALONE_PATH }, 0)) << TARNOVA_STANDALONE_PATH;
    const auto editor = waitForEditor(desktop, app);
    ASSERT_TRUE(editor.has_value()) << "no 564 x 318 editor appeared";
    const auto before = look(desktop, *editor);

    // The window background in a margin and in the gaps between knob cells.
    EXPECT_TRUE(pixelIs(before, 5, 5, windowBackground));
    EXPECT_TRUE(pixelIs(before, 86, 100, windowBackground));
    EXPECT_TRUE(pixelIs(before, 50, 122, windowBackground));

    // Knob discs: each slider is 45 x 45 at (13, 5) in its 72 x 72 cell, so the disc's centre
    // is at (35.5, 27.5); the pointer ends 10.7 px from it, so the centre shows the disc. The
    // value arc runs on a circle of radius 21.1 from 7 o'clock; its 9 o'clock point (x - 21)
    // is lit for values past 0.1875 of the range: Spread (1.0) and Wet (0.5) show the fill,
    // Resonance (0.0) only the dimmed track.
    const int knobX[] = { 12, 90, 168, 246 };
    const int knobY[] = { 48, 126, 204 };
    for (int x : knobX)
        for (int y : knobY)
            EXPECT_TRUE(pixelIs(before, x + 35, y + 27, widgetBackground)) << "knob at " << x << ", " << y;
    EXPECT_TRUE(pixelIs(before, 168 + 14, 48 + 27, highlightedFill, 2)) << "Spread arc";
    EXPECT_TRUE(pixelIs(before, 12 + 14, 204 + 27, highlightedFill, 2)) << "Wet arc";
    EXPECT_TRUE(pixelIs(before, 246 + 14, 204 + 27, dimmedTrack, 2)) << "Resonance track";

    // "2x", the default factor, lit; the other three not.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pixelIs(before, buttonProbeX(i), buttonProbeY, i == 1 ? highlightedFill : widgetBackground))
            << "button " << i;

    // The pad (324, 48, 228, 228): its fill, and its disc at cutoff 20 kHz (the right edge) and
    // resonance 0 (the bottom edge), seen inside the pad's corner.
    EXPECT_TRUE(pixelIs(before, 330, 60, widgetBackground));
    EXPECT_TRUE(pixelIs(before, 324 + 225, 48 + 225, highlightedFill));

    // A click on "4x" with the server's pointer. Clicking never lights an oversampling button;
    // only the parameter's change does, so "4x" lit alone means the click set the factor.
    desktop.click(editor->x + buttonProbeX(2), editor->y + buttonProbeY);
    desktop.moveMouseTo(0, 0);
    const auto after = look(desktop, *editor);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pixelIs(after, buttonProbeX(i), buttonProbeY, i == 2 ? highlightedFill : widgetBackground))
            << "button " << i;
    app.kill();
}

// Whether a built file holds a text anywhere in its bytes.
bool fileContains(const juce::File& file, const std::string& text)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return false;
    const char* const begin = static_cast<const char*>(bytes.getData());
    const char* const end = begin + bytes.getSize();
    return std::search(begin, end, text.begin(), text.end()) != end;
}

// In a JACK patchbay the application's ports appear under its client name: the product's,
// never the framework's default "JUCEJack". The name is compiled into the framework library
// that the Standalone links, in which nothing but the JACK client knows the product's name.
TEST(Standalone, NamesItsJackClientAfterTheProduct)
{
    const juce::File framework(TARNOVA_JUCE_LIBRARY_PATH);
    const juce::File standalone(TARNOVA_STANDALONE_PATH);
    ASSERT_TRUE(framework.existsAsFile()) << TARNOVA_JUCE_LIBRARY_PATH;
    ASSERT_TRUE(standalone.existsAsFile()) << TARNOVA_STANDALONE_PATH;
    EXPECT_TRUE(fileContains(framework, "QX_Tarnova")) << "no client name in " << TARNOVA_JUCE_LIBRARY_PATH;
    EXPECT_FALSE(fileContains(framework, "JUCEJack")) << TARNOVA_JUCE_LIBRARY_PATH;
    EXPECT_FALSE(fileContains(standalone, "JUCEJack")) << TARNOVA_STANDALONE_PATH;
}

// Linux musicians route audio through JACK (or PipeWire's JACK) as often as through ALSA: the
// framework offers both device types, and the application carries the JACK support, which
// loads the JACK library by name when it starts (so nothing more is needed to run it).
TEST(Standalone, OffersJackBesideAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray types;
    for (auto* type : devices.getAvailableDeviceTypes())
        types.add(type->getTypeName());
    EXPECT_TRUE(types.contains("ALSA")) << types.joinIntoString(", ");
    EXPECT_TRUE(types.contains("JACK")) << types.joinIntoString(", ");

    EXPECT_TRUE(fileContains(juce::File(TARNOVA_STANDALONE_PATH), "libjack.so.0"))
        << "no JACK support in " << TARNOVA_STANDALONE_PATH;
}

} // namespace
