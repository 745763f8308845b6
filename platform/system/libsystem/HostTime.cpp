// The host clock: CLOCK_MONOTONIC in nanoseconds, with hooks that let tests freeze and step it.
#include <mach/mach_time.h>
#include <mach/mach_time_test.h>

#include "LibSystemInternal.h"

#include <atomic>
#include <mutex>
#include <time.h>

namespace
{
    // Readers take no lock (the audio IO path reads the clock); writers serialise on a mutex and
    // publish the frozen value or the offset before the flag that selects it.
    std::mutex writerMutex;
    // Selects the source for readers: while true they return frozenTicks, otherwise the monotonic
    // clock plus runningOffset. Writers store it last, with release, so a reader that sees the new
    // flag also sees the value stored before it.
    std::atomic<bool> frozen { false };
    std::atomic<std::uint64_t> frozenTicks { 0 };
    std::atomic<std::uint64_t> runningOffset { 0 };   // added to the monotonic clock, modulo 2^64

    std::uint64_t monotonicNanos()
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Example: 2 s and 5 ns give 2000000005.
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    }

    std::uint64_t currentTicks()
    {
        // The acquire on the flag pairs with the writers' release, so the value read next is at
        // least as new as the flag.
        if (frozen.load(std::memory_order_acquire))
            return frozenTicks.load(std::memory_order_acquire);
        return monotonicNanos() + runningOffset.load(std::memory_order_acquire);
    }
}

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info)
{
    if (info == nullptr)
        return KERN_INVALID_ARGUMENT;
    // A ratio of 1/1 declares ticks to be nanoseconds, which is the unit currentTicks returns.
    info->numer = 1;
    info->denom = 1;
    return KERN_SUCCESS;
}

// All three clocks return the same ticks, so they freeze, step and release together.
extern "C" uint64_t mach_absolute_time(void) { return currentTicks(); }
extern "C" uint64_t mach_continuous_time(void) { return currentTicks(); }
extern "C" uint64_t mach_approximate_time(void) { return currentTicks(); }

namespace pravel::platform
{
    void freezeHostTime()
    {
        {
            std::lock_guard<std::mutex> lock(writerMutex);
            // A second freeze keeps the first frozen value rather than re-reading the clock.
            if (! frozen.load(std::memory_order_relaxed))
            {
                frozenTicks.store(currentTicks(), std::memory_order_release);
                frozen.store(true, std::memory_order_release);
            }
        }
        // The notification runs after the lock is released, so the mutex is not held while it
        // runs.
        detail::hostTimeChanged();
    }

    void setHostTime(std::uint64_t ticks)
    {
        {
            std::lock_guard<std::mutex> lock(writerMutex);
            frozenTicks.store(ticks, std::memory_order_release);
            frozen.store(true, std::memory_order_release);
        }
        detail::hostTimeChanged();
    }

    void advanceHostTime(std::uint64_t ticks)
    {
        {
            std::lock_guard<std::mutex> lock(writerMutex);
            // A step moves whichever source readers use now, and wraps modulo 2^64.
            if (frozen.load(std::memory_order_relaxed))
                frozenTicks.store(frozenTicks.load(std::memory_order_relaxed) + ticks, std::memory_order_release);
            else
                runningOffset.store(runningOffset.load(std::memory_order_relaxed) + ticks, std::memory_order_release);
        }
        detail::hostTimeChanged();
    }

    void releaseHostTime()
    {
        {
            std::lock_guard<std::mutex> lock(writerMutex);
            if (frozen.load(std::memory_order_relaxed))
            {
                // The offset makes the running clock resume at the frozen value. Example: frozen
                // at 100 with the monotonic clock at 400, the offset wraps to 2^64 - 300, and the
                // sum wraps back to 100.
                runningOffset.store(frozenTicks.load(std::memory_order_relaxed) - monotonicNanos(), std::memory_order_release);
                frozen.store(false, std::memory_order_release);
            }
        }
        detail::hostTimeChanged();
    }

    bool isHostTimeFrozen() { return frozen.load(std::memory_order_acquire); }

    namespace detail
    {
        bool hostTimeFrozen() { return isHostTimeFrozen(); }
    }
}
