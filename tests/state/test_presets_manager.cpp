// The preset manager: categories and lists of a preset folder, loading, the modified mark and
// its timing, stepping to the previous and next preset, and the names of user preset files.

#include "PluginProcessor.h"
#include "hostile_documents.h"
#include "message_loop.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Counts the parameter notifications of a processor.
struct ChangeCounter : juce::AudioProcessorListener {
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int changes = 0;
};

// A fresh home folder per test, a processor whose state callbacks the manager under test uses,
// and a preset folder of the test's own (the fixture), so that nothing outside is touched.
class PresetManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.emplace("tarnova-presets-home");
        ASSERT_TRUE(home->path().isDirectory());

        processor = std::make_unique<AudioPluginAudioProcessor>();
        folder = home->path().getChildFile("fixture");
    }

    void TearDown() override
    {
        presets.reset();
        processor.reset();
        home.reset();
    }

    mrw::Presets& makePresets()
    {
        auto options = AudioPluginAudioProcessor::getPresetOptions(*processor);
        options.directory = folder;
        presets = std::make_unique<mrw::Presets>(options);
        return *presets;
    }

    juce::File write(const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = folder.getChildFile(relativePath);
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // A state document that sets wet to the given normalised value and nothing else.
    static juce::String documentWithWet(float wet)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE plugin_semver=\"1.1.0\">\n"
               "  <PARAMETER id=\"wet\" value=\"" + juce::String(wet) + "\"/>\n</STATE>\n";
    }

    float wet() const { return processor->wetParam->get(); }
    juce::String display() const { return presets->presetNameValue.toString(); }

    std::optional<test_support::TemporaryHome> home;
    juce::File folder;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<mrw::Presets> presets;
};

std::vector<juce::String> namesOf(const juce::Array<mrw::Presets::Preset>& list)
{
    std::vector<juce::String> names;
    for (const auto& preset : list)
        names.push_back(preset.name);
    return names;
}

// ---------------------------------------------------------------------------------------------
// Folder and listing

TEST_F(PresetManager, ConstructionCreatesThePresetFolder)
{
    folder = home->path().getChildFile("not").getChildFile("yet").getChildFile("there");
    makePresets();
    EXPECT_TRUE(folder.isDirectory());
}

TEST_F(PresetManager, EmptyFolderHasOnlyAllAndNothingToStepTo)
{
    auto& manager = makePresets();
    EXPECT_EQ(manager.getCategories(), juce::StringArray("[All]"));
    EXPECT_TRUE(manager.getPresetsInCategory("[All]").isEmpty());

    manager.loadPresetRelativeToCurrent(1);
    manager.loadPresetRelativeToCurrent(-1);
    EXPECT_TRUE(manager.presetNameValue.getValue().isVoid());
    EXPECT_EQ(manager.currentPresetFile, juce::File());
}

TEST_F(PresetManager, MissingFolderListsOnlyAll)
{
    // The folder's place is taken by a regular file, so it cannot be created.
    ASSERT_TRUE(folder.replaceWithText("in the way"));
    auto& manager = makePresets();
    EXPECT_EQ(manager.getCategories(), juce::StringArray("[All]"));
    EXPECT_TRUE(manager.getPresetsInCategory("[All]").isEmpty());
    EXPECT_TRUE(manager.getPresetsInCategory("User").isEmpty());
}

TEST_F(PresetManager, CategoriesPutFactoryAndUserFirstThenTheOthersByName)
{
    // Created in the order User, Zeta, Factory; "user" in lower case is an ordinary category.
    for (const auto* name : { "User", "Zeta", "Factory", "user", "Alpha" })
        ASSERT_TRUE(folder.getChildFile(name).createDirectory());
    write("Zeta/readme.txt", "not a category entry");

    const juce::StringArray expected { "[All]", "Factory", "User", "Alpha", "user", "Zeta" };
    EXPECT_EQ(makePresets().getCategories(), expected);
}

