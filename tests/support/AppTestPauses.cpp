// Test programs over the application take the routing's pauses at scale 0: their tests settle the
// simulated server themselves, and a test about the pauses sets the scale it needs and gives the
// previous one back. Set during static initialisation without allocating: some programs replace
// the allocator.
#include "devices/RoutingWaits.h"

namespace
{
[[maybe_unused]] const bool routingPausesAtScaleZero = (RoutingWaits::setScale (0.0), true);
} // namespace
