#pragma once

// One seeded soak run: the built Plumora.vst3 loaded through JUCE's VST3 hosting and
// driven the way hosts drive a plug-in, for a given length of audio.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plumora::soak
{
struct Options
{
    std::uint64_t seed = 1;
    double minutesOfAudio = 10.0;

    // Save and restore the state and open and close the editor on the message thread
    // while the audio thread runs. Their timing is not seeded, so a run with them on
    // is not repeatable bit for bit; a run with them off must be.
    bool hostChaos = true;
    bool openEditor = true; // as part of that traffic

    // The latency every preparation must report; negative: whatever the first one did.
    int expectedLatency = -1;

    // Blocks go up to this many times the maximum announced at preparation. Over 1 the
    // host breaks the VST3 contract (numSamples <= maxSamplesPerBlock), and JUCE 8.0.6's
    // VST3 wrapper, which copies the host's input into a scratch buffer sized at
    // preparation, then writes past that buffer before Plumora's code is even called.
    // Plumora's own processBlock takes longer blocks; the in-process tests cover that.
    int blockOverrunFactor = 1;

    juce::File module;

    // Print every preparation and block to stderr, to find where a replayed crash happens.
    bool trace = false;
};

struct Outcome
{
    std::vector<std::string> failures; // empty when the run passed
    std::uint64_t outputHash = 0;      // over every output sample of every block, in order

    double audioSeconds = 0.0;
    std::uint64_t hostBlocks = 0;
    std::uint64_t processCalls = 0;
    std::uint64_t emptyBlocks = 0;
    std::uint64_t blocksOverMaximum = 0;
    std::uint64_t parameterChanges = 0;
    std::uint64_t bypassChanges = 0;
    std::uint64_t preparations = 0;
    std::uint64_t reactivations = 0;
    std::uint64_t stateSaves = 0;
    std::uint64_t stateLoads = 0;
    std::uint64_t editorsOpened = 0;
    bool editorCouldBeCreated = false;
    int firstLatency = -1;

    // Allocations in the audio callback that JUCE's own hosting code made, after the
    // first block at each size. Reported, not failed: they are the host's, not Plumora's.
    std::uint64_t hostSideAllocations = 0;

    // Allocations by JUCE's message posting inside the plug-in, after the first block at
    // each size. With an editor open, JUCE's parameter attachments post every value the
    // host automates from the audio thread to the message thread, and JUCE's Linux
    // message queue may grow or shrink its storage for that post. Reported apart from
    // Plumora's own allocations, which fail the run.
    std::uint64_t attachmentMessageAllocations = 0;

    // Allocations by glibc's dynamic linker in the callback: a thread's block of a
    // library's thread-local storage is made on its first use, and remade once other
    // libraries have been loaded since (opening an editor loads some). Reported apart.
    std::uint64_t dynamicLinkerAllocations = 0;
};

// Runs one soak; needs the JUCE message manager on the calling thread, which it uses
// as the host's message thread.
Outcome run (const Options& options);
} // namespace plumora::soak
