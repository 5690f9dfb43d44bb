// The list box that is its own model (rows, callbacks on selection and Return, row painting)
// and the file-name input filter.

#include "mrw/ListBoxComponent.h"

#include <gtest/gtest.h>

namespace {

TEST(ListBoxComponent, SelectionAndReturnRunTheRowCallback)
{
    mrw::ListBoxComponent list;
    std::vector<int> runs;
    list.addItem("zero", [&] { runs.push_back(0); });
    list.addItem("one", [&] { runs.push_back(1); });
    list.addItem("empty", {});
    list.addItem("one", [&] { runs.push_back(3); }); // texts may repeat
    EXPECT_EQ(list.getNumRows(), 4);
    EXPECT_EQ(list.items, juce::StringArray({ "zero", "one", "empty", "one" }));

    list.selectRow(1);
    EXPECT_EQ(runs, std::vector<int>({ 1 }));
    EXPECT_TRUE(list.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(runs, std::vector<int>({ 1, 1 }));

    list.selectRow(2); // a row without a callback
    list.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    list.deselectAllRows(); // the last selected row becomes -1
    EXPECT_EQ(runs, std::vector<int>({ 1, 1 }));

    list.selectRow(3);
    EXPECT_EQ(runs, std::vector<int>({ 1, 1, 3 }));
}

TEST(ListBoxComponent, CallbackThatRefillsItsOwnListRunsToItsEnd)
{
    mrw::ListBoxComponent list;
    juce::String state = "captured";
    int finished = 0;
    list.addItem("refill", [&list, state, &finished] {
        list.items.clear();
        list.callbacks.clear();
        list.updateContent();
        list.addItem("new", {});
        // The running callback is a copy: what it captured is still there.
        if (state == "captured")
            ++finished;
    });
    list.selectRow(0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(list.items, juce::StringArray("new"));
}

TEST(ListBoxComponent, RowsPaintTheirMenuColoursAndIndentedText)
{
    const juce::Colour fill(0xff102030), selectedFill(0xff405060);
    const juce::Colour text(0xffff0000), selectedText(0xff00ff00);
    mrw::ListBoxComponent list;
    list.setColour(juce::PopupMenu::backgroundColourId, fill);
    list.setColour(juce::PopupMenu::highlightedBackgroundColourId, selectedFill);
    list.setColour(juce::PopupMenu::textColourId, text);
    list.setColour(juce::PopupMenu::highlightedTextColourId, selectedText);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::black);
    list.setOutlineThickness(0);
    list.setRowHeight(20);
    list.setBounds(0, 0, 200, 100);
    list.addItem("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", {}); // wider than the row
    list.addItem("M", {});
    list.selectRow(1);

    juce::Image image(juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g(image);
        list.paintEntireComponent(g, true);
    }
    const auto rowHas = [&](int row, int x0, int x1, juce::Colour colour) {
        for (int y = row * 20; y < row * 20 + 20; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt(x, y) == colour)
                    return true;
        return false;
    };
    // The row is filled up to its edges; text stays 5 pixels away from both of them.
    EXPECT_EQ(image.getPixelAt(0, 10), fill);
    EXPECT_EQ(image.getPixelAt(199, 10), fill);
    EXPECT_FALSE(rowHas(0, 0, 5, text));
    EXPECT_FALSE(rowHas(0, 195, 200, text));
    EXPECT_TRUE(rowHas(0, 5, 195, text));
    EXPECT_EQ(image.getPixelAt(0, 30), selectedFill);
    EXPECT_TRUE(rowHas(1, 5, 30, selectedText));
    EXPECT_FALSE(rowHas(1, 0, 200, text));
    // Below the rows: the list's own background.
    EXPECT_EQ(image.getPixelAt(100, 90), juce::Colour(juce::Colours::black));
}

TEST(FileNameInputFilter, RemovesTheElevenForbiddenCharactersAndNothingElse)
{
    const struct {
        const char* typed;
        const char* arrives;
    } cases[] = {
        { "x/y:z?", "xyz" },
        { "Mix [2]", "Mix 2" },
        { "<>?*/|\\[]\":", "" },
        { "", "" },
        { " .~ a.b ", " .~ a.b " }, // blanks, dots and tildes pass; nothing is trimmed
        { "Caf\xc3\xa9 #1 (old) & new", "Caf\xc3\xa9 #1 (old) & new" },
    };
    for (const auto& c : cases) {
        // Typed or pasted text reaches the field through the filter.
        juce::TextEditor field;
        field.setInputFilter(new mrw::FileNameInputFilter, true);
        field.insertTextAtCaret(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(field.getText(), juce::String::fromUTF8(c.arrives)) << c.typed;
    }
    const juce::String longName = juce::String::repeatedString("a", 1000);
    mrw::FileNameInputFilter filter;
    juce::TextEditor field;
    EXPECT_EQ(filter.filterNewText(field, longName), longName); // no length limit
}

} // namespace
