// The relay dispatch queue: order, dropping waiting jobs, and ending with jobs queued or running.
#include "remote/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// Holds a job on the worker until the test lets it go.
struct Gate
{
    // Members start in the order they are declared, so released exists before open takes its
    // future from it.
    std::promise<void> entered, released;
    // A shared_future, because a promise gives out its future only once and the worker waits on
    // this copy.
    std::shared_future<void> open { released.get_future().share() };

    DispatchQueue::Job job()
    {
        // The job captures this, so the Gate must outlive it, and a job made here may run only
        // once because the promise can be set only once.
        return [this] {
            entered.set_value();
            open.wait();
        };
    }
    // Can be called only once per Gate, since get_future is taken here.
    void waitEntered() { entered.get_future().wait(); }
};
} // namespace

TEST (DispatchQueue, JobsRunInOrderOneAtATime)
{
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running { 0 }, overlaps { 0 };
    std::promise<void> done;
    {
        DispatchQueue queue ("relay", 1);
        for (int n = 0; n < 3; ++n)
            queue.dispatch ([&, n] {
                // running++ yields the count before this job entered, so a nonzero value means
                // another job was still inside.
                if (running++ > 0)
                    ++overlaps;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                {
                    std::lock_guard<std::mutex> guard (lock);
                    order.push_back (n);
                }
                --running;
                // Job 2 is the last one dispatched and records its place before signalling, so the
                // wait below sees all three entries.
                if (n == 2)
                    done.set_value();
            });
        done.get_future().wait();
        queue.removePending(); // nothing waits: changes nothing
    }
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (overlaps.load(), 0);
}

TEST (DispatchQueue, RemovePendingLetsTheRunningJobFinishAndDropsTheRest)
{
    std::atomic<int> ran { 0 };
    Gate gate;
    DispatchQueue queue ("relay", 1);
    // The gate job holds the single worker, so the next two jobs stay queued until removePending
    // drops them.
    queue.dispatch (gate.job());
    gate.waitEntered();
    queue.dispatch ([&] { ++ran; });
    queue.dispatch ([&] { ++ran; });
    queue.removePending();
    gate.released.set_value();

    std::promise<void> after;
    // This job runs after the gate job ends, when any kept job would already have run.
    queue.dispatch ([&] { after.set_value(); });
    after.get_future().wait();
    EXPECT_EQ (ran.load(), 0);
}

TEST (DispatchQueue, EndingWaitsForTheRunningJobAndDropsTheQueuedOne)
{
    std::atomic<bool> queuedRan { false }, runningFinished { false };
    Gate gate;
    auto queue = std::make_unique<DispatchQueue> ("relay", 1);
    queue->dispatch ([&] {
        gate.job()();
        runningFinished = true;
    });
    gate.waitEntered();
    queue->dispatch ([&] { queuedRan = true; });

    // The reset runs on its own thread because the destructor blocks until the running job
    // returns.
    auto ending = std::async (std::launch::async, [&] { queue.reset(); });
    EXPECT_EQ (ending.wait_for (std::chrono::milliseconds (50)), std::future_status::timeout) << "it waits for the job";
    gate.released.set_value();
    ending.get();
    EXPECT_TRUE (runningFinished.load());
    EXPECT_FALSE (queuedRan.load());
}

TEST (DispatchQueue, AJobHoldingTheLastReferenceEndsItsQueueFromItsOwnWorker)
{
    struct Owner
    {
        DispatchQueue queue { "relay", 1 };
    };
    auto owner = std::make_shared<Owner>();
    std::promise<void> ran;
    std::weak_ptr<Owner> watch = owner;
    // The job holds a copy of owner, so when the job is destroyed on the worker the Owner and its
    // queue go from that same thread.
    owner->queue.dispatch ([keep = owner, &ran] { ran.set_value(); });
    owner.reset(); // the queued job now holds the last reference
    ran.get_future().wait();
    // Polls for up to 500 × 2 ms, about one second.
    for (int i = 0; i < 500 && ! watch.expired(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_TRUE (watch.expired()) << "the owner and its queue went with the job, without the worker joining itself";
}
