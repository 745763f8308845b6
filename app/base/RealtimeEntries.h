#pragma once

#include <atomic>
#include <thread>

// The audio thread's entries into state that another thread withdraws or changes, without a lock:
// an entry counts itself in before it reads the state, and the other thread, once it has withdrawn
// the state (or paused the entries), waits until no entry is in. Both sides are sequentially
// consistent, so either the entry sees the withdrawal or the waiter sees the entry. Counting in and
// out is one atomic step each and never blocks; only the waiting thread yields.
class RealtimeEntries
{
public:
    // Audio thread: counted in while it lives. Read the shared state only after making it.
    class Entry
    {
    public:
        explicit Entry (RealtimeEntries& e) noexcept : entries (e) { entries.in.fetch_add (1); }
        ~Entry() { entries.in.fetch_sub (1); }

        // Whether a pause lives: the entry then leaves the paused state alone.
        bool paused() const noexcept { return entries.pausedBy.load() != 0; }

        Entry (const Entry&) = delete;
        Entry& operator= (const Entry&) = delete;

    private:
        RealtimeEntries& entries;
    };

    // Another thread: while one lives, every entry sees paused(); made once every entry that began
    // before it has ended. Pauses nest and may come from several threads.
    class Pause
    {
    public:
        explicit Pause (RealtimeEntries& e) noexcept : entries (e)
        {
            entries.pausedBy.fetch_add (1);
            entries.waitUntilNoneIn();
        }
        ~Pause() { entries.pausedBy.fetch_sub (1); }

        Pause (const Pause&) = delete;
        Pause& operator= (const Pause&) = delete;

    private:
        RealtimeEntries& entries;
    };

    // Another thread, after withdrawing what the entries read (a sequentially consistent store):
    // returns once no entry that may have read it before is in.
    void waitUntilNoneIn() const noexcept
    {
        while (in.load() != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> in { 0 };
    std::atomic<int> pausedBy { 0 };
};
