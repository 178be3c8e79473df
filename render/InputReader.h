#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <optional>
#include <string>

namespace plumora::render
{
struct InputAudio
{
    juce::AudioBuffer<float> audio; // one or two channels
    double sampleRate = 0.0;
    std::string formatName; // "WAV", "AIFF", "FLAC"
};

// Reads a WAV, AIFF or FLAC file with libsndfile, or says in `error` why it cannot.
std::optional<InputAudio> readInput (const std::filesystem::path& path, std::string& error);
} // namespace plumora::render
