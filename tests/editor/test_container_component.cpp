// The layout container: stacking in rows and columns, sizing to the content, the pixel budget of
// a fitted container, hidden items, and sub-containers stretched across their parent.

#include "mrw/ContainerComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Container = mrw::next::ContainerComponent;

Container::Options column(int spacing, int itemWidth, int itemHeight, int margin)
{
    return { true, spacing, itemWidth, itemHeight, margin, margin, margin, margin };
}

Container::Options row(int spacing, int itemWidth, int itemHeight, int margin)
{
    return { false, spacing, itemWidth, itemHeight, margin, margin, margin, margin };
}

// Components the test owns, added to a container.
struct Items {
    std::vector<std::unique_ptr<juce::Component>> components;

    juce::Component& add(Container& container, int width = 0)
    {
        components.push_back(std::make_unique<juce::Component>());
        return container.add(*components.back(), width);
    }
};

TEST(ContainerComponent, AddedItemsTakeTheItemSizeAndBecomeVisibleChildren)
{
    Container container(column(8, 80, 24, 0));
    juce::Component item;
    item.setBounds(5, 7, 300, 300);
    item.setVisible(false);
    container.add(item);
    EXPECT_EQ(item.getBounds(), juce::Rectangle<int>(5, 7, 80, 24)); // position kept
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(item.getParentComponent(), &container);

    juce::Component wide;
    container.add(wide, 476);
    EXPECT_EQ(wide.getBounds(), juce::Rectangle<int>(0, 0, 476, 24)); // height always itemHeight

    EXPECT_EQ(container.items, juce::Array<juce::Component*>({ &item, &wide }));
    EXPECT_EQ(container.placements, juce::Array<int>({ 9, 9 })); // xLeft + yTop
    EXPECT_EQ(container.getIndexOfChildComponent(&wide), 1);     // added at the end
}

TEST(ContainerComponent, FittedColumnStacksItemsFromTheMargins)
{
    Container container(column(8, 80, 24, 16));
    Items items;
    for (int i = 0; i < 3; ++i)
        items.add(container);
    container.performLayout(true);

    // Each item 24 high, 8 apart, starting at the top margin.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items.components[(size_t) i]->getBounds(), juce::Rectangle<int>(16, 16 + i * (24 + 8), 80, 24));
    EXPECT_EQ(container.getWidth(), 16 + 80 + 16);
    EXPECT_EQ(container.getHeight(), 16 + 24 + 8 + 24 + 8 + 24 + 16);
}

TEST(ContainerComponent, FittedEmptyContainerIsOnlyItsRightAndBottomMargins)
{
    Container container({ true, 8, 80, 24, 3, 5, 7, 11 });
    container.setTopLeftPosition(40, 50);
    container.performLayout(true);
    EXPECT_EQ(container.getBounds(), juce::Rectangle<int>(40, 50, 11, 5));
}

TEST(ContainerComponent, HiddenItemsAreSkippedWhenFittingButPlacedOtherwise)
{
    Container container(row(8, 80, 24, 0));
    Items items;
    auto& first = items.add(container);
    auto& hidden = items.add(container);
    auto& last = items.add(container);
    hidden.setVisible(false);
    hidden.setTopLeftPosition(500, 500);

    container.performLayout(true);
    EXPECT_EQ(first.getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(hidden.getPosition(), juce::Point<int>(500, 500)); // not moved
    EXPECT_EQ(last.getPosition(), juce::Point<int>(88, 0));      // takes the hidden item's place
    EXPECT_EQ(container.getWidth(), 80 + 8 + 80);

    container.setSize(400, 24);
    container.performLayout(false);
    EXPECT_EQ(first.getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(hidden.getPosition(), juce::Point<int>(88, 0));
    EXPECT_EQ(last.getPosition(), juce::Point<int>(176, 0));
}

TEST(ContainerComponent, ItemsWithoutWidthOrHeightUseTheItemSizeWhenFitted)
{
    Container container(column(4, 50, 20, 2));
    Items items;
    auto& item = items.add(container);
    item.setSize(0, 0);
    container.performLayout(true);
    EXPECT_EQ(item.getBounds(), juce::Rectangle<int>(2, 2, 50, 20));
    EXPECT_EQ(container.getWidth(), 2 + 50 + 2);
    EXPECT_EQ(container.getHeight(), 2 + 20 + 2);
}

TEST(ContainerComponent, FittedRowsAndColumnsStopAtTenThousandPixels)
{
    // Along the stacking direction: 6000, a gap of 8, then what remains of the 10000 pixels;
    // the item after that gets nothing and does not count. Across it: at most 10000.
    Container across(row(8, 0, 20000, 10));
    Items rowItems;
    auto& a = rowItems.add(across, 6000);
    auto& b = rowItems.add(across, 6000);
    auto& c = rowItems.add(across, 100);
    across.performLayout(true);
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(10, 10, 6000, 10000));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(10 + 6000 + 8, 10, 10000 - 6000 - 8, 10000));
    EXPECT_EQ(c.getWidth(), 0);
    EXPECT_EQ(across.getWidth(), 10 + 10000 + 10);
    EXPECT_EQ(across.getHeight(), 10 + 10000 + 10);

    Container down(column(8, 30, 9000, 0));
    Items columnItems;
    auto& top = columnItems.add(down);
    auto& rest = columnItems.add(down);
    down.performLayout(true);
    EXPECT_EQ(top.getBounds(), juce::Rectangle<int>(0, 0, 30, 9000));
    EXPECT_EQ(rest.getBounds(), juce::Rectangle<int>(0, 9008, 30, 10000 - 9000 - 8));
    EXPECT_EQ(down.getHeight(), 10000);
}

