// The preset browser pop-up on a preset folder of the test's own: the geometry and texts of its
// three boxes, browsing and loading, saving (new, overwrite, refused and failed), deleting, the
// keys and the dimmed area that close it, and what a saved file holds.

#include "mrw/ListBoxComponent.h"
#include "mrw/PresetBrowserComponent.h"
#include "preset_ui_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using test_support::findAll;
using test_support::findButton;
using Browser = mrw::PresetBrowserComponent;

// The editor hands the pop-up this area and scale.
const juce::Rectangle<int> area(12, 48, 540, 240);

class PresetBrowser : public test_support::PresetUiTest {
protected:
    void TearDown() override
    {
        browser.reset();
        PresetUiTest::TearDown();
    }

    // The pop-up as the editor holds it: a hidden child over the window, which is shown.
    Browser& makeBrowser()
    {
        makePresets();
        browser = std::make_unique<Browser>(*presets);
        browser->setVisible(false);
        editor.addChildComponent(*browser);
        showWindow();
        return *browser;
    }

    void show(Browser::Action action) { browser->showAt(area, action, 1.0f); }

    juce::Component& box() const { return *browser->content; }
    juce::TextButton& button(const juce::String& text) const
    {
        auto* found = findButton(box(), text);
        EXPECT_NE(found, nullptr) << text;
        return *found;
    }
    juce::TextEditor& field() const { return *findAll<juce::TextEditor>(box()).at(0); }
    juce::Label& title() const { return *findAll<juce::Label>(box()).at(0); }
    juce::Label& message() const { return *findAll<juce::Label>(box()).at(1); }
    juce::String display() const { return presets->presetNameValue.toString(); }

    bool isOpenWith(Browser::Action action) const
    {
        return browser->isVisible() && browser->currentAction == action;
    }

    // Types a new name into the save box's field (its text is all selected when it takes the
    // focus) and presses Return.
    void saveAs(const juce::String& name)
    {
        field().selectAll();
        window->type(name);
        window->pressReturn();
    }

    std::unique_ptr<Browser> browser;
};

// The position of a component inside the box.
juce::Rectangle<int> inBox(juce::Component& box, juce::Component& c)
{
    return box.getLocalArea(&c, c.getLocalBounds());
}

// ---------------------------------------------------------------------------------------------
// Geometry and texts

TEST_F(PresetBrowser, BrowserBoxHoldsTwoListsSizedFromTheArea)
{
    makeBrowser();
    show(Browser::browseAction);
    EXPECT_EQ(browser->getBounds(), area);

    // W = 540 - 64 = 476; lists trunc(0.33 W) = 157 and trunc(0.66 W) = 314 wide, 8 apart,
    // trunc(0.66 x 240) = 158 high; the box adds 16 on every side and is centred in the area.
    const auto lists = findAll<mrw::ListBoxComponent>(box());
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(inBox(box(), *lists[0]), juce::Rectangle<int>(16, 16, 157, 158));
    EXPECT_EQ(inBox(box(), *lists[1]), juce::Rectangle<int>(16 + 157 + 8, 16, 314, 158));
    const int w = 16 + 157 + 8 + 314 + 16, h = 16 + 158 + 16;
    EXPECT_EQ(box().getBounds(), juce::Rectangle<int>(540 / 2 - w / 2, 240 / 2 - h / 2, w, h));
}

