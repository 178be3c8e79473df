#pragma once

// Counts what real-time code must not do: heap allocation, freeing, and taking or
// waiting for a lock. AudioThreadWatch.cpp replaces the global operator new and delete
// (every variant), the malloc family and the pthread, semaphore and futex entry points
// of the program that links it, and counts their calls on one thread while a watch is
// open there. Calls on other threads are never counted. An uncontended lock built on
// atomics alone (juce::SpinLock) makes no such call and cannot be seen. It is the test
// programs' one replacement of the allocator: the real-time test, the benchmarks and
// the soak (which also asks where each call came from) all link it.
//
// Link AudioThreadWatch.cpp into exactly one executable target; a library must not
// carry it, or every program would lose its allocator to the counting one.

#include <cstddef>
#include <cstdint>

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

// Told, on the watched thread, of every allocation and free the watch counts, with the
// address the allocation function was called from: the code that asked, which may be in
// a loaded plug-in. 0 where a sanitizer's allocator hooks report the block instead, as
// they do not say. It must neither allocate nor lock.
using HeapCallObserver = void (*) (std::uintptr_t caller) noexcept;

// While one of these exists, the calling thread's allocations, frees and locks are
// counted, and its allocations and frees shown to the observer, if one is given.
// Opening and closing it neither allocates nor locks, so it can sit directly around an
// audio callback. Watches do not nest.
class ScopedAudioThreadWatch
{
public:
    explicit ScopedAudioThreadWatch (HeapCallObserver observer = nullptr) noexcept;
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

// Whether the observer is told the real caller of every allocation and free: not in
// sanitizer builds, where it is told 0 or not told of the malloc family at all.
bool callersAreKnown() noexcept;
} // namespace plumora::test
