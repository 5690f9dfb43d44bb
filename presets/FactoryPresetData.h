#pragma once
// The fifteen factory presets compiled into the plug-in: each preset file's bytes (followed by
// one zero byte that the size does not count), their resource names and original file names.

// The table is an interface of the plug-in binary: the names marked with this stay in its
// dynamic symbol table even though the plug-in's other libraries are linked in hidden.
#define TARNOVA_FACTORY_PRESETS_EXPORT __attribute__((visibility("default")))

namespace tarnova::factory_presets {

extern TARNOVA_FACTORY_PRESETS_EXPORT const char* _00_Default_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Background_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Crystals_01_Up_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Crystals_02_Dual_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Crystals_03_Dual_Wet_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Delay_01_Dotted_Stereo_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Delay_02_Simple_Dual_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Delay_03_Resonant_Echoes_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* FX_01_Resonant_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* FX_02_Broken_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Set_Shimmer_to_Max_1_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Set_Shimmer_to_Max_2_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Shimmer_01_Short_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Shimmer_02_Medium_tarnova;
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* Shimmer_03_Huge_tarnova;

// Number of entries of namedResourceList and originalFilenames.
constexpr int namedResourceListSize = 15;

// The resource names ("_00_Default_tarnova", ...), in table order.
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* namedResourceList[];

// The file names ("00 Default.tarnova", ...), in the same order.
extern TARNOVA_FACTORY_PRESETS_EXPORT const char* originalFilenames[];

// The bytes and size of the resource whose name hashes like resourceName (the hash is
// h = h * 31 + byte over the name's bytes taken as signed chars; only hashes are compared).
// A null pointer and size 0 when no entry matches, also for a null or empty name.
TARNOVA_FACTORY_PRESETS_EXPORT const char* getNamedResource(const char* resourceName, int& dataSize);

// The file name of the entry whose namedResourceList pointer is resourceName itself (the
// pointer is compared, not the text), or a null pointer.
TARNOVA_FACTORY_PRESETS_EXPORT const char* getNamedResourceOriginalFilename(const char* resourceName);

namespace detail {
// Written by the build from the preset files, in table order; reached only through the
// accessors, so not part of the binary's interface.
extern __attribute__((visibility("hidden"))) const int resourceSizes[];
extern __attribute__((visibility("hidden"))) const char* const* const resourceData[];
} // namespace detail

} // namespace tarnova::factory_presets
