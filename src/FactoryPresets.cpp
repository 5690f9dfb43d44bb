#include "FactoryPresets.h"

#include "FactoryPresetData.h"
#include "mrw/mrw_presets.h"

void installFactoryPresets(const juce::File& presetDirectory)
{
    namespace resources = tarnova::factory_presets;

    const auto folder = presetDirectory.getChildFile("Factory").getChildFile("0");
    folder.createDirectory();
    if (!folder.isDirectory())
        return;

    for (int i = 0; i < resources::namedResourceListSize; ++i) {
        const auto target = folder.getChildFile(resources::originalFilenames[i]);
        // A file that is there stays as it is: the user may have edited it.
        if (target.existsAsFile())
            continue;
        int size = 0;
        const char* data = resources::getNamedResource(resources::namedResourceList[i], size);
        // Whole or not at all: a file cut short (a full disk, a file size limit) would be kept
        // as it is from then on. One that is not written is tried again at the next start.
        if (data != nullptr && size != 0)
            mrw::replaceFileWhole(target, data, static_cast<size_t>(size));
    }
}
