#pragma once

#include <atomic>

// The pauses device routing takes so the audio server can publish a change: short runs of the
// message thread's run loop, plain sleeps and the delays of posted refreshes. A run-loop wait or a
// sleep ends once the audio server has published what was changed, at the latest after its full
// length; tests shorten them with the scale.
namespace RoutingWaits
{
// Waits for the audio server, then runs the current thread's run loop in its default mode (every
// source signalled by then, not just the first).
void runLoop (double seconds = 0.1);
// Waits for the audio server without running the run loop.
void sleep (int milliseconds);
// A posted delay in milliseconds, scaled.
int delay (int milliseconds);

// 1 in the application; 0 makes every pause as short as it can be.
void setScale (double scale);
double getScale();
// How many run-loop waits have been taken since the program started.
int runLoopWaitsTaken();
} // namespace RoutingWaits
