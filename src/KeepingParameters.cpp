#include "KeepingParameters.h"

#include <atomic>
#include <cmath>

namespace {

// JUCE 7 declares the stock parameters' setValue private, so an override cannot call the stock
// version by name, and a call through a member pointer would dispatch back to the override. The
// one thing the stock setValue does besides converting is to store into its private `value`,
// which the stock getIndex(), get(), getValue() and getText() all read. A pointer to that member
// is taken in an explicit instantiation, the one place where the language does not check access
// ([temp.spec.general]); the override then stores exactly as the stock version does, and every
// reader, JUCE's own non-virtual ones included, sees the kept value.
template <typename Tag, typename Tag::Pointer member>
struct StoredValueAccess {
    friend typename Tag::Pointer storedValue(Tag) { return member; }
};

struct ChoiceValue {
    using Pointer = std::atomic<float> juce::AudioParameterChoice::*;
    friend Pointer storedValue(ChoiceValue);
};

struct IntValue {
    using Pointer = std::atomic<float> juce::AudioParameterInt::*;
    friend Pointer storedValue(IntValue);
};

template struct StoredValueAccess<ChoiceValue, &juce::AudioParameterChoice::value>;
template struct StoredValueAccess<IntValue, &juce::AudioParameterInt::value>;

std::atomic<float>& stored(juce::AudioParameterChoice& parameter)
{
    return parameter.*storedValue(ChoiceValue {});
}

std::atomic<float>& stored(juce::AudioParameterInt& parameter)
{
    return parameter.*storedValue(IntValue {});
}

int plain(const juce::AudioParameterChoice& parameter)
{
    return parameter.getIndex();
}

int plain(const juce::AudioParameterInt& parameter)
{
    return parameter.get();
}

} // namespace

template <typename Stock>
void KeepingParameter<Stock>::setValue(float normalised)
{
    if (std::isnan(normalised))
        return;
    // As the stock setValue: the snapped plain value, then the subclass hook.
    stored(*this) = this->convertFrom0to1(normalised);
    this->valueChanged(plain(*this));
}

template <typename Stock>
juce::NormalisableRange<float> KeepingParameter<Stock>::rangeKeepingNaN(const juce::NormalisableRange<float>& stock)
{
    // The stock mappings of both kinds, linear between the ends and held to them, and the stock
    // snap to whole numbers. A NaN is snapped to itself and normalised to the value held, which
    // the host that sent it is told (the stored value is never a NaN, so reading it does not
    // come back here).
    juce::NormalisableRange<float> range {
        stock.start, stock.end,
        [](float start, float end, float v) { return juce::jlimit(start, end, v * (end - start) + start); },
        [this](float start, float end, float v) {
            if (!std::isnan(v))
                return juce::jlimit(0.0f, 1.0f, (v - start) / (end - start));
            this->triggerAsyncUpdate();
            return normalised();
        },
        [](float start, float end, float v) {
            return std::isnan(v) ? v : (float) juce::roundToInt(juce::jlimit(start, end, v));
        }
    };
    range.interval = stock.interval;
    return range;
}

template class KeepingParameter<juce::AudioParameterChoice>;
template class KeepingParameter<juce::AudioParameterInt>;