TEST_F(PresetBrowser, SaveAndDeleteBoxesStackTheirRowsAndButtons)
{
    writePreset("User/Mine.tarnova", 0.25f);
    makeBrowser();
    presets->loadPreset(folder.getChildFile("User/Mine.tarnova"));

    show(Browser::saveAction);
    // Title 80 x 24, then the field and the message 476 wide, then the buttons, 8 apart.
    EXPECT_EQ(title().getText(), "Save Preset");
    EXPECT_TRUE(title().getFont().isBold());
    EXPECT_EQ(inBox(box(), title()), juce::Rectangle<int>(16, 16, 80, 24));
    EXPECT_EQ(inBox(box(), field()), juce::Rectangle<int>(16, 48, 476, 24));
    EXPECT_EQ(field().getText(), "Mine");
    EXPECT_EQ(inBox(box(), message()), juce::Rectangle<int>(16, 80, 476, 24));
    EXPECT_EQ(message().getText(), "");
    EXPECT_EQ(inBox(box(), button("Cancel")), juce::Rectangle<int>(16, 112, 80, 24));
    EXPECT_EQ(inBox(box(), button("Save")), juce::Rectangle<int>(16 + 88, 112, 80, 24));
    EXPECT_FALSE(button("Overwrite").isVisible());
    int w = 16 + 476 + 16, h = 16 + 4 * 24 + 3 * 8 + 16;
    EXPECT_EQ(box().getBounds(), juce::Rectangle<int>(270 - w / 2, 120 - h / 2, w, h));

    show(Browser::deleteAction);
    EXPECT_EQ(title().getText(), "Delete Preset");
    EXPECT_TRUE(title().getFont().isBold());
    EXPECT_EQ(inBox(box(), title()), juce::Rectangle<int>(16, 16, 476, 24));
    EXPECT_EQ(message().getText(), "Delete preset: \"Mine\"?");
    EXPECT_EQ(inBox(box(), message()), juce::Rectangle<int>(16, 48, 476, 24));
    EXPECT_EQ(inBox(box(), button("Cancel")), juce::Rectangle<int>(16, 80, 80, 24));
    EXPECT_EQ(inBox(box(), button("Delete")), juce::Rectangle<int>(16 + 88, 80, 80, 24));
    h = 16 + 3 * 24 + 2 * 8 + 16;
    EXPECT_EQ(box().getBounds(), juce::Rectangle<int>(270 - w / 2, 120 - h / 2, w, h));
}

TEST_F(PresetBrowser, ScaleShrinksTheBoxAndLengthensTheLists)
{
    makeBrowser();
    browser->showAt(area, Browser::browseAction, 0.5f);
    // h = trunc(0.66 / 0.5 x 240) = 316, drawn at half size.
    const auto lists = findAll<mrw::ListBoxComponent>(box());
    EXPECT_EQ(lists[0]->getHeight(), 316);
    EXPECT_EQ(box().getTransform(), juce::AffineTransform::scale(0.5f));
    // The box is centred in the area as the box sees it (1080 x 480), then halved: from x = 285
    // to 796 and y = 66 to 414, that is 142.5 to 398 and 33 to 207 in the pop-up, which the
    // whole pixels 142 to 398 cover.
    const int w = 16 + 157 + 8 + 314 + 16, h = 16 + 316 + 16;
    EXPECT_EQ(box().getBounds(), juce::Rectangle<int>(1080 / 2 - w / 2, 480 / 2 - h / 2, w, h));
    EXPECT_EQ(box().getBoundsInParent(), juce::Rectangle<int>(142, 33, 398 - 142, 207 - 33));
}

TEST_F(PresetBrowser, PaintsTheDimmedAreaAndTheBoxBackground)
{
    makeBrowser();
    show(Browser::deleteAction); // no current preset: nothing opens
    show(Browser::saveAction);
    const auto image = browser->createComponentSnapshot(browser->getLocalBounds(), false);
    // The window background 0x101010 lightened by 0.4: 255 - (255 - 16) / 1.4 = 84.3 -> 0x54
    // per channel, at alpha 0xB2.
    const auto dim = image.getPixelAt(2, 2);
    EXPECT_EQ(dim.getAlpha(), 0xB2);
    EXPECT_NEAR(dim.getRed(), 0x54, 1);
    EXPECT_NEAR(dim.getGreen(), 0x54, 1);
    EXPECT_NEAR(dim.getBlue(), 0x54, 1);
    // Inside the box's margin: the window background, opaque; at its corner: rounded off.
    const auto b = box().getBounds();
    EXPECT_EQ(image.getPixelAt(b.getX() + 8, b.getY() + 8), juce::Colour(windowBackground));
    EXPECT_EQ(image.getPixelAt(b.getX(), b.getY()).getAlpha(), 0xB2);

    // Disabled with the editor: both at half their alpha (0xB2 / 2 = 89, 255 / 2 -> 128), the
    // box drawn over the dimmed fill.
    editor.setEnabled(false);
    const auto disabled = browser->createComponentSnapshot(browser->getLocalBounds(), false);
    EXPECT_EQ(disabled.getPixelAt(2, 2).getAlpha(), 89);
    EXPECT_NEAR(disabled.getPixelAt(b.getX() + 8, b.getY() + 8).getAlpha(), 128 + 89 * (255 - 128) / 255.0, 1);
}