TEST_F(PresetManager, ListsFindPresetsAtAnyDepthSortedByPath)
{
    write("Factory/0/Crystal.tarnova", documentWithWet(0.1f));
    write("User/Bright.tarnova", documentWithWet(0.2f));
    write("user/Dark.tarnova", documentWithWet(0.3f));
    write("Zeta/deep/er/Cave.tarnova", documentWithWet(0.4f));
    write("Zeta/notes.txt", "not a preset");
    write("Loose.tarnova", documentWithWet(0.5f)); // in the root: "[All]" only
    // Hidden files are no presets, whatever they hold: a save killed half-way leaves its
    // temporary file, and a file manager may keep its own.
    write("User/.Bright_temp1a2b3c4d.tarnova", documentWithWet(0.6f));
    write(".hidden.tarnova", documentWithWet(0.7f));
    auto& manager = makePresets();

    const struct { const char* category; std::vector<juce::String> names; } cases[] = {
        // by full path, letter case ignored: Factory/.., Loose, User/Bright, user/Dark, Zeta/..
        { "[All]", { "Crystal", "Loose", "Bright", "Dark", "Cave" } },
        { "Factory", { "Crystal" } },
        { "User", { "Bright" } },
        { "user", { "Dark" } },
        { "Zeta", { "Cave" } },
        { "Nowhere", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(manager.getPresetsInCategory(c.category)), c.names) << c.category;

    const auto all = manager.getPresetsInCategory("[All]");
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[4].file, folder.getChildFile("Zeta/deep/er/Cave.tarnova"));
}

// A writer killed at any moment (a crash, a host killed) leaves the target whole, either as it
// was or as written, and at most a temporary file beside it: hidden, of a fixed length that
// fits wherever the preset's own name fits, not named like a preset, and never listed.
TEST_F(PresetManager, AWriterKilledHalfWayLeavesAWholeFileAndNoPreset)
{
    const auto target = write("User/Mine.tarnova", documentWithWet(0.5f));
    const std::string old = target.loadFileAsString().toStdString();
    // Long enough that a kill mostly lands in the middle of a write.
    const std::string written(std::size_t { 4 } << 20, 'x');
    auto& manager = makePresets();
    const test_support::Watchdog watchdog("killing writers");

    juce::Array<juce::File> leftOver;
    for (int attempt = 0; attempt < 200 && leftOver.isEmpty(); ++attempt) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (;;)
                mrw::replaceFileWhole(target, written.data(), written.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + attempt % 20));
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        const std::string now = target.loadFileAsString().toStdString();
        ASSERT_TRUE(now == old || now == written) << "target of " << now.size() << " bytes";
        leftOver = folder.getChildFile("User").findChildFiles(juce::File::findFiles, false, ".*");
    }
    ASSERT_EQ(leftOver.size(), 1);
    const auto name = leftOver[0].getFileName();
    EXPECT_TRUE(name.startsWithChar('.')) << name;
    EXPECT_FALSE(name.endsWith(".tarnova")) << name;
    EXPECT_EQ(name.getNumBytesAsUTF8(), 29u) << name;
    EXPECT_EQ(namesOf(manager.getPresetsInCategory("[All]")), std::vector<juce::String> { "Mine" });
    EXPECT_EQ(namesOf(manager.getPresetsInCategory("User")), std::vector<juce::String> { "Mine" });
}

