/*
 * Checks that while a ScopedMessageLoopRunLoopHook lives, a plain CoreFoundation run-loop wait
 * also delivers JUCE messages posted with callAsync, whether from this thread or another, and
 * handles them after sources already signalled. After removeRunLoopHook, a zero-length run-loop
 * pass leaves the message queued until the message loop itself runs.
 */
#include "juce/MessageLoopRunLoop.h"

#include "TestSupport.h"

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pravel::platform;

TEST (RunLoopHook, APostedMessageIsDeliveredDuringTheWait)
{
    ScopedMessageLoopRunLoopHook hook;
    bool delivered = false;
    juce::MessageManager::callAsync ([&] { delivered = true; });

    // Nothing ends the run early, so the 0.1 s wait returns timed-out, and the message must be
    // handled inside that wait rather than afterwards.
    EXPECT_EQ (CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.1, false), kCFRunLoopRunTimedOut);
    EXPECT_TRUE (delivered);
}

TEST (RunLoopHook, AMessagePostedFromAnotherThreadDuringTheWaitIsDelivered)
{
    ScopedMessageLoopRunLoopHook hook;
    std::atomic<bool> delivered { false };
    // The wait is long, the post comes at once; the assertion is on delivery, not on timing.
    std::thread poster ([&] { juce::MessageManager::callAsync ([&] { delivered = true; }); });
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.5, false);
    poster.join();
    EXPECT_TRUE (delivered.load());
}

TEST (RunLoopHook, SignalledSourcesRunBeforeTheMessageLoop)
{
    ScopedMessageLoopRunLoopHook hook;
    // Static because perform is a captureless lambda turned into a function pointer; it is reset
    // so each run starts from zero.
    static int performed = 0;
    performed = 0;
    CFRunLoopSourceContext context {};
    context.perform = [] (void*) { ++performed; };
    auto* source = CFRunLoopSourceCreate (nullptr, 0, &context);
    CFRunLoopAddSource (CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal (source);

    bool messageSeenAfterSource = false;
    // Notes whether the source had already run when the message was handled, which pins down the
    // order.
    juce::MessageManager::callAsync ([&] { messageSeenAfterSource = performed == 1; });
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.05, false);
    EXPECT_EQ (performed, 1);
    EXPECT_TRUE (messageSeenAfterSource);

    CFRunLoopSourceInvalidate (source);
    CFRelease (source);
}

TEST (RunLoopHook, WithoutTheHookMessagesWaitForTheMessageLoop)
{
    removeRunLoopHook();
    bool delivered = false;
    juce::MessageManager::callAsync ([&] { delivered = true; });
    // A 0 s pass handles only what is ready now; without the hook the queued message is not part
    // of that.
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_FALSE (delivered);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&] { return delivered; }));
}
