#pragma once
// A list box that is its own model: text rows, each with a callback that runs when the row is
// selected or when Return is pressed on it. And the input filter of a file-name field.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace mrw {

class ListBoxComponent : public juce::ListBox, private juce::ListBoxModel {
public:
    ListBoxComponent();
    ~ListBoxComponent() override;

    // Appends a row (texts may repeat; nothing is sorted) and refreshes the list.
    void addItem(juce::String text, std::function<void()> callback);

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height,
                          bool rowIsSelected) override;

    juce::StringArray items;
    juce::Array<std::function<void()>> callbacks; // parallel to items

private:
    void selectedRowsChanged(int lastRowSelected) override;
    void returnKeyPressed(int lastRowSelected) override;
    void runCallback(int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ListBoxComponent)
};

// Removes from typed or pasted text the characters that may not stand in a file name on the
// common desktop systems: < > ? * / | \ [ ] " :
class FileNameInputFilter : public juce::TextEditor::InputFilter {
public:
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;
};

} // namespace mrw
