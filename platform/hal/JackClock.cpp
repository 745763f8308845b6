#include "hal/AudioClock.h"

// JACK's clock and the record of held frames alone (no engine, no server): also built into the
// rings' ThreadSanitizer test.
#include <algorithm>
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
            pulse.beat();
            break;
        }
    return extended;
}

// From an even count: one that a writer cancelled between its stores left odd is even again.
uint64_t JackClock::Copy::beginWrite()
{
    const uint64_t s = (sequence.load (std::memory_order_relaxed) + 1) & ~(uint64_t) 1;
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    return s;
}

bool JackClock::Copy::read (JackCycle& cycle) const
{
    const uint64_t before = sequence.load (std::memory_order_acquire);
    if ((before & 1) != 0)
        return false;
    cycle.frame = frame.load (std::memory_order_relaxed);
    cycle.hostTime = host.load (std::memory_order_relaxed);
    cycle.nextHostTime = nextHost.load (std::memory_order_relaxed);
    cycle.frames = frames.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    return sequence.load (std::memory_order_relaxed) == before;
}

int64_t JackClock::publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames)
{
    const int64_t extended = advance (frame);
    // The main client's one thread writes: the copy after the newest.
    const uint64_t n = published.load (std::memory_order_relaxed);
    Copy& copy = copies[n % 2];
    const uint64_t s = copy.beginWrite();
    copy.frame.store (extended, std::memory_order_relaxed);
    copy.host.store (hostTime, std::memory_order_relaxed);
    copy.nextHost.store (nextHostTime, std::memory_order_relaxed);
    copy.frames.store (frames, std::memory_order_relaxed);
    copy.sequence.store (s + 2, std::memory_order_release);
    published.store (n + 1, std::memory_order_release);
    return extended;
}

void JackClock::publishCancelledMidWrite (uint32_t frame)
{
    const int64_t extended = advance (frame);
    Copy& copy = copies[published.load (std::memory_order_relaxed) % 2];
    copy.beginWrite();
    copy.frame.store (extended, std::memory_order_relaxed);
}

void JackClock::waitForPeriod (uint32_t seen, int64_t timeoutNanoseconds) const
{
    const timespec timeout { (time_t) (timeoutNanoseconds / 1000000000), (long) (timeoutNanoseconds % 1000000000) };
    pulse.waitPast (seen, &timeout);
}

void JackClock::reset()
{
    published.store (0, std::memory_order_release);
    latest.store (noFrame, std::memory_order_release);
}

bool JackClock::lastCycle (JackCycle& cycle) const
{
    // The writer writes the other copy: the newest is whole unless the writer has lapped this reader
    // since it was read (a few tries).
    for (int tries = 0; tries < 8; ++tries)
    {
        const uint64_t n = published.load (std::memory_order_acquire);
        if (n == 0)
            return false;
        if (copies[(n - 1) % 2].read (cycle))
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

const char* HeldFrames::nameOf (Why why)
{
    switch (why)
    {
        case Why::clientLate: return "client-late";
        case Why::engineHeld: return "engine-held";
        case Why::clientComputed: return "client-computed";
        case Why::clientWaited: return "client-waited";
        case Why::engineComputed: return "engine-computed";
        case Why::engineWaited: return "engine-waited";
    }
    return "unknown";
}

void HeldFrames::add (int64_t from, int64_t to, Why why)
{
    uint64_t n = 0;
    if (! take (n))
        return;
    store (n, from, to, why);
    finish (n);
}

bool HeldFrames::take (uint64_t& entry)
{
    const uint64_t n = next.fetch_add (1, std::memory_order_relaxed);
    Slot& slot = slots[n % capacity];
    // One writer at a time per slot: entry n takes it only from a finished earlier entry. A writer a
    // lap behind that is still writing (held back by the machine) keeps it, and entry n is dropped:
    // its stores, mixed into another's, would be read as a span no one wrote.
    for (uint64_t seen = slot.sequence.load (std::memory_order_relaxed);;)
    {
        if ((seen & 1) != 0 || seen > 2 * n)
            return false;
        if (slot.sequence.compare_exchange_weak (seen, 2 * n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            break;
    }
    entry = n;
    return true;
}

void HeldFrames::store (uint64_t entry, int64_t from, int64_t to, Why why)
{
    // Each field's release keeps the odd count before it: a reader that sees a field of this entry
    // sees the count moved on.
    Slot& slot = slots[entry % capacity];
    slot.from.store (from, std::memory_order_release);
    slot.to.store (to, std::memory_order_release);
    slot.why.store ((uint32_t) why, std::memory_order_release);
}

void HeldFrames::finish (uint64_t entry)
{
    slots[entry % capacity].sequence.store (2 * entry + 2, std::memory_order_release);
}

HeldFrames::Entry HeldFrames::read (uint64_t n, Span& span) const
{
    const Slot& slot = slots[n % capacity];
    const uint64_t seen = slot.sequence.load (std::memory_order_acquire);
    if (seen > 2 * n + 2)
        return Entry::gone;
    if (seen != 2 * n + 2)
        return Entry::unfinished;
    // Acquired, so the count is read again after them.
    span = { slot.from.load (std::memory_order_acquire), slot.to.load (std::memory_order_acquire),
             (Why) slot.why.load (std::memory_order_acquire) };
    return slot.sequence.load (std::memory_order_relaxed) == seen ? Entry::finished : Entry::gone;
}

std::vector<HeldFrames::Span> HeldFrames::spans() const
{
    std::vector<Span> result;
    const uint64_t end = next.load (std::memory_order_acquire);
    for (uint64_t n = std::max (firstKept.load (std::memory_order_acquire), end > capacity ? end - capacity : 0); n < end; ++n)
        if (Span span; read (n, span) == Entry::finished)
            result.push_back (span);
    return result;
}

std::vector<HeldFrames::Span> HeldFrames::spansSince (Cursor& cursor, std::chrono::steady_clock::time_point now) const
{
    std::vector<Span> result;
    const uint64_t end = next.load (std::memory_order_acquire);
    // What a clear forgot is another timeline's; what a later lap wrote over before it was read is lost.
    const uint64_t start = std::max (cursor.next, firstKept.load (std::memory_order_acquire));
    uint64_t n = std::max (start, end > capacity ? end - capacity : 0);
    cursor.lost += n - start;
    for (; n < end; ++n)
    {
        Span span;
        const Entry entry = read (n, span);
        if (entry == Entry::finished)
        {
            result.push_back (span);
            continue;
        }
        if (entry == Entry::unfinished)
        {
            if (cursor.waitingAt != n)
            {
                cursor.waitingAt = n;
                cursor.since = now;
            }
            if (now - cursor.since < unfinishedLimit)
                break;
        }
        ++cursor.lost;
    }
    cursor.next = n;
    return result;
}

void HeldFrames::clear()
{
    firstKept.store (next.load (std::memory_order_acquire), std::memory_order_release);
}
} // namespace pravel::hal::audioclock
