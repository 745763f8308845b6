#include "devices/RoutingWaits.h"

#include "hal/Publication.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>

namespace RoutingWaits
{
namespace
{
std::atomic<double> scale { 1.0 };
std::atomic<int> waits { 0 };
} // namespace

// A pause is for the audio server to publish a change. The simulated server tells when it has, so
// a pause ends then; it never lasts longer than its full length.
void runLoop (double seconds)
{
    ++waits;
    if (const auto milliseconds = (int) std::lround (seconds * 1000.0 * scale.load()); milliseconds > 0)
        pravel::hal::waitUntilPublished (milliseconds);
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.0, false);
}

void sleep (int milliseconds)
{
    if (const auto scaled = delay (milliseconds); scaled > 0)
        pravel::hal::waitUntilPublished (scaled);
}

int delay (int milliseconds)
{
    return (int) std::lround (milliseconds * scale.load());
}

void setScale (double newScale) { scale = newScale < 0.0 ? 0.0 : newScale; }
double getScale() { return scale.load(); }
int runLoopWaitsTaken() { return waits.load(); }
} // namespace RoutingWaits
