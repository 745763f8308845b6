#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define PRAVEL_SANITIZED_ALLOCATOR 1
#else
 #define PRAVEL_SANITIZED_ALLOCATOR 0
#endif

// Counts heap allocations and frees made by the calling thread while a scope is alive, so tests
// can show that audio-thread code allocates and frees nothing.
namespace pravel::test
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;
    // Frees of memory (not of null).
    long frees() const;

    // False in sanitizer builds, where nothing is counted.
    static bool isAvailable();
};
} // namespace pravel::test
