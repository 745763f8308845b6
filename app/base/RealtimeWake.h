#pragma once

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <ctime>

// Wakes a worker thread from the audio thread without a lock (a framework thread's own event takes
// a mutex the worker also takes): a post is one atomic exchange and at most one semaphore post per
// wake, which never blocks. Posts made while a wake is pending coalesce into one; the woken thread
// drains everything that waits. What the poster wrote before posting is visible after the wait.
class RealtimeWake
{
public:
    RealtimeWake() noexcept { sem_init (&semaphore, 0, 0); }
    ~RealtimeWake() { sem_destroy (&semaphore); }

    void post() noexcept
    {
        if (! pending.exchange (true, std::memory_order_acq_rel))
            sem_post (&semaphore);
    }

    // Returns once a post has come.
    void wait() noexcept
    {
        while (sem_wait (&semaphore) != 0)
        {
        }
        pending.exchange (false, std::memory_order_acq_rel);
    }

    // Returns after a post (true) or after the time-out (false), whichever comes first. The time-out
    // runs on the monotonic clock: a step of the wall clock (time sync, resume) neither stalls nor
    // spins the waiting thread.
    bool waitFor (int milliseconds) noexcept
    {
        timespec until {};
        clock_gettime (CLOCK_MONOTONIC, &until);
        until.tv_sec += milliseconds / 1000;
        until.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L)
        {
            ++until.tv_sec;
            until.tv_nsec -= 1000000000L;
        }

        for (;;)
        {
            if (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &until) == 0)
            {
                pending.exchange (false, std::memory_order_acq_rel);
                return true;
            }
            if (errno != EINTR)
                return false;
        }
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending { false };
};
