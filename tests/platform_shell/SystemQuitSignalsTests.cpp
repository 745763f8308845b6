// SIGTERM and SIGINT become the application's quit request on the message thread.
#include "CountingApp.h"

#include "TestSupport.h"
#include "juce/SystemQuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using pravel::platform::SystemQuitSignals;

namespace
{
void noteSignal (int) {}

void (*currentHandler (int signal)) (int)
{
    struct sigaction now {};
    ::sigaction (signal, nullptr, &now);
    return now.sa_handler;
}
} // namespace

TEST (SystemQuitSignals, TermAndIntReachTheApplicationOnTheMessageThread)
{
    CountingApp app;
    struct sigaction before {};
    before.sa_handler = noteSignal;
    sigemptyset (&before.sa_mask);
    struct sigaction savedTerm {}, savedInt {};
    ::sigaction (SIGTERM, &before, &savedTerm);
    ::sigaction (SIGINT, &before, &savedInt);

    {
        SystemQuitSignals signals;
        ASSERT_TRUE (signals.isInstalled());

        int expected = 0;
        for (int signal : { SIGTERM, SIGINT, SIGTERM })
        {
            ::raise (signal);
            ++expected;
            EXPECT_EQ (app.quitRequests, expected - 1); // not from inside the handler
            EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == expected; }, 2000)) << signal;
        }

        // From another process, as a service manager or logout would send it.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit (::kill (::getppid(), SIGTERM) == 0 ? 0 : 1);
        int status = -1;
        ::waitpid (child, &status, 0);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == expected + 1; }, 2000));

        // One object at a time: a second one installs nothing and takes nothing away.
        {
            SystemQuitSignals second;
            EXPECT_FALSE (second.isInstalled());
        }
        ::raise (SIGINT);
        EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return app.quitRequests == expected + 2; }, 2000));
    }

    // The handlers before it come back.
    EXPECT_EQ (currentHandler (SIGTERM), &noteSignal);
    EXPECT_EQ (currentHandler (SIGINT), &noteSignal);
    ::sigaction (SIGTERM, &savedTerm, nullptr);
    ::sigaction (SIGINT, &savedInt, nullptr);
}

TEST (SystemQuitSignals, ACallbackTakesTheRequestInsteadAndTellsTermFromInt)
{
    using Kind = SystemQuitSignals::Kind;
    std::vector<Kind> told;
    SystemQuitSignals signals ([&] (Kind kind) { told.push_back (kind); });

    ::raise (SIGTERM);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return told.size() == 1; }, 2000));
    EXPECT_EQ (told.back(), Kind::terminate);

    ::raise (SIGINT);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return told.size() == 2; }, 2000));
    EXPECT_EQ (told.back(), Kind::interrupt);

    // Read together, an interrupt and a termination are one request, the termination.
    ::raise (SIGINT);
    ::raise (SIGTERM);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return told.size() == 3; }, 2000));
    EXPECT_EQ (told.back(), Kind::terminate);
}
