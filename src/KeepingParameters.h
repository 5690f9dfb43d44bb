#pragma once
// JUCE's choice and integer parameters, except that a normalised value that is not a number
// leaves the value as it was. The stock ones round what a host sends before anyone sees it, a
// NaN to the first index (the shortest note value, 1x oversampling), so nothing after them could
// tell a NaN from a real choice of index 0.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <utility>

// The stock parameter `Stock` (juce::AudioParameterChoice or juce::AudioParameterInt), its value
// kept for a NaN. A host or a format layer notifies the parameter's listeners of the NaN after
// handing it over; the kept value follows at once to the same listeners (so the editor's
// controls show it), and once more from the message thread, where the format layers pass a
// value on to the host, so that the host's own display shows it as well. Posting that message is
// the one lock a NaN costs the thread that sent it, as JUCE's attachments post one for every
// change a host makes on its render thread.
template <typename Stock>
class KeepingParameter : public Stock, private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater {
public:
    template <typename... Arguments>
    explicit KeepingParameter(Arguments&&... arguments)
        : Stock(std::forward<Arguments>(arguments)...), keepingRange(rangeKeepingNaN(Stock::getNormalisableRange()))
    {
        // The first listener is called last, after every listener added later (the editor's
        // attachments), so the kept value is the last word they hear.
        this->addListener(this);
    }

    ~KeepingParameter() override
    {
        this->removeListener(this);
        this->cancelPendingUpdate();
    }

    // The stock range, except for a plain value that is not a number, which it maps to where the
    // parameter stands rather than to the first index: JUCE's LV2 layer normalises a host's plain
    // value with this range and hands it on only when it differs from the parameter's value.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return keepingRange; }

private:
    void setValue(float normalised) override;

    juce::NormalisableRange<float> rangeKeepingNaN(const juce::NormalisableRange<float>& stock);

    void parameterValueChanged(int, float notified) override
    {
        if (!std::isnan(notified))
            return;
        this->sendValueChangedMessageToListeners(normalised());
        this->triggerAsyncUpdate();
    }

    void parameterGestureChanged(int, bool) override {}

    void handleAsyncUpdate() override { this->sendValueChangedMessageToListeners(normalised()); }

    // The stock getValue, which the stock types make private.
    float normalised() const { return static_cast<const juce::AudioProcessorParameter&>(*this).getValue(); }

    const juce::NormalisableRange<float> keepingRange;
};

using KeepingChoiceParameter = KeepingParameter<juce::AudioParameterChoice>;
using KeepingIntParameter = KeepingParameter<juce::AudioParameterInt>;

extern template class KeepingParameter<juce::AudioParameterChoice>;
extern template class KeepingParameter<juce::AudioParameterInt>;
