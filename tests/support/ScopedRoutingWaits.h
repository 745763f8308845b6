#pragma once

#include "devices/RoutingWaits.h"

namespace pravel::test
{
// Sets the scale of the routing's pauses for a test's scope and gives the previous one back after.
// Tests that compose the mixer in code settle the simulated server themselves and need no pause.
class ScopedRoutingWaits
{
public:
    explicit ScopedRoutingWaits (double scale = 0.0) : previous (RoutingWaits::getScale()) { RoutingWaits::setScale (scale); }
    ~ScopedRoutingWaits() { RoutingWaits::setScale (previous); }

    ScopedRoutingWaits (const ScopedRoutingWaits&) = delete;
    ScopedRoutingWaits& operator= (const ScopedRoutingWaits&) = delete;

private:
    double previous;
};
} // namespace pravel::test
