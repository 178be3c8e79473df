#pragma once

// Counts what real-time code must not do: heap allocation, freeing, and taking or
// waiting for a lock. AudioThreadWatch.cpp replaces the global operator new and delete
// (every variant), the malloc family and the pthread, semaphore and futex entry points
// of the program that links it, and counts their calls on one thread while a watch is
// open there. Calls on other threads are never counted. An uncontended lock built on
// atomics alone (juce::SpinLock) makes no such call and cannot be seen.
//
// Link AudioThreadWatch.cpp into exactly one executable target; a library must not
// carry it, or every program would lose its allocator to the counting one.

#include <cstddef>

namespace plumora::test
{
struct AudioThreadCounts
{
    std::size_t allocations = 0;    // operator new, malloc, calloc, realloc, aligned allocations
    std::size_t deallocations = 0;  // operator delete, free, and the freeing half of realloc
    std::size_t locks = 0;          // mutex, rwlock, spinlock, semaphore waits, futex calls, yields
    std::size_t bytesAllocated = 0; // usable bytes of the blocks handed out
    std::size_t bytesFreed = 0;     // usable bytes of the blocks given back

    std::size_t liveBytes() const noexcept { return bytesAllocated - bytesFreed; }
    bool isClean() const noexcept { return allocations == 0 && deallocations == 0 && locks == 0; }
};

// While one of these exists, the calling thread's allocations, frees and locks are
// counted. Opening and closing it neither allocates nor locks, so it can sit directly
// around an audio callback. Watches do not nest.
class ScopedAudioThreadWatch
{
public:
    ScopedAudioThreadWatch() noexcept;
    ~ScopedAudioThreadWatch();

    // What the thread has done since the watch opened.
    AudioThreadCounts counts() const noexcept;

    ScopedAudioThreadWatch (const ScopedAudioThreadWatch&) = delete;
    ScopedAudioThreadWatch& operator= (const ScopedAudioThreadWatch&) = delete;
};

// Whether direct malloc, calloc, realloc and free calls are counted too. In sanitizer
// builds the sanitizer owns them, and they are counted through its allocator hooks when
// it offers them; without those hooks only operator new and delete are counted.
bool mallocFamilyIsWatched() noexcept;
} // namespace plumora::test
