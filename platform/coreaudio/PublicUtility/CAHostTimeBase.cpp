/*
 * Converts between host-clock ticks and nanoseconds using the timebase ratio, which is read once
 * and cached; nanoseconds = ticks × numer / denom.
 */
#include "CAHostTimeBase.h"

#include <mach/mach_time.h>

namespace
{
    const mach_timebase_info_data_t& timebase()
    {
        static const mach_timebase_info_data_t base = [] {
            mach_timebase_info_data_t info { 1, 1 };
            // A failed query or a zero term falls back to 1/1, which treats ticks as nanoseconds
            // and keeps every division by a non-zero value.
            if (mach_timebase_info(&info) != KERN_SUCCESS || info.numer == 0 || info.denom == 0)
                info = { 1, 1 };
            return info;
        }();
        return base;
    }
}

UInt64 CAHostTimeBase::GetTheCurrentTime() { return mach_absolute_time(); }

Float64 CAHostTimeBase::GetFrequency()
{
    // Ticks per second; for example, numer 125 and denom 3 give 1e9 × 3 / 125 = 24,000,000.
    return 1.0e9 * static_cast<Float64>(timebase().denom) / static_cast<Float64>(timebase().numer);
}

Float64 CAHostTimeBase::GetInverseFrequency() { return 1.0 / GetFrequency(); }

UInt64 CAHostTimeBase::ConvertToNanos(UInt64 inHostTime)
{
    // The product is formed in 128 bits so ticks × numer cannot overflow before the division; the
    // quotient is truncated.
    return static_cast<UInt64>(static_cast<unsigned __int128>(inHostTime) * timebase().numer / timebase().denom);
}

UInt64 CAHostTimeBase::ConvertFromNanos(UInt64 inNanos)
{
    return static_cast<UInt64>(static_cast<unsigned __int128>(inNanos) * timebase().denom / timebase().numer);
}

UInt64 CAHostTimeBase::AbsoluteHostDeltaToNanos(UInt64 inStartTime, UInt64 inEndTime)
{
    return ConvertToNanos(inEndTime >= inStartTime ? inEndTime - inStartTime : inStartTime - inEndTime);
}

SInt64 CAHostTimeBase::HostDeltaToNanos(UInt64 inStartTime, UInt64 inEndTime)
{
    const UInt64 magnitude = AbsoluteHostDeltaToNanos(inStartTime, inEndTime);
    return inEndTime >= inStartTime ? static_cast<SInt64>(magnitude) : -static_cast<SInt64>(magnitude);
}