// ---------------------------------------------------------------------------------------------
// Opening, replacing, closing

TEST_F(PresetBrowser, SameBoxAgainClosesAnotherReplacesDeleteNeedsAPresetFile)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    makeBrowser();
    show(Browser::browseAction);
    EXPECT_TRUE(isOpenWith(Browser::browseAction));
    show(Browser::browseAction);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_EQ(browser->currentAction, -1);

    show(Browser::browseAction);
    show(Browser::saveAction);
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_EQ(findAll<mrw::ListBoxComponent>(box()).size(), 0u);

    // No current preset: "-" opens nothing and the shown box stays.
    auto* shown = browser->content.get();
    show(Browser::deleteAction);
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_EQ(browser->content.get(), shown);

    // Nor when the current preset's file went away.
    presets->loadPreset(mine);
    ASSERT_TRUE(mine.deleteFile());
    show(Browser::deleteAction);
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
}

TEST_F(PresetBrowser, EscapeClosesEveryBoxAndNoKeyReachesTheEditor)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    makeBrowser();
    presets->loadPreset(mine);
    for (auto action : { Browser::browseAction, Browser::saveAction, Browser::deleteAction }) {
        show(action);
        ASSERT_TRUE(isOpenWith(action));
        window->type("x");
        window->pressEscape();
        EXPECT_FALSE(browser->isVisible()) << action;
    }
    EXPECT_EQ(editor.keysReceived, 0);
    EXPECT_TRUE(mine.existsAsFile());
}

