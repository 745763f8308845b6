// The scopes of LV2PortRanges.h, apart from the wrapper (LV2PortRanges.cpp): a program that uses them
// does not get the wrapper through them.
#include "LV2PortRanges.h"

namespace pravel::platform::lv2
{
namespace
{
// The rate of the innermost scope alive on this thread; 0 outside any.
thread_local double rangeRate = 0.0;
} // namespace

double portRangeRate() noexcept
{
    return rangeRate;
}

PortRangesAtRate::PortRangesAtRate (double sampleRate) noexcept
    : previous (rangeRate)
{
    rangeRate = sampleRate > 0.0 ? sampleRate : 0.0;
}

PortRangesAtRate::~PortRangesAtRate()
{
    rangeRate = previous;
}
} // namespace pravel::platform::lv2
