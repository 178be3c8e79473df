// plumora-soak: drives the built Plumora.vst3 through JUCE's VST3 hosting the way hosts
// do, for minutes of audio, and checks what a host would suffer from. Any failure
// prints the seed, so `plumora-soak --seed N --minutes M` replays it.
#include "Soak.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
enum class Mode
{
    chaos,       // state and editor traffic on the message thread while audio runs
    determinism, // twice without that traffic: the outputs must match bit for bit
    all
};

struct Arguments
{
    plumora::soak::Options options;
    Mode mode = Mode::all;
    bool valid = true;
};

Arguments parse (int argc, char** argv)
{
    Arguments args;
    // The path built into the program is the default; --module replaces it.
    args.options.module = juce::File (PLUMORA_VST3_BINARY);
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches none of the branches below and ends
        // in the final else, as an unknown option does.
        const bool hasValue = i + 1 < argc;
        // The ++i consumes the value: with "--seed 7" the loop continues at the argument after the
        // 7.
        if (arg == "--seed" && hasValue)
            args.options.seed = std::strtoull (argv[++i], nullptr, 10);
        else if (arg == "--minutes" && hasValue)
            args.options.minutesOfAudio = std::strtod (argv[++i], nullptr);
        else if (arg == "--expect-latency" && hasValue)
            args.options.expectedLatency = std::atoi (argv[++i]);
        else if (arg == "--overrun" && hasValue)
            args.options.blockOverrunFactor = std::atoi (argv[++i]);
        else if (arg == "--no-editor")
            args.options.openEditor = false;
        else if (arg == "--trace")
            args.options.trace = true;
        else if (arg == "--module" && hasValue)
            args.options.module = juce::File (juce::String (argv[++i]));
        else if (arg == "--mode" && hasValue)
        {
            const std::string mode = argv[++i];
            // The last branch takes "all" as well as names that are no mode; the line below tells
            // the two apart.
            args.mode = mode == "chaos" ? Mode::chaos : mode == "determinism" ? Mode::determinism
                                                                              : Mode::all;
            args.valid = mode == "chaos" || mode == "determinism" || mode == "all";
        }
        else
            args.valid = false;
    }
    // strtod gives 0 for text that is not a number, so "--minutes abc" is rejected here along with
    // zero and negative lengths.
    args.valid = args.valid && args.options.minutesOfAudio > 0.0;
    return args;
}

void print (const char* name, const plumora::soak::Outcome& o)
{
    // The casts make each counter match %llu whatever integer type it has on the platform.
    std::printf ("%s: %.1f s of audio (%.2f min), %llu host blocks (%llu empty, %llu over the maximum), %llu process calls,\n"
                 "  %llu parameter changes (%llu of Bypass), %llu preparations, %llu reactivations,\n"
                 "  %llu state saves, %llu state loads, %llu editors opened (editor %s), latency %d,\n"
                 "  %llu allocations by JUCE's hosting code inside the callback, output hash %016llx\n"
                 "  %llu allocations by JUCE's message posting inside the plug-in's callback (editor attachments),\n"
                 "  %llu by the dynamic linker (thread-local storage set up on first use)\n",
                 name, o.audioSeconds, o.audioSeconds / 60.0,
                 (unsigned long long) o.hostBlocks, (unsigned long long) o.emptyBlocks,
                 (unsigned long long) o.blocksOverMaximum, (unsigned long long) o.processCalls,
                 (unsigned long long) o.parameterChanges, (unsigned long long) o.bypassChanges,
                 (unsigned long long) o.preparations, (unsigned long long) o.reactivations,
                 (unsigned long long) o.stateSaves, (unsigned long long) o.stateLoads,
                 (unsigned long long) o.editorsOpened, o.editorCouldBeCreated ? "created" : "never created",
                 o.firstLatency, (unsigned long long) o.hostSideAllocations, (unsigned long long) o.outputHash,
                 (unsigned long long) o.attachmentMessageAllocations, (unsigned long long) o.dynamicLinkerAllocations);
    for (const auto& failure : o.failures)
        std::printf ("  FAILED: %s\n", failure.c_str());
}
} // namespace

int main (int argc, char** argv)
{
    auto args = parse (argc, argv);
    if (! args.valid)
    {
        std::fprintf (stderr, "usage: plumora-soak [--seed N] [--minutes M] [--mode chaos|determinism|all]\n"
                              "                    [--expect-latency SAMPLES] [--module PATH] [--trace]\n"
                              "                    [--overrun FACTOR (1 to 4: blocks up to FACTOR x the announced maximum)]\n");
        // 2 marks a wrong command line, so that a script can tell it from 1, a failed soak.
        return 2;
    }

    // Line buffering lets each finished line out even when stdout is a pipe or file, so the seed
    // printed below is still there if a run crashes.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    // Must live as long as the runs: they dispatch JUCE messages on this thread and post work to
    // it with MessageManager::callAsync.
    const juce::ScopedJuceInitialiser_GUI juce;
    bool passed = true;
    std::printf ("plumora-soak --seed %llu --minutes %g\n", (unsigned long long) args.options.seed, args.options.minutesOfAudio);

    // Mode::all passes this test and the one for the determinism runs, so it makes three runs in
    // total.
    if (args.mode != Mode::determinism)
    {
        auto options = args.options;
        options.hostChaos = true;
        const auto outcome = plumora::soak::run (options);
        print ("with state and editor traffic", outcome);
        // The length is checked too, because the audio loop also ends early. With --minutes 2 the
        // run must have reached 120 seconds of audio.
        passed = passed && outcome.failures.empty() && outcome.audioSeconds >= options.minutesOfAudio * 60.0;
    }

    if (args.mode != Mode::chaos)
    {
        auto options = args.options;
        // State, editor and transport actions depend on how the two threads happen to interleave,
        // so they are left out where two runs must agree exactly.
        options.hostChaos = false;
        const auto first = plumora::soak::run (options);
        print ("repeatable, first run", first);
        const auto second = plumora::soak::run (options);
        print ("repeatable, second run", second);
        // The hash covers the output samples and block lengths; the number of process calls shows
        // that both runs split their audio into equally many pieces.
        const bool same = first.outputHash == second.outputHash && first.processCalls == second.processCalls;
        if (! same)
            std::printf ("  FAILED: the same seed gave different output (%016llx and %016llx)\n",
                         (unsigned long long) first.outputHash, (unsigned long long) second.outputHash);
        passed = passed && same && first.failures.empty() && second.failures.empty()
                 && first.audioSeconds >= options.minutesOfAudio * 60.0;
    }

    // The overrun factor is part of the replay line because it changes the block sizes drawn, and
    // with them what the plug-in hears for the same seed.
    if (! passed)
        std::printf ("FAILED; replay with: plumora-soak --seed %llu --minutes %g --overrun %d\n",
                     (unsigned long long) args.options.seed, args.options.minutesOfAudio, args.options.blockOverrunFactor);
    std::fflush (stdout);
    return passed ? 0 : 1;
}