TEST_F(PresetBrowser, ClickOnTheDimmedAreaClosesClickInTheBoxDoesNot)
{
    makeBrowser();
    show(Browser::saveAction);
    window->click(box(), { 4, 4 }); // the box's margin
    window->click(title(), { 10, 10 });
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    window->click(*browser, { 3, 3 });
    EXPECT_FALSE(browser->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Browsing

TEST_F(PresetBrowser, ListsCategoriesAndTheirPresetsAndLoadsAClickedOne)
{
    writePreset("Factory/0/Alpha.tarnova", 0.1f);
    writePreset("Factory/0/Beta.tarnova", 0.2f);
    const auto mine = writePreset("User/Mine.tarnova", 0.3f);
    makeBrowser();
    show(Browser::browseAction);

    const auto lists = findAll<mrw::ListBoxComponent>(box());
    auto& categories = *lists[0];
    auto& list = *lists[1];
    EXPECT_EQ(categories.items, juce::StringArray({ "[All]", "Factory", "User" }));
    EXPECT_EQ(categories.getSelectedRow(), 0);
    EXPECT_EQ(list.items, juce::StringArray({ "Alpha", "Beta", "Mine" }));
    EXPECT_EQ(list.getSelectedRow(), -1);

    const int rowHeight = categories.getRowHeight();
    window->click(categories, { 20, rowHeight + rowHeight / 2 }); // "Factory"
    EXPECT_EQ(list.items, juce::StringArray({ "Alpha", "Beta" }));
    EXPECT_EQ(list.callbacks.size(), 2);

    window->click(categories, { 20, 2 * rowHeight + rowHeight / 2 }); // "User"
    window->click(list, { 20, rowHeight / 2 });
    EXPECT_EQ(presets->currentPresetFile, mine);
    EXPECT_FLOAT_EQ(processor->wetParam->get(), 0.3f);
    EXPECT_TRUE(isOpenWith(Browser::browseAction));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(PresetBrowser, SavingANewNameWritesWindowsTextThatLoadsBackTheSameState)
{
    makeBrowser();
    setWet(0.625f);
    const float wet = processor->wetParam->get();
    const auto saved = processor->getStateXml()->toString();
    show(Browser::saveAction);
    EXPECT_TRUE(field().hasKeyboardFocus(false));
    saveAs("  My Sound ");

    const auto file = folder.getChildFile("User/My Sound.tarnova");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_FALSE(browser->isVisible());
    EXPECT_EQ(presets->currentPresetFile, file);
    EXPECT_TRUE(test_support::pumpUntil([&] { return display() == " My Sound"; }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const juce::String text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE")); // no BOM
    EXPECT_TRUE(text.contains("plugin_semver=\"1.1.0\""));
    int lineFeeds = 0;
    for (int i = 0; i < text.length(); ++i) {
        if (text[i] == '\n') {
            ++lineFeeds;
            EXPECT_EQ(text[i - 1], '\r') << "line feed at " << i << " without a carriage return";
        }
    }
    EXPECT_GT(lineFeeds, 20); // one line per parameter at least
    EXPECT_EQ(text.removeCharacters("\r"), saved.removeCharacters("\r"));

    setWet(0.0f);
    presets->loadPreset(file);
    EXPECT_EQ(processor->wetParam->get(), wet);
    EXPECT_EQ(processor->getStateXml()->toString(), saved);
}

TEST_F(PresetBrowser, ExistingUserPresetAsksBeforeOverwriting)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    const auto before = mine.loadFileAsString();
    makeBrowser();
    setWet(0.75f);
    show(Browser::saveAction);
    saveAs("Mine");

    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_FALSE(button("Save").isEnabled());
    EXPECT_TRUE(button("Overwrite").isVisible());
    EXPECT_EQ(message().getText(), "Overwrite existing preset: \"Mine\"?");
    EXPECT_EQ(inBox(box(), button("Overwrite")), juce::Rectangle<int>(16 + 2 * 88, 112, 80, 24));
    EXPECT_EQ(mine.loadFileAsString(), before);

    // Typing returns to the ready state.
    window->type("s");
    EXPECT_TRUE(button("Save").isEnabled());
    EXPECT_FALSE(button("Overwrite").isVisible());
    EXPECT_EQ(message().getText(), "");

    // Back to the existing name: the question again, and Return confirms it.
    window->pressBackSpace();
    window->pressReturn();
    EXPECT_TRUE(button("Overwrite").isVisible());
    window->pressReturn();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_EQ(presets->currentPresetFile, mine);
    EXPECT_EQ(mine.loadFileAsString().removeCharacters("\r"),
              processor->getStateXml()->toString().removeCharacters("\r"));
}

TEST_F(PresetBrowser, FactoryNameIsSavedAsANewUserPresetBlankNamesDoNothingDotsStay)
{
    const auto factory = writePreset("Factory/0/Alpha.tarnova", 0.1f);
    const auto factoryText = factory.loadFileAsString();
    makeBrowser();
    show(Browser::saveAction);
    saveAs("   ");
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_EQ(message().getText(), "");
    EXPECT_FALSE(folder.getChildFile("User").exists());

    saveAs("Alpha");
    EXPECT_FALSE(browser->isVisible());
    EXPECT_TRUE(folder.getChildFile("User/Alpha.tarnova").existsAsFile());
    EXPECT_EQ(factory.loadFileAsString(), factoryText);

    // A dot inside a name is kept: the extension is appended.
    show(Browser::saveAction);
    saveAs("Mix 1.5");
    EXPECT_TRUE(folder.getChildFile("User/Mix 1.5.tarnova").existsAsFile());
}

TEST_F(PresetBrowser, RefusedNamesKeepTheBoxOpenAndWriteNothing)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    makeBrowser();
    presets->loadPreset(mine);
    const auto filesBefore = filesInFolder();

    show(Browser::saveAction);
    for (const char* name : { ".", "..", ".hidden", "a/b", "..\\x", "/etc/passwd" }) {
        // Separators cannot be typed through the field's filter, but the text may come from
        // elsewhere: the save must still refuse it.
        field().setText(name, false);
        window->pressReturn();
        EXPECT_TRUE(isOpenWith(Browser::saveAction)) << name;
        EXPECT_TRUE(message().getText().startsWith("Preset not saved: ")) << name;
        EXPECT_EQ(filesInFolder(), filesBefore) << name;
        EXPECT_EQ(presets->currentPresetFile, mine);
    }

    // A tilde is an ordinary character, not the home folder.
    saveAs("~");
    EXPECT_FALSE(browser->isVisible());
    EXPECT_TRUE(folder.getChildFile("User/~.tarnova").existsAsFile());
    EXPECT_FALSE(home->path().getChildFile(".tarnova").exists());
}

// A file name takes at most 255 bytes here: a name is saved as long as "<name>.tarnova" fits,
// however long the file being written in the meantime is named, and refused before anything
// is written when it does not.
TEST_F(PresetBrowser, NamesAreSavedUpToTheFileSystemsLimitAndLongerOnesAreRefused)
{
    makeBrowser();
    ASSERT_TRUE(folder.isDirectory());
    ASSERT_EQ(pathconf(folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX), 255);
    // U+6F22, three bytes in UTF-8.
    const juce::String cjk = juce::String::charToString(static_cast<juce::juce_wchar>(0x6F22));

    const struct Case {
        const char* what;
        juce::String name;
        bool saved;
    } cases[] = {
        { "240 bytes", juce::String::repeatedString("b", 240), true },
        { "80 three-byte characters", juce::String::repeatedString(cjk, 80), true },
        { "247 bytes: 255 with the extension", juce::String::repeatedString("c", 247), true },
        { "248 bytes: 256 with the extension", juce::String::repeatedString("d", 248), false },
        { "84 three-byte characters: 260 with the extension", juce::String::repeatedString(cjk, 84), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto filesBefore = filesInFolder();
        show(Browser::saveAction);
        field().setText(c.name, false);
        window->pressReturn();
        const auto file = folder.getChildFile("User").getChildFile(c.name + ".tarnova");
        if (c.saved) {
            EXPECT_FALSE(browser->isVisible());
            EXPECT_TRUE(file.existsAsFile());
            EXPECT_EQ(presets->currentPresetFile, file);
        } else {
            EXPECT_TRUE(isOpenWith(Browser::saveAction));
            EXPECT_EQ(message().getText(), "Preset not saved: the name is too long for the file system");
            EXPECT_EQ(filesInFolder(), filesBefore);
            show(Browser::saveAction); // closes the box
        }
    }
}

TEST_F(PresetBrowser, FailedSavesSayWhyAndLeaveEveryFileAsItWas)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    const auto mineText = mine.loadFileAsString();

    const struct Case {
        const char* what;
        juce::String name;
        std::function<void(mrw::Presets::Options&)> arrange;
        const char* message;
    } cases[] = {
        { "state not available", "New", [](mrw::Presets::Options& o) { o.getState = nullptr; },
          "Preset not saved: the plug-in's state could not be read" },
        { "state invalid", "New", [](mrw::Presets::Options& o) { o.getState = [] { return juce::ValueTree(); }; },
          "Preset not saved: the plug-in's state could not be read" },
        { "name too long for the file system", juce::String::repeatedString("n", 300), nullptr,
          "Preset not saved: the name is too long for the file system" },
        { "a folder in the way", "Taken",
          [](mrw::Presets::Options& o) { o.directory.getChildFile("User/Taken.tarnova/inside").createDirectory(); },
          "Preset not saved: the file could not be put in place" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options = AudioPluginAudioProcessor::getPresetOptions(*processor);
        options.directory = folder;
        if (c.arrange)
            c.arrange(options);
        browser.reset();
        makeBrowser();
        presets->loadPreset(mine);
        const auto filesBefore = filesInFolder();

        show(Browser::saveAction);
        field().setText(c.name, false);
        window->pressReturn();
        EXPECT_TRUE(isOpenWith(Browser::saveAction));
        EXPECT_EQ(message().getText(), c.message);
        EXPECT_EQ(filesInFolder(), filesBefore);
        EXPECT_EQ(presets->currentPresetFile, mine);
        EXPECT_EQ(mine.loadFileAsString(), mineText);
        window.reset();
    }
}

TEST_F(PresetBrowser, UserFolderThatCannotBeCreatedKeepsTheBoxOpen)
{
    makeBrowser();
    ASSERT_TRUE(folder.getChildFile("User").replaceWithText("a file where the folder belongs"));
    show(Browser::saveAction);
    saveAs("New");
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_EQ(message().getText(), "Preset not saved: the folder \"User\" could not be created");
    EXPECT_EQ(filesInFolder(), juce::StringArray("User"));
}

TEST_F(PresetBrowser, OverwriteCutShortLeavesTheOldFileWhole)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    const auto mineText = mine.loadFileAsString();
    makeBrowser();
    presets->loadPreset(mine);
    setWet(0.9f);
    show(Browser::saveAction);
    saveAs("Mine");
    ASSERT_TRUE(button("Overwrite").isVisible());
    {
        // Room for the first 100 bytes of the new text only.
        test_support::FileSizeLimit limit(100);
        window->pressReturn();
    }
    EXPECT_TRUE(isOpenWith(Browser::saveAction));
    EXPECT_EQ(message().getText(), "Preset not saved: the file could not be written");
    EXPECT_EQ(mine.loadFileAsString(), mineText);
    EXPECT_EQ(filesInFolder(), juce::StringArray("User/Mine.tarnova")); // no temporary file left

    // Once there is room again, the same confirmation writes it.
    window->pressReturn();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_NE(mine.loadFileAsString(), mineText);
}

// ---------------------------------------------------------------------------------------------
// Deleting

TEST_F(PresetBrowser, DeleteBoxDeletesOnReturnAndCancelKeepsTheFile)
{
    const auto mine = writePreset("User/Mine.tarnova", 0.25f);
    makeBrowser();
    presets->loadPreset(mine);

    show(Browser::deleteAction);
    window->click(button("Cancel"), { 5, 5 });
    EXPECT_FALSE(browser->isVisible());
    EXPECT_TRUE(mine.existsAsFile());

    show(Browser::deleteAction);
    EXPECT_TRUE(button("Delete").hasKeyboardFocus(false));
    window->pressReturn();
    EXPECT_FALSE(mine.exists());
    EXPECT_FALSE(browser->isVisible());
    EXPECT_EQ(presets->currentPresetFile, juce::File());
    EXPECT_TRUE(test_support::pumpUntil([&] { return display() == " "; }));
}

TEST_F(PresetBrowser, DeleteThatFailsKeepsTheBoxOpenAndSaysSo)
{
    makeBrowser();
    // A file that exists and that no one may remove, not even the administrator.
    const juce::File undeletable("/proc/self/status");
    ASSERT_TRUE(undeletable.existsAsFile());
    presets->currentPresetFile = undeletable;

    show(Browser::deleteAction);
    window->click(button("Delete"), { 5, 5 });
    EXPECT_TRUE(isOpenWith(Browser::deleteAction));
    EXPECT_EQ(message().getText(), "Preset not deleted: the file could not be deleted");
    EXPECT_EQ(presets->currentPresetFile, undeletable);
}

} // namespace
