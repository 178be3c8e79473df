// The built bundle's description as LV2 hosts read it through lilv: the plug-in, its
// maintainer, and the parameters with Detune as five labelled steps.
#include "Lv2Rig.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
using namespace plumora::lv2test;

constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

// A missing node becomes an empty string, so an absent entry shows up as a failed comparison;
// building a std::string from a null pointer would be undefined.
std::string text (const LilvNode* node)
{
    return node != nullptr && lilv_node_as_string (node) != nullptr ? lilv_node_as_string (node) : "";
}

// Turtle's 5 is read as an integer and 5.0 as a decimal, and lilv tells them apart, so both kinds
// are accepted. Everything else gives NAN, which equals nothing, so a missing minimum can't pass
// for 0.
float number (const LilvNode* node)
{
    return node != nullptr && lilv_node_is_float (node) ? lilv_node_as_float (node)
           : node != nullptr && lilv_node_is_int (node) ? static_cast<float> (lilv_node_as_int (node))
                                                        : NAN;
}

// The null object is the part of the statement being asked for. lilv returns a new node that the
// caller has to free, so it goes straight into a Node.
Node get (const std::string& subject, const char* predicate)
{
    auto& world = Lv2World::get();
    const auto s = uriNode (subject.c_str());
    const auto p = uriNode (predicate);
    return Node (lilv_world_get (world.world(), s.get(), p.get(), nullptr));
}

TEST (Lv2Description, ThePluginLoadsFromTheBuildTree)
{
    const auto* plugin = Lv2World::get().plugin();
    ASSERT_NE (plugin, nullptr) << "no " << pluginUri << " in " << PLUMORA_LV2_BUNDLE;

    auto* path = lilv_file_uri_parse (text (lilv_plugin_get_bundle_uri (plugin)).c_str(), nullptr);
    // A bundle's URI names a folder and ends in a slash, which the path from the build doesn't
    // have. The parsed path is allocated by lilv and has to go back through lilv_free().
    EXPECT_EQ (std::string (path), std::string (PLUMORA_LV2_BUNDLE) + "/");
    lilv_free (path);

    Node name (lilv_plugin_get_name (plugin));
    EXPECT_EQ (text (name.get()), "Plumora");
    EXPECT_TRUE (lilv_plugin_verify (plugin));
}

TEST (Lv2Description, TheMaintainerIsTheVendorWithAMailtoContact)
{
    const auto* plugin = Lv2World::get().plugin();
    ASSERT_NE (plugin, nullptr);
    Node name (lilv_plugin_get_author_name (plugin));
    Node email (lilv_plugin_get_author_email (plugin));
    Node homepage (lilv_plugin_get_author_homepage (plugin));
    EXPECT_EQ (text (name.get()), "Vardel Plugins");
    EXPECT_EQ (text (email.get()), PLUMORA_LV2_MAINTAINER);
    // Searching backwards from position 0 can only match at the very start, so the result is 0 for
    // a text that begins with the prefix and npos for one that doesn't.
    EXPECT_EQ (text (email.get()).rfind ("mailto:", 0), 0u);
    EXPECT_EQ (text (homepage.get()), "https://vardelplugins.example");
}

// An empty <> reads as the address of the file it stands in, which is never meant.
TEST (Lv2Description, HoldsNoEmptyReference)
{
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
    {
        // The files are searched as plain text, because a Turtle parser turns an empty reference
        // into an address and the loaded data would no longer show it.
        std::ifstream in (std::string (PLUMORA_LV2_BUNDLE) + "/" + file);
        // A file that couldn't be opened would read as empty text and pass the search, so it has
        // to fail here.
        ASSERT_TRUE (in.good()) << file;
        std::stringstream turtle;
        turtle << in.rdbuf();
        EXPECT_EQ (turtle.str().find ("<>"), std::string::npos) << file;
    }
}

struct ParameterCase
{
    const char* id;
    const char* label;
    float minimum, maximum, defaultValue;
    bool isEnumeration;
};

// Rows are looked up by id, so their order doesn't matter here. The id and the label can differ:
// "mix" is shown as "Dry Wet".
const ParameterCase parameterTable[] = {
    { "detune", "Detune", 1.0f, 5.0f, 1.0f, true },
    { "warmth", "Warmth", 0.0f, 100.0f, 0.0f, false },
    { "mix", "Dry Wet", 0.0f, 100.0f, 100.0f, false },
    { "output", "Output", -24.0f, 12.0f, 0.0f, false },
};

