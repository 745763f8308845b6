/*
    The audio frameworks' host-time helpers over the host clock. The clock counts nanoseconds, so
    the conversions are identities; code written against them still reads as it would on the platform.
*/
#ifndef PRAVEL_COREAUDIO_HOSTTIME_H
#define PRAVEL_COREAUDIO_HOSTTIME_H

#include <CoreAudio/CoreAudioTypes.h>
#include <mach/mach_time.h>

#if defined(__cplusplus)
extern "C" {
#endif

static inline UInt64 AudioGetCurrentHostTime(void) { return (UInt64) mach_absolute_time(); }

static inline Float64 AudioGetHostClockFrequency(void)
{
    mach_timebase_info_data_t base;
    mach_timebase_info(&base);
    return 1.0e9 * (Float64) base.denom / (Float64) base.numer;
}

static inline UInt32 AudioGetHostClockMinimumTimeDelta(void) { return 1; }

static inline UInt64 AudioConvertHostTimeToNanos(UInt64 inHostTime)
{
    mach_timebase_info_data_t base;
    mach_timebase_info(&base);
    return (UInt64) ((__uint128_t) inHostTime * base.numer / base.denom);
}

static inline UInt64 AudioConvertNanosToHostTime(UInt64 inNanos)
{
    mach_timebase_info_data_t base;
    mach_timebase_info(&base);
    return (UInt64) ((__uint128_t) inNanos * base.denom / base.numer);
}

#if defined(__cplusplus)
}
#endif

#endif
