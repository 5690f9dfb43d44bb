#pragma once
// A plain component that stacks its items in a row or a column, with a gap between items and
// margins around them, and that can size itself to its content. Containers nest: a container
// creates and owns sub-containers, each of which is also one of its items.

#include <juce_gui_basics/juce_gui_basics.h>

namespace mrw::next {

class ContainerComponent : public juce::Component {
public:
    struct Options {
        bool vertical = true;   // true: a column, items top to bottom; false: a row, left to right
        int spacing = 0;        // gap between consecutive items, in pixels
        int itemWidth = 0;      // width of an item added without one, and of an item 0 wide
        int itemHeight = 0;     // height of every added item, and of an item 0 high
        int marginTop = 0;
        int marginBottom = 0;
        int marginLeft = 0;
        int marginRight = 0;
    };

    explicit ContainerComponent(Options options);
    ~ContainerComponent() override;

    // Sizes the component (width `width`, or itemWidth when 0; height itemHeight), makes it
    // visible, adds it as a child and appends it to the items. Returns the same component.
    template <typename ComponentType>
    ComponentType& add(ComponentType& component, int width = 0)
    {
        addItem(component, width);
        return component;
    }

    // A new sub-container, owned by this one and added as an item of width 0.
    ContainerComponent& createContainer(Options containerOptions);

    // fit = true sizes the container to its visible items; fit = false places every item inside
    // the container's current bounds. Sub-containers are laid out first and stretched across
    // this container afterwards.
    void performLayout(bool fit);

    const Options options;
    juce::OwnedArray<ContainerComponent> subContainers;
    // Components handed over for deletion; the owner also adds each one with add().
    juce::OwnedArray<juce::Component> ownedComponents;
    juce::Array<juce::Component*> items;
    juce::Array<int> placements; // parallel to items; always xLeft + yTop

private:
    void addItem(juce::Component& component, int width);
    void fitToItems();
    void placeItems();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ContainerComponent)
};

} // namespace mrw::next