TEST (Lv2Description, TheFourParametersAreWritableWithTheirRanges)
{
    auto& world = Lv2World::get();
    ASSERT_NE (world.plugin(), nullptr);
    const auto patchWritable = uriNode (LV2_PATCH__writable);
    // The collection belongs to the caller and is freed at the end of the test, after the loop has
    // searched it.
    auto* writables = lilv_plugin_get_value (world.plugin(), patchWritable.get());
    ASSERT_NE (writables, nullptr);
    // The count, together with the lookup of each id below, shows that these four are writable and
    // that nothing else is.
    EXPECT_EQ (lilv_nodes_size (writables), std::size (parameterTable));

    const auto enumeration = uriNode (LV2_CORE__enumeration);
    const auto portProperty = uriNode (LV2_CORE__portProperty);

    for (const auto& expected : parameterTable)
    {
        SCOPED_TRACE (expected.id);
        const auto uri = parameterUri (expected.id);
        const auto subject = uriNode (uri.c_str());
        EXPECT_TRUE (lilv_nodes_contains (writables, subject.get()));
        EXPECT_EQ (text (get (uri, rdfsLabel).get()), expected.label);
        EXPECT_EQ (number (get (uri, LV2_CORE__minimum).get()), expected.minimum);
        EXPECT_EQ (number (get (uri, LV2_CORE__maximum).get()), expected.maximum);
        EXPECT_EQ (number (get (uri, LV2_CORE__default).get()), expected.defaultValue);
        // Checked both ways: Detune must be marked as an enumeration, and the three continuous
        // parameters must not be.
        EXPECT_EQ (lilv_world_ask (world.world(), subject.get(), portProperty.get(), enumeration.get()), expected.isEnumeration);
    }

    lilv_nodes_free (writables);
}

TEST (Lv2Description, DetuneHasFiveScalePointsLabelledOneToFive)
{
    auto& world = Lv2World::get();
    ASSERT_NE (world.plugin(), nullptr);
    const auto detune = uriNode (parameterUri ("detune").c_str());
    const auto scalePoint = uriNode (LV2_CORE__scalePoint);
    const auto label = uriNode (rdfsLabel);
    const auto value = uriNode (rdfValue);

    // Keyed by value, so the order in which lilv returns the points makes no difference to the
    // comparison.
    std::map<float, std::string> points;
    // With the object left null, this finds each scale point attached to Detune, not just the
    // first.
    auto* found = lilv_world_find_nodes (world.world(), detune.get(), scalePoint.get(), nullptr);
    LILV_FOREACH (nodes, i, found)
    {
        const auto* point = lilv_nodes_get (found, i);
        // A scale point is a node of its own that carries a label and a value, so both take a
        // second lookup with the point as the subject. A missing label becomes an empty text and
        // fails the comparison.
        Node pointLabel (lilv_world_get (world.world(), point, label.get(), nullptr));
        Node pointValue (lilv_world_get (world.world(), point, value.get(), nullptr));
        points[number (pointValue.get())] = text (pointLabel.get());
    }
    lilv_nodes_free (found);

    EXPECT_EQ (points, (std::map<float, std::string> { { 1.0f, "1" }, { 2.0f, "2" }, { 3.0f, "3" }, { 4.0f, "4" }, { 5.0f, "5" } }));

    // The other three are continuous: no scale points.
    for (const auto* id : { "warmth", "mix", "output" })
    {
        const auto other = uriNode (parameterUri (id).c_str());
        auto* none = lilv_world_find_nodes (world.world(), other.get(), scalePoint.get(), nullptr);
        EXPECT_EQ (lilv_nodes_size (none), 0u) << id;
        lilv_nodes_free (none);
    }
}

TEST (Lv2Description, TheLatencyPortReportsLatencyInFrames)
{
    auto& world = Lv2World::get();
    ASSERT_NE (world.plugin(), nullptr);
    // The port is found by its symbol, the name that identifies it within the plug-in, so the test
    // doesn't depend on the port's index.
    Node symbol (lilv_new_string (world.world(), "latency"));
    const auto* port = lilv_plugin_get_port_by_symbol (world.plugin(), symbol.get());
    ASSERT_NE (port, nullptr);
    const auto reportsLatency = uriNode (LV2_CORE__reportsLatency);
    const auto output = uriNode (LV2_CORE__OutputPort);
    // This property tells a host that the port's value is the plug-in's latency. The port must
    // also be an output, because the plug-in writes the value and the host reads it.
    EXPECT_TRUE (lilv_port_has_property (world.plugin(), port, reportsLatency.get()));
    EXPECT_TRUE (lilv_port_is_a (world.plugin(), port, output.get()));
}
} // namespace
