#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace plumora::host
{
// Loads a VST3 bundle with JUCE's VST3 hosting, as a DAW does. Needs the JUCE message
// manager (ScopedJuceInitialiser_GUI) on the calling thread; works with no display.
class PluginHost
{
public:
    PluginHost();

    // The descriptions a scan of the bundle gives, one per class it exports.
    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    // A new instance of the bundle's first plug-in, or nullptr with the reason in `error`.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
};

// The VST3 bundle at `bundle` or, when `bundle` names the library inside a bundle,
// the bundle folder around it.
juce::File bundleFolderOf (const juce::File& path);
} // namespace plumora::host
