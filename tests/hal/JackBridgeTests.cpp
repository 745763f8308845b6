// The fixed-latency rings between the IO engines and JACK, JACK's clock and the record of held frames,
// from several threads at once as they run: engines writing one device, JACK's callback reading it, the
// clock published by every client of ours and read by every engine. Also run under ThreadSanitizer
// (scripts/sanitize-threads.sh).
#include "hal/AudioClock.h"
#include "hal/JackBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace pravel::hal;

constexpr UInt32 capacity = 16384;

// Interleaved stereo of one value.
std::vector<float> block (UInt32 frames, float value)
{
    return std::vector<float> ((size_t) frames * 2, value);
}

// Threads that meet at the start of each lap and leave together, spinning: the writers set off at
// the same moment, so they overlap in every lap.
class LapBarrier
{
public:
    explicit LapBarrier (int parties) : parties (parties) {}

    void arriveAndWait()
    {
        const int lap = laps.load (std::memory_order_acquire);
        if (arrived.fetch_add (1, std::memory_order_acq_rel) + 1 == parties)
        {
            arrived.store (0, std::memory_order_relaxed);
            laps.fetch_add (1, std::memory_order_acq_rel);
            return;
        }
        for (int spins = 0; laps.load (std::memory_order_acquire) == lap; ++spins)
            if (spins >= 1000)
                std::this_thread::yield();
    }

private:
    const int parties;
    std::atomic<int> arrived { 0 }, laps { 0 };
};

TEST (FrameRing, TwoWritersOfOneDeviceNeverLoseASumAndAReaderNeverHearsAFrameHalfWritten)
{
    // A device of eight channels: a frame half written reads with channels that differ.
    constexpr UInt32 width = 8;
    FrameRing ring (width, capacity);
    constexpr UInt32 frames = 256;
    constexpr int laps = 1000;
    const UInt32 channels[] = { width };
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, wrong { 0 };
    std::atomic<int64_t> lapStart { 0 };

    // A reader of a few frames amid the lap being written, read again and again as the writers pass
    // them, as JACK's callback reads: a frame is silence or whole.
    std::thread reader ([&] {
        constexpr UInt32 watched = 4;
        std::vector<std::vector<float>> buffers (width, std::vector<float> (watched));
        float* planes[width];
        for (UInt32 c = 0; c < width; ++c)
            planes[c] = buffers[c].data();
        while (! stop)
        {
            ring.readPlanar (lapStart.load() + frames / 2, watched, planes, width);
            for (UInt32 f = 0; f < watched; ++f)
                for (UInt32 c = 1; c < width; ++c)
                    if (buffers[c][f] != buffers[0][f])
                    {
                        ++torn;
                        break;
                    }
        }
    });

    // Lap by lap, both writers add 1 into the same frames: every frame of a lap ends at 2. The
    // writers live for the whole test and start each lap together with this thread.
    LapBarrier start (3), done (3);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&] {
            const std::vector<float> one ((size_t) frames * width, 1.0f);
            const float* streams[] = { one.data() };
            for (int lap = 0; lap < laps; ++lap)
            {
                start.arriveAndWait();
                ring.mixStreams ((int64_t) lap * frames, frames, streams, channels, 1);
                done.arriveAndWait();
            }
        });
    for (int lap = 0; lap < laps; ++lap)
    {
        const int64_t first = (int64_t) lap * frames;
        lapStart = first;
        start.arriveAndWait();
        done.arriveAndWait();
        std::vector<float> sum ((size_t) frames * width, 0.0f);
        float* into[] = { sum.data() };
        ring.addIntoStreams (first, frames, into, channels, 1);
        for (float v : sum)
            if (v != 2.0f)
                ++wrong;
    }
    for (auto& t : writers)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ (wrong.load(), 0) << "a writer's sum was lost";
    EXPECT_EQ (torn.load(), 0) << "a frame was read while a writer changed it";
}

