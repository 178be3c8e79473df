#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "TemporaryFile.h"

#include <memory>
#include <string>

namespace plumora::render
{
// Writes a WAV (24-bit PCM, or 32-bit float) into a TemporaryFile; the caller commits it.
// Samples beyond full scale are clipped in 24-bit files rather than wrapped.
bool writeWav (TemporaryFile& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool floatSamples,
               std::string& error);
} // namespace plumora::render
