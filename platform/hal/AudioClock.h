#pragma once

// The audio clock: the one clock that every device's sample time and every engine's cycles follow.
// By default it is the host clock itself. While the server is joined to a JACK server it is JACK's
// frame time, published once a period by the JACK process callback, so simulated, virtual and JACK
// devices all run at the rate of the host's sound card and nothing drifts between them.
//
// Readers take no lock and allocate nothing (IO threads and JACK callbacks read it). Every JACK process
// callback of ours tells the clock the cycle it runs, lock-free; the main client also writes the
// cycle's host times, into two copies by turns, each under a sequence counter.

#include <CoreAudio/CoreAudioTypes.h>

#include "hal/Pulse.h"

#include <atomic>
#include <chrono>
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

    // Lock-free reads (any thread). The last cycle the main client published whole (a writer cancelled
    // mid-write leaves the one before it), false when none was.
    bool lastCycle (JackCycle& cycle) const;
    // The latest cycle any client told, false when none was.
    bool latestFrame (int64_t& frame) const;
    // The 64-bit frame whose low 32 bits are `frame`, closest to the latest cycle told.
    int64_t extend (uint32_t frame) const;

    // JACK's periods as a pulse: the client that tells a cycle first wakes every waiter (a futex
    // wake: never blocks). A waiter passes the count it saw; it returns at the next period, at once if
    // one came since, or after `timeoutNanoseconds`.
    uint32_t periods() const { return pulse.count(); }
    void waitForPeriod (uint32_t seen, int64_t timeoutNanoseconds) const;

    Float64 rate() const { return sampleRate.load (std::memory_order_acquire); }
    void setRate (Float64 rate) { sampleRate.store (rate, std::memory_order_release); }

    // For tests: publish() as JACK leaves it when it cancels the main client's thread between its
    // stores (the cycle told, half of it written, its count odd).
    void publishCancelledMidWrite (uint32_t frame);

private:
    JackClock() = default;

    // The main client's cycles are written by turns into two copies, each under a count that is odd
    // while it is written: a reader takes the newest, which is never the one being written, so a
    // writer cancelled mid-write leaves the cycle before it readable; the next write of that copy
    // starts from an even count again.
    struct Copy
    {
        std::atomic<uint64_t> sequence { 0 };
        std::atomic<int64_t> frame { 0 };
        std::atomic<UInt64> host { 0 }, nextHost { 0 };
        std::atomic<uint32_t> frames { 0 };

        uint64_t beginWrite();
        bool read (JackCycle& cycle) const;
    };

    static constexpr int64_t noFrame = INT64_MIN;
    std::atomic<int64_t> latest { noFrame };
    Copy copies[2];
    std::atomic<uint64_t> published { 0 }; // cycles published since reset(): the newest in copies[(published - 1) % 2]
    std::atomic<Float64> sampleRate { 48000.0 };
    Pulse pulse;
};

// Spans of JACK's timeline (64-bit frames, as the clock extends them) where audio of ours may be
// lost, and whose doing it was. The machine's: a JACK client of ours ran so late that it read a later
// cycle's frame time, or was not run in a cycle (the machine held its thread back, or the server
// skipped it); an IO engine was held back past the JACK cycle that reads its output (runnable, with
// no processor). PRAVEL's own: the same, when the thread waited (a lock, a sleep) or its own
// computing alone made it late (a callback that computed for more than a period; an engine that
// computed for over 50 ms since JACK's period woke it, past the cycle that read its output: see
// IOEngine::threadUse).
// Written by those real-time threads (lock-free, allocates nothing, never blocks); read by tests,
// which do not judge audio on the machine's spans (PRAVEL's own are judged as any frames), and by
// nothing else.
class HeldFrames
{
public:
    static HeldFrames& instance();

    enum class Why : uint32_t
    {
        // The machine's.
        clientLate = 1,  // a client of ours read a cycle's frame time out of turn
        engineHeld = 2,  // an engine finished its cycle after JACK read the cycle's output
        // PRAVEL's own: the same, by the thread's own doing.
        clientComputed = 3, // the client's callback before computed for more than a period (and 50 ms)
        clientWaited = 4,   // the client's callback before waited
        engineComputed = 5, // the engine's own computing reached past JACK's read
        engineWaited = 6,   // the engine waited since JACK's period woke it
    };
    static bool byTheMachine (Why why) { return why == Why::clientLate || why == Why::engineHeld; }
    // "client-late", "engine-held", "client-computed", "client-waited", "engine-computed", "engine-waited".
    static const char* nameOf (Why why);

    struct Span
    {
        int64_t from = 0, to = 0; // [from, to)
        Why why = Why::clientLate;
    };

    // Any thread; the latest `capacity` spans are kept (a span whose place a writer a lap behind is
    // still writing is dropped).
    void add (int64_t from, int64_t to, Why why);
    // What was added since the last clear (the last `capacity` of it), each finished span. Not on a
    // real-time thread (it allocates).
    std::vector<Span> spans() const;

    // A reader that takes what is added in order (spansSince).
    struct Cursor
    {
        uint64_t next = 0; // the first entry not taken yet
        uint64_t lost = 0; // entries passed unread: written over first, dropped, or never finished
        uint64_t waitingAt = UINT64_MAX; // the unfinished entry it stopped at, and since when
        std::chrono::steady_clock::time_point since {};
        // Stopped at an unfinished entry: spans added after it are still to come.
        bool stopped() const { return waitingAt == next; }
    };
    // What was added from the cursor on, in order, up to the first entry still being written. An entry
    // unfinished for `unfinishedLimit` is passed as lost: its writer stopped for good (JACK cancels a
    // client's thread inside its callback), or it was dropped. Not on a real-time thread.
    std::vector<Span> spansSince (Cursor& cursor, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
    static constexpr std::chrono::seconds unfinishedLimit { 1 };
    // A new server's timeline: what was added before is forgotten.
    void clear();

    // add() in its steps, for tests to stop a writer between them as the machine (or a cancellation)
    // can: a place taken for the next entry (false: dropped), the span stored, the entry finished.
    bool take (uint64_t& entry);
    void store (uint64_t entry, int64_t from, int64_t to, Why why);
    void finish (uint64_t entry);

    static constexpr uint64_t capacity = 4096;

private:
    HeldFrames() = default;

    enum class Entry
    {
        finished,
        unfinished, // being written, not begun yet, or dropped
        gone        // written over by a later lap
    };
    Entry read (uint64_t entry, Span& span) const;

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
