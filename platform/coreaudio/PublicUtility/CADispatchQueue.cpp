/*
 * Creates and releases one serial queue and sends every member and global shortcut through two
 * helpers, one for immediate sync or async dispatch and one for delayed dispatch.
 */
#include "CADispatchQueue.h"

#include <cstdint>
#include <utility>

CADispatchQueue::CADispatchQueue(const char* inName)
    : mDispatchQueue(dispatch_queue_create(inName, DISPATCH_QUEUE_SERIAL)) {}

// Drops the reference that dispatch_queue_create returned.
CADispatchQueue::~CADispatchQueue() { dispatch_release(mDispatchQueue); }

void CADispatchQueue::DispatchOn(dispatch_queue_t inQueue, bool inDoSync, dispatch_block_t inTask)
{
    // A null block is dropped here instead of being handed to libdispatch.
    if (! inTask)
        return;
    // A synchronous dispatch blocks the caller until the task has run, so calling it from a task
    // already on the same serial queue would wait on itself.
    if (inDoSync)
        dispatch_sync(inQueue, inTask);
    else
        dispatch_async(inQueue, std::move(inTask));
}

void CADispatchQueue::DispatchAfterOn(dispatch_queue_t inQueue, UInt64 inNanoseconds, dispatch_block_t inTask)
{
    if (! inTask)
        return;
    // dispatch_time takes a signed delta, so delays above INT64_MAX nanoseconds are clamped; for
    // example, a delay of 2^64−1 becomes INT64_MAX.
    const int64_t delta = inNanoseconds > static_cast<UInt64>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(inNanoseconds);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delta), inQueue, std::move(inTask));
}

void CADispatchQueue::Dispatch(bool inDoSync, dispatch_block_t inTask) const
{
    DispatchOn(mDispatchQueue, inDoSync, std::move(inTask));
}

void CADispatchQueue::Dispatch(UInt64 inNanoseconds, dispatch_block_t inTask) const
{
    DispatchAfterOn(mDispatchQueue, inNanoseconds, std::move(inTask));
}

void CADispatchQueue::Dispatch_Global(bool inDoSync, dispatch_block_t inTask)
{
    DispatchOn(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), inDoSync, std::move(inTask));
}

void CADispatchQueue::Dispatch_Global(UInt64 inNanoseconds, dispatch_block_t inTask)
{
    DispatchAfterOn(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), inNanoseconds, std::move(inTask));
}

CADispatchQueue& CADispatchQueue::GetGlobalSerialQueue()
{
    // Never destroyed: work may still be queued on it at exit.
    static CADispatchQueue* queue = new CADispatchQueue("CADispatchQueue::GlobalSerialQueue");
    return *queue;
}
