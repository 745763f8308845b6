// A thin owner of one serial dispatch queue, and shortcuts to the global queues.
//
// Work handed to a queue still runs after the owner is destroyed; whatever it touches must outlive
// it or be invalidated first.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <dispatch/dispatch.h>

class CADispatchQueue
{
public:
    explicit CADispatchQueue(const char* inName);
    ~CADispatchQueue();

    CADispatchQueue(const CADispatchQueue&) = delete;
    CADispatchQueue& operator=(const CADispatchQueue&) = delete;

    dispatch_queue_t GetDispatchQueue() const { return mDispatchQueue; }

    // Runs the task on the queue, waiting for it when inDoSync is set.
    void Dispatch(bool inDoSync, dispatch_block_t inTask) const;
    // Runs the task on the queue after the delay, in host-clock nanoseconds.
    void Dispatch(UInt64 inNanoseconds, dispatch_block_t inTask) const;

    // The same on the default-priority global queue.
    static void Dispatch_Global(bool inDoSync, dispatch_block_t inTask);
    static void Dispatch_Global(UInt64 inNanoseconds, dispatch_block_t inTask);

    // One process-wide serial queue for work that must not overlap.
    static CADispatchQueue& GetGlobalSerialQueue();

private:
    static void DispatchOn(dispatch_queue_t inQueue, bool inDoSync, dispatch_block_t inTask);
    static void DispatchAfterOn(dispatch_queue_t inQueue, UInt64 inNanoseconds, dispatch_block_t inTask);

    dispatch_queue_t mDispatchQueue;
};