TEST(ContainerComponent, SubContainersAreFittedThenStretchedAcrossTheirParent)
{
    // A column with margins 16 holding a 300-wide item and a row of two 80 x 24 buttons.
    Container box(column(8, 0, 0, 16));
    auto& inner = box.createContainer(column(8, 80, 24, 0));
    EXPECT_EQ(inner.getParentComponent(), &box);
    EXPECT_EQ(box.items.getLast(), &inner);
    EXPECT_EQ(inner.getWidth(), 0); // added with the parent's item size

    Items items;
    auto& wide = items.add(inner, 300);
    auto& buttons = inner.createContainer(row(8, 80, 24, 0));
    auto& left = items.add(buttons);
    auto& right = items.add(buttons);
    box.performLayout(true);

    // The row fits its buttons (168 wide) and is then stretched to the column's inner width.
    EXPECT_EQ(buttons.getBounds(), juce::Rectangle<int>(0, 32, 300, 24));
    EXPECT_EQ(left.getBounds(), juce::Rectangle<int>(0, 0, 80, 24));
    EXPECT_EQ(right.getBounds(), juce::Rectangle<int>(88, 0, 80, 24));
    EXPECT_EQ(wide.getBounds(), juce::Rectangle<int>(0, 0, 300, 24));
    // The column is 300 x (24 + 8 + 24) at the box's margins; the box adds its margins around.
    EXPECT_EQ(inner.getBounds(), juce::Rectangle<int>(16, 16, 300, 56));
    EXPECT_EQ(box.getWidth(), 16 + 300 + 16);
    EXPECT_EQ(box.getHeight(), 16 + 56 + 16);
}

TEST(ContainerComponent, PlacingInsideTheBoundsKeepsSizesAndStacksFromTheTopLeft)
{
    Container container(column(6, 40, 10, 0));
    container.setBounds(0, 0, 100, 100);
    Items items;
    auto& first = items.add(container);
    auto& empty = items.add(container);
    auto& last = items.add(container);
    empty.setBounds(70, 70, 0, 10); // no area: keeps its bounds, its height still counts
    container.performLayout(false);
    EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(0, 0, 40, 10));
    EXPECT_EQ(empty.getBounds(), juce::Rectangle<int>(70, 70, 0, 10));
    EXPECT_EQ(last.getBounds(), juce::Rectangle<int>(0, 16 + 16, 40, 10));
}

TEST(ContainerComponent, DestructionDeletesOwnedComponentsAndSubContainers)
{
    juce::Component::SafePointer<juce::Component> owned;
    juce::Component::SafePointer<Container> sub;
    {
        Container container(column(8, 80, 24, 0));
        auto* label = container.ownedComponents.add(new juce::Label());
        container.add(*label);
        owned = label;
        sub = &container.createContainer(row(8, 80, 24, 0));
        ASSERT_NE(owned.getComponent(), nullptr);
    }
    EXPECT_EQ(owned.getComponent(), nullptr);
    EXPECT_EQ(sub.getComponent(), nullptr);
}

} // namespace
