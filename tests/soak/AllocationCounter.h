#pragma once

// Counts heap allocations and frees made on one thread while some work runs there,
// through the tests' one counting allocator (support/AudioThreadWatch.cpp, linked into
// the soak; never into a sanitizer build, where the sanitizer's hooks cannot say who
// called).
//
// Every counted call is put down to the code that made it, by its return address: the
// plug-in module, the host program (JUCE's VST3 hosting lives there), or anything else
// (the C and C++ runtime and other shared libraries).

#include "support/AudioThreadWatch.h"

#include <cstddef>
#include <cstdint>

namespace plumora::soak
{
enum class Origin
{
    plugin,
    pluginMessagePost, // JUCE's message posting inside the plug-in (see locateModule)
    dynamicLinker,     // glibc's ld.so, which sets up a thread's dynamic TLS lazily
    host,
    other
};

struct AllocationCounts
{
    std::size_t byPlugin = 0;
    std::size_t byPluginMessagePost = 0;
    std::size_t byDynamicLinker = 0;
    std::size_t byHost = 0;
    std::size_t byOther = 0;
    std::uintptr_t firstCaller = 0; // return address of the first counted call, 0 if none

    std::size_t total() const noexcept { return byPlugin + byPluginMessagePost + byDynamicLinker + byHost + byOther; }
};

// Tells the counter where the plug-in's library is mapped, found by a part of its file
// name ("Plumora.so"); returns false when no loaded library matches. It also finds, in
// the library's symbol table, JUCE's MessageManager::postMessageToSystemQueue, whose
// allocations are told apart: it is how JUCE's parameter attachments in an open editor
// hand a value change from the audio thread to the message thread.
bool locateModule (const char* fileNameFragment);

// Clears the counts, and counts one call from `caller`: the watch's observer.
void clearCounts() noexcept;
void noteCall (std::uintptr_t caller) noexcept;
AllocationCounts currentCounts() noexcept;

// Runs `work` on the calling thread and returns the allocations and frees it made
// there; counting itself does not allocate.
template <typename Work>
AllocationCounts countAllocations (Work&& work)
{
    clearCounts();
    {
        const test::ScopedAudioThreadWatch watch (noteCall);
        work();
    }
    return currentCounts();
}

Origin originOf (std::uintptr_t address) noexcept;

// The file and symbol around a code address, for reports (may allocate).
const char* describeAddress (std::uintptr_t address, char* text, std::size_t capacity);
} // namespace plumora::soak
