/*
 * Tests queue semantics in the dispatch layer and the host clock it schedules against. Work
 * submitted to queues is checked after drainDispatchQueues, which also waits for work that running
 * work queues. Delayed work is keyed to host time, so tests freeze the clock with
 * ScopedFrozenHostTime and step it with advanceHostTimeAndDrain to make deadlines exact. RunLog
 * records completion order under a lock. Rendezvous proves that items ran at the same time by
 * holding each one until all have arrived.
 */
#include <dispatch/dispatch.h>
#include <dispatch/dispatch_test.h>
#include <mach/mach_time.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pravel::platform;

namespace
{
    // A thread-safe log of what ran, in order.
    class RunLog
    {
    public:
        void add(const std::string& entry)
        {
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back(entry);
        }

        // Returns a copy taken under the lock, so a caller can compare it while tasks keep adding.
        std::vector<std::string> get()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return entries;
        }

    private:
        std::mutex mutex;
        std::vector<std::string> entries;
    };

    // A gate that work items wait at until enough of them have arrived. The timeout only guards
    // the test against a deadlock; passing never depends on time.
    class Rendezvous
    {
    public:
        explicit Rendezvous(int expected) : remaining(expected) {}

        // Decrements the count, wakes every waiter when it reaches zero, then waits until it is
        // zero or 20 seconds pass. It returns false only on timeout. With Rendezvous(2), the first
        // caller drops remaining to 1 and blocks; the second drops it to 0, notifies, and both
        // return true.
        bool arriveAndWait()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (--remaining <= 0)
                condition.notify_all();
            // The predicate covers spurious wakeups and a count that already reached zero before
            // this caller waited.
            return condition.wait_for(lock, std::chrono::seconds(20), [this] { return remaining <= 0; });
        }

    private:
        std::mutex mutex;
        std::condition_variable condition;
        int remaining;
    };

    // Owns one queue created with the given attributes, serial by default, and releases it when
    // the scope ends.
    struct ScopedQueue
    {
        explicit ScopedQueue(const char* label, dispatch_queue_attr_t attr = DISPATCH_QUEUE_SERIAL)
            : queue(dispatch_queue_create(label, attr)) {}
        ~ScopedQueue() { dispatch_release(queue); }
        dispatch_queue_t queue;
    };
}

// inside counts the items running at once and mostInside keeps its peak. A peak of 1 shows that
// none of the 500 items overlapped.
TEST(Dispatch, SerialQueueRunsItemsOneAtATimeInOrder)
{
    ScopedQueue serial("test.serial");
    std::vector<int> order;
    std::atomic<int> inside { 0 };
    std::atomic<int> mostInside { 0 };

    for (int i = 0; i < 500; ++i)
    {
        dispatch_async(serial.queue, [&, i] {
            const int now = ++inside;
            int seen = mostInside.load();
            // Raises mostInside to now by compare-and-swap. A failed exchange reloads seen, and
            // the loop stops once the stored peak is at least now.
            while (now > seen && ! mostInside.compare_exchange_weak(seen, now)) {}
            order.push_back(i);   // unsynchronised on purpose: the queue must serialise it
            --inside;
        });
    }
    drainDispatchQueues();

    // ASSERT stops the test before indexing if fewer than 500 items ran.
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(mostInside.load(), 1);
}

TEST(Dispatch, SeparateSerialQueuesRunConcurrently)
{
    // Each queue's first item waits until the other queue's item has started: only possible
    // when the two queues run at the same time.
    ScopedQueue first("test.first");
    ScopedQueue second("test.second");
    Rendezvous both(2);
    std::atomic<int> met { 0 };

    dispatch_async(first.queue, [&] { met += both.arriveAndWait() ? 1 : 0; });
    dispatch_async(second.queue, [&] { met += both.arriveAndWait() ? 1 : 0; });
    drainDispatchQueues();
    // Each item adds 1 only if its wait ended with both arrived, so 2 means the two serial queues
    // ran at the same time.
    EXPECT_EQ(met.load(), 2);
}

