// Interposes the C allocator in the test program (glibc's own entry points do the work) and
// counts calls (allocations and frees) from the one thread that asked for counting.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> countingThread {};
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };

inline bool isCountedThread() noexcept
{
    return counting.load (std::memory_order_relaxed) && pthread_equal (countingThread.load (std::memory_order_relaxed), pthread_self());
}

inline void noteAllocation() noexcept
{
    if (isCountedThread())
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// A sanitizer brings its own allocator; replacing it as well breaks the program at start-up.
#if ! PRAVEL_SANITIZED_ALLOCATOR
extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    // Freeing nothing costs nothing.
    if (pointer != nullptr && isCountedThread())
        releases.fetch_add (1, std::memory_order_relaxed);
    __libc_free (pointer);
}
}
#endif

namespace pravel::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    releases = 0;
    countingThread = pthread_self();
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

long ScopedAllocationCounter::count() const { return allocations.load(); }

long ScopedAllocationCounter::frees() const { return releases.load(); }

bool ScopedAllocationCounter::isAvailable() { return ! PRAVEL_SANITIZED_ALLOCATOR; }
} // namespace pravel::test
