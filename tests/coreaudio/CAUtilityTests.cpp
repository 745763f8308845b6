/*
 * Exercises the CA utility wrappers against the platform layer: CAMutex ownership and cross-thread
 * exclusion, CAHostTimeBase conversions, CADispatchQueue ordering of immediate, synchronous and
 * delayed tasks, and the ThrowIf macros. The host-time and dispatch tests freeze the host clock
 * with ScopedFrozenHostTime and step it with advanceHostTime or advanceHostTimeAndDrain. As a
 * result, delayed work runs only when a test moves time past its deadline, and checks follow a
 * drain instead of depending on timing.
 */
#include "CADebugMacros.h"
#include "CADispatchQueue.h"
#include "CAException.h"
#include "CAHostTimeBase.h"
#include "CAMutex.h"

#include <CoreAudio/AudioHardwareBase.h>
#include <dispatch/dispatch_test.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace pravel::platform;

// Lock and Try report whether they newly took the mutex. That lets a nested Locker on a held mutex
// leave the release to the outer one, as the ownership checks after each scope show.
TEST(CAMutex, LockKnowsItsOwnerAndNestedLockersKeepItHeld)
{
    CAMutex mutex("test mutex");
    EXPECT_STREQ(mutex.GetName(), "test mutex");
    EXPECT_TRUE(mutex.IsFree());

    {
        CAMutex::Locker outer(mutex);
        EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
        EXPECT_FALSE(mutex.Lock());   // already held: no deadlock, nothing to undo
        {
            CAMutex::Locker inner(mutex);
        }
        EXPECT_TRUE(mutex.IsOwnedByCurrentThread());   // the inner locker did not release it

        bool tookIt = true;
        // Try succeeds because the caller already owns the mutex, but tookIt comes back false
        // since nothing was newly acquired.
        EXPECT_TRUE(mutex.Try(tookIt));
        EXPECT_FALSE(tookIt);

        // The second thread sees the mutex held, so Try fails and takes nothing. Its Unlock from a
        // non-owner must leave ownership unchanged, which is checked after the join.
        std::thread other([&] {
            bool otherTook = true;
            EXPECT_FALSE(mutex.Try(otherTook));
            EXPECT_FALSE(otherTook);
            EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
            mutex.Unlock();   // not the owner: ignored
        });
        other.join();
        EXPECT_TRUE(mutex.IsOwnedByCurrentThread());

        {
            // Unlocker frees the held mutex for its scope and takes it back when the scope ends.
            CAMutex::Unlocker open(mutex);
            EXPECT_TRUE(mutex.IsFree());
        }
        EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
    }
    EXPECT_TRUE(mutex.IsFree());

    {
        // Passing false builds a Locker that does not lock, so the mutex stays free throughout.
        CAMutex::Locker notTaken(mutex, false);
        EXPECT_TRUE(mutex.IsFree());
    }
}

