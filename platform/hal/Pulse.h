#pragma once

// A count that threads sleep on until it moves (a futex word). Beating it never blocks and allocates
// nothing, so an audio thread may wake a sleeper with it.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace pravel::hal
{
class Pulse
{
public:
    uint32_t count() const { return value.load (std::memory_order_acquire); }

    // Moves the count on and wakes up to `sleepers` of those waiting.
    void beat (int sleepers = INT_MAX) noexcept
    {
        value.fetch_add (1, std::memory_order_release);
        syscall (SYS_futex, reinterpret_cast<uint32_t*> (&value), FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
    }

    // Sleeps until the count moves on from `seen`, at once when it has already (the kernel compares
    // before sleeping), or until `timeout` passed (none: no limit).
    void waitPast (uint32_t seen, const timespec* timeout = nullptr) const
    {
        syscall (SYS_futex, reinterpret_cast<uint32_t*> (&value), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
    }

private:
    static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "a futex word");
    mutable std::atomic<uint32_t> value { 0 };
};
} // namespace pravel::hal
