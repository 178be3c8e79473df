// The factory presets in the bundle as an LV2 host's preset menu shows and loads them,
// through lilv's own preset API: every name listed and no unnamed entry, and each preset
// sets its four values and sounds as those values do.
#include "FactoryPresets.h"
#include "Lv2Signals.h"

#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <iostream>
#include <set>

namespace
{
using namespace plumora::lv2test;
using plumora::presets::FactoryPreset;
using plumora::presets::factoryPresets;
using plumora::test::estimateFrequency;
using plumora::test::sine;

constexpr double rate = 48000.0;
constexpr double toneHz = 1000.0;
constexpr float fullyWet = 100.0f;
constexpr std::array<const char*, 4> hostOrderIds { "detune", "warmth", "mix", "output" };
constexpr std::array<float, 4> defaults { 1.0f, 0.0f, 100.0f, 0.0f };
constexpr std::array<double, 5> centsOfStep { 0.0, 1.8, 4.5, 9.5, 19.0 };

// The presets the bundle describes, by label.
std::map<std::string, Node> listedPresets()
{
    auto& world = Lv2World::get();
    std::map<std::string, Node> found;
    const auto presetClass = uriNode (LV2_PRESETS__Preset);
    const auto label = uriNode (LILV_NS_RDFS "label");
    auto* related = lilv_plugin_get_related (world.plugin(), presetClass.get());
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        lilv_world_load_resource (world.world(), preset);
        auto* labels = lilv_world_find_nodes (world.world(), preset, label.get(), nullptr);
        const std::string text = lilv_nodes_size (labels) == 1 ? lilv_node_as_string (lilv_nodes_get_first (labels)) : "";
        found.emplace (text, Node (lilv_node_duplicate (preset)));
        lilv_nodes_free (labels);
    }
    lilv_nodes_free (related);
    return found;
}

TEST (Lv2Presets, TheMenuListsEveryFactoryPresetAndNoUnnamedOne)
{
    ASSERT_NE (Lv2World::get().plugin(), nullptr);
    std::set<std::string> listed, expected;
    for (const auto& [label, node] : listedPresets())
        listed.insert (label);
    for (const auto& preset : factoryPresets)
        expected.insert (preset.name);
    EXPECT_EQ (listed, expected);
    EXPECT_EQ (listed.count (""), 0u);
}

class Lv2FactoryPreset : public ::testing::TestWithParam<FactoryPreset>
{};

TEST_P (Lv2FactoryPreset, LoadsItsFourValuesAndSoundsAsThoseValuesDo)
{
    const auto& preset = GetParam();
    const auto listed = listedPresets();
    ASSERT_EQ (listed.count (preset.name), 1u);

    const auto input = stereoNoise (static_cast<std::size_t> (0.5 * rate));
    Lv2Plumora loaded (rate, hostBlock);
    ASSERT_TRUE (loaded.isValid());
    ASSERT_TRUE (loaded.loadPreset (listed.at (preset.name).get()));
    const auto loadedOutput = loaded.process (input, hostBlock);

    Lv2Plumora dialled (rate, hostBlock);
    ASSERT_TRUE (dialled.isValid());
    for (size_t i = 0; i < hostOrderIds.size(); ++i)
        dialled.set (hostOrderIds[i], preset.values[i]);
    const auto dialledOutput = dialled.process (input, hostBlock);

    // The plug-in announces the values that differ from its defaults.
    for (size_t i = 0; i < hostOrderIds.size(); ++i)
    {
        const auto announced = loaded.announced().find (hostOrderIds[i]);
        const auto value = announced != loaded.announced().end() ? announced->second : defaults[i];
        EXPECT_NEAR (value, preset.values[i], 1.0e-4f) << hostOrderIds[i];
    }
    EXPECT_EQ (distance (loadedOutput.left, dialledOutput.left), 0.0f);
    EXPECT_EQ (distance (loadedOutput.right, dialledOutput.right), 0.0f);
}

// Where the preset is fully wet, each channel is the detuned copy alone: a sine comes
// out split by the preset's Detune step, left down and right up.
// (A partly dry preset's channels hold two frequencies each.)
class Lv2FullyWetPreset : public ::testing::TestWithParam<FactoryPreset>
{};

TEST_P (Lv2FullyWetPreset, SplitsASineByItsDetuneStep)
{
    const auto& preset = GetParam();
    const auto cents = centsOfStep[static_cast<size_t> (preset.values[0]) - 1];
    const auto ratioDown = std::pow (2.0, -cents / 1200.0), ratioUp = std::pow (2.0, cents / 1200.0);
    // Over one whole sweep of the voices (see sweepSamples); with no detune, half a second.
    const auto window = cents > 0.0 ? sweepSamples (ratioDown) : static_cast<std::size_t> (0.5 * rate);
    const auto from = static_cast<std::size_t> (0.3 * rate);

    Lv2Plumora plugin (rate, hostBlock);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_TRUE (plugin.loadPreset (listedPresets().at (preset.name).get()));
    const auto tone = sine (toneHz, rate, from + window + 1, 0.25f);
    const auto output = plugin.process ({ tone, tone }, hostBlock);
    const auto left = estimateFrequency (output.left, from, window, rate);
    const auto right = estimateFrequency (output.right, from, window, rate);
    EXPECT_NEAR (left, toneHz * ratioDown, 0.5);
    EXPECT_NEAR (right, toneHz * ratioUp, 0.5);
    std::cout << preset.name << ": " << left << " Hz left, " << right << " Hz right\n";
}

std::string testName (const ::testing::TestParamInfo<FactoryPreset>& testInfo)
{
    std::string name = testInfo.param.slug;
    std::erase (name, '-');
    return name;
}

std::vector<FactoryPreset> fullyWetPresets()
{
    std::vector<FactoryPreset> found;
    std::copy_if (std::begin (factoryPresets), std::end (factoryPresets), std::back_inserter (found), [] (const auto& preset) { return preset.values[2] >= fullyWet; });
    return found;
}

INSTANTIATE_TEST_SUITE_P (Factory, Lv2FactoryPreset, ::testing::ValuesIn (factoryPresets), testName);
INSTANTIATE_TEST_SUITE_P (Factory, Lv2FullyWetPreset, ::testing::ValuesIn (fullyWetPresets()), testName);
} // namespace
