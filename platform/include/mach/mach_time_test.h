// Test control of the host clock (mach_absolute_time and everything timed by it: dispatch_after,
// the audio server's IO clock). The clock either runs (the monotonic clock plus an offset) or is
// frozen at a value that only moves when a test steps it. The hooks are process-wide.
#pragma once

#include <cstdint>

namespace pravel::platform
{
    // Freezes the clock at its current reading.
    void freezeHostTime();

    // Freezes the clock at the given tick count.
    void setHostTime(std::uint64_t ticks);

    // Moves the clock forward by the given ticks (frozen or running); delayed dispatch work that
    // falls due becomes ready.
    void advanceHostTime(std::uint64_t ticks);

    // Lets the clock run again from its current reading, never going backwards.
    void releaseHostTime();

    bool isHostTimeFrozen();

    // Freezes the clock for a scope and lets it run again afterwards.
    class ScopedFrozenHostTime
    {
    public:
        ScopedFrozenHostTime() { freezeHostTime(); }
        explicit ScopedFrozenHostTime(std::uint64_t ticks) { setHostTime(ticks); }
        ~ScopedFrozenHostTime() { releaseHostTime(); }
        ScopedFrozenHostTime(const ScopedFrozenHostTime&) = delete;
        ScopedFrozenHostTime& operator=(const ScopedFrozenHostTime&) = delete;
    };
}
