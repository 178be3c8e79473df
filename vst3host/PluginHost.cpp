/*
 * Finds the plug-ins in a VST3 bundle and creates the first one, scanning afresh on each load.
 */
#include "PluginHost.h"

namespace plumora::host
{
PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // Index 0 is the VST3 format because the constructor registers it first; a format added ahead
    // of it would be scanned instead.
    if (auto* format = formats.getFormat (0))
        format->findAllTypesForFile (found, bundleFolderOf (bundle).getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::File& bundle,
                                                             double sampleRate,
                                                             int blockSize,
                                                             juce::String& error)
{
    const auto found = scan (bundle);
    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundleFolderOf (bundle).getFullPathName();
        return nullptr;
    }
    // The description belongs to the local array, which outlives this synchronous call.
    return formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
}

// For Name.vst3/Contents/arch/Name.so, two parents up is Contents and three is Name.vst3. A
// directory, or a file at another depth, comes back unchanged.
juce::File bundleFolderOf (const juce::File& path)
{
    // .../Name.vst3/Contents/<arch>/Name.so
    if (! path.isDirectory() && path.getParentDirectory().getParentDirectory().getFileName() == "Contents")
        return path.getParentDirectory().getParentDirectory().getParentDirectory();
    return path;
}
} // namespace plumora::host