TEST (FrameRing, MissedFramesAreCountedOnBothSidesWhileTheirWriterWrites)
{
    constexpr UInt32 frames = 256;
    const UInt32 channels[] = { 2 };
    std::vector<float> left (frames), right (frames);
    float* planes[] = { left.data(), right.data() };

    // Engine side writes, JACK side reads: a block never written is missed; long after the last write
    // the writer has stopped, and nothing is counted.
    FrameRing toJack (2, capacity);
    const auto one = block (frames, 0.5f);
    const float* streams[] = { one.data() };
    toJack.mixStreams (100000, frames, streams, channels, 1);
    toJack.readPlanar (100000, frames, planes, 2);
    EXPECT_EQ (toJack.missedFrames(), 0u);
    EXPECT_EQ (left[0], 0.5f);
    toJack.readPlanar (100000 + frames, frames, planes, 2);
    EXPECT_EQ (toJack.missedFrames(), frames);
    EXPECT_EQ (left[0], 0.0f);
    toJack.readPlanar (100000 + 10 * 48000, frames, planes, 2);
    EXPECT_EQ (toJack.missedFrames(), frames);

    // JACK side writes, engine side reads.
    FrameRing fromJack (2, capacity);
    const float* ports[] = { one.data(), one.data() };
    fromJack.storePlanar (100000, frames, ports, 2);
    std::vector<float> into ((size_t) frames * 2, 0.0f);
    float* intoStreams[] = { into.data() };
    fromJack.addIntoStreams (100000 + frames / 2, frames, intoStreams, channels, 1);
    EXPECT_EQ (fromJack.missedFrames(), frames / 2);
}

// What one program plays into a virtual device reaches the programs that record it as numbers only.
TEST (JackBridge, NonFiniteSamplesFromOneProgramNeverReachAnotherThroughAVirtualDevice)
{
    constexpr UInt32 period = 256;
    JackBridge bridge (2, 2, 48000.0, period);
    bridge.passThrough = true;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 0.25f };
    std::vector<float> in1 (period), in2 (period), out1 (period), out2 (period);
    for (UInt32 f = 0; f < period; ++f)
    {
        in1[f] = bad[f % 4];
        in2[f] = 0.25f;
    }
    const float* inputs[] = { in1.data(), in2.data() };
    float* outputs[] = { out1.data(), out2.data() };
    bridge.process (480000, period, inputs, outputs);
    for (UInt32 f = 0; f < period; ++f)
    {
        ASSERT_TRUE (std::isfinite (out1[f])) << f;
        EXPECT_EQ (out1[f], f % 4 == 3 ? 0.25f : 0.0f) << f;
        EXPECT_EQ (out2[f], 0.25f) << f;
    }

    // What the device's engine reads of it is filtered the same way.
    IOCycle cycle;
    cycle.frames = period;
    cycle.clockRate = 48000.0;
    cycle.clockTime = 480000 + 2 * period;
    std::vector<float> heard ((size_t) period * 2, 0.0f);
    float* streams[] = { heard.data() };
    bridge.addFromJack (cycle, streams, { 2 });
    for (UInt32 f = 0; f < period; ++f)
        ASSERT_TRUE (std::isfinite (heard[(size_t) f * 2])) << f;
}

// Every JACK client of ours tells the clock each cycle (one may be held back), the main client with its
// host times: the cycle wakes the waiters once, readers see one whole cycle, and the frames never go
// back.
TEST (JackClock, ReadersAlwaysSeeOneWholeCycleAndWaitersWakeOnEveryPeriod)
{
    for (const int others : { 0, 2 })
    {
        SCOPED_TRACE (std::to_string (others) + " other clients");
        auto& clock = audioclock::JackClock::instance();
        clock.reset();
        constexpr uint32_t period = 256;
        constexpr int cycles = 20000;
        std::atomic<bool> stop { false };
        std::atomic<int> mixed { 0 }, backwards { 0 }, woken { 0 }, wrongFrame { 0 };

        // Every cycle k says: frame k * period, host time k * 1000, next k * 1000 + 1000.
        std::vector<std::thread> readers;
        for (int r = 0; r < 2; ++r)
            readers.emplace_back ([&] {
                audioclock::JackCycle c;
                int64_t last = 0, latest = 0;
                while (! stop)
                {
                    if (clock.lastCycle (c))
                    {
                        const auto k = (UInt64) (c.frame / period);
                        if (c.hostTime != k * 1000 || c.nextHostTime != c.hostTime + 1000 || c.frames != period)
                            ++mixed;
                    }
                    if (clock.latestFrame (latest))
                    {
                        if (latest < last)
                            ++backwards;
                        last = latest;
                    }
                }
            });
        std::thread waiter ([&] {
            while (! stop)
            {
                const auto seen = clock.periods();
                clock.waitForPeriod (seen, 20000000);
                if (clock.periods() != seen)
                    ++woken;
            }
        });

        // The clients go through the cycles together, as ours do, each a little out of step.
        const auto pulsesBefore = clock.periods();
        LapBarrier lap (others + 1);
        std::vector<std::thread> clients;
        for (int client = 0; client <= others; ++client)
            clients.emplace_back ([&, client] {
                for (int k = 1; k <= cycles; ++k)
                {
                    if (k % 64 == 0)
                        lap.arriveAndWait();
                    const auto frame = (uint32_t) (k * period);
                    const int64_t told = client == 0 ? clock.publish (frame, (UInt64) k * 1000, (UInt64) k * 1000 + 1000, period)
                                                     : clock.advance (frame);
                    if (told != (int64_t) frame)
                        ++wrongFrame;
                }
            });
        for (auto& t : clients)
            t.join();
        int64_t latest = 0;
        ASSERT_TRUE (clock.latestFrame (latest));
        EXPECT_EQ (latest, (int64_t) cycles * period);
        EXPECT_EQ (clock.periods() - pulsesBefore, (uint32_t) cycles) << "a cycle woke the waiters twice, or not at all";
        EXPECT_EQ (wrongFrame.load(), 0);

        stop = true;
        clock.publish ((uint32_t) ((cycles + 1) * period), (UInt64) (cycles + 1) * 1000, (UInt64) (cycles + 2) * 1000, period);
        for (auto& t : readers)
            t.join();
        waiter.join();
        clock.reset();
        EXPECT_EQ (mixed.load(), 0) << "a reader saw parts of two cycles";
        EXPECT_EQ (backwards.load(), 0) << "a reader saw the clock go back";
        EXPECT_GT (woken.load(), 0);
    }
}

