// Conversions between host-clock ticks and nanoseconds, from the host clock's timebase.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

class CAHostTimeBase
{
public:
    static UInt64 GetTheCurrentTime();
    static UInt64 GetCurrentTime() { return GetTheCurrentTime(); }
    static UInt64 GetCurrentTimeInNanos() { return ConvertToNanos(GetTheCurrentTime()); }

    static Float64 GetFrequency();          // ticks per second
    static Float64 GetInverseFrequency();   // seconds per tick
    static UInt32 GetMinimumDelta() { return 1; }

    static UInt64 ConvertToNanos(UInt64 inHostTime);
    static UInt64 ConvertFromNanos(UInt64 inNanos);

    // The distance between two host times in nanoseconds, whichever is later.
    static UInt64 AbsoluteHostDeltaToNanos(UInt64 inStartTime, UInt64 inEndTime);
    // End minus start in nanoseconds; negative when the end lies before the start.
    static SInt64 HostDeltaToNanos(UInt64 inStartTime, UInt64 inEndTime);
};
