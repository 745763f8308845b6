// The fixed-latency rings between the IO engines and JACK, and JACK's clock, from several threads at
// once as they run: engines writing one device, JACK's callback reading it, the clock published by
// one thread and read by every engine. Also run under ThreadSanitizer (scripts/sanitize-threads.sh).
#include "hal/AudioClock.h"
#include "hal/JackBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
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

TEST (JackClock, ReadersAlwaysSeeOneWholeCycleAndWaitersWakeOnEveryPeriod)
{
    auto& clock = audioclock::JackClock::instance();
    clock.reset();
    constexpr uint32_t period = 256;
    constexpr int cycles = 20000;
    std::atomic<bool> stop { false };
    std::atomic<int> mixed { 0 }, woken { 0 };

    // Every cycle k says: frame k * period, host time k * 1000, next k * 1000 + 1000.
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back ([&] {
            audioclock::JackCycle c;
            while (! stop)
                if (clock.lastCycle (c))
                {
                    const auto k = (UInt64) (c.frame / period);
                    if (c.hostTime != k * 1000 || c.nextHostTime != c.hostTime + 1000 || c.frames != period)
                        ++mixed;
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

    for (int k = 1; k <= cycles; ++k)
        clock.publish ((uint32_t) (k * period), (UInt64) k * 1000, (UInt64) k * 1000 + 1000, period);
    audioclock::JackCycle last;
    ASSERT_TRUE (clock.lastCycle (last));
    EXPECT_EQ (last.frame, (int64_t) cycles * period);

    stop = true;
    clock.publish ((uint32_t) ((cycles + 1) * period), (UInt64) (cycles + 1) * 1000, (UInt64) (cycles + 2) * 1000, period);
    for (auto& t : readers)
        t.join();
    waiter.join();
    clock.reset();
    EXPECT_EQ (mixed.load(), 0) << "a reader saw parts of two cycles";
    EXPECT_GT (woken.load(), 0);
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
    clock.reset();
}
} // namespace
