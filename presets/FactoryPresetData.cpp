#include "FactoryPresetData.h"

#include <cstdint>

namespace tarnova::factory_presets {

namespace {

// h = h * 31 + byte, in 32-bit arithmetic that wraps; each byte is widened as a signed char,
// so names with bytes above 127 hash the same on every platform.
uint32_t hashName(const char* name)
{
    uint32_t h = 0;
    if (name != nullptr)
        for (; *name != 0; ++name)
            h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*name)));
    return h;
}

} // namespace

TARNOVA_FACTORY_PRESETS_EXPORT const char* getNamedResource(const char* resourceName, int& dataSize)
{
    const uint32_t h = hashName(resourceName);
    for (int i = 0; i < namedResourceListSize; ++i) {
        if (hashName(namedResourceList[i]) == h) {
            dataSize = detail::resourceSizes[i];
            return *detail::resourceData[i];
        }
    }
    dataSize = 0;
    return nullptr;
}

TARNOVA_FACTORY_PRESETS_EXPORT const char* getNamedResourceOriginalFilename(const char* resourceName)
{
    for (int i = 0; i < namedResourceListSize; ++i)
        if (namedResourceList[i] == resourceName)
            return originalFilenames[i];
    return nullptr;
}

} // namespace tarnova::factory_presets
