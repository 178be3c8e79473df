// Loud audio, then silence: the recursive filters, the oversampler and the delay lines
// decay towards zero on the silent tail, where unflushed denormals would make every
// block several times dearer. `Tail/loud` times blocks of program material at full
// scale; `Tail/silence` times the first seconds of silence after such material, where
// the decay passes through the denormal range. The two ns_per_sample figures should
// match.
#include "BenchmarkWorkload.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float loudGain = 4.0f;    // the material peaks near +12 dBFS
constexpr double loudSeconds = 1.0; // fed before every stretch of silence
constexpr double silentStretchSeconds = 8.0;
constexpr double nanosecondsPerSecond = 1.0e9;

void tailBenchmark (benchmark::State& state, bool silent)
{
    using namespace plumora::bench;

    auto processor = std::make_unique<PlumoraAudioProcessor>();
    holdTypicalSetting (*processor);
    processor->prepareToPlay (sampleRate, blockSize);

    auto material = makeProgramMaterial (sampleRate, materialSeconds);
    material.applyGain (loudGain);
    MaterialFeeder feeder (std::move (material));

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    const auto blocksPerStretch = static_cast<int> (silentStretchSeconds * sampleRate / blockSize);
    const auto loudBlocks = static_cast<int> (loudSeconds * sampleRate / blockSize);
    int blocksIntoStretch = blocksPerStretch;
    double seconds = 0.0;
    long long samples = 0;

    for (auto _ : state)
    {
        // Untimed: a fresh burst of loud audio before each silent stretch, so the timed
        // blocks always lie on a decaying tail rather than on settled zeros.
        if (silent && blocksIntoStretch == blocksPerStretch)
        {
            for (int b = 0; b < loudBlocks; ++b)
            {
                feeder.fill (block);
                processor->processBlock (block, midi);
            }
            blocksIntoStretch = 0;
        }

        if (silent)
            block.clear();
        else
            feeder.fill (block);

        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (block, midi);
        const auto end = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (block.getReadPointer (0));
        const auto elapsed = std::chrono::duration<double> (end - start).count();
        state.SetIterationTime (elapsed);
        seconds += elapsed;
        samples += blockSize;
        ++blocksIntoStretch;
    }

    if (samples > 0 && seconds > 0.0)
        state.counters["ns_per_sample"] = seconds * nanosecondsPerSecond / static_cast<double> (samples);
}

BENCHMARK_CAPTURE (tailBenchmark, loud, false)->Name ("Tail/loud")->UseManualTime()->MinTime (1.0);
BENCHMARK_CAPTURE (tailBenchmark, silence, true)->Name ("Tail/silence")->UseManualTime()->MinTime (1.0);
} // namespace
