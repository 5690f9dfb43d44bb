#include "mrw/ContainerComponent.h"

#include <algorithm>

namespace mrw::next {

namespace {

// Every item is stacked from the top-left corner of the free area.
constexpr int topLeftPlacement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop;

// A fitted row or column stops growing at this many pixels (margins not counted), so a runaway
// item size cannot make the container huge.
constexpr int fitBudget = 10000;

} // namespace

ContainerComponent::ContainerComponent(Options o)
    : options(o)
{
}

ContainerComponent::~ContainerComponent()
{
    placements.clear();
    items.clear();
    ownedComponents.clear(true);
    subContainers.clear(true);
}

void ContainerComponent::addItem(juce::Component& component, int width)
{
    component.setBounds(component.getX(), component.getY(), width != 0 ? width : options.itemWidth,
                        options.itemHeight);
    addAndMakeVisible(component);
    items.add(&component);
    placements.add(topLeftPlacement);
}

ContainerComponent& ContainerComponent::createContainer(Options containerOptions)
{
    auto* container = subContainers.add(new ContainerComponent(containerOptions));
    return add(*container);
}

void ContainerComponent::performLayout(bool fit)
{
    for (auto* sub : subContainers)
        sub->performLayout(true);

    if (fit)
        fitToItems();
    else
        placeItems();

    // Sub-containers stretch across this container: a column to its inner height, a row to its
    // inner width, whatever their own position.
    for (auto* sub : subContainers) {
        if (sub->options.vertical)
            sub->setSize(sub->getWidth(), getHeight() - (options.marginTop + options.marginBottom));
        else
            sub->setSize(getWidth() - (options.marginLeft + options.marginRight), sub->getHeight());
        sub->performLayout(false);
    }
}

void ContainerComponent::fitToItems()
{
    int x = options.marginLeft;
    int y = options.marginTop;
    int widthBudget = fitBudget;
    int heightBudget = fitBudget;
    juce::Rectangle<int> used;

    for (auto* item : items) {
        if (!item->isVisible())
            continue;
        const int w = item->getWidth() != 0 ? item->getWidth() : options.itemWidth;
        const int h = item->getHeight() != 0 ? item->getHeight() : options.itemHeight;

        if (options.vertical) {
            const int extent = std::min(heightBudget, h);
            item->setBounds(x, y, std::min(widthBudget, w), extent);
            heightBudget -= extent;
            const int gap = std::min(heightBudget, options.spacing);
            heightBudget -= gap;
            y += extent + gap;
        } else {
            const int extent = std::min(widthBudget, w);
            item->setBounds(x, y, extent, std::min(heightBudget, h));
            widthBudget -= extent;
            const int gap = std::min(widthBudget, options.spacing);
            widthBudget -= gap;
            x += extent + gap;
        }
        // Items without area do not count; the union with an empty rectangle is the other one.
        if (item->getWidth() > 0 && item->getHeight() > 0)
            used = used.isEmpty() ? item->getBounds() : used.getUnion(item->getBounds());
    }

    setSize(used.getRight() + options.marginRight, used.getBottom() + options.marginBottom);
}

void ContainerComponent::placeItems()
{
    juce::Rectangle<int> free(options.marginLeft, options.marginTop,
                              std::max(0, std::max(0, getWidth() - options.marginLeft) - options.marginRight),
                              std::max(0, std::max(0, getHeight() - options.marginTop) - options.marginBottom));

    for (int i = 0; i < items.size(); ++i) {
        auto* item = items[i];
        const int placement = i < placements.size() ? placements[i] : 0;

        // An item without area keeps its bounds; any other keeps its size and moves into the
        // free area as the placement says.
        const auto place = [&] {
            if (item->getWidth() == 0 || item->getHeight() == 0)
                return;
            const juce::RectanglePlacement rule(placement | juce::RectanglePlacement::doNotResize);
            item->setBounds(rule.appliedTo(item->getBounds(), free));
        };

        if (options.vertical) {
            place();
            const int step = item->getHeight() + options.spacing;
            if ((placement & juce::RectanglePlacement::yTop) != 0)
                free = { free.getX(), free.getY() + step, free.getWidth(), std::max(0, free.getHeight() - step) };
            if ((placement & juce::RectanglePlacement::yBottom) != 0)
                free.setHeight(std::max(0, free.getHeight() - step));
        } else {
            if ((placement & juce::RectanglePlacement::xLeft) != 0) {
                place();
                const int step = item->getWidth() + options.spacing;
                free = { free.getX() + step, free.getY(), std::max(0, free.getWidth() - step), free.getHeight() };
            }
            if ((placement & juce::RectanglePlacement::xRight) != 0) {
                place();
                free.setWidth(std::max(0, free.getWidth() - (item->getWidth() + options.spacing)));
            }
        }
    }
}

} // namespace mrw::next
