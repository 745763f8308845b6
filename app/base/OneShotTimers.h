#pragma once

#include <functional>

// Calls made once after a delay, as the framework's Timer::callAfterDelay makes them, but held here:
// a call still pending when the framework shuts down (its objects deleted at shutdown, at the
// program's end) is cancelled and freed with what it holds, where the framework's own one-shot timer
// would be lost with the timer thread. Use these, not the framework's, for the program's own calls.
struct OneShotTimers
{
    // Runs `call` on the message thread after `milliseconds` (at least 1). Any thread; allocates.
    static void callAfterDelay (int milliseconds, std::function<void()> call);

    // Cancels every pending call: none runs, and each is freed now. Message thread.
    static void cancelAll();

    // The calls not yet run nor cancelled.
    static int numPending();
};
