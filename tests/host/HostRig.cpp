/*
 * Turns the binary path set by the build into its bundle folder, then loads or scans that bundle
 * through a temporary PluginHost. Failures are recorded without ending the test, so callers must
 * still check the result.
 */
#include "HostRig.h"

#include <gtest/gtest.h>

namespace plumora::test
{
juce::File builtBundle()
{
    return host::bundleFolderOf (juce::File (PLUMORA_VST3_BINARY));
}

std::unique_ptr<juce::AudioPluginInstance> loadPlumora (double sampleRate, int blockSize)
{
    host::PluginHost pluginHost;
    juce::String error;
    auto instance = pluginHost.load (builtBundle(), sampleRate, blockSize, error);
    // ASSERT_NE cannot be used here, as it returns without a value.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::PluginDescription describePlumora()
{
    host::PluginHost pluginHost;
    auto found = pluginHost.scan (builtBundle());
    EXPECT_EQ (found.size(), 1);
    return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
}
} // namespace plumora::test
