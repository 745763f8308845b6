/*
    The host clock: a monotonic count of ticks since an arbitrary start. One tick is one nanosecond
    of the system's monotonic clock (timebase 1/1); tests can freeze and step it through
    <mach/mach_time_test.h>.
*/
#ifndef PRAVEL_MACH_MACH_TIME_H
#define PRAVEL_MACH_MACH_TIME_H

#include <mach/kern_return.h>
#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

struct mach_timebase_info
{
    uint32_t numer;
    uint32_t denom;
};
typedef struct mach_timebase_info  mach_timebase_info_data_t;
typedef struct mach_timebase_info* mach_timebase_info_t;

/* Nanoseconds = ticks * numer / denom. */
extern kern_return_t mach_timebase_info(mach_timebase_info_t info);

/* The current host time in ticks. */
extern uint64_t mach_absolute_time(void);

/* Like mach_absolute_time; this clock does not stop while the machine sleeps. */
extern uint64_t mach_continuous_time(void);

extern uint64_t mach_approximate_time(void);

#if defined(__cplusplus)
}
#endif

#endif
