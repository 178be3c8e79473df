#pragma once

// What the benchmark and the callgrind workload feed the processor: the same program
// material, the same held setting and the same automation, so their figures compare.
#include "engine/VectorKernels.h"
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ProgramMaterial.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace plumora::bench
{
inline constexpr int numChannels = 2;

// Long enough that the loop seam is rare, short enough to build in a blink.
inline constexpr double materialSeconds = 2.0;

inline const std::array<const char*, 4> parameterIds { plumora::ParameterIds::detune,
                                                       plumora::ParameterIds::warmth,
                                                       plumora::ParameterIds::mix,
                                                       plumora::ParameterIds::output };

// The program material the real-time test plays too, in stereo.
inline juce::AudioBuffer<float> makeProgramMaterial (double sampleRate, double seconds)
{
    return plumora::test::makeProgramMaterial (numChannels, sampleRate, seconds);
}

// Hands out the material block by block, looping, as a host's playback would.
class MaterialFeeder
{
public:
    explicit MaterialFeeder (juce::AudioBuffer<float> materialToPlay)
        : material (std::move (materialToPlay))
    {
    }

    void fill (juce::AudioBuffer<float>& block)
    {
        const auto total = material.getNumSamples();
        const auto wanted = block.getNumSamples();
        int done = 0;

        while (done < wanted)
        {
            const auto chunk = std::min (wanted - done, total - position);

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.copyFrom (channel, done, material, channel % material.getNumChannels(), position, chunk);

            done += chunk;
            position = (position + chunk) % total;
        }
    }

private:
    juce::AudioBuffer<float> material;
    int position = 0;
};

// The IDs are fixed, so a missing one is a broken build: stop rather than measure
// something else.
inline juce::RangedAudioParameter& parameterOf (PlumoraAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);

    if (parameter == nullptr)
    {
        std::fprintf (stderr, "Plumora has no parameter \"%s\"\n", id);
        std::abort();
    }

    return *parameter;
}

// A setting in which every stage does real work: detuned by 9.5 cents, warm, half wet,
// trimmed. Set before preparation, so the first block starts on it.
inline void holdTypicalSetting (PlumoraAudioProcessor& processor)
{
    constexpr float detuneStep = 4.0f;
    constexpr float warmthPercent = 60.0f;
    constexpr float mixPercent = 50.0f;
    constexpr float outputDb = -3.0f;

    const std::array<float, 4> values { detuneStep, warmthPercent, mixPercent, outputDb };

    for (size_t p = 0; p < parameterIds.size(); ++p)
    {
        auto& parameter = parameterOf (processor, parameterIds[p]);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (values[p]));
    }
}

// Host automation between blocks: every parameter gets a new value, on a sequence that
// visits every detune step and restarts every glide and ramp.
inline void moveEveryParameter (PlumoraAudioProcessor& processor, int blockIndex)
{
    constexpr float goldenStep = 0.618034f;
    constexpr float offsetPerParameter = 0.25f;

    for (size_t p = 0; p < parameterIds.size(); ++p)
    {
        const auto phase = static_cast<float> (blockIndex) * goldenStep + static_cast<float> (p) * offsetPerParameter;
        parameterOf (processor, parameterIds[p]).setValueNotifyingHost (phase - std::floor (phase));
    }
}

// "--unit=NAME" (plain, sse, avx2, avx512 or neon) runs the kernels on that unit, or the
// widest narrower one the processor has, so that one machine times each unit. Removes the
// argument from argv, so the rest can go to another parser. False for an unknown name.
inline bool takeUnitOption (int& argc, char** argv)
{
    constexpr std::string_view prefix = "--unit=";
    using plumora::vector::Unit;

    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument (argv[i]);

        if (argument.substr (0, prefix.size()) != prefix)
            continue;

        const auto name = argument.substr (prefix.size());
        std::optional<Unit> unit;

        for (const auto& [unitName, value] : { std::pair { "plain", Unit::plain }, std::pair { "sse", Unit::sse },
                                               std::pair { "avx2", Unit::avx2 }, std::pair { "avx512", Unit::avx512 },
                                               std::pair { "neon", Unit::neon } })
            if (name == unitName)
                unit = value;

        if (! unit)
            return false;

        plumora::vector::limitUnit (*unit);

        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];

        --argc;
        --i;
    }

    return true;
}

// The unit the kernels run on, by name, for the programs' banners.
inline const char* activeUnitName()
{
    switch (plumora::vector::activeUnit())
    {
        case plumora::vector::Unit::plain:
            return "plain";
        case plumora::vector::Unit::sse:
            return "sse";
        case plumora::vector::Unit::avx2:
            return "avx2";
        case plumora::vector::Unit::avx512:
            return "avx512";
        case plumora::vector::Unit::neon:
            return "neon";
    }

    return "?";
}
} // namespace plumora::bench
