#pragma once

#include <atomic>

// The pauses device routing takes so the audio server can publish a change: short runs of the
// message thread's run loop, plain sleeps and the delays of posted refreshes. The application keeps
// their full lengths; tests shorten them with the scale.
namespace RoutingWaits
{
// Runs the current thread's run loop in its default mode (every source, not just the first).
void runLoop (double seconds = 0.1);
void sleep (int milliseconds);
// A posted delay in milliseconds, scaled.
int delay (int milliseconds);

// 1 in the application; 0 makes every pause as short as it can be.
void setScale (double scale);
double getScale();
// How many run-loop waits have been taken since the program started.
int runLoopWaitsTaken();
} // namespace RoutingWaits
