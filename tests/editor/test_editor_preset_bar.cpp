// The preset bar and its value button: the name with its modified mark, the five buttons
// clicked with the mouse, wheel steps (also reversed), and the secondary click that reveals the
// current preset file or the preset folder (through a reveal that launches nothing here).

#include "mrw/ListBoxComponent.h"
#include "mrw/PresetGui.h"
#include "mrw/ValueTextButton.h"
#include "preset_ui_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using test_support::pumpUntil;
using Browser = mrw::PresetBrowserComponent;

using MouseButton = test_support::DesktopWindow::Button;
constexpr auto left = test_support::DesktopWindow::left;
constexpr auto right = test_support::DesktopWindow::right;

// A click as a user makes it: which button, and whether Control is held.
struct Click {
    MouseButton button;
    bool control;
};
constexpr Click leftClick { left, false }, rightClick { right, false }, controlClick { left, true };

// Counts the wheel events that reach the editor.
struct WheelCounter : juce::MouseListener {
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
    int count = 0;
};

// The child processes of this process, as "pid state" pairs ("Z" for a defunct one), from the
// system's process table; empty when there are none.
std::string childProcesses()
{
    std::string children;
    const auto self = std::to_string(getpid());
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false)) {
        if (!entry.getFileName().containsOnly("0123456789"))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses, the rest follows
        // the last ")".
        // The system's files report no size, so they are read as streams to their end.
        std::ifstream file(entry.getChildFile("stat").getFullPathName().toStdString());
        const juce::String stat(std::string(std::istreambuf_iterator<char>(file), {}));
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), false);
        if (fields.size() >= 2 && fields[1].toStdString() == self)
            children += (children.empty() ? "" : ", ") + entry.getFileName().toStdString() + " " + fields[0].toStdString();
    }
    return children;
}

class PresetBar : public test_support::PresetUiTest {
protected:
    void SetUp() override
    {
        PresetUiTest::SetUp();
        alpha = writePreset("Factory/0/Alpha.tarnova", 0.1f);
        beta = writePreset("Factory/0/Beta.tarnova", 0.2f);
        gamma = writePreset("User/Gamma.tarnova", 0.3f);
    }

    void TearDown() override
    {
        bar.reset();
        PresetUiTest::TearDown();
    }

    // The bar as the editor lays it out: "+", "-", the name, "<", ">" along the top, the pop-up
    // hidden over the area below.
    mrw::PresetGui& makeBar()
    {
        makePresets();
        bar = std::make_unique<mrw::PresetGui>(*presets);
        bar->reveal = [this](const juce::File& file) { revealed.add(file); };
        int x = 12;
        for (auto* button : buttons()) {
            const int width = button == &bar->nameButton ? 300 : 24;
            editor.addAndMakeVisible(*button);
            button->setBounds(x, 12, width, 24);
            x += width;
        }
        editor.addChildComponent(bar->browser);
        bar->browserBounds = { 12, 48, 540, 240 };
        showWindow();
        return *bar;
    }

    std::vector<juce::Button*> buttons() const
    {
        return { &bar->saveButton, &bar->deleteButton, &bar->nameButton, &bar->previousButton, &bar->nextButton };
    }

    void click(juce::Component& c, Click how = leftClick) { window->click(c, { 5, 5 }, how.button, how.control); }
    juce::String nameText() const { return bar->nameButton.getButtonText(); }
    bool browserShows(Browser::Action action) const
    {
        return bar->browser.isVisible() && bar->browser.currentAction == action;
    }

    std::unique_ptr<mrw::PresetGui> bar;
    juce::Array<juce::File> revealed;
    juce::File alpha, beta, gamma;
};

// ---------------------------------------------------------------------------------------------
// Texts