TEST_F(PresetManager, CategoriesAreFolderNamesInsideThePresetFolderNeverPaths)
{
    // The fixture lies in the home folder, so "~" taken as a path would find every preset here.
    // Joined by hand: the framework's getChildFile would itself take "~" as the home folder.
    const juce::File inside(folder.getFullPathName() + "/~/Inside.tarnova");
    ASSERT_TRUE(inside.getParentDirectory().createDirectory());
    ASSERT_TRUE(inside.replaceWithText(documentWithWet(0.1f)));
    write("User/Elsewhere.tarnova", documentWithWet(0.2f));
    write("Zeta/Other.tarnova", documentWithWet(0.3f));
    auto& manager = makePresets();

    EXPECT_TRUE(manager.getCategories().contains("~"));
    const struct { juce::String category; std::vector<juce::String> names; } cases[] = {
        { "~", { "Inside" } },
        { "~/fixture", {} },
        { home->path().getFullPathName(), {} },
        { "..", {} },
        { ".", {} },
        { "User/..", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(manager.getPresetsInCategory(c.category)), c.names) << c.category;
    EXPECT_EQ(manager.getPresetsInCategory("~")[0].file, inside);
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(PresetManager, LoadingAValidFileAppliesItAndShowsItsNameUnmarked)
{
    const auto file = write("User/Warm Pad.tarnova", documentWithWet(0.25f));
    auto& manager = makePresets();

    manager.loadPreset(file);

    EXPECT_EQ(wet(), 0.25f);
    EXPECT_EQ(manager.currentPresetFile, file);
    EXPECT_EQ(display(), " Warm Pad");
    EXPECT_EQ(manager.getCurrentPreset().name, "Warm Pad");
    EXPECT_EQ(manager.getCurrentPreset().file, file);
}

TEST_F(PresetManager, FilesThatHoldNoStateDocumentAreNotLoaded)
{
    const auto good = write("User/Good.tarnova", documentWithWet(0.25f));
    const struct { const char* name; const char* text; } cases[] = {
        { "Not XML", "this is not a document" },
        { "Empty", "" },
        { "Broken XML", "<STATE><PARAMETER id=\"wet\" value=\"0.9\"" },
        { "No Parameters", "<STATE plugin_semver=\"1.1.0\"></STATE>" },
    };
    auto& manager = makePresets();
    manager.loadPreset(good);
    ChangeCounter counter;
    processor->addListener(&counter);

    for (const auto& c : cases) {
        manager.loadPreset(write(juce::String("User/") + c.name + ".tarnova", c.text));
        EXPECT_EQ(manager.currentPresetFile, good) << c.name;
        EXPECT_EQ(display(), " Good") << c.name;
    }
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(wet(), 0.25f);
    processor->removeListener(&counter);
}

TEST_F(PresetManager, HostileFilesReturnPromptlyAndAreNotLoaded)
{
    const auto good = write("User/Good.tarnova", documentWithWet(0.25f));
    auto& manager = makePresets();
    manager.loadPreset(good);

    for (const auto& document : hostile_documents::all()) {
        SCOPED_TRACE(document.what);
        const auto file = folder.getChildFile("User/Hostile.tarnova");
        ASSERT_TRUE(hostile_documents::writeFile(file, document));
        {
            const test_support::Watchdog watchdog(std::string("loading ") + document.what);
            manager.loadPreset(file);
        }
        // A well-formed one loads like any preset; the good one is then loaded again.
        EXPECT_EQ(manager.currentPresetFile, document.wellFormed ? file : good);
        EXPECT_EQ(wet(), document.wellFormed ? 0.75f : 0.25f);
        manager.loadPreset(good);
    }
}

TEST_F(PresetManager, SteppingPassesOverHostileFiles)
{
    const auto first = write("A.tarnova", documentWithWet(0.25f));
    const auto last = write("Z.tarnova", documentWithWet(0.5f));
    int n = 0;
    for (const auto& document : hostile_documents::all())
        if (!document.wellFormed) {
            const auto file = folder.getChildFile("M " + juce::String(++n) + ".tarnova");
            ASSERT_TRUE(hostile_documents::writeFile(file, document));
        }
    // A pipe would block a reader for ever, waiting for a writer.
    ASSERT_EQ(mkfifo(folder.getChildFile("M 0.tarnova").getFullPathName().toRawUTF8(), 0600), 0);
    auto& manager = makePresets();
    manager.loadPreset(first);

    const test_support::Watchdog watchdog("stepping over hostile files");
    manager.loadPresetRelativeToCurrent(1);
    EXPECT_EQ(manager.currentPresetFile, last);
    EXPECT_EQ(wet(), 0.5f);
    manager.loadPresetRelativeToCurrent(-1);
    EXPECT_EQ(manager.currentPresetFile, first);
    EXPECT_EQ(wet(), 0.25f);
}

TEST_F(PresetManager, TextInsideAPresetIsPassedOver)
{
    // Value trees have no text; the conversion must not meet any (the framework asserts).
    const auto file = write("User/Annotated.tarnova",
                            "<STATE>my favourite<PARAMETER id=\"wet\" value=\"0.75\">loud"
                            "<![CDATA[ even louder ]]><note>mind the feedback</note></PARAMETER></STATE>");
    auto& manager = makePresets();
    manager.loadPreset(file);
    EXPECT_EQ(manager.currentPresetFile, file);
    EXPECT_EQ(wet(), 0.75f);
}

TEST_F(PresetManager, PathsThatAreNotFilesAreNotLoaded)
{
    const auto good = write("User/Good.tarnova", documentWithWet(0.25f));
    ASSERT_TRUE(folder.getChildFile("User/Folder.tarnova").createDirectory());
    auto& manager = makePresets();
    manager.loadPreset(good);

    for (const auto& path : { folder.getChildFile("User/Missing.tarnova"), folder.getChildFile("User/Folder.tarnova"), juce::File() }) {
        manager.loadPreset(path);
        EXPECT_EQ(manager.currentPresetFile, good) << path.getFullPathName();
        EXPECT_EQ(display(), " Good");
    }
}

TEST_F(PresetManager, CurrentPresetWithoutAFileNamesThePresetFolder)
{
    auto& manager = makePresets();
    EXPECT_EQ(manager.getCurrentPreset().name, "");
    EXPECT_EQ(manager.getCurrentPreset().file, folder);

    const auto file = write("User/Gone.tarnova", documentWithWet(0.5f));
    manager.loadPreset(file);
    ASSERT_TRUE(file.deleteFile());
    EXPECT_EQ(manager.getCurrentPreset().name, "Gone");
    EXPECT_EQ(manager.getCurrentPreset().file, folder);
}

// ---------------------------------------------------------------------------------------------
// The modified mark

TEST_F(PresetManager, ChangesCountOnlyFromTheSecondTickAfterALoad)
{
    // The ticks are given by hand here, so each one falls exactly between two changes.
    const auto file = write("User/Lead.tarnova", documentWithWet(0.25f));
    auto& manager = makePresets();
    manager.stopTimer();
    manager.loadPreset(file);
    ASSERT_EQ(manager.ticksSinceChange.load(), 0u);

    processor->wetParam->setValueNotifyingHost(0.3f); // before the first tick: ignored
    manager.timerCallback();
    processor->wetParam->setValueNotifyingHost(0.4f); // after one tick: still ignored
    EXPECT_FALSE(manager.parameterChanged.load());
    manager.timerCallback();
    EXPECT_EQ(display(), " Lead");

    processor->wetParam->setValueNotifyingHost(0.5f); // from the second tick on: counts
    EXPECT_TRUE(manager.parameterChanged.load());
    EXPECT_EQ(display(), " Lead");                     // shown only by the next tick
    manager.timerCallback();
    EXPECT_EQ(display(), "*Lead");

    // The mark starts the count again.
    EXPECT_EQ(manager.ticksSinceChange.load(), 0u);
    EXPECT_FALSE(manager.parameterChanged.load());
    processor->wetParam->setValueNotifyingHost(0.6f);
    EXPECT_FALSE(manager.parameterChanged.load());
}

TEST_F(PresetManager, NotificationsThatLeaveTheValuesAsTheyWereDoNotMark)
{
    // Hosts notify values that did not change, on their own threads: an LV2 layer sets the
    // bypass from its "enabled" port on every block, a preparation reports every value, and
    // automation may send the same point again and again. None of that changes the preset.
    const auto file = write("User/Lead.tarnova", documentWithWet(0.7f));
    auto& manager = makePresets();
    manager.stopTimer();
    manager.loadPreset(file);
    ASSERT_FLOAT_EQ(wet(), 0.7f);
    manager.timerCallback();
    manager.timerCallback(); // from here on a change would count

    const auto onAnotherThread = [](std::function<void()> notify) {
        std::thread host([&] {
            for (int block = 0; block < 100; ++block)
                notify();
        });
        host.join();
    };
    juce::AudioProcessorParameter& bypass = *processor->isBypassedParam;
    juce::AudioProcessorParameter& wetParameter = *processor->wetParam;
    const struct {
        const char* what;
        std::function<void()> notify;
    } repeats[] = {
        { "the bypass set to what it is", [&] { bypass.setValueNotifyingHost(bypass.getValue()); } },
        { "a report of the value the preset set", [&] { wetParameter.sendValueChangedMessageToListeners(wetParameter.getValue()); } },
        { "the preset's own value set again", [&] { wetParameter.setValueNotifyingHost(0.7f); } },
    };
    for (const auto& repeat : repeats) {
        onAnotherThread(repeat.notify);
        EXPECT_FALSE(manager.parameterChanged.load()) << repeat.what;
        manager.timerCallback();
        EXPECT_EQ(display(), " Lead") << repeat.what;
    }

    // A value the parameter did not hold marks the preset, from any thread.
    onAnotherThread([&] { wetParameter.setValueNotifyingHost(0.4f); });
    EXPECT_TRUE(manager.parameterChanged.load());
    manager.timerCallback();
    EXPECT_EQ(display(), "*Lead");

    // Automation that keeps sending that value after the mark changes nothing more.
    manager.presetChanged(false);
    manager.timerCallback();
    manager.timerCallback();
    onAnotherThread([&] { wetParameter.setValueNotifyingHost(0.4f); });
    EXPECT_FALSE(manager.parameterChanged.load());
    // Toggling another switch is a change like any other.
    onAnotherThread([&] {
        processor->speedSnap0Param->setValueNotifyingHost(processor->speedSnap0Param->get() ? 0.0f : 1.0f);
    });
    EXPECT_TRUE(manager.parameterChanged.load());
}

TEST_F(PresetManager, BypassNeverMarksThePreset)
{
    // Bypass belongs to the session: switching it on and back, from the editor's thread or a
    // host's, leaves the preset as it was loaded; a change to the sound still marks it.
    const auto file = write("User/Lead.tarnova", documentWithWet(0.7f));
    auto& manager = makePresets();
    manager.stopTimer();
    manager.loadPreset(file);
    manager.timerCallback();
    manager.timerCallback(); // from here on a change would count

    juce::AudioProcessorParameter& bypass = *processor->isBypassedParam;
    for (const float value : { 1.0f, 0.0f, 1.0f }) {
        std::thread host([&] { bypass.setValueNotifyingHost(value); });
        host.join();
        EXPECT_FALSE(manager.parameterChanged.load()) << value;
        manager.timerCallback();
        EXPECT_EQ(display(), " Lead") << value;
    }
    processor->wetParam->setValueNotifyingHost(0.4f);
    manager.timerCallback();
    EXPECT_EQ(display(), "*Lead");
}

TEST_F(PresetManager, LoadingLeavesBypassAsItIs)
{
    // Whatever a preset file holds for the bypass (off as every factory preset, on as a preset
    // saved while bypassed, nothing at all), loading it applies the sound and leaves the bypass.
    const struct {
        const char* what;
        const char* bypassElement;
    } files[] = {
        { "off", "<PARAMETER id=\"is_bypassed\" value=\"0.0\"/>" },
        { "on", "<PARAMETER id=\"is_bypassed\" value=\"1.0\"/>" },
        { "on, tag in lower case", "<parameter id=\"is_bypassed\" value=\"1.0\"/>" },
        { "on, twice", "<PARAMETER id=\"is_bypassed\" value=\"1.0\"/><PARAMETER id=\"is_bypassed\" value=\"1.0\"/>" },
        { "absent", "" },
    };
    auto& manager = makePresets();
    float wetInFile = 0.1f;
    for (const bool bypassed : { false, true }) {
        for (const auto& f : files) {
            SCOPED_TRACE(juce::String(f.what) + (bypassed ? ", bypass on" : ", bypass off"));
            processor->isBypassedParam->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
            wetInFile += 0.05f;
            const auto file = write("User/Bypass " + juce::String(f.what) + ".tarnova",
                                    "<STATE plugin_semver=\"1.1.0\">" + juce::String(f.bypassElement)
                                        + "<PARAMETER id=\"wet\" value=\"" + juce::String(wetInFile) + "\"/></STATE>");
            manager.loadPreset(file);
            EXPECT_EQ(manager.currentPresetFile, file);
            EXPECT_NEAR(wet(), wetInFile, 1e-4f);
            EXPECT_EQ(processor->isBypassedParam->get(), bypassed);
        }
    }
}

TEST_F(PresetManager, TimerShowsTheMarkThroughTheMessageLoop)
{
    const auto file = write("User/Lead.tarnova", documentWithWet(0.25f));
    auto& manager = makePresets();
    manager.loadPreset(file);
    processor->wetParam->setValueNotifyingHost(0.3f); // as part of the load: no mark

    ASSERT_TRUE(test_support::pumpUntil([&] { return manager.ticksSinceChange.load() >= 2; }));
    EXPECT_EQ(display(), " Lead");

    processor->wetParam->setValueNotifyingHost(0.5f);
    EXPECT_TRUE(test_support::pumpUntil([&] { return display() == "*Lead"; }));
}

TEST_F(PresetManager, ChangeWithNoCurrentPresetShowsABlank)
{
    auto& manager = makePresets();
    ASSERT_TRUE(test_support::pumpUntil([&] { return manager.ticksSinceChange.load() >= 2; }));
    processor->wetParam->setValueNotifyingHost(0.9f);
    ASSERT_TRUE(test_support::pumpUntil([&] { return !manager.presetNameValue.getValue().isVoid(); }));
    EXPECT_EQ(display(), " ");
}

TEST_F(PresetManager, PresetChangedAfterADeleteShowsABlank)
{
    auto& manager = makePresets();
    manager.loadPreset(write("User/Short.tarnova", documentWithWet(0.1f)));
    manager.currentPresetFile = juce::File();
    manager.presetChanged(false);
    EXPECT_EQ(display(), " ");
    manager.presetChanged(true);
    EXPECT_EQ(display(), " ");
}

TEST_F(PresetManager, DestroyedManagerNoLongerListens)
{
    makePresets();
    presets.reset();
    processor->wetParam->setValueNotifyingHost(0.5f); // would reach a destroyed listener
    EXPECT_EQ(wet(), 0.5f);
}

TEST_F(PresetManager, DestroyedOnAHostThreadLeavesNoTimerRunning)
{
    // Hosts may destroy an instance on a thread of their own. A timer that is still running
    // when its base goes is a fault the framework asserts on (a failure of this test), as the
    // message thread could be calling it back right then.
    makePresets();
    ASSERT_TRUE(presets->isTimerRunning());
    std::thread host([this] { presets.reset(); });
    host.join();
    EXPECT_EQ(presets, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Stepping

class PresetStepping : public PresetManager {
protected:
    void SetUp() override
    {
        PresetManager::SetUp();
        // "[All]" order: Factory/0/A, Loose, User/B (broken), User/C, User/D.
        a = write("Factory/0/A.tarnova", documentWithWet(0.1f));
        loose = write("Loose.tarnova", documentWithWet(0.2f));
        write("User/B.tarnova", "not a document");
        write("User/.C_temp5e6f7a8b.tarnova", documentWithWet(0.9f)); // hidden: never stepped to
        c = write("User/C.tarnova", documentWithWet(0.3f));
        d = write("User/D.tarnova", documentWithWet(0.4f));
    }

    juce::File a, loose, c, d;
};

TEST_F(PresetStepping, NextAndPreviousVisitEveryLoadablePresetOnceAndWrap)
{
    auto& manager = makePresets();
    const struct { int delta; juce::File* expected; } steps[] = {
        { +1, &a },     // no current preset: the first entry
        { +1, &loose },
        { +1, &c },     // B does not load: passed over
        { +1, &d },
        { +1, &a },     // past the end: wraps to the first, not into a second listing
        { -1, &d },     // before the first: wraps to the last
        { -1, &c },
        { -1, &loose }, // B passed over backwards
        { -1, &a },
    };
    for (const auto& step : steps) {
        manager.loadPresetRelativeToCurrent(step.delta);
        EXPECT_EQ(manager.currentPresetFile, *step.expected) << step.expected->getFileName();
        EXPECT_EQ(display(), " " + step.expected->getFileNameWithoutExtension());
    }
}

TEST_F(PresetStepping, PreviousWithNoCurrentPresetStartsFromPositionMinusOne)
{
    // Position -1 and delta -1 give the entry at n - 2 of the five: C.
    auto& manager = makePresets();
    manager.loadPresetRelativeToCurrent(-1);
    EXPECT_EQ(manager.currentPresetFile, c);
}

TEST_F(PresetStepping, AfterADeleteStepsGoFromWhereTheDeletedPresetStood)
{
    // "[All]" order: A, Loose, (B, broken), C, D. The browser deletes the current preset's file
    // and leaves no preset current; the next step loads its neighbour in that direction.
    const struct {
        juce::File* deleted;
        int delta;
        juce::File* expected;
    } cases[] = {
        { &loose, +1, &c },
        { &loose, -1, &a },
        { &c, +1, &d },
        { &c, -1, &loose }, // B, broken, passed over
        { &d, +1, &a },     // the last one deleted: wraps to the first
        { &a, -1, &d },     // the first one deleted: wraps to the last
        { &d, -1, &c },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.deleted->getFileName() + (k.delta > 0 ? " deleted, next" : " deleted, previous"));
        const auto deleted = *k.deleted;
        const auto document = deleted.loadFileAsString();
        auto& manager = makePresets();
        manager.loadPreset(deleted);
        ASSERT_TRUE(deleted.deleteFile());
        manager.currentPresetFile = juce::File();
        manager.presetChanged(false);

        manager.loadPresetRelativeToCurrent(k.delta);
        EXPECT_EQ(manager.currentPresetFile, *k.expected);
        EXPECT_EQ(display(), " " + k.expected->getFileNameWithoutExtension());
        ASSERT_TRUE(deleted.replaceWithText(document));
    }
}

TEST_F(PresetStepping, CurrentPathInOtherLetterCaseIsStillFound)
{
    auto& manager = makePresets();
    manager.currentPresetFile = folder.getChildFile("USER/c.TARNOVA");
    manager.loadPresetRelativeToCurrent(1);
    EXPECT_EQ(manager.currentPresetFile, d);
}

TEST_F(PresetManager, SteppingDoesNothingWhenNoPresetLoads)
{
    write("User/X.tarnova", "broken");
    write("User/Y.tarnova", "<nothing/>");
    auto& manager = makePresets();
    ChangeCounter counter;
    processor->addListener(&counter);
    manager.loadPresetRelativeToCurrent(1);
    manager.loadPresetRelativeToCurrent(-1);
    processor->removeListener(&counter);
    EXPECT_EQ(manager.currentPresetFile, juce::File());
    EXPECT_TRUE(manager.presetNameValue.getValue().isVoid());
    EXPECT_EQ(counter.changes, 0);
}

TEST_F(PresetManager, PreviousWithASinglePresetLoadsIt)
{
    const auto only = write("User/Only.tarnova", documentWithWet(0.6f));
    auto& manager = makePresets();
    manager.loadPresetRelativeToCurrent(-1);
    EXPECT_EQ(manager.currentPresetFile, only);
    manager.loadPresetRelativeToCurrent(-1);
    EXPECT_EQ(manager.currentPresetFile, only);
}

// ---------------------------------------------------------------------------------------------
// User preset file names

TEST_F(PresetManager, UserPresetFileNamesStayInTheUserFolder)
{
    auto& manager = makePresets();
    const auto user = folder.getChildFile("User");
    const struct { const char* name; const char* fileName; } cases[] = {
        { "My Sound", "My Sound.tarnova" },
        { "one.two", "one.two.tarnova" },     // the extension is appended, nothing replaced
        { "Mix 1.5", "Mix 1.5.tarnova" },
        { "x.tarnova", "x.tarnova.tarnova" },
        { "~", "~.tarnova" },                 // not the home folder
        { "~root", "~root.tarnova" },
        { "", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { ".hidden", nullptr },
        { "../Escape", nullptr },
        { "a/b", nullptr },
        { "a\\b", nullptr },
        { "/etc/passwd", nullptr },
    };
    for (const auto& c : cases) {
        const auto file = manager.getUserPresetFileWithName(c.name);
        if (c.fileName == nullptr)
            EXPECT_EQ(file, juce::File()) << c.name;
        else
            EXPECT_EQ(file.getFullPathName(), user.getFullPathName() + "/" + c.fileName) << c.name;
    }
}

TEST_F(PresetManager, FilesSavedUnderTheOldNameRuleStillLoad)
{
    // "one.two" used to be saved as "one.tarnova".
    const auto old = write("User/one.tarnova", documentWithWet(0.75f));
    auto& manager = makePresets();
    manager.loadPreset(old);
    EXPECT_EQ(manager.currentPresetFile, old);
    EXPECT_EQ(wet(), 0.75f);
}

} // namespace
