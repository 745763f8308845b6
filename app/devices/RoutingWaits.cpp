#include "devices/RoutingWaits.h"

#include <CoreFoundation/CoreFoundation.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace RoutingWaits
{
namespace
{
std::atomic<double> scale { 1.0 };
std::atomic<int> waits { 0 };
} // namespace

void runLoop (double seconds)
{
    ++waits;
    CFRunLoopRunInMode (kCFRunLoopDefaultMode, seconds * scale.load(), false);
}

void sleep (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (delay (milliseconds)));
}

int delay (int milliseconds)
{
    return (int) std::lround (milliseconds * scale.load());
}

void setScale (double newScale) { scale = newScale < 0.0 ? 0.0 : newScale; }
double getScale() { return scale.load(); }
int runLoopWaitsTaken() { return waits.load(); }
} // namespace RoutingWaits
