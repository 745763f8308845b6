#pragma once

// Fault injection and the call journal behind the client calls. Both cost two relaxed atomic
// loads per call while unused. Also the steps of the JACK host's opening of a client, for tests.

#include "hal/TestHooks.h"

#include <atomic>

namespace pravel::hal::diagnostics
{
extern std::atomic<bool> faultsArmed;
extern std::atomic<bool> journaling;
extern std::atomic<bool> jackStepsWatched;

// True when an injected fault answers the call (its status in `status`); throws for a throwing fault.
bool injected (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus& status);
void record (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus status);
void reachedJackStep (test::JackClientStep step, const std::string& client);

inline bool checkFault (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus& status)
{
    return faultsArmed.load (std::memory_order_relaxed) && injected (call, object, address, status);
}

inline void journal (test::Call call, AudioObjectID object, const AudioObjectPropertyAddress* address, OSStatus status)
{
    if (journaling.load (std::memory_order_relaxed))
        record (call, object, address, status);
}

inline void jackClientStep (test::JackClientStep step, const std::string& client)
{
    if (jackStepsWatched.load (std::memory_order_relaxed))
        reachedJackStep (step, client);
}
} // namespace pravel::hal::diagnostics