// The real-time threads' record of held frames: written from several threads while a test reads it,
// each span read whole; the latest are kept, and a new server's clear forgets the earlier ones.
TEST (HeldFrames, SpansWrittenFromSeveralThreadsAreReadWholeAndAClearForgetsThem)
{
    auto& held = audioclock::HeldFrames::instance();
    held.clear();
    constexpr int writers = 3, each = 200000; // many laps of what the record keeps
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    // Writer w's span k: [k, k + w + 1), why w % 2 + 1.
    auto whole = [] (const audioclock::HeldFrames::Span& s) {
        const auto w = s.to - s.from - 1;
        return w >= 0 && w < writers && (uint32_t) s.why == (uint32_t) (w % 2 + 1);
    };
    std::thread reader ([&] {
        while (! stop)
            for (const auto& s : held.spans())
                if (! whole (s))
                    ++torn;
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            for (int k = 0; k < each; ++k)
                held.add (k, k + w + 1, (audioclock::HeldFrames::Why) (w % 2 + 1));
        });
    for (auto& t : threads)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0) << "a span read half written";

    // The latest are kept, the last one added among them (a lap from one thread: under contention a
    // span whose place a writer a lap behind still writes is dropped).
    for (int k = 0; k < (int) audioclock::HeldFrames::capacity; ++k)
        held.add (k, k + 1, audioclock::HeldFrames::Why::clientLate);
    held.add (-5, -4, audioclock::HeldFrames::Why::clientLate);
    const auto kept = held.spans();
    EXPECT_EQ (kept.size(), (size_t) audioclock::HeldFrames::capacity);
    EXPECT_TRUE (std::all_of (kept.begin(), kept.end() - 1, whole));
    EXPECT_EQ (kept.back().from, -5);
    EXPECT_EQ (kept.back().to, -4);

    held.clear();
    EXPECT_TRUE (held.spans().empty());
    held.add (10, 20, audioclock::HeldFrames::Why::engineHeld);
    ASSERT_EQ (held.spans().size(), 1u);
    EXPECT_EQ (held.spans()[0].from, 10);
    EXPECT_EQ (held.spans()[0].to, 20);
    held.clear();
}

// A writer of the record stopped between its steps: held back by the machine (it finishes later), or
// stopped for good (JACK cancels a client's thread inside its callback). A reader that takes the spans
// in order, as the built program's record file does, never passes one still being written, and is
// not stuck for good by one never finished: it passes it after a while, counted as lost.
TEST (HeldFrames, AReaderInOrderWaitsForASpanBeingWrittenAndPassesOneNeverFinished)
{
    using Why = audioclock::HeldFrames::Why;
    auto& held = audioclock::HeldFrames::instance();
    struct Row
    {
        const char* writer;
        bool finishes;
    };
    for (const Row& row : { Row { "held back by the machine", true }, Row { "stopped for good", false } })
    {
        SCOPED_TRACE (row.writer);
        held.clear();
        audioclock::HeldFrames::Cursor cursor;
        const auto start = std::chrono::steady_clock::now();
        held.add (1, 2, Why::clientLate);
        uint64_t stopped = 0;
        ASSERT_TRUE (held.take (stopped));
        held.store (stopped, 3, 4, Why::engineHeld);
        held.add (5, 6, Why::clientComputed);

        const auto first = held.spansSince (cursor, start);
        ASSERT_EQ (first.size(), 1u);
        EXPECT_EQ (first[0].from, 1);
        EXPECT_TRUE (cursor.stopped());
        EXPECT_TRUE (held.spansSince (cursor, start + std::chrono::milliseconds (500)).empty());

        if (row.finishes)
            held.finish (stopped);
        const auto rest = held.spansSince (cursor, start + (row.finishes ? std::chrono::milliseconds (600) : audioclock::HeldFrames::unfinishedLimit + std::chrono::milliseconds (600)));
        std::vector<int64_t> froms;
        for (const auto& s : rest)
            froms.push_back (s.from);
        EXPECT_EQ (froms, row.finishes ? (std::vector<int64_t> { 3, 5 }) : (std::vector<int64_t> { 5 }));
        EXPECT_EQ (cursor.lost, row.finishes ? 0u : 1u);
        EXPECT_FALSE (cursor.stopped());
        if (! row.finishes)
            held.finish (stopped); // its place is free for the next lap again
    }
    held.clear();
}

