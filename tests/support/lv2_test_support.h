#pragma once
// The built LV2 bundle as a host on lilv sees it: a world with the bundle loaded and the
// plug-in found by its URI (null when it is not there).

#include <lilv/lilv.h>

#include <juce_core/juce_core.h>

namespace lv2_test {

constexpr const char* pluginUri = "https://morrowick.example/plugins/qx_tarnova";

struct Lv2Bundle {
    Lv2Bundle()
    {
        const auto bundlePath = juce::File::addTrailingSeparator(TARNOVA_LV2_PATH);
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, bundlePath.toRawUTF8());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);

        LilvNode* uri = lilv_new_uri(world, pluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin != nullptr)
            lilv_world_load_resource(world, lilv_plugin_get_uri(plugin));
    }
    ~Lv2Bundle() { lilv_world_free(world); }

    Lv2Bundle(const Lv2Bundle&) = delete;
    Lv2Bundle& operator=(const Lv2Bundle&) = delete;

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

} // namespace lv2_test
