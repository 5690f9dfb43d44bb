// The built LV2 bundle's description as an LV2 host reads it (through lilv): the plug-in under
// its absolute URI, and the scale points of the discrete parameters in each parameter's own
// units with the right labels.

#include "lv2_test_support.h"
#include "parameter_definitions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using lv2_test::pluginUri;

// Namespace prefix for the lv2 core terms: describe appends "minimum", "maximum" and "scalePoint"
// to it to build the predicate URIs it queries.
constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

struct ScalePoint {
    float value;
    std::string label;
};

// found turns true only when the parameter has an lv2:minimum, so a parameter with only a maximum
// or only scale points reads as not found.
struct ParameterDescription {
    bool found = false;
    float minimum = 0.0f;
    float maximum = 0.0f;
    std::vector<ScalePoint> points; // sorted by value
};

// Members are initialised in declaration order, so world and plugin are copied from bundle only
// after bundle has loaded; plugin can be null, which is why every test asserts on it first.
class Lv2Description : public testing::Test {
protected:
    lv2_test::Lv2Bundle bundle;
    LilvWorld* const world = bundle.world;
    const LilvPlugin* const plugin = bundle.plugin;

    // Looks up the parameter node pluginUri + ":" + id, for example
    // "<pluginUri>:delay_tempo_base", then reads its first minimum and maximum and every scale
    // point's rdf:value and rdfs:label. Each node it creates or receives is freed before
    // returning.
    ParameterDescription describe(const std::string& id) const
    {
        ParameterDescription result;
        LilvNode* parameter = lilv_new_uri(world, (std::string(pluginUri) + ":" + id).c_str());
        LilvNode* minimum = lilv_new_uri(world, (std::string(lv2Core) + "minimum").c_str());
        LilvNode* maximum = lilv_new_uri(world, (std::string(lv2Core) + "maximum").c_str());
        LilvNode* scalePoint = lilv_new_uri(world, (std::string(lv2Core) + "scalePoint").c_str());
        LilvNode* label = lilv_new_uri(world, rdfsLabel);
        LilvNode* value = lilv_new_uri(world, rdfValue);

        if (LilvNode* node = lilv_world_get(world, parameter, minimum, nullptr)) {
            result.found = true;
            result.minimum = lilv_node_as_float(node);
            lilv_node_free(node);
        }
        if (LilvNode* node = lilv_world_get(world, parameter, maximum, nullptr)) {
            result.maximum = lilv_node_as_float(node);
            lilv_node_free(node);
        }
        // A null collection means no scale points at all, which leaves points empty.
        if (LilvNodes* points = lilv_world_find_nodes(world, parameter, scalePoint, nullptr)) {
            LILV_FOREACH (nodes, i, points) {
                const LilvNode* point = lilv_nodes_get(points, i);
                LilvNode* pointLabel = lilv_world_get(world, point, label, nullptr);
                LilvNode* pointValue = lilv_world_get(world, point, value, nullptr);
                // A point without a value is recorded as -1 and one without a label as "", so a
                // point missing either field fails later comparisons instead of being dropped.
                result.points.push_back({ pointValue != nullptr ? lilv_node_as_float(pointValue) : -1.0f,
                                          pointLabel != nullptr ? lilv_node_as_string(pointLabel) : "" });
                lilv_node_free(pointLabel);
                lilv_node_free(pointValue);
            }
            lilv_nodes_free(points);
        }
        // The tests compare points by position, so they are put in ascending order of value here
        // rather than in the order lilv yields them.
        std::sort(result.points.begin(), result.points.end(),
                  [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });

        // The six query nodes are owned by describe; the values read from them were already copied
        // into result.
        for (auto* node : { parameter, minimum, maximum, scalePoint, label, value })
            lilv_node_free(node);
        return result;
    }

};

// The 31 note values, shortest first.
const char* const noteNames[] = { "1/128", "1/64T", "1/128D", "1/64", "1/32T", "1/64D", "1/32", "1/16T",
                                  "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
                                  "1/2T", "1/4D", "1/2", "1/1T", "1/2D", "1/1", "2/1T", "1/1D",
                                  "2/1", "4/1T", "2/1D", "4/1", "8/1T", "4/1D", "8/1" };

