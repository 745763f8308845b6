#pragma once

// The audio clock: the one clock that every device's sample time and every engine's cycles follow.
// By default it is the host clock itself. While the server is joined to a JACK server it is JACK's
// frame time, published once a period by the JACK process callback, so simulated, virtual and JACK
// devices all run at the rate of the host's sound card and nothing drifts between them.
//
// Readers take no lock and allocate nothing (IO threads and JACK callbacks read it). Every JACK process
// callback of ours tells the clock the cycle it runs, lock-free; the main client also writes the
// cycle's host times, through a sequence counter.

#include <CoreAudio/CoreAudioTypes.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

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

    // In every JACK process callback of ours, first: the cycle that runs now. `frame` is JACK's 32-bit
    // frame time, extended here to 64 bits (returned; the first cycle after reset() starts the
    // extension). The first client to tell a cycle moves the clock on and wakes the waiters; a cycle
    // told already, or an earlier one from a client that ran late, changes nothing. Every client
    // tells, so the engines wake on time when the machine holds one client's thread back. Lock-free
    // and allocates nothing: JACK cancels a client's thread when it deactivates the client, even
    // inside its callback, so nothing may be held there.
    int64_t advance (uint32_t frame);
    // In the main client's process callback (its one thread), instead: the same, with the cycle's host
    // time, the host time of the next cycle (JACK's estimate) and its frames.
    int64_t publish (uint32_t frame, UInt64 hostTime, UInt64 nextHostTime, uint32_t frames);
    // Forgets the cycles told (a new connection to a server).
    void reset();
    bool hasCycle() const { return published.load (std::memory_order_acquire) > 0; }

    // Lock-free reads (any thread). The last cycle the main client published, false when none was (or
    // its writer never finished: its thread was cancelled).
    bool lastCycle (JackCycle& cycle) const;
    // The latest cycle any client told, false when none was.
    bool latestFrame (int64_t& frame) const;
    // The 64-bit frame whose low 32 bits are `frame`, closest to the latest cycle told.
    int64_t extend (uint32_t frame) const;

    // JACK's periods as a pulse: the client that tells a cycle first wakes every waiter (a futex
    // wake: never blocks). A waiter passes the count it saw; it returns at the next period, at once if
    // one came since, or after `timeoutNanoseconds`.
    uint32_t periods() const { return pulse.load (std::memory_order_acquire); }
    void waitForPeriod (uint32_t seen, int64_t timeoutNanoseconds) const;

    Float64 rate() const { return sampleRate.load (std::memory_order_acquire); }
    void setRate (Float64 rate) { sampleRate.store (rate, std::memory_order_release); }

private:
    JackClock() = default;

    static constexpr int64_t noFrame = INT64_MIN;
    std::atomic<int64_t> latest { noFrame };
    std::atomic<uint64_t> sequence { 0 }; // odd while the main client is between its stores
    std::atomic<int64_t> frame64 { 0 };
    std::atomic<UInt64> host { 0 }, nextHost { 0 };
    std::atomic<uint32_t> period { 0 };
    std::atomic<uint64_t> published { 0 };
    std::atomic<Float64> sampleRate { 48000.0 };
    mutable std::atomic<uint32_t> pulse { 0 };
};

// Spans of JACK's timeline (64-bit frames, as the clock extends them) where audio of ours may be
// lost through no fault of ours: a JACK client of ours ran so late that it read a later cycle's frame
// time, or was not run in a cycle (the machine held its thread back, or the server skipped it); an
// IO engine was held back past the JACK cycle that reads its output without waiting for anything
// (runnable, with no processor). Written by those real-time threads (lock-free, allocates nothing,
// never blocks); read by tests, which do not judge audio there, and by nothing else. A thread that
// waited (a lock, a sleep) records nothing: a loss it caused is its own.
class HeldFrames
{
public:
    static HeldFrames& instance();

    enum class Why : uint32_t
    {
        clientLate = 1,  // a client of ours read a cycle's frame time out of turn
        engineHeld = 2,  // an engine finished its cycle after JACK read the cycle's output
    };
    struct Span
    {
        int64_t from = 0, to = 0; // [from, to)
        Why why = Why::clientLate;
    };

    // Any thread; the latest `capacity` spans are kept (a span whose place a writer a lap behind is
    // still writing is dropped).
    void add (int64_t from, int64_t to, Why why);
    // What was added since the last clear (the last `capacity` of it). Not on a real-time thread (it
    // allocates).
    std::vector<Span> spans() const;
    // The same from `cursor` on (a count of spans added, 0 for all), which moves past what is returned.
    std::vector<Span> spansSince (uint64_t& cursor) const;
    // A new server's timeline: what was added before is forgotten.
    void clear();

    static constexpr uint64_t capacity = 4096;

private:
    HeldFrames() = default;

    struct Slot
    {
        std::atomic<uint64_t> sequence { 0 }; // 2n + 1 while entry n is written, 2n + 2 once it is
        std::atomic<int64_t> from { 0 }, to { 0 };
        std::atomic<uint32_t> why { 0 };
    };
    Slot slots[capacity];
    std::atomic<uint64_t> next { 0 }, firstKept { 0 };
};

// Makes JACK's frame time the audio clock (true) or the host clock again (false). Every running
// engine starts again on the new clock. Not on an IO thread.
void useJackClock (bool use);
} // namespace pravel::hal::audioclock
