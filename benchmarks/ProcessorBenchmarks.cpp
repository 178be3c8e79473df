// How much of one core Plumora takes, and how much memory one instance holds.
//
// ProcessBlock/<rate>/<block>/<held|automated>: the stereo callback on program material.
// Only the processBlock call is timed (manual time): refilling the input and the host's
// parameter writes between blocks are the host's work. Counters:
//   ns_per_sample    nanoseconds per stereo sample (one sample of each channel)
//   realtime_factor  seconds of audio processed per second of one core
//
// ReferenceEngine/<rate>/<block>/<held|automated>: the same work done by the engine's
// plain one-sample-at-a-time form (tests/reference), with the same counters, to show what
// the plug-in's own engine gains over it.
//
// InstanceMemory/<rate>/<block>: the bytes of one instance once constructed and
// prepared, next to another instance as in a host's project. Counters:
//   sizeof_bytes      sizeof (PlumoraAudioProcessor)
//   heap_bytes        heap blocks that construction and preparation left allocated
//   heap_allocations  allocations made by construction and preparation
//   total_bytes       sizeof_bytes + heap_bytes
#include "BenchmarkWorkload.h"
#include "reference/ReferenceEngine.h"
#include "support/AudioThreadWatch.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace
{
constexpr std::array<int, 3> sampleRatesHz { 44100, 48000, 96000 };
constexpr std::array<int, 3> blockSizes { 64, 512, 2048 };

// Untimed blocks before measuring, so the delay lines are full and the first ramps over.
constexpr double warmUpSeconds = 0.5;
constexpr double nanosecondsPerSecond = 1.0e9;

// 44100 -> "44.1kHz", 48000 -> "48kHz".
std::string rateName (int sampleRateHz)
{
    constexpr int hertzPerKilohertz = 1000;
    constexpr int hertzPerTenth = 100;

    auto name = std::to_string (sampleRateHz / hertzPerKilohertz);

    if (const auto tenths = (sampleRateHz % hertzPerKilohertz) / hertzPerTenth; tenths != 0)
    {
        name += '.';
        name += std::to_string (tenths);
    }

    return name + "kHz";
}

// Feeds blocks of program material through `process`, with `beforeBlock` (the host's
// automation) between them, and times only `process`.
template <typename BeforeBlock, typename Process>
void measureBlocks (benchmark::State& state, double sampleRate, int blockSize, BeforeBlock&& beforeBlock, Process&& process)
{
    using namespace plumora::bench;

    MaterialFeeder feeder (makeProgramMaterial (sampleRate, materialSeconds));
    juce::AudioBuffer<float> block (numChannels, blockSize);

    const auto warmUpBlocks = static_cast<int> (warmUpSeconds * sampleRate) / blockSize + 1;

    for (int b = 0; b < warmUpBlocks; ++b)
    {
        feeder.fill (block);
        beforeBlock();
        process (block);
    }

    double processingSeconds = 0.0;
    std::int64_t samplesProcessed = 0;

    for (auto _ : state)
    {
        feeder.fill (block);
        beforeBlock();

        const auto start = std::chrono::steady_clock::now();
        process (block);
        const auto end = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();

        const auto seconds = std::chrono::duration<double> (end - start).count();
        state.SetIterationTime (seconds);
        processingSeconds += seconds;
        samplesProcessed += blockSize;
    }

    if (samplesProcessed == 0 || processingSeconds <= 0.0)
    {
        state.SkipWithError ("nothing was measured");
        return;
    }

    const auto audioSeconds = static_cast<double> (samplesProcessed) / sampleRate;
    state.counters["ns_per_sample"] = processingSeconds * nanosecondsPerSecond / static_cast<double> (samplesProcessed);
    state.counters["realtime_factor"] = audioSeconds / processingSeconds;
}

void processBlockBenchmark (benchmark::State& state, double sampleRate, int blockSize, bool automated)
{
    using namespace plumora::bench;

    // Heap-allocated: the processor holds its delay lines by value.
    auto processor = std::make_unique<PlumoraAudioProcessor>();
    holdTypicalSetting (*processor);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    int blockIndex = 0;

    measureBlocks (
        state, sampleRate, blockSize,
        [&] {
        if (automated)
            moveEveryParameter (*processor, blockIndex++);
        },
        [&] (juce::AudioBuffer<float>& block) { processor->processBlock (block, midi); });
}

// The parameters' plain values as the processor's container holds them, which is what
// the reference engine takes instead of a container.
plumora::reference::ReferenceEngine::Settings settingsOf (PlumoraAudioProcessor& processor)
{
    namespace ids = plumora::ParameterIds;
    const auto valueOf = [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    return { valueOf (ids::detune), valueOf (ids::warmth), valueOf (ids::mix), valueOf (ids::output) };
}

void referenceEngineBenchmark (benchmark::State& state, double sampleRate, int blockSize, bool automated)
{
    using namespace plumora::bench;

    // Only its parameters are used: they turn the automation sequence into plain values.
    auto controls = std::make_unique<PlumoraAudioProcessor>();
    holdTypicalSetting (*controls);

    auto settings = settingsOf (*controls);
    auto engine = std::make_unique<plumora::reference::ReferenceEngine>();
    engine->prepare (sampleRate, blockSize, settings);

    int blockIndex = 0;

    measureBlocks (
        state, sampleRate, blockSize,
        [&] {
        if (automated)
            moveEveryParameter (*controls, blockIndex++);

        settings = settingsOf (*controls);
        },
        [&] (juce::AudioBuffer<float>& block) { engine->process (block, settings); });
}

// Room for one processor, so that the object itself is not counted as heap.
struct alignas (PlumoraAudioProcessor) ProcessorStorage
{
    std::byte bytes[sizeof (PlumoraAudioProcessor)];
};

void instanceMemoryBenchmark (benchmark::State& state, double sampleRate, int blockSize)
{
    // A resident instance holds what the process shares between instances (JUCE's string
    // pool, and its timer thread, which lives only while some timer exists), so the
    // counted ones show what each further instance costs.
    auto resident = std::make_unique<PlumoraAudioProcessor>();
    resident->prepareToPlay (sampleRate, blockSize);

    auto storage = std::make_unique<ProcessorStorage>();
    plumora::test::AudioThreadCounts counts;

    for (auto _ : state)
    {
        PlumoraAudioProcessor* processor = nullptr;
        {
            const plumora::test::ScopedAudioThreadWatch watch;
            processor = new (storage->bytes) PlumoraAudioProcessor();
            processor->prepareToPlay (sampleRate, blockSize);
            counts = watch.counts();
        }

        benchmark::DoNotOptimize (processor);
        processor->~PlumoraAudioProcessor();
    }

    if (! plumora::test::mallocFamilyIsWatched())
        state.SetLabel ("malloc unseen in this build: heap figures are operator new only");

    const auto objectBytes = static_cast<double> (sizeof (PlumoraAudioProcessor));
    const auto heapBytes = static_cast<double> (counts.liveBytes());
    state.counters["sizeof_bytes"] = objectBytes;
    state.counters["heap_bytes"] = heapBytes;
    state.counters["heap_allocations"] = static_cast<double> (counts.allocations);
    state.counters["total_bytes"] = objectBytes + heapBytes;
}

void registerBenchmarks()
{
    for (const auto rate : sampleRatesHz)
        for (const auto size : blockSizes)
            for (const auto automated : { false, true })
            {
                const auto name = "ProcessBlock/" + rateName (rate) + "/" + std::to_string (size)
                                  + (automated ? "/automated" : "/held");
                benchmark::RegisterBenchmark (name.c_str(), processBlockBenchmark, static_cast<double> (rate), size, automated)
                    ->UseManualTime()
                    ->Unit (benchmark::kMicrosecond);
            }

    for (const auto rate : sampleRatesHz)
        for (const auto size : blockSizes)
            for (const auto automated : { false, true })
            {
                const auto name = "ReferenceEngine/" + rateName (rate) + "/" + std::to_string (size)
                                  + (automated ? "/automated" : "/held");
                benchmark::RegisterBenchmark (name.c_str(), referenceEngineBenchmark, static_cast<double> (rate), size, automated)
                    ->UseManualTime()
                    ->Unit (benchmark::kMicrosecond);
            }

    for (const auto rate : sampleRatesHz)
        for (const auto size : blockSizes)
        {
            const auto name = "InstanceMemory/" + rateName (rate) + "/" + std::to_string (size);
            benchmark::RegisterBenchmark (name.c_str(), instanceMemoryBenchmark, static_cast<double> (rate), size)
                ->UseRealTime()
                ->Unit (benchmark::kMicrosecond);
        }
}
} // namespace

int main (int argc, char** argv)
{
    // The parameter container starts a timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (! plumora::bench::takeUnitOption (argc, argv))
    {
        std::fprintf (stderr, "%s: --unit= takes plain, sse, avx2, avx512 or neon\n", argv[0]);
        return 2;
    }

    benchmark::AddCustomContext ("kernel_unit", plumora::bench::activeUnitName());
    registerBenchmarks();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
