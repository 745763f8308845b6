#include "hal/AudioClock.h"

// JACK's clock alone (no engine, no server): also built into the rings' ThreadSanitizer test.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace pravel::hal::audioclock
{
JackClock& JackClock::instance()
{
    static auto* clock = new JackClock(); // read by threads that may outlive static destruction
    return *clock;
}

void JackClock::publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames)
{
    const uint64_t s = sequence.load (std::memory_order_relaxed);
    int64_t extended = (int64_t) frame;
    if (published.load (std::memory_order_relaxed) > 0)
        extended = frame64.load (std::memory_order_relaxed) + (int64_t) (int32_t) (frame - last32.load (std::memory_order_relaxed));
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    frame64.store (extended, std::memory_order_relaxed);
    last32.store (frame, std::memory_order_relaxed);
    host.store (hostTime, std::memory_order_relaxed);
    nextHost.store (nextHostTime, std::memory_order_relaxed);
    period.store (frames, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
    published.fetch_add (1, std::memory_order_release);
    pulse.fetch_add (1, std::memory_order_release);
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&pulse), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void JackClock::waitForPeriod (uint32_t seen, int64_t timeoutNanoseconds) const
{
    static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "a futex word");
    timespec timeout { (time_t) (timeoutNanoseconds / 1000000000), (long) (timeoutNanoseconds % 1000000000) };
    // Returns at once when the count moved on since `seen` (the kernel compares before sleeping).
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&pulse), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

void JackClock::reset()
{
    published.store (0, std::memory_order_release);
}

bool JackClock::lastCycle (JackCycle& cycle) const
{
    if (! hasCycle())
        return false;
    for (;;)
    {
        const uint64_t before = sequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;
        cycle.frame = frame64.load (std::memory_order_relaxed);
        cycle.hostTime = host.load (std::memory_order_relaxed);
        cycle.nextHostTime = nextHost.load (std::memory_order_relaxed);
        cycle.frames = period.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
}

int64_t JackClock::extend (uint32_t frame) const
{
    JackCycle c;
    if (! lastCycle (c))
        return (int64_t) frame;
    return c.frame + (int64_t) (int32_t) (frame - (uint32_t) c.frame);
}
} // namespace pravel::hal::audioclock
