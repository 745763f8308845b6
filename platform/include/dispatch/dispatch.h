/*
    Dispatch queues: work items run asynchronously on worker threads, one at a time per serial
    queue, several at once on the global and concurrent queues. Times are host-clock ticks
    (<mach/mach_time.h>), so work delayed with dispatch_after follows the clock that tests step
    (see <dispatch/dispatch_test.h>). Without blocks, C++ code passes any callable instead.
*/
#ifndef PRAVEL_DISPATCH_DISPATCH_H
#define PRAVEL_DISPATCH_DISPATCH_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#include <functional>
#include <memory>
#include <utility>
#endif

#if defined(__cplusplus)
extern "C" {
#endif

typedef struct dispatch_queue_s*      dispatch_queue_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef void*                         dispatch_object_t;
typedef uint64_t                      dispatch_time_t;
typedef void (*dispatch_function_t)(void* context);
typedef long                          dispatch_queue_priority_t;
typedef intptr_t                      dispatch_once_t;

#define DISPATCH_TIME_NOW     (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)

#ifndef NSEC_PER_SEC
#define NSEC_PER_SEC  1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define USEC_PER_SEC  1000000ull
#define NSEC_PER_USEC 1000ull
#endif

#define DISPATCH_QUEUE_PRIORITY_HIGH       2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT    0
#define DISPATCH_QUEUE_PRIORITY_LOW        (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

#ifndef QOS_CLASS_DEFAULT
#define QOS_CLASS_USER_INTERACTIVE 0x21
#define QOS_CLASS_USER_INITIATED   0x19
#define QOS_CLASS_DEFAULT          0x15
#define QOS_CLASS_UTILITY          0x11
#define QOS_CLASS_BACKGROUND       0x09
#define QOS_CLASS_UNSPECIFIED      0x00
#endif

/* Attributes of dispatch_queue_create: a serial queue (the default) or a concurrent one. */
extern struct dispatch_queue_attr_s _dispatch_queue_attr_concurrent;
#define DISPATCH_QUEUE_SERIAL     ((dispatch_queue_attr_t) NULL)
#define DISPATCH_QUEUE_CONCURRENT (&_dispatch_queue_attr_concurrent)

/* The process-wide concurrent queues; identifier is a priority or a QOS class, flags must be 0. */
extern dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

/* A new queue holding one reference; release it with dispatch_release. Pending work keeps the
   queue alive until it has run. */
extern dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
extern const char* dispatch_queue_get_label(dispatch_queue_t queue);

extern void dispatch_retain(dispatch_object_t object);
extern void dispatch_release(dispatch_object_t object);

extern void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

/* Runs the work on the queue and waits for it; on a serial queue it runs after the work already
   queued there. Called from work of the same serial queue it would wait forever: that aborts. */
extern void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

/* Queues the work once the host clock reaches the time; DISPATCH_TIME_FOREVER never runs it. */
extern void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                             dispatch_function_t work);

/* A host time delta nanoseconds from when (DISPATCH_TIME_NOW: from the current host time). */
extern dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

extern void dispatch_once_f(dispatch_once_t* predicate, void* context, dispatch_function_t function);

#if defined(__cplusplus)
}

/* C++ forms of the block-taking calls. */
typedef std::function<void()> dispatch_block_t;

namespace pravel::platform::detail
{
    inline void runDispatchBlock(void* context)
    {
        std::unique_ptr<dispatch_block_t> block(static_cast<dispatch_block_t*>(context));
        if (*block)
            (*block)();
    }
}

inline void dispatch_async(dispatch_queue_t queue, dispatch_block_t block)
{
    if (queue == NULL)
        return;
    dispatch_async_f(queue, new dispatch_block_t(std::move(block)), pravel::platform::detail::runDispatchBlock);
}

inline void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block)
{
    if (when == DISPATCH_TIME_FOREVER || queue == NULL)
        return;   // never runs: nothing to hold on to
    dispatch_after_f(when, queue, new dispatch_block_t(std::move(block)), pravel::platform::detail::runDispatchBlock);
}

inline void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t& block)
{
    dispatch_sync_f(queue, const_cast<dispatch_block_t*>(&block),
                    [](void* context) { (*static_cast<dispatch_block_t*>(context))(); });
}

inline void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block)
{
    dispatch_once_f(predicate, const_cast<dispatch_block_t*>(&block),
                    [](void* context) { (*static_cast<dispatch_block_t*>(context))(); });
}
#endif

#endif
