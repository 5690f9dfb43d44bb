#include "mrw/ListBoxComponent.h"

#include <algorithm>

namespace mrw {

namespace {

// Row text keeps this many pixels from the row's left and right edges.
constexpr int rowTextIndent = 5;

} // namespace

ListBoxComponent::ListBoxComponent()
    : juce::ListBox({}, nullptr)
{
    setModel(this);
}

ListBoxComponent::~ListBoxComponent()
{
    callbacks.clear();
    items.clear();
    // The model part of this object goes before the list box part does.
    setModel(nullptr);
}

void ListBoxComponent::addItem(juce::String text, std::function<void()> callback)
{
    items.add(std::move(text));
    callbacks.add(std::move(callback));
    updateContent();
}

int ListBoxComponent::getNumRows()
{
    return items.size();
}

void ListBoxComponent::paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height,
                                        bool rowIsSelected)
{
    g.fillAll(findColour(rowIsSelected ? juce::PopupMenu::highlightedBackgroundColourId
                                       : juce::PopupMenu::backgroundColourId));
    if (rowNumber >= getNumRows())
        return;

    g.setColour(findColour(rowIsSelected ? juce::PopupMenu::highlightedTextColourId
                                         : juce::PopupMenu::textColourId));
    g.drawFittedText(items[rowNumber],
                     { rowTextIndent, 0, std::max(0, width - 2 * rowTextIndent), std::max(0, height) },
                     juce::Justification::centredLeft, 1, 0.0f);
}

void ListBoxComponent::selectedRowsChanged(int lastRowSelected)
{
    runCallback(lastRowSelected);
}

void ListBoxComponent::returnKeyPressed(int lastRowSelected)
{
    runCallback(lastRowSelected);
}

void ListBoxComponent::runCallback(int row)
{
    if (row < 0 || row >= callbacks.size())
        return;
    // A copy: the callback may clear the rows of this list (and with them the original) while
    // it runs.
    const auto callback = callbacks[row];
    if (callback)
        callback();
}

juce::String FileNameInputFilter::filterNewText(juce::TextEditor&, const juce::String& newInput)
{
    return newInput.removeCharacters("<>?*/|\\[]\":");
}

} // namespace mrw
