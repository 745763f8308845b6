#pragma once

// Counts heap allocations made by the calling thread while a scope is alive, so tests can show
// that audio-thread code allocates nothing.
namespace enginetest
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;
};
} // namespace enginetest