// Every item blocks until all eight arrive, so each global queue must run eight items at once. The
// private concurrent queue must likewise run its two items together.
TEST(Dispatch, GlobalAndConcurrentQueuesRunItemsSideBySide)
{
    for (dispatch_queue_t queue : { dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                    dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0) })
    {
        constexpr int kItems = 8;
        Rendezvous all(kItems);
        std::atomic<int> met { 0 };
        for (int i = 0; i < kItems; ++i)
            dispatch_async(queue, [&] { met += all.arriveAndWait() ? 1 : 0; });
        drainDispatchQueues();
        EXPECT_EQ(met.load(), kItems);
    }

    ScopedQueue concurrent("test.concurrent", DISPATCH_QUEUE_CONCURRENT);
    Rendezvous pair(2);
    std::atomic<int> met { 0 };
    dispatch_async(concurrent.queue, [&] { met += pair.arriveAndWait() ? 1 : 0; });
    dispatch_async(concurrent.queue, [&] { met += pair.arriveAndWait() ? 1 : 0; });
    drainDispatchQueues();
    EXPECT_EQ(met.load(), 2);
}

TEST(Dispatch, DrainWaitsForWorkQueuedByWork)
{
    ScopedQueue serial("test.chain");
    std::atomic<int> depth { 0 };
    // step is captured by reference in its own body and in the hop lambdas, so it must stay alive
    // until the drain returns.
    std::function<void()> step;
    // Each run increments depth and, below 20, hops through the global queue to requeue itself on
    // the serial queue. That makes 19 hops, all of which one drain must wait out for depth to
    // reach 20.
    step = [&] {
        if (++depth < 20)
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           [&] { dispatch_async(serial.queue, step); });
    };
    dispatch_async(serial.queue, step);
    drainDispatchQueues();
    EXPECT_EQ(depth.load(), 20);
}

TEST(Dispatch, DelayedWorkRunsWhenTheSteppedClockReachesIt)
{
    // With the clock frozen at 1 s, the two 50 ms items come due at 1.05 s and the 100 ms item at
    // 1.1 s.
    ScopedFrozenHostTime frozen(1'000'000'000ull);
    ScopedQueue serial("test.delayed");
    RunLog log;

    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 100 * NSEC_PER_MSEC), serial.queue, [&] { log.add("100ms"); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC), serial.queue, [&] { log.add("50ms a"); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC), serial.queue, [&] { log.add("50ms b"); });
    // A FOREVER deadline never comes due and is not counted as pending: after the first drain only
    // the three timed items remain.
    dispatch_after(DISPATCH_TIME_FOREVER, serial.queue, [&] { log.add("never"); });
    // A deadline of NOW runs at the next drain with no clock step.
    dispatch_after_f(DISPATCH_TIME_NOW, serial.queue, &log, [](void* context) { static_cast<RunLog*>(context)->add("now"); });

    drainDispatchQueues();
    EXPECT_EQ(log.get(), std::vector<std::string>({ "now" }));
    EXPECT_EQ(pendingDelayedDispatchWork(), 3u);

    // One nanosecond short of 50 ms nothing new is due. The single nanosecond after that releases
    // both 50 ms items, in the order they were queued.
    advanceHostTimeAndDrain(50 * NSEC_PER_MSEC - 1);
    EXPECT_EQ(log.get().size(), 1u);

    advanceHostTimeAndDrain(1);
    EXPECT_EQ(log.get(), std::vector<std::string>({ "now", "50ms a", "50ms b" }));

    // Another 50 ms reaches the 100 ms deadline. The FOREVER item still does not run, and the
    // pending count drops to zero.
    advanceHostTimeAndDrain(50 * NSEC_PER_MSEC);
    EXPECT_EQ(log.get(), std::vector<std::string>({ "now", "50ms a", "50ms b", "100ms" }));
    EXPECT_EQ(pendingDelayedDispatchWork(), 0u);
}

