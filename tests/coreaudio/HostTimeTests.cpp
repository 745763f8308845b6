#include <mach/mach_time.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <time.h>
#include <utility>

using namespace pravel::platform;

namespace
{
    std::uint64_t monotonicNow()
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    }
}

TEST(HostTime, TimebaseIsNanoseconds)
{
    mach_timebase_info_data_t base { 0, 0 };
    EXPECT_EQ(mach_timebase_info(&base), KERN_SUCCESS);
    EXPECT_EQ(base.numer, 1u);
    EXPECT_EQ(base.denom, 1u);
    EXPECT_EQ(mach_timebase_info(nullptr), KERN_INVALID_ARGUMENT);
}

TEST(HostTime, RunningClockFollowsTheMonotonicClock)
{
    // A running clock is the monotonic clock plus a fixed offset (zero unless a test stepped it):
    // the offsets bracketed by two readings must overlap.
    ASSERT_FALSE(isHostTimeFrozen());
    auto offsetRange = [] {
        const std::uint64_t before = monotonicNow();
        const std::uint64_t host = mach_absolute_time();
        const std::uint64_t after = monotonicNow();
        // Offsets modulo 2^64, read as signed: a step or a release can make them negative.
        return std::make_pair(static_cast<std::int64_t>(host - after), static_cast<std::int64_t>(host - before));
    };
    const auto first = offsetRange();
    const auto second = offsetRange();
    EXPECT_LE(first.first, second.second);
    EXPECT_LE(second.first, first.second);
    const std::uint64_t earlier = mach_absolute_time();
    EXPECT_LE(earlier, mach_absolute_time());
}

TEST(HostTime, FrozenClockMovesOnlyWhenStepped)
{
    {
        ScopedFrozenHostTime frozen(5'000'000'000ull);
        EXPECT_TRUE(isHostTimeFrozen());
        EXPECT_EQ(mach_absolute_time(), 5'000'000'000ull);
        EXPECT_EQ(mach_absolute_time(), 5'000'000'000ull);

        advanceHostTime(1'500);
        EXPECT_EQ(mach_absolute_time(), 5'000'001'500ull);

        setHostTime(42);
        EXPECT_EQ(mach_absolute_time(), 42ull);

        freezeHostTime();   // already frozen: keeps the value
        EXPECT_EQ(mach_absolute_time(), 42ull);
    }
    EXPECT_FALSE(isHostTimeFrozen());
}

TEST(HostTime, ReleasedClockRunsOnFromItsFrozenValue)
{
    const std::uint64_t far = mach_absolute_time() + 1'000'000'000'000ull;   // some 17 minutes ahead
    setHostTime(far);
    releaseHostTime();
    const std::uint64_t first = mach_absolute_time();
    EXPECT_GE(first, far);
    EXPECT_LT(first - far, 60'000'000'000ull);
    EXPECT_GE(mach_absolute_time(), first);

    // Stepping a running clock moves it forward by at least the step.
    const std::uint64_t beforeStep = mach_absolute_time();
    advanceHostTime(3'000'000'000ull);
    EXPECT_GE(mach_absolute_time(), beforeStep + 3'000'000'000ull);
}

TEST(HostTime, FreezeKeepsTheCurrentReading)
{
    const std::uint64_t before = mach_absolute_time();
    freezeHostTime();
    const std::uint64_t frozenAt = mach_absolute_time();
    EXPECT_GE(frozenAt, before);
    EXPECT_EQ(mach_absolute_time(), frozenAt);
    releaseHostTime();
    EXPECT_GE(mach_absolute_time(), frozenAt);
}
