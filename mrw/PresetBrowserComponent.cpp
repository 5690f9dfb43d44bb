#include "mrw/PresetBrowserComponent.h"

#include "mrw/ListBoxComponent.h"
#include "mrw/MorrowickLookAndFeel.h"

#include <algorithm>

namespace mrw {

namespace {

using Container = next::ContainerComponent;

// The box: a column 16 pixels inside its rounded background, items 8 apart.
const Container::Options boxOptions { true, 8, 0, 0, 16, 16, 16, 16 };
// Titles, fields, messages and buttons are 80 x 24 unless given a width; rows and columns of
// them are 8 apart.
const Container::Options columnOptions { true, 8, 80, 24, 0, 0, 0, 0 };
const Container::Options buttonRowOptions { false, 8, 80, 24, 0, 0, 0, 0 };

// Fields and messages span the area less two box margins and two more of the same size.
constexpr int areaInset = 64;
// The lists take two thirds of the area's height (at scale 1), at most 400 pixels, and a third
// and two thirds of the width.
constexpr float listHeightShare = 0.66f;
constexpr int maxListHeight = 400;
constexpr float categoryWidthShare = 0.33f;
constexpr float presetWidthShare = 0.66f;

// The dimmed area: the window background lightened by 0.4 and at 70 % opacity (alpha 0xB2).
constexpr float dimBrightening = 0.4f;
constexpr juce::uint8 dimAlpha = 0xB2;
constexpr float boxCornerRadius = 4.0f;

const char* const refusedNameMessage = "Preset not saved: a name may not start with a dot or hold / or \\";
const char* const tooLongMessage = "Preset not saved: the name is too long for the file system";
const char* const noStateMessage = "Preset not saved: the plug-in's state could not be read";
const char* const noFolderMessage = "Preset not saved: the folder \"User\" could not be created";
const char* const notWrittenMessage = "Preset not saved: the file could not be written";
const char* const notMovedMessage = "Preset not saved: the file could not be put in place";
const char* const notDeletedMessage = "Preset not deleted: the file could not be deleted";

template <typename ComponentType>
ComponentType& addOwned(Container& container, std::unique_ptr<ComponentType> component, int width = 0)
{
    auto* raw = component.get();
    container.ownedComponents.add(component.release());
    return container.add(*raw, width);
}

juce::Label& addLabel(Container& container, const juce::String& text, int width, bool bold)
{
    auto& label = addOwned(container, std::make_unique<juce::Label>(), width);
    label.setText(text, juce::dontSendNotification);
    if (bold)
        label.setFont(label.getFont().boldened());
    return label;
}

juce::TextButton& addButton(Container& container, const juce::String& text)
{
    return addOwned(container, std::make_unique<juce::TextButton>(text));
}

// Replaces `target` with `text` as UTF-8 without a byte-order mark and with CR LF line ends,
// whole: a short or failed write never reaches the target, so a file that was there stays whole.
WriteResult replaceWithWindowsText(const juce::File& target, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText(text, false, false, "\r\n");
    return replaceFileWhole(target, bytes.getData(), bytes.getDataSize());
}

} // namespace

PresetBrowserComponent::PresetBrowserComponent(Presets& p)
    : presets(p)
{
    // Keys reach the pop-up (Escape closes it) also while no control of the box has the focus.
    setWantsKeyboardFocus(true);
}

PresetBrowserComponent::~PresetBrowserComponent()
{
    // The box goes first, with nothing left to hold: a field of it losing the keyboard as it goes
    // (the editor closed with a box open) asks the window for nothing.
    currentAction = -1;
    content.reset();
}

void PresetBrowserComponent::close()
{
    currentAction = -1;
    // Hiding a component that holds the keyboard would hand it to the editor's first control
    // that takes it; the keys go back to no one in the editor instead, so they reach the host.
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    // The window asked for the keyboard for the box; the host's window, which had it, has it again.
    keyboard.giveBack(*this);
    setVisible(false);
}

void PresetBrowserComponent::showAt(const juce::Rectangle<int>& area, Action action, float scale)
{
    if (currentAction == action) {
        close();
        return;
    }
    if (action == deleteAction && !presets.getCurrentPreset().file.existsAsFile())
        return;

    currentAction = action;
    content = std::make_unique<Container>(boxOptions);
    content->setTransform(juce::AffineTransform::scale(scale));

    setBounds(area);
    content->setVisible(true);
    addAndMakeVisible(*content);
    setVisible(true);
    // The window first: a component takes the keyboard only while its window has it.
    keyboard.take(*this);
    toFront(true);

    const int width = std::max(0, area.getWidth() - areaInset);
    switch (action) {
    case browseAction: buildBrowseBox(area, scale, width); break;
    case saveAction: buildSaveBox(width); break;
    case deleteAction: buildDeleteBox(width); break;
    }
    resized();
}

void PresetBrowserComponent::buildBrowseBox(const juce::Rectangle<int>& area, float scale, int width)
{
    const int listHeight = std::min(maxListHeight, static_cast<int>(listHeightShare / scale
                                                                    * static_cast<float>(area.getHeight())));
    auto rowOptions = columnOptions;
    rowOptions.vertical = false;
    rowOptions.itemHeight = listHeight;
    auto& row = content->createContainer(rowOptions);

    auto& categories = addOwned(row, std::make_unique<ListBoxComponent>(),
                                static_cast<int>(categoryWidthShare * static_cast<float>(width)));
    auto& presetList = addOwned(row, std::make_unique<ListBoxComponent>(),
                                static_cast<int>(presetWidthShare * static_cast<float>(width)));

    for (const auto& category : presets.getCategories()) {
        categories.addItem(category, [this, &presetList, category] {
            presetList.items.clear();
            presetList.callbacks.clear();
            presetList.updateContent();
            for (const auto& preset : presets.getPresetsInCategory(category)) {
                const auto file = preset.file;
                presetList.addItem(preset.name, [this, file] { presets.loadPreset(file); });
            }
        });
    }
    // "[All]": the preset list starts with every preset of the folder.
    categories.selectRow(0);
}

void PresetBrowserComponent::buildSaveBox(int width)
{
    auto& column = content->createContainer(columnOptions);
    addLabel(column, "Save Preset", 0, true);

    auto& field = addOwned(column, std::make_unique<juce::TextEditor>(), width);
    field.setText(presets.getCurrentPreset().name, false);
    field.setSelectAllWhenFocused(true);
    // Return and Escape go on to the pop-up.
    field.setEscapeAndReturnKeysConsumed(false);
    field.setInputFilter(new FileNameInputFilter, true);
    field.grabKeyboardFocus();

    auto& message = addLabel(column, {}, width, false);

    auto& buttons = column.createContainer(buttonRowOptions);
    auto& cancel = addButton(buttons, "Cancel");
    auto& save = addButton(buttons, "Save");
    auto& overwrite = addButton(buttons, "Overwrite");
    overwrite.setVisible(false);

    cancel.onClick = [this] { close(); };

    const auto saveStep = [this, &field, &message, &save, &overwrite] {
        const auto name = field.getText().trim();
        if (name.isEmpty())
            return;
        const auto file = presets.getUserPresetFileWithName(name);
        const auto fail = [&message](const char* why) { message.setText(why, juce::dontSendNotification); };
        if (file == juce::File()) {
            fail(refusedNameMessage);
            return;
        }
        // Said before anything is written: the file system would refuse the file anyway.
        if (static_cast<int>(file.getFileName().getNumBytesAsUTF8())
            > longestFileName(presets.options.directory)) {
            fail(tooLongMessage);
            return;
        }
        // An existing file is replaced only once "Overwrite" confirmed it ("Save" is disabled
        // while that question stands).
        if (file.existsAsFile() && save.isEnabled()) {
            save.setEnabled(false);
            overwrite.setVisible(true);
            message.setText("Overwrite existing preset: " + name.quoted() + "?", juce::dontSendNotification);
            resized();
            return;
        }
        if (!presets.options.getState) {
            fail(noStateMessage);
            return;
        }
        if (!file.getParentDirectory().createDirectory()) {
            fail(noFolderMessage);
            return;
        }
        const auto state = presets.options.getState();
        const auto xml = state.isValid() ? state.createXml() : nullptr;
        if (xml == nullptr) {
            fail(noStateMessage);
            return;
        }
        switch (replaceWithWindowsText(file, xml->toString())) {
        case WriteResult::notWritten: fail(notWrittenMessage); return;
        case WriteResult::notMoved: fail(notMovedMessage); return;
        case WriteResult::written: break;
        }
        presets.currentPresetFile = file;
        presets.presetChanged(false);
        close();
    };
    save.onClick = saveStep;
    overwrite.onClick = saveStep;

    field.onReturnKey = [&save, &overwrite] { (overwrite.isVisible() ? overwrite : save).triggerClick(); };
    field.onTextChange = [&save, &overwrite, &message, &buttons] {
        save.setEnabled(true);
        overwrite.setVisible(false);
        message.setText({}, juce::dontSendNotification);
        buttons.performLayout(true);
    };
}

void PresetBrowserComponent::buildDeleteBox(int width)
{
    auto& column = content->createContainer(columnOptions);
    addLabel(column, "Delete Preset", width, true);
    const auto name = presets.getCurrentPreset().name;
    auto& message = addLabel(column, "Delete preset: " + name.quoted() + "?", width, false);

    auto& buttons = column.createContainer(buttonRowOptions);
    auto& cancel = addButton(buttons, "Cancel");
    auto& erase = addButton(buttons, "Delete");
    // Return on the focused button deletes.
    erase.grabKeyboardFocus();

    cancel.onClick = [this] { close(); };
    erase.onClick = [this, &message] {
        const auto file = presets.currentPresetFile;
        if (file.existsAsFile()) {
            if (!file.deleteFile()) {
                message.setText(notDeletedMessage, juce::dontSendNotification);
                return;
            }
            presets.currentPresetFile = juce::File();
            presets.presetChanged(false);
        }
        close();
    };
}

void PresetBrowserComponent::resized()
{
    if (content == nullptr)
        return;
    content->performLayout(true);
    content->centreWithSize(content->getWidth(), content->getHeight());
}

void PresetBrowserComponent::paint(juce::Graphics& g)
{
    const float opacity = disabledAlphaFactor(*this);
    const auto background = findColour(juce::ResizableWindow::backgroundColourId);
    g.fillAll(multiplyAlpha(background.brighter(dimBrightening).withAlpha(dimAlpha), opacity));
    if (content == nullptr)
        return;
    g.setColour(multiplyAlpha(background, opacity));
    g.fillRoundedRectangle(content->getBoundsInParent().toFloat(), boxCornerRadius);
}

void PresetBrowserComponent::mouseDown(const juce::MouseEvent& event)
{
    if (content == nullptr)
        return;
    const auto* pressed = event.originalComponent;
    if (pressed == content.get() || content->isParentOf(pressed))
        return;
    close();
}

void PresetBrowserComponent::focusLost(FocusChangeType)
{
    keyboardLost();
}

void PresetBrowserComponent::focusOfChildComponentChanged(FocusChangeType)
{
    keyboardLost();
}

void PresetBrowserComponent::keyboardLost()
{
    if (currentAction != -1 && isVisible() && !hasKeyboardFocus(true))
        keyboard.takeBackFromHost(*this);
}

bool PresetBrowserComponent::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
        close();
    // Every key stops here: none reaches the editor behind the pop-up.
    return true;
}

} // namespace mrw
