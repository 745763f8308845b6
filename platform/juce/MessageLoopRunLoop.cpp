#include "juce/MessageLoopRunLoop.h"

#include <CoreFoundation/CFPlatformHooks.h>

#include <juce_events/juce_events.h>
// The event loop's own list of watched descriptors, as the framework's plug-in wrappers reach it.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <cmath>
#include <vector>

namespace pravel::platform
{
namespace
{
// Delivers what arrives on the event loop's descriptors (posted messages, timers, the display's
// events) until the time is up, at least once. A wait runs inside one of the loop's own callbacks,
// so it must not enter the framework's dispatch again: on Linux that dispatch walks a list that a
// nested dispatch empties under it (the outer dispatch then calls callbacks that are gone, or sleeps
// through the quit). Each descriptor's callback is called on its own instead.
bool deliverUntil (double endMs)
{
    auto& messageManager = *juce::MessageManager::getInstance();
    std::vector<pollfd> watched;
    for (;;)
    {
        if (messageManager.hasStopMessageBeenSent())
            return false;

        watched.clear();
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            watched.push_back ({ fd, POLLIN, 0 });

        const auto left = endMs - juce::Time::getMillisecondCounterHiRes();
        const auto timeout = (int) std::clamp (std::ceil (left), 0.0, 1000.0);
        if (::poll (watched.data(), (nfds_t) watched.size(), timeout) > 0)
            for (const auto& descriptor : watched)
                if (descriptor.revents != 0)
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor.fd);

        if (juce::Time::getMillisecondCounterHiRes() >= endMs)
            return ! messageManager.hasStopMessageBeenSent();
    }
}

CFRunLoopRunResult runMessageLoop (CFRunLoopMode, CFTimeInterval seconds, bool)
{
    const auto milliseconds = std::isfinite (seconds) && seconds > 0.0
                                  ? std::min (std::ceil (seconds * 1000.0), (double) std::numeric_limits<int>::max())
                                  : 0.0;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
    {
        juce::Thread::sleep ((int) milliseconds);
        return kCFRunLoopRunTimedOut;
    }

    // A message posted before the wait is delivered even by a wait of no time.
    return deliverUntil (juce::Time::getMillisecondCounterHiRes() + milliseconds) ? kCFRunLoopRunTimedOut : kCFRunLoopRunStopped;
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
