// The counting replacements behind AudioThreadWatch.h. Every replacement forwards to
// the C library's own implementation, so the program behaves as before; it only
// counts, and only on a thread whose watch is open.
//
// The allocation hooks replace the symbols outright (the executable's definitions win
// over the C library's). The lock hooks forward to the next definition found with
// dlsym (RTLD_NEXT), which is the C library's.
#include "AudioThreadWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

// A sanitizer brings its own malloc; replacing it underneath would hide the blocks from
// it, so in those builds the malloc family is left to the sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define PLUMORA_WATCH_MALLOC 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define PLUMORA_WATCH_MALLOC 0
    #endif
#endif
#ifndef PLUMORA_WATCH_MALLOC
    #define PLUMORA_WATCH_MALLOC 1
#endif

// Where the sanitizer owns the heap, its allocator hooks report every block instead.
#if ! PLUMORA_WATCH_MALLOC && __has_include(<sanitizer/allocator_interface.h>)
    #include <sanitizer/allocator_interface.h>
    #define PLUMORA_WATCH_SANITIZER_HEAP 1
#else
    #define PLUMORA_WATCH_SANITIZER_HEAP 0
#endif

namespace
{
struct WatchState
{
    bool active = false;
    plumora::test::HeapCallObserver observer = nullptr;
    plumora::test::AudioThreadCounts counts;
};

// Constant-initialised and trivially destructible: reading it never allocates, not
// even on a thread's first access.
thread_local WatchState watch;

// The return address of the replaced entry point that uses it: the code that called
// the allocation function. Only meaningful in the entry points themselves.
#define PLUMORA_CALLER() reinterpret_cast<std::uintptr_t> (__builtin_return_address (0))

void observe (std::uintptr_t caller) noexcept
{
    if (watch.observer != nullptr)
        watch.observer (caller);
}

void noteAllocation (void* block, std::uintptr_t caller) noexcept
{
    if (! watch.active)
        return;

    ++watch.counts.allocations;

    if (block != nullptr)
        watch.counts.bytesAllocated += malloc_usable_size (block);

    observe (caller);
}

void noteDeallocation (void* block, std::uintptr_t caller) noexcept
{
    if (! watch.active || block == nullptr)
        return;

    ++watch.counts.deallocations;
    watch.counts.bytesFreed += malloc_usable_size (block);
    observe (caller);
}

void noteLock() noexcept
{
    if (watch.active)
        ++watch.counts.locks;
}

// With the sanitizer's hooks counting every block, operator new and delete below must
// not count the same block a second time.
constexpr bool sanitizerCountsHeap = PLUMORA_WATCH_SANITIZER_HEAP != 0;
} // namespace

#if PLUMORA_WATCH_SANITIZER_HEAP
namespace
{
void onSanitizerAllocation (const volatile void*, std::size_t size)
{
    if (! watch.active)
        return;

    ++watch.counts.allocations;
    watch.counts.bytesAllocated += size;
    observe (0); // the hooks do not say who asked
}

void onSanitizerDeallocation (const volatile void* block)
{
    if (! watch.active || block == nullptr)
        return;

    ++watch.counts.deallocations;
    watch.counts.bytesFreed += __sanitizer_get_allocated_size (block);
    observe (0);
}

// Installed before main, while the program has a single thread, as the hooks require.
const int sanitizerHooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerAllocation,
                                                                               onSanitizerDeallocation);
} // namespace
#endif

#if PLUMORA_WATCH_MALLOC
// glibc's own entry points under the names it exports for allocators that wrap it.
extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* block, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void* __libc_valloc (std::size_t size);
void* __libc_pvalloc (std::size_t size);
void __libc_free (void* block);
}

namespace
{
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept { return __libc_memalign (alignment, size); }
void rawFree (void* block) noexcept { __libc_free (block); }
} // namespace
#else
namespace
{
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size); }

void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    void* block = nullptr;
    return posix_memalign (&block, alignment, size) == 0 ? block : nullptr;
}

void rawFree (void* block) noexcept { std::free (block); }
} // namespace
#endif

namespace
{
// The allocation loop of the standard operator new: retry through the new-handler,
// throw std::bad_alloc when there is none.
void* allocateOrThrow (std::size_t size, std::size_t alignment, std::uintptr_t caller)
{
    const auto bytes = size == 0 ? std::size_t { 1 } : size;

    for (;;)
    {
        void* block = alignment == 0 ? rawAllocate (bytes) : rawAllocateAligned (alignment, bytes);

        if (block != nullptr)
        {
            if (! sanitizerCountsHeap)
                noteAllocation (block, caller);

            return block;
        }

        auto* handler = std::get_new_handler();

        if (handler == nullptr)
            throw std::bad_alloc();

        handler();
    }
}

void* allocateOrNull (std::size_t size, std::size_t alignment, std::uintptr_t caller) noexcept
{
    try
    {
        return allocateOrThrow (size, alignment, caller);
    }
    catch (...)
    {
        return nullptr;
    }
}

void release (void* block, std::uintptr_t caller) noexcept
{
    if (! sanitizerCountsHeap)
        noteDeallocation (block, caller);

    rawFree (block);
}

std::size_t toSize (std::align_val_t alignment) noexcept { return static_cast<std::size_t> (alignment); }
} // namespace

