// TEMPORARY STUB - replaced by the preset manager implementation
#include "mrw_presets.h"
namespace mrw {
Presets::Presets(Options o) : options(std::move(o)) {}
Presets::~Presets() = default;
void Presets::audioProcessorParameterChanged(juce::AudioProcessor*, int, float) {}
void Presets::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) {}
void Presets::timerCallback() {}
juce::StringArray Presets::getCategories() const { return {}; }
juce::Array<Presets::Preset> Presets::getPresetsInCategory(juce::String) const { return {}; }
Presets::Preset Presets::getCurrentPreset() const { return {}; }
juce::File Presets::getUserPresetFileWithName(const juce::String&) const { return {}; }
void Presets::loadPreset(juce::File) {}
void Presets::loadPresetRelativeToCurrent(int) {}
void Presets::presetChanged(bool) {}
}
