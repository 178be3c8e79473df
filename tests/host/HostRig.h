#pragma once

// Shared by the host tests: the freshly built Plumora.vst3 loaded through JUCE's VST3
// hosting, as a DAW would load it.
#include "PluginHost.h"

#include <memory>

namespace plumora::test
{
juce::File builtBundle();

// A new instance of the built module; fails the calling test when it does not load.
std::unique_ptr<juce::AudioPluginInstance> loadPlumora (double sampleRate = 48000.0, int blockSize = 512);

// The scan's description of the built module.
juce::PluginDescription describePlumora();
} // namespace plumora::test
