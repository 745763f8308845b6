// The audio thread's entries into state another thread withdraws or pauses: the waiting side returns
// only once no entry is in, and never frees what an entry still reads.
#include <gtest/gtest.h>

#include "base/RealtimeEntries.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Another thread holds an entry until it is let go.
struct HeldEntry
{
    explicit HeldEntry (RealtimeEntries& entries)
        : thread ([this, &entries] {
              const RealtimeEntries::Entry entry (entries);
              in.set_value (entry.paused());
              letGo.get_future().wait();
          })
    {
        pausedWhenIn = in.get_future().get();
    }

    ~HeldEntry()
    {
        release();
        thread.join();
    }

    void release()
    {
        if (! released.exchange (true))
            letGo.set_value();
    }

    std::promise<bool> in;
    std::promise<void> letGo;
    std::atomic<bool> released { false };
    std::thread thread;
    bool pausedWhenIn = false;
};
} // namespace

TEST (RealtimeEntries, AWaitAndAPauseEndOnlyOnceTheEntryThatWasInHasLeft)
{
    RealtimeEntries entries;
    for (const bool pause : { false, true })
    {
        SCOPED_TRACE (pause ? "pause" : "wait");
        HeldEntry held (entries);
        EXPECT_FALSE (held.pausedWhenIn);

        auto waited = std::async (std::launch::async, [&] {
            if (pause)
            {
                const RealtimeEntries::Pause paused (entries);
            }
            else
            {
                entries.waitUntilNoneIn();
            }
        });
        EXPECT_EQ (waited.wait_for (100ms), std::future_status::timeout);
        held.release();
        EXPECT_EQ (waited.wait_for (10s), std::future_status::ready);
    }
}

TEST (RealtimeEntries, AnEntryMadeWhileAPauseLivesSeesItAndPausesNest)
{
    RealtimeEntries entries;
    {
        const RealtimeEntries::Entry entry (entries);
        EXPECT_FALSE (entry.paused());
    }
    {
        const RealtimeEntries::Pause outer (entries);
        {
            const RealtimeEntries::Pause inner (entries);
            HeldEntry held (entries);
            EXPECT_TRUE (held.pausedWhenIn);
        }
        HeldEntry held (entries);
        EXPECT_TRUE (held.pausedWhenIn);
    }
    HeldEntry held (entries);
    EXPECT_FALSE (held.pausedWhenIn);
}

// The form the recorder uses: a state published through a pointer, withdrawn and overwritten by
// another thread while entries read it back to back. An entry that reads the state after the wait
// returned sees the overwrite (and ThreadSanitizer sees the race).
TEST (RealtimeEntries, StateWithdrawnWhileEntriesReadItIsNeverReadAfterTheWait)
{
    struct State
    {
        int value = 0;
    };
    RealtimeEntries entries;
    std::atomic<State*> published { nullptr };
    std::atomic<bool> running { true };
    std::atomic<long> reads { 0 }, wrongReads { 0 };

    std::thread audio ([&] {
        while (running.load())
        {
            const RealtimeEntries::Entry entry (entries);
            if (auto* state = published.load())
            {
                // Long enough inside for the withdrawal to come meanwhile.
                std::this_thread::yield();
                if (state->value != 7)
                    ++wrongReads;
                ++reads;
            }
        }
    });

    for (int round = 0; round < 100; ++round)
    {
        auto state = std::make_unique<State>();
        state->value = 7;
        published = state.get();
        const auto seen = reads.load();
        while (reads.load() == seen)
            std::this_thread::yield();
        published = nullptr;
        entries.waitUntilNoneIn();
        state->value = -1; // what a freed and reused state could hold
    }
    running = false;
    audio.join();

    EXPECT_EQ (wrongReads.load(), 0) << "of " << reads.load() << " reads";
}
