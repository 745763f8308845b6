// Test control of the dispatch queues. Together with the host-clock hooks of
// <mach/mach_time_test.h> they make delayed work deterministic: freeze the clock, queue work,
// step the clock and drain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravel::platform
{
    // Waits until every queue is idle: all queued work, the work it queues in turn, and delayed
    // work due at the current host time have run. Must not be called from work on a queue.
    void drainDispatchQueues();

    // The same, giving up after timeoutMs; false when work was still outstanding then.
    bool drainDispatchQueuesFor(int timeoutMs);

    // Steps the host clock by the given ticks (nanoseconds) and drains.
    void advanceHostTimeAndDrain(std::uint64_t ticks);

    // Delayed work not yet due.
    std::size_t pendingDelayedDispatchWork();
}
