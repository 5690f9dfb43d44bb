#pragma once
// The preset manager of one plug-in instance: the preset folder and its categories, listing,
// loading, stepping, and the display text of the current preset with its modified mark.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mrw {

enum class WriteResult { written, notWritten, notMoved };

// Replaces `target` with `size` bytes from `data`, whole or not at all: they go into a hidden
// temporary file beside the target (a name of fixed, short length that is never a preset's:
// it starts with a dot and does not end in the preset extension), the file's size is checked
// (a stream does not notice a write cut short by a full disk or a file size limit), and only
// then is it moved over the target. A reader or a concurrent writer only ever sees the old
// file, no file, or the whole new one; the temporary file is gone when this returns.
WriteResult replaceFileWhole(const juce::File& target, const void* data, size_t size);

// The longest file name, in bytes, that the file system holding `folder` takes.
int longestFileName(const juce::File& folder);

class Presets : public juce::AudioProcessorListener, public juce::Timer {
public:
    struct Options {
        juce::File directory;        // the preset folder, root of all categories
        juce::String fileExtension;  // without the dot
        std::function<juce::ValueTree()> getState;
        std::function<bool(juce::ValueTree)> setState; // result: the modified mark after a load
        juce::AudioProcessor* processor = nullptr;     // listened to; not owned
        // Identifiers of parameters that belong to the session, not to a sound (a bypass, say):
        // loading a preset leaves them as they are, whatever the file holds, and their changes
        // never mark the current preset modified. Files still hold them.
        juce::StringArray sessionParameterIds;
    };

    struct Preset {
        juce::String name;
        juce::File file;
    };

    explicit Presets(Options options);
    ~Presets() override;

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int parameterIndex,
                                        float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor* processor,
                               const ChangeDetails& details) override;
    void timerCallback() override;

    juce::StringArray getCategories() const;
    juce::Array<Preset> getPresetsInCategory(juce::String category) const;
    Preset getCurrentPreset() const;
    // The file "<name>.<extension>" in the "User" folder (the extension is appended); no file
    // (juce::File()) for a name that is empty, starts with a dot or holds a path separator.
    juce::File getUserPresetFileWithName(const juce::String& name) const;

    void loadPreset(juce::File file);
    void loadPresetRelativeToCurrent(int delta);
    void presetChanged(bool modified);

    // Sizes the table of last seen values from the processor's parameters and fills it with
    // their values (and finds the session's parameters among them); does nothing once the table
    // exists. Message thread, once the processor has created all its parameters and before any
    // other thread can change them. The constructor does this itself for a processor that has
    // its parameters already.
    void rememberParameterValues();

    juce::Value presetNameValue;       // "*" or " ", then the current preset's name
    const char* modifiedMarker = "*";
    Options options;
    std::atomic<bool> parameterChanged { false };
    std::atomic<uint64_t> ticksSinceChange { 0 };
    juce::File currentPresetFile;

private:
    // The value each parameter held at its last notification, by index (normalised); a
    // notification after which it holds the same value is no change. Sized once; every
    // notification, on any thread, exchanges one entry.
    std::unique_ptr<std::atomic<float>[]> lastValues;
    // Whether the parameter of that index is one of the session's; sized and filled with the
    // table, read only after that.
    std::unique_ptr<bool[]> sessionParameters;
    int lastValueCount = 0;

    // The file current before the current preset was cleared (by a delete): stepping goes on
    // from its place in the list. Empty until a preset was current.
    juce::File lastPresetFile;

    // Loads file when it holds a state document and reports whether it did; a file that does
    // not load leaves the current preset, the display text and the parameters as they were.
    bool tryLoadPreset(const juce::File& file);
};

} // namespace mrw
