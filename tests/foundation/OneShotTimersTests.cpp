// The program's own one-shot calls: each runs once on the message thread, from whichever thread it
// was made; one still pending when they are cancelled (as at shutdown) never runs and frees what it
// holds at once.
#include "TestSupport.h"

#include "base/OneShotTimers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

TEST (OneShotTimers, EachCallRunsOnceOnTheMessageThreadAndAPendingOneIsCancelledUnrunAndFreed)
{
    int dueRuns = 0, fromThreadRuns = 0, cancelledRuns = 0;
    bool onMessageThread = true;
    auto held = std::make_shared<int> (0);
    const std::weak_ptr<int> heldByTheCall = held;

    OneShotTimers::callAfterDelay (0, [&dueRuns] { ++dueRuns; });
    std::thread ([&] {
        OneShotTimers::callAfterDelay (1, [&] {
            ++fromThreadRuns;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    }).join();
    OneShotTimers::callAfterDelay (60000, [held = std::move (held), &cancelledRuns] { ++cancelledRuns; });
    EXPECT_EQ (OneShotTimers::numPending(), 3);

    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return dueRuns > 0 && fromThreadRuns > 0; }, 5000));
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (dueRuns, 1);
    EXPECT_EQ (fromThreadRuns, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (OneShotTimers::numPending(), 1);
    EXPECT_FALSE (heldByTheCall.expired());

    OneShotTimers::cancelAll();
    EXPECT_TRUE (heldByTheCall.expired()) << "a cancelled call still holds what it captured";
    EXPECT_EQ (OneShotTimers::numPending(), 0);
    pravel::test::runMessageLoopFor (50);
    EXPECT_EQ (cancelledRuns, 0);
}
