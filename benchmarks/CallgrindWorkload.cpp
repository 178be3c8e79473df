// A fixed amount of work for callgrind: the stereo callback on the benchmark's program
// material for a given number of seconds, so that instructions per stereo sample can be
// read off a count of processBlock's instructions. benchmarks/callgrind.sh runs it.
//
//   plumora-callgrind-workload [--seconds S] [--rate HZ] [--block N] [--automated] [--unit=NAME]
//
// Defaults: 10 s at 48 kHz in blocks of 512, parameters held at the benchmark's setting.
#include "BenchmarkWorkload.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
struct Options
{
    double seconds = 10.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool automated = false;
};

bool parse (int argc, char** argv, Options& options)
try
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);
        const auto hasValue = i + 1 < argc;

        if (argument == "--seconds" && hasValue)
            options.seconds = std::stod (argv[++i]);
        else if (argument == "--rate" && hasValue)
            options.sampleRate = std::stod (argv[++i]);
        else if (argument == "--block" && hasValue)
            options.blockSize = std::stoi (argv[++i]);
        else if (argument == "--automated")
            options.automated = true;
        else
            return false;
    }

    return options.seconds > 0.0 && options.sampleRate > 0.0 && options.blockSize > 0;
}
catch (const std::logic_error&) // a number that does not parse or does not fit
{
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace plumora::bench;

    Options options;

    if (! takeUnitOption (argc, argv) || ! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--seconds S] [--rate HZ] [--block N] [--automated] [--unit=NAME]\n", argv[0]);
        return 2;
    }

    // The parameter container starts a timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto processor = std::make_unique<PlumoraAudioProcessor>();
    holdTypicalSetting (*processor);
    processor->prepareToPlay (options.sampleRate, options.blockSize);

    MaterialFeeder feeder (makeProgramMaterial (options.sampleRate, materialSeconds));
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;

    const auto numBlocks = static_cast<std::int64_t> (options.seconds * options.sampleRate) / options.blockSize;
    double checksum = 0.0;

    for (std::int64_t b = 0; b < numBlocks; ++b)
    {
        feeder.fill (block);

        if (options.automated)
            moveEveryParameter (*processor, static_cast<int> (b));

        processor->processBlock (block, midi);
        checksum += static_cast<double> (block.getSample (0, 0)) + static_cast<double> (block.getSample (1, options.blockSize - 1));
    }

    // Machine-read by callgrind.sh; the checksum keeps the output observable.
    std::printf ("unit: %s\n", activeUnitName());
    std::printf ("stereo_samples: %lld\n", static_cast<long long> (numBlocks * options.blockSize));
    std::printf ("blocks: %lld\n", static_cast<long long> (numBlocks));
    std::printf ("checksum: %.9g\n", checksum);
    return 0;
}
