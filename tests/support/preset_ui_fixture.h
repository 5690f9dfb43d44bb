#pragma once
// Shared by the preset-bar and preset-browser tests: a processor in a throw-away home, a preset
// manager on a preset folder of the test's own, an editor-sized window on the virtual display,
// and look-ups of the controls that the pop-up builds.

#include "PluginProcessor.h"
#include "mrw/MorrowickLookAndFeel.h"
#include "desktop_events.h"
#include "message_loop.h"
#include "test_support.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace test_support {

// Stands for the editor: 564 x 318, and counts the keys that reach it.
struct EditorStandIn : juce::Component {
    bool keyPressed(const juce::KeyPress&) override
    {
        ++keysReceived;
        return true;
    }
    int keysReceived = 0;
};

// Every component of type T below root (root included), depth first, children in z-order.
template <typename T>
std::vector<T*> findAll(juce::Component& root)
{
    std::vector<T*> found;
    if (auto* t = dynamic_cast<T*>(&root))
        found.push_back(t);
    for (auto* child : root.getChildren()) {
        auto more = findAll<T>(*child);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

inline juce::TextButton* findButton(juce::Component& root, const juce::String& text)
{
    for (auto* button : findAll<juce::TextButton>(root))
        if (button->getButtonText() == text)
            return button;
    return nullptr;
}

class PresetUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.emplace("tarnova-preset-ui");
        processor = std::make_unique<AudioPluginAudioProcessor>();
        folder = home->path().getChildFile("presets");
        options = AudioPluginAudioProcessor::getPresetOptions(*processor);
        options.directory = folder;
        editor.setLookAndFeel(&lookAndFeel);
        editor.setSize(564, 318);
    }

    void TearDown() override
    {
        window.reset();
        editor.removeAllChildren();
        editor.setLookAndFeel(nullptr);
        presets.reset();
        processor.reset();
        home.reset();
    }

    mrw::Presets& makePresets()
    {
        presets = std::make_unique<mrw::Presets>(options);
        return *presets;
    }

    void showWindow() { window.emplace(editor); }

    // A preset file holding the processor's state with wet at the given value.
    juce::File writePreset(const juce::String& relativePath, float wet)
    {
        const auto file = folder.getChildFile(relativePath);
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        const float before = processor->wetParam->get();
        setWet(wet);
        EXPECT_TRUE(file.replaceWithText(processor->getStateXml()->toString()));
        setWet(before);
        return file;
    }

    void setWet(float value) { processor->wetParam->setValueNotifyingHost(value); }

    // Every file below the preset folder, hidden ones included, as paths relative to it.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
            names.add(file.getRelativePathFrom(folder));
        names.sort(false);
        return names;
    }

    // The editor's window background.
    static constexpr juce::uint32 windowBackground = 0xff101010;

    std::optional<TemporaryHome> home;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    juce::File folder;
    mrw::Presets::Options options;
    std::unique_ptr<mrw::Presets> presets;
    mrw::MorrowickLookAndFeel lookAndFeel;
    EditorStandIn editor;
    std::optional<DesktopWindow> window;
};

} // namespace test_support
