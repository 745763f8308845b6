#include "juce/MessageLoopRunLoop.h"

#include <CoreFoundation/CFPlatformHooks.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace pravel::platform
{
namespace
{
CFRunLoopRunResult runMessageLoop (CFRunLoopMode, CFTimeInterval seconds, bool)
{
    const auto milliseconds = std::isfinite (seconds) && seconds > 0.0
                                  ? (int) std::min (std::ceil (seconds * 1000.0), (double) std::numeric_limits<int>::max())
                                  : 0;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
    {
        juce::Thread::sleep (milliseconds);
        return kCFRunLoopRunTimedOut;
    }

    // The framework's loop always dispatches at least once, so a message posted before the wait is
    // delivered even by a wait of no time.
    return messageManager->runDispatchLoopUntil (milliseconds) ? kCFRunLoopRunTimedOut : kCFRunLoopRunStopped;
}
} // namespace

void installMessageLoopRunLoopHook()
{
    setRunLoopHook (runMessageLoop);
}

void removeRunLoopHook()
{
    setRunLoopHook (nullptr);
}
} // namespace pravel::platform
