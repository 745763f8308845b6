// Interposes the C allocator in the test program (glibc's own entry points do the work) and
// counts calls from the one thread that asked for counting.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
}

namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> countingThread {};
std::atomic<long> allocations { 0 };

inline void noteAllocation() noexcept
{
    if (counting.load (std::memory_order_relaxed) && pthread_equal (countingThread.load (std::memory_order_relaxed), pthread_self()))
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
}
#endif

namespace pravel::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    countingThread = pthread_self();
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

long ScopedAllocationCounter::count() const { return allocations.load(); }

bool ScopedAllocationCounter::isAvailable() { return ! PRAVEL_SANITIZED_ALLOCATOR; }
} // namespace pravel::test
