#include "mrw/HelpComponent.h"

namespace mrw {

HelpComponent::HelpComponent()
{
    label.setBorderSize(juce::BorderSize<int>(0));
    label.addMouseListener(this, false);
    addAndMakeVisible(label);
}

HelpComponent::~HelpComponent()
{
    label.removeMouseListener(this);
    for (juce::HashMap<juce::Component*, juce::String>::Iterator i(helpTexts); i.next();) {
        i.getKey()->removeMouseListener(this);
        i.getKey()->removeComponentListener(this);
    }
    helpTexts.clear();
}

void HelpComponent::setDefaultText(const juce::String& text)
{
    defaultText = text;
    showDefaultText();
}

void HelpComponent::add(juce::Component* component, const juce::String& text)
{
    if (component == nullptr)
        return;
    helpTexts.set(component, text);
    // Both listener lists ignore a listener that is already registered.
    component->addComponentListener(this);
    component->addMouseListener(this, true);
}

void HelpComponent::mouseEnter(const juce::MouseEvent& event)
{
    // The innermost component under the mouse decides: a child registered by itself (a knob's
    // corner button) shows its own text, any other child the text of its registered ancestor.
    for (juce::Component* c = event.originalComponent; c != nullptr; c = c->getParentComponent()) {
        if (helpTexts.contains(c)) {
            label.setAlpha(helpOpacity);
            label.setText(helpTexts[c], juce::dontSendNotification);
            return;
        }
    }
    showDefaultText();
}

void HelpComponent::mouseExit(const juce::MouseEvent&)
{
    showDefaultText();
}

void HelpComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    // Which build of the plug-in is loaded: the full path of its own file.
    if (event.eventComponent == &label)
        label.setText(juce::File::getSpecialLocation(juce::File::currentApplicationFile).getFullPathName(),
                      juce::dontSendNotification);
}

void HelpComponent::resized()
{
    label.setBounds(0, 0, getWidth(), getHeight());
    label.setFont(label.getFont().withHeight(static_cast<float>(label.getHeight()) * 0.8f));
}

void HelpComponent::componentBeingDeleted(juce::Component& component)
{
    component.removeMouseListener(this);
    component.removeComponentListener(this);
    helpTexts.remove(&component);
    // A control that goes away under the mouse sends no exit; its text must not outlive it.
    if (component.isMouseOver(true))
        showDefaultText();
}

void HelpComponent::showDefaultText()
{
    label.setAlpha(defaultOpacity);
    label.setText(defaultText, juce::dontSendNotification);
}

} // namespace mrw