// A writer a lap behind, held back by the machine between its stores, keeps its place: the span a lap
// after it is dropped, never mixed with the stores it makes later (a span no one wrote, read whole).
TEST (HeldFrames, AWriterALapBehindKeepsItsPlace)
{
    using Why = audioclock::HeldFrames::Why;
    auto& held = audioclock::HeldFrames::instance();
    held.clear();
    uint64_t behind = 0;
    ASSERT_TRUE (held.take (behind));
    for (int k = 0; k < (int) audioclock::HeldFrames::capacity; ++k)
        held.add (k, k + 1, Why::clientLate);
    held.store (behind, -100, -50, Why::engineHeld);
    for (const auto& s : held.spans())
        ASSERT_EQ (s.to - s.from, 1) << "a span no one wrote: " << s.from << " to " << s.to;
    held.finish (behind);
    held.clear();
}

// JACK cancels the main client's thread inside its callback when it deactivates the client: one
// cancelled between the clock's stores leaves the cycle before readable, and a clock that a new
// connection's first cycles, or the same connection's next, are read from.
TEST (JackClock, AMainClientCancelledMidWriteLeavesAClockThatReads)
{
    auto& clock = audioclock::JackClock::instance();
    constexpr uint32_t period = 256;
    struct Row
    {
        const char* next;
        bool newConnection;
    };
    for (const Row& row : { Row { "a new connection's first cycles", true }, Row { "the same connection's next cycles", false } })
    {
        SCOPED_TRACE (row.next);
        clock.reset();
        for (uint32_t k = 1; k <= 3; ++k)
            clock.publish (k * period, k * 1000, k * 1000 + 1000, period);
        clock.publishCancelledMidWrite (4 * period);
        audioclock::JackCycle c;
        EXPECT_TRUE (clock.lastCycle (c)) << "the cycle before the cancelled write";
        EXPECT_EQ (c.frame, 3 * period);

        if (row.newConnection)
            clock.reset();
        const uint32_t first = row.newConnection ? 1000 * period : 5 * period;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t frame = first + k * period;
            clock.publish (frame, frame * 10ull, frame * 10ull + 2560, period);
            EXPECT_TRUE (clock.lastCycle (c)) << "cycle " << k;
            EXPECT_EQ (c.frame, frame);
            EXPECT_EQ (c.hostTime, frame * 10ull);
            EXPECT_EQ (c.nextHostTime, frame * 10ull + 2560);
        }
    }
    clock.reset();
}

TEST (JackClock, TheFrameTimeGoesOnPastTheWrapOfJacks32Bits)
{
    auto& clock = audioclock::JackClock::instance();
    clock.reset();
    const uint32_t before = 0xFFFFFF00u;
    clock.publish (before, 1000, 2000, 256);
    clock.publish (before + 256u, 2000, 3000, 256); // wraps to 0
    audioclock::JackCycle c;
    ASSERT_TRUE (clock.lastCycle (c));
    EXPECT_EQ (c.frame, (int64_t) before + 256);
    EXPECT_EQ (clock.extend (5u), (int64_t) 0x100000000ll + 5);
    // Another client of ours, late, tells the cycle before: the clock stays.
    EXPECT_EQ (clock.advance (before), (int64_t) before);
    EXPECT_EQ (clock.advance (before + 512u), (int64_t) 0x100000000ll + 256);
    int64_t latest = 0;
    ASSERT_TRUE (clock.latestFrame (latest));
    EXPECT_EQ (latest, (int64_t) 0x100000000ll + 256);
    clock.reset();
}
} // namespace
