#include "hal/AudioClock.h"

// JACK's clock and the record of held frames alone (no engine, no server): also built into the
// rings' ThreadSanitizer test.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace pravel::hal::audioclock
{
JackClock& JackClock::instance()
{
    static auto* clock = new JackClock(); // read by threads that may outlive static destruction
    return *clock;
}

int64_t JackClock::advance (uint32_t frame)
{
    int64_t current = latest.load (std::memory_order_acquire);
    const int64_t extended = current == noFrame ? (int64_t) frame : current + (int64_t) (int32_t) (frame - (uint32_t) current);
    while (current == noFrame || extended > current)
        if (latest.compare_exchange_weak (current, extended, std::memory_order_acq_rel))
        {
            pulse.fetch_add (1, std::memory_order_release);
            syscall (SYS_futex, reinterpret_cast<uint32_t*> (&pulse), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
            break;
        }
    return extended;
}

int64_t JackClock::publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames)
{
    const int64_t extended = advance (frame);
    const uint64_t s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    frame64.store (extended, std::memory_order_relaxed);
    host.store (hostTime, std::memory_order_relaxed);
    nextHost.store (nextHostTime, std::memory_order_relaxed);
    period.store (frames, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
    published.fetch_add (1, std::memory_order_release);
    return extended;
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
    latest.store (noFrame, std::memory_order_release);
}

bool JackClock::lastCycle (JackCycle& cycle) const
{
    if (! hasCycle())
        return false;
    // A writer takes a few stores; one that never ends them was cancelled.
    for (int tries = 0; tries < 100000; ++tries)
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
    return false;
}

bool JackClock::latestFrame (int64_t& frame) const
{
    frame = latest.load (std::memory_order_acquire);
    return frame != noFrame;
}

int64_t JackClock::extend (uint32_t frame) const
{
    int64_t current = 0;
    if (! latestFrame (current))
        return (int64_t) frame;
    return current + (int64_t) (int32_t) (frame - (uint32_t) current);
}

HeldFrames& HeldFrames::instance()
{
    static auto* held = new HeldFrames(); // written by threads that may outlive static destruction
    return *held;
}

void HeldFrames::add (int64_t from, int64_t to, Why why)
{
    const uint64_t n = next.fetch_add (1, std::memory_order_relaxed);
    Slot& slot = slots[n % capacity];
    // One writer at a time per slot: entry n takes it only from a finished earlier entry. A writer a
    // lap behind that is still writing (held back by the machine) keeps it, and entry n is dropped:
    // its stores, mixed into another's, would be read as a span no one wrote.
    for (uint64_t seen = slot.sequence.load (std::memory_order_relaxed);;)
    {
        if ((seen & 1) != 0 || seen > 2 * n)
            return;
        if (slot.sequence.compare_exchange_weak (seen, 2 * n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }
    // Each field's release keeps the odd count before it: a reader that sees a field of entry n sees
    // the count moved on.
    slot.from.store (from, std::memory_order_release);
    slot.to.store (to, std::memory_order_release);
    slot.why.store ((uint32_t) why, std::memory_order_release);
    slot.sequence.store (2 * n + 2, std::memory_order_release);
}

std::vector<HeldFrames::Span> HeldFrames::spans() const
{
    uint64_t all = 0;
    return spansSince (all);
}

std::vector<HeldFrames::Span> HeldFrames::spansSince (uint64_t& cursor) const
{
    std::vector<Span> result;
    const uint64_t end = next.load (std::memory_order_acquire);
    const uint64_t begin = std::max ({ cursor, firstKept.load (std::memory_order_acquire), end > capacity ? end - capacity : 0 });
    cursor = end;
    for (uint64_t n = begin; n < end; ++n)
    {
        const Slot& slot = slots[n % capacity];
        if (slot.sequence.load (std::memory_order_acquire) != 2 * n + 2)
            continue; // still being written, or written over
        // Acquired, so the count is read again after them.
        Span span { slot.from.load (std::memory_order_acquire), slot.to.load (std::memory_order_acquire),
                    (Why) slot.why.load (std::memory_order_acquire) };
        if (slot.sequence.load (std::memory_order_relaxed) == 2 * n + 2)
            result.push_back (span);
    }
    return result;
}

void HeldFrames::clear()
{
    firstKept.store (next.load (std::memory_order_acquire), std::memory_order_release);
}
} // namespace pravel::hal::audioclock
