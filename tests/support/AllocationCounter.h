#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define PRAVEL_SANITIZED_ALLOCATOR 1
#else
 #define PRAVEL_SANITIZED_ALLOCATOR 0
#endif

#include <vector>

// Counts heap allocations and frees made by the calling thread while a scope is alive, so tests
// can show that audio-thread code allocates and frees nothing; and the locks it takes: mutex and
// rwlock acquisitions (tries included), condition-variable waits and notifications. A semaphore
// post is no lock and is not counted.
namespace pravel::test
{
class ScopedAllocationCounter
{
public:
    // One lock object the counted thread took, and how often.
    struct LockUse
    {
        const void* object;
        long count;
    };

    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;
    // Frees of memory (not of null).
    long frees() const;
    // Every lock call counted, whatever its object.
    long locks() const;
    // The objects behind locks(), at most the first 256 distinct ones (call after the scope's work:
    // the list allocates).
    std::vector<LockUse> lockUses() const;

    // False in sanitizer builds, where nothing is counted.
    static bool isAvailable();
};
} // namespace pravel::test