TEST_F(PresetBar, ButtonsCarryTheirTextsHelpAndJoinedEdges)
{
    makeBar();
    const struct {
        juce::Button* button;
        const char* text;
        const char* help;
    } cases[] = {
        { &bar->saveButton, "+", "Save preset..." },
        { &bar->deleteButton, "-", "Delete current preset..." },
        { &bar->nameButton, " ", "Show preset browser. Right-click / CTRL-click to reveal in file manager. Scroll for prev/next" },
        { &bar->previousButton, "<", "Load previous preset" },
        { &bar->nextButton, ">", "Load next preset" },
    };
    presets->presetChanged(false); // no current preset: a single blank
    ASSERT_TRUE(pumpUntil([&] { return nameText() == " "; }));
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->getButtonText(), c.text);
        EXPECT_EQ(c.button->getTooltip(), c.help);
    }
    EXPECT_EQ(bar->previousButton.getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ(bar->nextButton.getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
    for (juce::Button* b : std::initializer_list<juce::Button*> { &bar->saveButton, &bar->deleteButton, &bar->nameButton })
        EXPECT_EQ(b->getConnectedEdgeFlags(), 0);
    EXPECT_FALSE(bar->browser.isVisible());
    EXPECT_EQ(bar->browserScale, 1.0f);
}

TEST_F(PresetBar, NameFollowsTheManagerWithItsModifiedMark)
{
    makePresets();
    presets->loadPreset(beta);
    bar = std::make_unique<mrw::PresetGui>(*presets);
    EXPECT_EQ(nameText(), " Beta"); // at once, from the shared value

    // A parameter change once the manager's two ticks have passed marks the name.
    ASSERT_TRUE(pumpUntil([&] { return presets->ticksSinceChange.load() >= 2; }));
    setWet(0.9f);
    EXPECT_TRUE(pumpUntil([&] { return nameText() == "*Beta"; }));

    presets->loadPreset(gamma);
    EXPECT_TRUE(pumpUntil([&] { return nameText() == " Gamma"; }));
}

// ---------------------------------------------------------------------------------------------
// Clicks

TEST_F(PresetBar, StepButtonsLoadTheNeighboursWithWrapAround)
{
    makeBar();
    presets->loadPreset(beta);
    // The folder in order: Factory/0/Alpha, Factory/0/Beta, User/Gamma.
    click(bar->previousButton);
    EXPECT_EQ(presets->currentPresetFile, alpha);
    click(bar->nextButton);
    click(bar->nextButton);
    EXPECT_EQ(presets->currentPresetFile, gamma);
    EXPECT_FLOAT_EQ(processor->wetParam->get(), 0.3f);
    EXPECT_TRUE(pumpUntil([&] { return nameText() == " Gamma"; }));
    click(bar->nextButton); // past the end: the first
    EXPECT_EQ(presets->currentPresetFile, alpha);
    click(bar->previousButton); // before the first: the last
    EXPECT_EQ(presets->currentPresetFile, gamma);
    EXPECT_FALSE(bar->browser.isVisible());
}

TEST_F(PresetBar, NameSaveAndDeleteButtonsOpenTheirBoxes)
{
    makeBar();
    click(bar->deleteButton); // no current preset: nothing opens
    EXPECT_FALSE(bar->browser.isVisible());

    click(bar->nameButton);
    EXPECT_TRUE(browserShows(Browser::browseAction));
    EXPECT_EQ(bar->browser.getBounds(), bar->browserBounds);
    click(bar->nameButton);
    EXPECT_FALSE(bar->browser.isVisible());

    click(bar->nameButton);
    click(bar->saveButton); // replaces the browser
    EXPECT_TRUE(browserShows(Browser::saveAction));

    presets->loadPreset(gamma);
    click(bar->deleteButton);
    EXPECT_TRUE(browserShows(Browser::deleteAction));
    click(bar->deleteButton);
    EXPECT_FALSE(bar->browser.isVisible());
}

// ---------------------------------------------------------------------------------------------
// Keys

// After a click on the bar, and after the pop-up has closed whichever way, no button of the bar
// holds the keyboard: Return and Space reach the editor unused (and so go on to the host), and
// none of them opens a box or steps a preset. While the pop-up shows, it keeps its keys.
TEST_F(PresetBar, ClicksAndTheClosedPopupLeaveTheKeysToTheHost)
{
    makeBar();
    presets->loadPreset(beta);
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        { "name, then Escape", [&] { click(bar->nameButton); window->pressEscape(); } },
        { "name clicked twice", [&] { click(bar->nameButton); click(bar->nameButton); } },
        { "name, then a click on the dimmed area", [&] { click(bar->nameButton); window->click(bar->browser, { 3, 3 }); } },
        { "+, then Escape in the name field", [&] { click(bar->saveButton); window->pressEscape(); } },
        { "+, then Cancel", [&] { click(bar->saveButton); click(*test_support::findButton(bar->browser, "Cancel")); } },
        { "-, then Cancel", [&] { click(bar->deleteButton); click(*test_support::findButton(bar->browser, "Cancel")); } },
        { "-, then Escape", [&] { click(bar->deleteButton); window->pressEscape(); } },
        { "<", [&] { click(bar->previousButton); } },
        { ">", [&] { click(bar->nextButton); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_FALSE(bar->browser.isVisible());
        const juce::File current = presets->currentPresetFile;
        const int keysBefore = editor.keysReceived;
        for (int i = 0; i < 3; ++i)
            window->pressReturn();
        window->type(" ");
        EXPECT_EQ(editor.keysReceived, keysBefore + 4);
        EXPECT_FALSE(bar->browser.isVisible());
        EXPECT_EQ(presets->currentPresetFile, current);
        EXPECT_FALSE(editor.hasKeyboardFocus(true));
    }
    EXPECT_TRUE(beta.existsAsFile());
    EXPECT_TRUE(gamma.existsAsFile());

    // While shown, the pop-up keeps the keys: the arrows move through a list that was clicked.
    click(bar->nameButton);
    const auto lists = test_support::findAll<mrw::ListBoxComponent>(*bar->browser.content);
    ASSERT_EQ(lists.size(), 2u);
    auto& categories = *lists[0];
    const int rowHeight = categories.getRowHeight();
    window->click(categories, { 20, rowHeight + rowHeight / 2 }); // "Factory"
    const int keysBefore = editor.keysReceived;
    constexpr unsigned long downSymbol = 0xff54;
    test_support::XServerInput keys;
    keys.tap(downSymbol);
    EXPECT_EQ(categories.getSelectedRow(), 2); // "User"
    EXPECT_EQ(lists[1]->items, juce::StringArray({ "Gamma" }));
    window->pressReturn();
    window->type(" ");
    EXPECT_TRUE(browserShows(Browser::browseAction));
    EXPECT_EQ(editor.keysReceived, keysBefore);
}

// ---------------------------------------------------------------------------------------------
// Wheel

TEST_F(PresetBar, WheelStepsUpToThePreviousAndDownToTheNext)
{
    makeBar();
    WheelCounter reachingEditor;
    editor.addMouseListener(&reachingEditor, false);
    presets->loadPreset(beta);

    // Notches of the server's wheel: up loads the previous preset, down the next.
    window->wheelNotch(bar->nameButton, { 5, 5 }, true);
    EXPECT_EQ(presets->currentPresetFile, alpha);
    window->wheelNotch(bar->nameButton, { 5, 5 }, false);
    EXPECT_EQ(presets->currentPresetFile, beta);

    const struct {
        float deltaX, deltaY;
        bool reversed;
        juce::File* loads;
    } steps[] = {
        { 0.0f, 0.25f, true, &gamma },  // up on a reversed wheel: next
        { 0.0f, -0.25f, true, &beta },  // down on a reversed wheel: previous
        { 0.0f, 0.25f, false, &alpha }, // up: previous
        { 0.5f, 0.0f, false, &alpha },  // sideways only: nothing
    };
    for (const auto& step : steps) {
        window->wheel(bar->nameButton, { 5, 5 }, step.deltaY, step.reversed, step.deltaX);
        EXPECT_EQ(presets->currentPresetFile, *step.loads) << step.deltaY << (step.reversed ? " reversed" : "");
    }
    EXPECT_EQ(reachingEditor.count, 0);

    // Without a wheel callback the event stops at the button too.
    bar->nameButton.onWheel = nullptr;
    window->wheelNotch(bar->nameButton, { 5, 5 }, true);
    EXPECT_EQ(presets->currentPresetFile, alpha);
    EXPECT_EQ(reachingEditor.count, 0);
    editor.removeMouseListener(&reachingEditor);
}

// ---------------------------------------------------------------------------------------------
// Reveal

TEST_F(PresetBar, SecondaryClickRevealsThePresetFileOrElseTheFolder)
{
    makeBar();
    const auto strayFolder = folder.getChildFile("Folder.tarnova");
    ASSERT_TRUE(strayFolder.createDirectory());

    const struct {
        const char* what;
        std::function<void()> arrange;
        Click how;
        juce::File* shows;
    } cases[] = {
        { "right click on a current preset", [&] { presets->loadPreset(gamma); }, rightClick, &gamma },
        { "control click on a current preset", [&] { presets->loadPreset(alpha); }, controlClick, &alpha },
        { "no current preset", [&] { presets->currentPresetFile = juce::File(); }, rightClick, &folder },
        { "current preset deleted meanwhile", [&] { presets->loadPreset(beta); beta.deleteFile(); }, rightClick, &folder },
        { "current preset is a folder", [&] { presets->currentPresetFile = strayFolder; }, controlClick, &folder },
    };
    for (const auto& c : cases) {
        c.arrange();
        revealed.clear();
        click(bar->nameButton, c.how);
        EXPECT_EQ(revealed, juce::Array<juce::File>(*c.shows)) << c.what;
        EXPECT_FALSE(bar->browser.isVisible()) << c.what;
    }
}

TEST_F(PresetBar, DefaultRevealOpensTheFolderWithTheDesktopsOpener)
{
    // The desktop's opener (xdg-open) stood in for by a script that notes what it was given.
    const auto bin = home->path().getChildFile("bin");
    ASSERT_TRUE(bin.createDirectory());
    const auto opened = home->path().getChildFile("opened.txt");
    const auto opener = bin.getChildFile("xdg-open");
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.getFullPathName() + "'\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    const test_support::ScopedEnvironmentVariable path(
        "PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable("PATH", {}));

    makeBar();
    bar->reveal = mrw::PresetGui(*presets).reveal; // the bar's own, not the test's
    presets->loadPreset(gamma);
    click(bar->nameButton, rightClick);
    // The opener runs on its own: nothing started by this process is left as its child, neither
    // running nor, once done, defunct.
    EXPECT_EQ(childProcesses(), "");
    presets->currentPresetFile = juce::File();
    click(bar->nameButton, rightClick);
    EXPECT_EQ(childProcesses(), "");

    // A file is shown by opening its folder. The two openers run side by side, so their notes
    // may come in either order.
    juce::StringArray expected { gamma.getParentDirectory().getFullPathName(), folder.getFullPathName() };
    expected.sort(false);
    const auto notes = [&] {
        auto lines = juce::StringArray::fromLines(opened.loadFileAsString().trimEnd());
        lines.sort(false);
        return lines;
    };
    EXPECT_TRUE(pumpUntil([&] { return notes() == expected; })) << opened.loadFileAsString();
    EXPECT_FALSE(bar->browser.isVisible());
    juce::Thread::sleep(200); // the openers' shells end after writing their notes
    EXPECT_EQ(childProcesses(), "");
}

TEST_F(PresetBar, SecondaryPressThatIsDraggedDoesNotClickOnRelease)
{
    makeBar();
    presets->loadPreset(gamma);
    window->press(bar->nameButton, { 5, 5 }, right);
    window->moveTo(bar->nameButton, { 40, 12 });
    window->release(right);
    EXPECT_EQ(revealed, juce::Array<juce::File>(gamma));
    EXPECT_FALSE(bar->browser.isVisible());

    // An ordinary press still clicks after that.
    click(bar->nameButton);
    EXPECT_TRUE(browserShows(Browser::browseAction));
}

// ---------------------------------------------------------------------------------------------
// The value button alone

TEST_F(PresetBar, ValueButtonWithoutPopupCallbackTakesARightClickAsAPress)
{
    mrw::ValueTextButton button;
    EXPECT_EQ(button.getButtonText(), "");
    EXPECT_EQ(button.getName(), "");
    EXPECT_TRUE(button.value.getValue().isVoid());

    juce::Value shared(juce::var("first"));
    button.value.referTo(shared);
    EXPECT_EQ(button.getButtonText(), "first");
    shared = "second";
    EXPECT_TRUE(pumpUntil([&] { return button.getButtonText() == "second"; }));

    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    editor.addAndMakeVisible(button);
    button.setBounds(10, 10, 100, 24);
    showWindow();
    window->click(button, { 5, 5 }, right);
    EXPECT_EQ(clicks, 1);

    int popups = 0;
    button.onPopupMenuClick = [&] { ++popups; };
    window->click(button, { 5, 5 }, left, true);
    window->click(button, { 5, 5 }, right);
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(clicks, 1);
    window->click(button, { 5, 5 }, left);
    EXPECT_EQ(clicks, 2);
    window.reset();
    editor.removeChildComponent(&button);
}

} // namespace