// Checks the display name and that both description files write the URI in angle brackets in full.
TEST_F(Lv2Description, NamesThePluginByItsAbsoluteUri)
{
    ASSERT_NE(plugin, nullptr) << "no plug-in " << pluginUri << " in " << TARNOVA_LV2_PATH;
    LilvNode* name = lilv_plugin_get_name(plugin);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(lilv_node_as_string(name), "QX_Tarnova");
    lilv_node_free(name);

    // Both files name it in full; a relative name would resolve against the install folder.
    const juce::File bundle(TARNOVA_LV2_PATH);
    for (const auto* file : { "manifest.ttl", "dsp.ttl" })
        EXPECT_TRUE(bundle.getChildFile(file).loadFileAsString().contains(juce::String("<") + pluginUri + ">")) << file;
}

TEST_F(Lv2Description, AuthorEmailIsAnAddressNotTheDescriptionFile)
{
    ASSERT_NE(plugin, nullptr);
    // An empty or bare address is a relative IRI, which hosts resolve to the TTL file's path.
    LilvNode* mail = lilv_plugin_get_author_email(plugin);
    ASSERT_NE(mail, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(mail), "mailto:plugins@morrowick.example");
    lilv_node_free(mail);
}

// For both note-value parameters the range is 0 to 30 and point i has value i and the i-th name,
// for example point 15 is "1/4".
TEST_F(Lv2Description, NoteValueScalePointsAreTheNoteIndicesWithTheirNames)
{
    ASSERT_NE(plugin, nullptr);
    for (const auto* id : { "delay_tempo_base", "delay_tempo_offset" }) {
        SCOPED_TRACE(id);
        const auto parameter = describe(id);
        ASSERT_TRUE(parameter.found);
        EXPECT_EQ(parameter.minimum, 0.0f);
        EXPECT_EQ(parameter.maximum, 30.0f);
        ASSERT_EQ(parameter.points.size(), 31u);
        for (size_t i = 0; i < 31; ++i) {
            EXPECT_EQ(parameter.points[i].value, static_cast<float>(i));
            EXPECT_EQ(parameter.points[i].label, noteNames[i]);
        }
    }
}

TEST_F(Lv2Description, OversamplingAndSwitchesStayInTheirOwnUnits)
{
    ASSERT_NE(plugin, nullptr);
    // JUCE writes scale points for choices and switches, none for integer parameters; where
    // there are any, they must be the whole values of the range, one each. A switch always has
    // its two.
    using parameter_definitions::Kind;
    // Only integer and boolean definitions are checked; choice-style kinds fall under the range
    // test below.
    for (const auto& definition : parameter_definitions::definitions) {
        if (definition.kind != Kind::integer && definition.kind != Kind::boolean)
            continue;
        const struct {
            const char* id;
            float maximum;
            bool isSwitch;
        } c { definition.id, definition.end, definition.kind == Kind::boolean };
        SCOPED_TRACE(c.id);
        const auto parameter = describe(c.id);
        ASSERT_TRUE(parameter.found);
        EXPECT_EQ(parameter.minimum, 0.0f);
        EXPECT_EQ(parameter.maximum, c.maximum);
        // A switch must show exactly two points and then goes on to the count check, which for a
        // maximum of 1 also expects two. An integer parameter with no points is skipped.
        if (c.isSwitch)
            EXPECT_EQ(parameter.points.size(), 2u);
        else if (parameter.points.empty())
            continue;
        // One point per whole value: a maximum of 3 needs four points, valued 0, 1, 2 and 3.
        ASSERT_EQ(parameter.points.size(), static_cast<size_t>(c.maximum) + 1);
        for (size_t i = 0; i < parameter.points.size(); ++i)
            EXPECT_EQ(parameter.points[i].value, static_cast<float>(i));
    }
    // Bypass is checked by its id here, on its own, apart from the loop over the definitions.
    EXPECT_EQ(describe("is_bypassed").points.size(), 2u);
}

TEST_F(Lv2Description, EveryScalePointLiesInsideItsParametersRange)
{
    ASSERT_NE(plugin, nullptr);
    // Every defined parameter, whatever its kind, must be found in the description.
    for (const auto& definition : parameter_definitions::definitions) {
        const char* const id = definition.id;
        SCOPED_TRACE(id);
        const auto parameter = describe(id);
        ASSERT_TRUE(parameter.found);
        for (const auto& point : parameter.points) {
            EXPECT_GE(point.value, parameter.minimum) << point.label;
            EXPECT_LE(point.value, parameter.maximum) << point.label;
        }
        // One point per step, so the last sits at the end of the range.
        if (! parameter.points.empty()) {
            // Points are sorted by value, so back() is the largest one. A parameter with maximum
            // 30 must end on 30.
            EXPECT_EQ(parameter.points.back().value, parameter.maximum);
        }
    }
}

} // namespace
