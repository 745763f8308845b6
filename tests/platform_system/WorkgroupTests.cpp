/*
 * Tests the os_workgroup join and leave calls against Workgroup objects. A thread can be in only
 * one workgroup at a time, and currentThreadWorkgroup reports that membership per thread. A leave
 * only takes effect when it names both the workgroup and the token of the matching join; otherwise
 * it is ignored.
 */
#include "system/Workgroup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace pravel::platform;

TEST (Workgroups, AThreadJoinsOneWorkgroupAtATimeAndLeavesWithItsToken)
{
    Workgroup io ("IO"), other ("other");
    os_workgroup_join_token_s token {}, second {};

    ASSERT_EQ (os_workgroup_join (io.get(), &token), 0);
    EXPECT_EQ (currentThreadWorkgroup(), io.get());
    // A thread already in io gets EALREADY and stays in io.
    EXPECT_EQ (os_workgroup_join (other.get(), &second), EALREADY);

    os_workgroup_leave (other.get(), &token); // not the workgroup this token joined: ignored
    EXPECT_EQ (currentThreadWorkgroup(), io.get());

    // Another thread joins the same workgroup on its own.
    std::thread ([&] {
        // The worker's join does not depend on the main thread also being in io.
        os_workgroup_join_token_s t {};
        EXPECT_EQ (os_workgroup_join (io.get(), &t), 0);
        os_workgroup_leave (io.get(), &t);
        // The worker's leave clears only the worker's membership; the main thread is still in io
        // until the leave below.
        EXPECT_EQ (currentThreadWorkgroup(), nullptr);
    }).join();

    os_workgroup_leave (io.get(), &token);
    EXPECT_EQ (currentThreadWorkgroup(), nullptr);
    EXPECT_EQ (os_workgroup_join (other.get(), &second), 0) << "free to join again";
    os_workgroup_leave (other.get(), &second);
}

TEST (Workgroups, MissingArgumentsAreRefused)
{
    // The second argument is the maximum parallel thread count, read back below.
    Workgroup io ("IO", 4);
    os_workgroup_join_token_s token {};
    EXPECT_EQ (os_workgroup_join (nullptr, &token), EINVAL);
    EXPECT_EQ (os_workgroup_join (io.get(), nullptr), EINVAL);
    os_workgroup_leave (io.get(), nullptr);
    os_workgroup_leave (io.get(), &token); // never joined: nothing happens
    EXPECT_EQ (currentThreadWorkgroup(), nullptr);
    // The call accepts a null attributes pointer and still returns the count the workgroup was
    // made with.
    EXPECT_EQ (os_workgroup_max_parallel_threads (io.get(), nullptr), 4);
}