// The queue is released while work is still queued on it. The ten immediate items and the delayed
// one still run, so that work keeps the queue alive.
TEST(Dispatch, DelayedWorkKeepsItsQueueAlive)
{
    ScopedFrozenHostTime frozen(0);
    std::atomic<int> ran { 0 };
    dispatch_queue_t queue = dispatch_queue_create("test.released", DISPATCH_QUEUE_SERIAL);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), queue, [&] { ++ran; });
    for (int i = 0; i < 10; ++i)
        dispatch_async(queue, [&] { ++ran; });
    dispatch_release(queue);

    drainDispatchQueues();
    EXPECT_EQ(ran.load(), 10);
    advanceHostTimeAndDrain(2 * NSEC_PER_SEC);
    EXPECT_EQ(ran.load(), 11);
}

// On a running clock the 1 ms delay comes due by real time and must fire with no drain. The 20 s
// wait only bounds a hang.
TEST(Dispatch, DelayedWorkRunsOnARunningClockWithoutADrain)
{
    std::mutex mutex;
    std::condition_variable condition;
    bool ran = false;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1 * NSEC_PER_MSEC),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
                       std::lock_guard<std::mutex> lock(mutex);
                       ran = true;
                       condition.notify_all();
                   });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(20), [&] { return ran; }));
}

TEST(Dispatch, TimeArithmetic)
{
    // With the clock frozen at 1000, NOW resolves to 1000 before the delta is added. Results clamp
    // to at least 1, so 1000 - 5000 gives 1 and 5 + INT64_MIN gives 1. Adding to FOREVER, or going
    // past it, yields FOREVER.
    ScopedFrozenHostTime frozen(1'000);
    struct Case
    {
        dispatch_time_t when;
        int64_t delta;
        dispatch_time_t expected;
    };
    const Case cases[] = {
        { DISPATCH_TIME_NOW, 0, 1'000 },
        { DISPATCH_TIME_NOW, 500, 1'500 },
        { DISPATCH_TIME_NOW, -400, 600 },
        { DISPATCH_TIME_NOW, -5'000, 1 },                      // in the past, but not "now"
        { 7'000, 3'000, 10'000 },
        { DISPATCH_TIME_FOREVER, -1, DISPATCH_TIME_FOREVER },
        { DISPATCH_TIME_FOREVER - 10, 100, DISPATCH_TIME_FOREVER },   // saturates
        { 5, INT64_MIN, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch_time(c.when, c.delta), c.expected) << c.when << " + " << c.delta;
}

// On a serial queue the sync item runs after all 50 earlier async items, so it is last of 51
// entries.
TEST(Dispatch, SyncRunsAfterQueuedWork)
{
    ScopedQueue serial("test.sync");
    RunLog log;
    for (int i = 0; i < 50; ++i)
        dispatch_async(serial.queue, [&] { log.add("async"); });
    dispatch_sync(serial.queue, [&] { log.add("sync"); });
    const auto entries = log.get();
    ASSERT_EQ(entries.size(), 51u);
    EXPECT_EQ(entries.back(), "sync");

    // On a concurrent queue the work runs on the caller's thread.
    std::thread::id ranOn;
    dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Dispatch, OnceRunsExactlyOnceAcrossThreads)
{
    // Eight threads race on one predicate, and the block must run exactly once between them.
    dispatch_once_t predicate = 0;
    std::atomic<int> runs { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { dispatch_once(&predicate, [&] { ++runs; }); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(runs.load(), 1);
}

TEST(Dispatch, QueueLabels)
{
    ScopedQueue serial("com.example.label");
    EXPECT_STREQ(dispatch_queue_get_label(serial.queue), "com.example.label");
    // The default priority constant and QOS_CLASS_DEFAULT select the same global queue object.
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
              dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0));
}
