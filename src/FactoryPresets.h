#pragma once
// Writes the compiled-in factory presets into the preset folder, each one only where its file
// is missing, so that a user's edits survive and a deleted factory preset comes back.

#include <juce_core/juce_core.h>

void installFactoryPresets(const juce::File& presetDirectory);
