#pragma once

// Fault injection and the call journal behind the client calls. Both cost two relaxed atomic
// loads per call while unused.

#include "hal/TestHooks.h"

#include <atomic>

namespace pravel::hal::diagnostics
{
extern std::atomic<bool> faultsArmed;
extern std::atomic<bool> journaling;

// True when an injected fault answers the call (its status in `status`); throws for a throwing fault.
bool injected (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus& status);
void record (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus status);

inline bool checkFault (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus& status)
{
    return faultsArmed.load (std::memory_order_relaxed) && injected (call, object, address, status);
}

inline void journal (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus status)
{
    if (journaling.load (std::memory_order_relaxed))
        record (call, object, address, status);
}
} // namespace pravel::hal::diagnostics
