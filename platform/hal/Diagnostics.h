#pragma once

// Fault injection and the call journal behind the client calls. Both cost two relaxed atomic
// loads per call while unused. Also the steps of the JACK host's opening of a client, and stalls put
// into the audio threads, for tests (a relaxed load per callback or cycle while unused).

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

// A stall asked for (test::stallNextJackCallback, test::stallNextJackClockedCycle): milliseconds, less
// than 0 for a sleep; 0 for none.
extern std::atomic<int> jackCallbackStall, jackClockedCycleStall;
extern std::atomic<AudioObjectID> jackClockedCycleStallDevice;
extern std::atomic<bool> jackOpenRefused; // test::refuseNextJackClientOpen
void stall (int milliseconds); // computes, or sleeps for a negative count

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

// In a JACK process callback of ours that carries a device (real-time: no lock, no allocation).
inline void jackCallbackStalls()
{
    if (jackCallbackStall.load (std::memory_order_relaxed) != 0)
        stall (jackCallbackStall.exchange (0));
}

// In an IO cycle of the device's engine on JACK's clock.
inline void jackClockedCycleStalls (AudioObjectID device)
{
    if (jackClockedCycleStall.load (std::memory_order_relaxed) != 0
        && jackClockedCycleStallDevice.load (std::memory_order_relaxed) == device)
        stall (jackClockedCycleStall.exchange (0));
}
} // namespace pravel::hal::diagnostics
