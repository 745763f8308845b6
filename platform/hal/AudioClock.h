#pragma once

// The audio clock: the one clock that every device's sample time and every engine's cycles follow.
// By default it is the host clock itself. While the server is joined to a JACK server it is JACK's
// frame time, published once a period by the JACK process callback, so simulated, virtual and JACK
// devices all run at the rate of the host's sound card and nothing drifts between them.
//
// Readers take no lock and allocate nothing (IO threads and JACK callbacks read it); the JACK side
// writes from a single thread (one process callback) through a sequence counter.

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <cstdint>

namespace pravel::hal::audioclock
{
// The clock's reading, in seconds, at a host time, and the host time of a reading.
Float64 secondsAt (UInt64 hostTime);
UInt64 hostTimeAt (Float64 seconds);
// True while the host clock is the audio clock (always in stepped mode).
bool isHostClock();

// JACK's frame time as the audio clock. One cycle of the clock: the 64-bit frame at the cycle's
// start, its host time and the host time of the next cycle (JACK's filtered estimate), and the
// frames per cycle.
struct JackCycle
{
    int64_t frame = 0;
    UInt64 hostTime = 0, nextHostTime = 0;
    uint32_t frames = 0;
};

class JackClock
{
public:
    static JackClock& instance();

    // On the one publishing thread (the JACK process callback): the cycle that starts now. `frame`
    // is JACK's 32-bit frame time, extended here to 64 bits; the first cycle after reset() starts
    // the extension. Allocates nothing, takes no lock.
    void publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames);
    // Forgets the published cycles (a new connection to a server).
    void reset();
    bool hasCycle() const { return published.load (std::memory_order_acquire) > 0; }

    // Lock-free reads (any thread): the last cycle published, false when none was.
    bool lastCycle (JackCycle& cycle) const;
    // The 64-bit frame whose low 32 bits are `frame`, closest to the last published cycle.
    int64_t extend (uint32_t frame) const;

    // JACK's periods as a pulse: the publishing thread wakes every waiter after each cycle it
    // publishes (a futex wake: no lock, never blocks). A waiter passes the count it saw; it returns
    // at the next period, at once if one came since, or after `timeoutNanoseconds`.
    uint32_t periods() const { return pulse.load (std::memory_order_acquire); }
    void waitForPeriod (uint32_t seen, int64_t timeoutNanoseconds) const;

    Float64 rate() const { return sampleRate.load (std::memory_order_acquire); }
    void setRate (Float64 rate) { sampleRate.store (rate, std::memory_order_release); }

private:
    JackClock() = default;

    std::atomic<uint64_t> sequence { 0 }; // odd while the writer is between its stores
    std::atomic<int64_t> frame64 { 0 };
    std::atomic<UInt64> host { 0 }, nextHost { 0 };
    std::atomic<uint32_t> period { 0 };
    std::atomic<uint32_t> last32 { 0 };
    std::atomic<uint64_t> published { 0 };
    std::atomic<Float64> sampleRate { 48000.0 };
    mutable std::atomic<uint32_t> pulse { 0 };
};

// Makes JACK's frame time the audio clock (true) or the host clock again (false). Every running
// engine starts again on the new clock. Not on an IO thread.
void useJackClock (bool use);
} // namespace pravel::hal::audioclock