// Plain, array, nothrow and aligned forms of operator new and delete, sized or not.
void* operator new (std::size_t size) { return allocateOrThrow (size, 0, PLUMORA_CALLER()); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, 0, PLUMORA_CALLER()); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, 0, PLUMORA_CALLER()); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, 0, PLUMORA_CALLER()); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateOrThrow (size, toSize (alignment), PLUMORA_CALLER()); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateOrThrow (size, toSize (alignment), PLUMORA_CALLER()); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateOrNull (size, toSize (alignment), PLUMORA_CALLER()); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateOrNull (size, toSize (alignment), PLUMORA_CALLER()); }

void operator delete (void* block) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete[] (void* block) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete (void* block, const std::nothrow_t&) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete (void* block, std::align_val_t) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete[] (void* block, std::align_val_t) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { release (block, PLUMORA_CALLER()); }

// The sized forms are replaced even where this compiler does not emit sized
// deallocation (clang by default): code built by others, libstdc++ among it, still calls
// them, and they must reach the same allocator as the new above. <new> then leaves them
// undeclared.
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* block, std::size_t) noexcept;
void operator delete[] (void* block, std::size_t) noexcept;
void operator delete (void* block, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept;
#endif

void operator delete (void* block, std::size_t) noexcept
{
    release (block, PLUMORA_CALLER());
}
void operator delete[] (void* block, std::size_t) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { release (block, PLUMORA_CALLER()); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { release (block, PLUMORA_CALLER()); }

#if PLUMORA_WATCH_MALLOC
namespace
{
// The shared bodies of the C functions below, told who called the entry point, so that
// one entry point forwarding to another does not pass itself off as the caller.
void* reallocFrom (void* block, std::size_t size, std::uintptr_t caller) noexcept
{
    if (! watch.active)
        return __libc_realloc (block, size);

    // Count what the caller asked for: growing or moving a block is an allocation,
    // and giving the old block back is a deallocation, even when glibc resizes in place.
    const auto oldBytes = block != nullptr ? malloc_usable_size (block) : std::size_t { 0 };
    void* resized = __libc_realloc (block, size);

    if (block != nullptr && (resized != nullptr || size == 0))
    {
        ++watch.counts.deallocations;
        watch.counts.bytesFreed += oldBytes;
        observe (caller);
    }

    if (size != 0 || block == nullptr)
        noteAllocation (resized, caller);

    return resized;
}

void* memalignFrom (std::size_t alignment, std::size_t size, std::uintptr_t caller) noexcept
{
    void* block = __libc_memalign (alignment, size);
    noteAllocation (block, caller);
    return block;
}
} // namespace

// The C allocation functions, which JUCE's HeapBlock (and so AudioBuffer) uses directly.
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    void* block = __libc_malloc (size);
    noteAllocation (block, PLUMORA_CALLER());
    return block;
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    void* block = __libc_calloc (count, size);
    noteAllocation (block, PLUMORA_CALLER());
    return block;
}

void* realloc (void* block, std::size_t size) noexcept
{
    return reallocFrom (block, size, PLUMORA_CALLER());
}

void* reallocarray (void* block, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;

    if (__builtin_mul_overflow (count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }

    return reallocFrom (block, bytes, PLUMORA_CALLER());
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    return memalignFrom (alignment, size, PLUMORA_CALLER());
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    return memalignFrom (alignment, size, PLUMORA_CALLER());
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    const auto isPowerOfTwo = alignment != 0 && (alignment & (alignment - 1)) == 0;

    if (! isPowerOfTwo || alignment % sizeof (void*) != 0)
        return EINVAL;

    void* block = memalignFrom (alignment, size, PLUMORA_CALLER());

    if (block == nullptr)
        return ENOMEM;

    *result = block;
    return 0;
}

void* valloc (std::size_t size) noexcept
{
    void* block = __libc_valloc (size);
    noteAllocation (block, PLUMORA_CALLER());
    return block;
}

void* pvalloc (std::size_t size) noexcept
{
    void* block = __libc_pvalloc (size);
    noteAllocation (block, PLUMORA_CALLER());
    return block;
}

void free (void* block) noexcept
{
    release (block, PLUMORA_CALLER());
}
}
#endif

namespace
{
// Calls the definition that `hook` hides: the C library's. The slot is constant-
// initialised, so looking it up takes no guard lock of its own.
template <auto hook, typename... Args>
auto callNext (const char* name, Args... args) noexcept
{
    // Held as void*: the C library's declarations carry attributes that a template
    // argument would drop.
    static std::atomic<void*> next { nullptr };

    auto* symbol = next.load (std::memory_order_acquire);

    if (symbol == nullptr)
    {
        symbol = dlsym (RTLD_NEXT, name);
        next.store (symbol, std::memory_order_release);
    }

    return reinterpret_cast<decltype (hook)> (symbol) (args...);
}
} // namespace

// Every way to take a lock or wait for one that a real-time callback could reach.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return callNext<&pthread_mutex_lock> ("pthread_mutex_lock", mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return callNext<&pthread_mutex_trylock> ("pthread_mutex_trylock", mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* __restrict mutex, const timespec* __restrict deadline) noexcept
{
    noteLock();
    return callNext<&pthread_mutex_timedlock> ("pthread_mutex_timedlock", mutex, deadline);
}

int pthread_mutex_clocklock (pthread_mutex_t* __restrict mutex, clockid_t clock, const timespec* __restrict deadline) noexcept
{
    noteLock();
    return callNext<&pthread_mutex_clocklock> ("pthread_mutex_clocklock", mutex, clock, deadline);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* rwlock) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_rdlock> ("pthread_rwlock_rdlock", rwlock);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* rwlock) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_tryrdlock> ("pthread_rwlock_tryrdlock", rwlock);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* __restrict rwlock, const timespec* __restrict deadline) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_timedrdlock> ("pthread_rwlock_timedrdlock", rwlock, deadline);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* rwlock) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_wrlock> ("pthread_rwlock_wrlock", rwlock);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* rwlock) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_trywrlock> ("pthread_rwlock_trywrlock", rwlock);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* __restrict rwlock, const timespec* __restrict deadline) noexcept
{
    noteLock();
    return callNext<&pthread_rwlock_timedwrlock> ("pthread_rwlock_timedwrlock", rwlock, deadline);
}