// Four threads each make 20000 locked increments, so a final count of 80000 (4 × 20000) shows no
// increment was lost.
TEST(CAMutex, ExcludesOtherThreads)
{
    CAMutex mutex("counter");
    long counter = 0;   // guarded only by the mutex
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                CAMutex::Locker locker(mutex);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

// With the clock frozen at 2e9 ticks and one tick per nanosecond, ticks and nanoseconds coincide:
// 48000 converts to 48000 in either direction.
TEST(CAHostTimeBase, ConvertsTicksAndFollowsTheHostClock)
{
    ScopedFrozenHostTime frozen(2'000'000'000ull);
    EXPECT_EQ(CAHostTimeBase::GetTheCurrentTime(), 2'000'000'000ull);
    EXPECT_EQ(CAHostTimeBase::GetCurrentTimeInNanos(), 2'000'000'000ull);
    EXPECT_DOUBLE_EQ(CAHostTimeBase::GetFrequency(), 1.0e9);
    EXPECT_DOUBLE_EQ(CAHostTimeBase::GetInverseFrequency(), 1.0e-9);
    EXPECT_EQ(CAHostTimeBase::ConvertToNanos(48'000), 48'000ull);
    EXPECT_EQ(CAHostTimeBase::ConvertFromNanos(48'000), 48'000ull);
    // AbsoluteHostDeltaToNanos gives the unsigned distance whatever the order. HostDeltaToNanos is
    // second minus first, so 500 - 200 = 300 and 200 - 500 = -300.
    EXPECT_EQ(CAHostTimeBase::AbsoluteHostDeltaToNanos(500, 200), 300ull);
    EXPECT_EQ(CAHostTimeBase::AbsoluteHostDeltaToNanos(200, 500), 300ull);
    EXPECT_EQ(CAHostTimeBase::HostDeltaToNanos(200, 500), 300);
    EXPECT_EQ(CAHostTimeBase::HostDeltaToNanos(500, 200), -300);

    advanceHostTime(1'234);
    EXPECT_EQ(CAHostTimeBase::GetCurrentTime(), 2'000'001'234ull);
}

TEST(CADispatchQueue, RunsTasksInOrderNowAndAfterADelay)
{
    ScopedFrozenHostTime frozen(0);
    std::vector<std::string> log;   // only the queue's tasks touch it
    {
        CADispatchQueue queue("test.ca.queue");
        // This task is due at two seconds on a clock frozen at zero, so it stays out of the first
        // log check.
        queue.Dispatch(2 * NSEC_PER_SEC, [&] { log.push_back("two seconds"); });
        queue.Dispatch(false, [&] { log.push_back("first"); });
        queue.Dispatch(false, [&] { log.push_back("second"); });
        // The synchronous dispatch returns after running, behind the two earlier tasks on this
        // serial queue, which is why the log can be read without a drain.
        queue.Dispatch(true, [&] { log.push_back("sync"); });
        EXPECT_EQ(log, std::vector<std::string>({ "first", "second", "sync" }));
    }
    // The owner is gone; its delayed task still runs when due.
    advanceHostTimeAndDrain(NSEC_PER_SEC);
    // One second in, the two-second task is not yet due, so the log still has three entries.
    EXPECT_EQ(log.size(), 3u);
    advanceHostTimeAndDrain(NSEC_PER_SEC);
    EXPECT_EQ(log.back(), "two seconds");

    std::atomic<int> global { 0 };
    // The two immediate global tasks add 1 each by the drain, giving 2. The delayed one adds 10
    // only once the clock passes two seconds, giving 12.
    CADispatchQueue::Dispatch_Global(false, [&] { ++global; });
    // The UInt64 cast picks the delayed overload rather than the bool one.
    CADispatchQueue::Dispatch_Global(static_cast<UInt64>(2 * NSEC_PER_SEC), [&] { global += 10; });
    CADispatchQueue::Dispatch_Global(true, [&] { ++global; });
    drainDispatchQueues();
    EXPECT_EQ(global.load(), 2);
    advanceHostTimeAndDrain(2 * NSEC_PER_SEC);
    EXPECT_EQ(global.load(), 12);

    EXPECT_EQ(&CADispatchQueue::GetGlobalSerialQueue(), &CADispatchQueue::GetGlobalSerialQueue());
}

TEST(CAException, ThrowMacrosCarryTheStatus)
{
    // The macros run in order, so the first failing check decides the status: a true flag beats a
    // null pointer, which beats a nonzero error. A result of 0 means none threw.
    auto check = [](bool fail, void* pointer, OSStatus error) -> OSStatus {
        try
        {
            ThrowIf(fail, CAException(kAudioHardwareIllegalOperationError), "condition");
            ThrowIfNULL(pointer, CAException(kAudioHardwareBadObjectError), "pointer");
            ThrowIfError(error, CAException(error), "status");
            return 0;
        }
        catch (const CAException& exception)
        {
            return exception.GetError();
        }
    };
    int something = 0;
    EXPECT_EQ(check(false, &something, 0), 0);
    EXPECT_EQ(check(true, &something, 0), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(check(false, nullptr, 0), kAudioHardwareBadObjectError);
    EXPECT_EQ(check(false, &something, kAudioHardwareBadPropertySizeError), kAudioHardwareBadPropertySizeError);
}