int pthread_spin_lock (pthread_spinlock_t* spinlock) noexcept
{
    noteLock();
    return callNext<&pthread_spin_lock> ("pthread_spin_lock", spinlock);
}

int pthread_spin_trylock (pthread_spinlock_t* spinlock) noexcept
{
    noteLock();
    return callNext<&pthread_spin_trylock> ("pthread_spin_trylock", spinlock);
}

int sem_wait (sem_t* semaphore)
{
    noteLock();
    return callNext<&sem_wait> ("sem_wait", semaphore);
}

int sem_trywait (sem_t* semaphore) noexcept
{
    noteLock();
    return callNext<&sem_trywait> ("sem_trywait", semaphore);
}

int sem_timedwait (sem_t* __restrict semaphore, const timespec* __restrict deadline)
{
    noteLock();
    return callNext<&sem_timedwait> ("sem_timedwait", semaphore, deadline);
}

// JUCE's SpinLock and most hand-rolled spin loops back off through sched_yield.
int sched_yield() noexcept
{
    noteLock();
    return callNext<&sched_yield> ("sched_yield");
}

// std::atomic wait and notify, std::counting_semaphore and std::latch reach the kernel
// through syscall (SYS_futex, ...). The x86-64 and AArch64 calling conventions let all
// six argument registers be read whether or not the caller set them.
long syscall (long number, ...) noexcept
{
    constexpr int maximumArguments = 6;
    long arguments[maximumArguments] {};

    va_list list;
    va_start (list, number);

    for (auto& argument : arguments)
        argument = va_arg (list, long);

    va_end (list);

    if (number == SYS_futex)
        noteLock();

    return callNext<&syscall> ("syscall", number,
                               arguments[0], arguments[1], arguments[2],
                               arguments[3], arguments[4], arguments[5]);
}
}

namespace plumora::test
{
ScopedAudioThreadWatch::ScopedAudioThreadWatch (HeapCallObserver observer) noexcept
{
    watch.counts = {};
    watch.observer = observer;
    watch.active = true;
}

ScopedAudioThreadWatch::~ScopedAudioThreadWatch()
{
    watch.active = false;
    watch.observer = nullptr;
}

AudioThreadCounts ScopedAudioThreadWatch::counts() const noexcept
{
    return watch.counts;
}

bool callersAreKnown() noexcept
{
    return PLUMORA_WATCH_MALLOC != 0;
}

bool mallocFamilyIsWatched() noexcept
{
#if PLUMORA_WATCH_SANITIZER_HEAP
    return sanitizerHooksInstalled != 0;
#else
    return PLUMORA_WATCH_MALLOC != 0;
#endif
}
} // namespace plumora::test
