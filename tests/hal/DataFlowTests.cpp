// Audio through the whole simulated system: an application's tone, routed by the capture device,
// read from an input aggregate, written to a driver's loopback device and read back by another client.

#include "HalTestSupport.h"

#include "hal/AudioClock.h"
#include "hal/IOEngine.h"

#include <mach/mach_time.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

namespace pravel::hal::testing
{
namespace
{
class DataFlowTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        auto world = basicWorld();
        world.applications = { { "Tone", "com.example.tone", 601, { { 61, true, TestSignal::sine (1000.0, 0.5f) } } } };
        world.driverBundles = { HAL_TEST_DRIVER_BUNDLE };
        start (world);
        capture = test::deviceForUID ("ZOrbrookDevice_UID20");
        loopback = deviceWithUID ("HalTestLoopback_UID");
    }

    void sendToCapture (AudioObjectPropertySelector selector, CFDictionaryRef element)
    {
        CFArrayRef list = CFArrayCreate (nullptr, (const void**) &element, 1, &kCFTypeArrayCallBacks);
        const auto a = address (selector);
        ASSERT_EQ (AudioObjectSetPropertyData (capture, &a, 0, nullptr, sizeof list, &list), 0);
        CFRelease (list);
    }

    static CFDictionaryRef numbers (const std::vector<std::pair<CFStringRef, double>>& entries, bool asFloat)
    {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
        for (auto& [key, value] : entries)
        {
            CFNumberRef n = nullptr;
            if (asFloat && CFStringCompare (key, CFSTR ("vol"), 0) == kCFCompareEqualTo)
            {
                const Float32 f = (Float32) value;
                n = CFNumberCreate (nullptr, kCFNumberFloat32Type, &f);
            }
            else
            {
                const SInt32 i = (SInt32) value;
                n = CFNumberCreate (nullptr, kCFNumberSInt32Type, &i);
            }
            CFDictionarySetValue (d, key, n);
            CFRelease (n);
        }
        return d;
    }

    AudioObjectID capture = 0, loopback = 0;
};

TEST_F (DataFlowTest, AnApplicationsToneArrivesWholeAtTheReaderOfALoopbackDevice)
{
    test::setSteppedIO (true);
    ASSERT_NE (loopback, 0u);
    ASSERT_EQ (setValue (loopback, address (kAudioDevicePropertyNominalSampleRate), 48000.0), 0);
    ASSERT_TRUE (test::settle());

    // The mixer's requests: the tone's client onto pair 2/3, at half volume.
    CFDictionaryRef route = numbers ({ { CFSTR ("cid"), 61 }, { CFSTR ("rt1"), 2 }, { CFSTR ("rt2"), 3 } }, false);
    CFDictionaryRef volume = numbers ({ { CFSTR ("cid"), 61 }, { CFSTR ("vol"), 0.5 } }, true);
    sendToCapture ('rout', route);
    sendToCapture ('apsv', volume);
    CFRelease (route);
    CFRelease (volume);

    const AudioObjectID inputs = makeAggregate ("com.ob.pravel.inputs", { "ZOrbrookDevice_UID20", "MIC_UID" });
    const AudioObjectID outputs = makeAggregate ("com.ob.pravel.outputs", { "ZOrbrookDevice_UID20", "HalTestLoopback_UID" });
    ASSERT_NE (inputs, 0u);
    ASSERT_NE (outputs, 0u);
    for (auto aggregate : { inputs, outputs })
        ASSERT_EQ (setValue<UInt32> (aggregate, address (kAudioDevicePropertyBufferFrameSize), 256), 0);
    ASSERT_EQ (setValue<UInt32> (loopback, address (kAudioDevicePropertyBufferFrameSize), 256), 0);

    // The mixer: reads channels 2 and 3 of the input aggregate and plays them into the loopback
    // device through the output aggregate (whose inputs it leaves alone).
    std::deque<float> fifo;
    IOClient mixerIn (inputs, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp&, AudioBufferList&,
                                   const AudioTimeStamp&) {
        const auto left = channelOf (in, 0, 2), right = channelOf (in, 0, 3);
        for (size_t f = 0; f < left.size(); ++f)
        {
            fifo.push_back (left[f]);
            fifo.push_back (right[f]);
        }
    });
    IOClient mixerOut (outputs, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList& out,
                                     const AudioTimeStamp&) {
        ASSERT_EQ (out.mNumberBuffers, 2u);
        auto* samples = static_cast<float*> (out.mBuffers[1].mData);
        for (UInt32 i = 0; i < 256 * 2 && ! fifo.empty(); ++i)
        {
            samples[i] = fifo.front();
            fifo.pop_front();
        }
    });
    ASSERT_EQ (mixerOut.useStreams (true, { 0, 0 }), 0);

    // A second client records from the loopback device.
    std::vector<float> left, right;
    IOClient recorder (loopback, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp&, AudioBufferList&,
                                      const AudioTimeStamp&) {
        const auto l = channelOf (in, 0, 0), r = channelOf (in, 0, 1);
        left.insert (left.end(), l.begin(), l.end());
        right.insert (right.end(), r.begin(), r.end());
    });

    ASSERT_EQ (mixerIn.start(), 0);
    ASSERT_EQ (mixerOut.start(), 0);
    ASSERT_EQ (recorder.start(), 0);
    test::runIO (1'000'000'000); // one second

    ASSERT_GE (left.size(), 46000u);
    EXPECT_EQ (left, right);
    const auto first = std::find_if (left.begin(), left.end(), [] (float v) { return v != 0.0f; }) - left.begin();
    ASSERT_LT (first, 2048); // a few buffers of latency, no more

    // A whole sine of 1 kHz at a quarter of full scale: every sample follows from the two before it,
    // which a gap or a repeated buffer would break.
    const double k = 2.0 * std::cos (2.0 * M_PI * 1000.0 / 48000.0);
    float peak = 0.0f;
    for (size_t n = (size_t) first + 2; n < left.size(); ++n)
    {
        ASSERT_NEAR (left[n], k * left[n - 1] - left[n - 2], 2.0e-5) << "at sample " << n;
        peak = std::max (peak, std::fabs (left[n]));
    }
    EXPECT_NEAR (peak, 0.25f, 0.001f);
}

// JACK's clock without a server: a thread that tells the clock a period of 256 frames at 48 kHz on
// time, as the main client's callback does, while it lives.
class JackClockStandIn
{
public:
    JackClockStandIn()
    {
        auto& clock = audioclock::JackClock::instance();
        clock.reset();
        clock.setRate (48000.0);
        publish();
        periods = std::thread ([this] {
            IOEngine::makeAudioThread();
            const auto start = std::chrono::steady_clock::now();
            for (int64_t k = 1; ! stop; ++k)
            {
                std::this_thread::sleep_until (start + std::chrono::nanoseconds (k * periodNanoseconds));
                publish();
            }
        });
        audioclock::useJackClock (true);
    }

    ~JackClockStandIn()
    {
        audioclock::useJackClock (false);
        stop = true;
        periods.join();
        audioclock::JackClock::instance().reset();
    }

private:
    static constexpr int64_t periodNanoseconds = 256 * 1000000000ll / 48000;
    void publish()
    {
        const UInt64 now = mach_absolute_time();
        audioclock::JackClock::instance().publish ((uint32_t) frame, now, now + (UInt64) periodNanoseconds, 256);
        frame += 256;
    }
    int64_t frame = 0;
    std::atomic<bool> stop { false };
    std::thread periods;
};

// No cycle is lost: each follows the one before by one buffer, on the host clock as on JACK's. A cycle
// held back (a proc that took 150 ms, as a machine busy with other work can hold every thread back)
// makes the next ones late, and they are caught up rather than skipped, so the devices' timelines have
// no gap. Held back more than a second (a stopped process), the engine starts again from now rather
// than rush through them: one gap, of the time it was held.
TEST_F (DataFlowTest, AFourDeviceAggregateRunsInRealTimeWithoutMissingACycle)
{
    const AudioObjectID aggregate = makeAggregate ("com.ob.pravel.realtime",
                                                   { "ZOrbrookDevice_UID20", "MIC_UID", "INTERFACE_UID", "SPEAKERS_UID" });
    ASSERT_NE (aggregate, 0u);
    const UInt64 wanted = 48000 * 2 / 512; // two seconds

    struct Row
    {
        const char* what;
        int heldMilliseconds; // in the proc of one cycle, half way
        bool startsAgain = false;
    };
    const Row rows[] = { { "as it runs", 0 }, { "with a cycle held back 150 ms", 150 }, { "with a cycle held back 1.5 s", 1500, true } };
    for (const bool onJacksClock : { false, true })
    for (const auto& row : rows)
    {
        SCOPED_TRACE (onJacksClock ? "on JACK's clock" : "on the host clock");
        SCOPED_TRACE (row.what);
        std::optional<JackClockStandIn> jack;
        if (onJacksClock)
            jack.emplace();
        // A systematic fault misses cycles every time; a machine busy with other work can make one run
        // late by chance, so a run gets up to three tries.
        for (int attempt = 1;; ++attempt)
        {
            std::mutex lock;
            std::condition_variable done;
            UInt64 cycles = 0;
            IOClient client (aggregate, [&] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList&,
                                             const AudioTimeStamp&) {
                UInt64 cycle = 0;
                {
                    std::lock_guard<std::mutex> guard (lock);
                    cycle = ++cycles;
                    if (cycle == wanted)
                        done.notify_all();
                }
                if (cycle == wanted / 2 && row.heldMilliseconds > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (row.heldMilliseconds));
            });
            const UInt64 missedBefore = test::missedIOCycles (aggregate);
            ASSERT_EQ (client.start(), 0);
            {
                std::unique_lock<std::mutex> guard (lock);
                ASSERT_TRUE (done.wait_for (guard, std::chrono::seconds (20), [&] { return cycles >= wanted; }));
            }
            ASSERT_EQ (client.stop(), 0);
            EXPECT_TRUE (std::all_of (client.threads.begin(), client.threads.end(),
                                      [&] (std::thread::id t) { return t == client.threads.front(); }));
            // Unless held back, no cycle started more than a buffer late; each followed the one before by
            // one buffer. On JACK's clock the periods come from a thread of the test, which the machine
            // holds back as any other (90 ms seen under load): cycles late by it are counted, and leave no
            // gap either.
            const UInt64 missedAfter = test::missedIOCycles (aggregate);
            const UInt64 missed = missedAfter >= missedBefore ? missedAfter - missedBefore : missedAfter; // a new engine counts anew
            size_t gaps = 0, gapsOfTheHold = 0;
            for (size_t i = 1; i < client.sampleTimes.size(); ++i)
            {
                const auto step = client.sampleTimes[i] - client.sampleTimes[i - 1];
                gaps += step != 512.0 ? 1 : 0;
                gapsOfTheHold += step >= 48000.0 && step <= 48.0 * (row.heldMilliseconds + 50) ? 1 : 0;
            }
            if ((missed == 0 || row.heldMilliseconds > 0 || onJacksClock) && gaps == (row.startsAgain ? 1 : 0) && gapsOfTheHold == gaps)
                break;
            ASSERT_LT (attempt, 3) << missed << " cycles missed and " << gaps << " gaps (" << gapsOfTheHold
                                   << " of the time held) in the last of three runs";
        }
    }
}
} // namespace
} // namespace pravel::hal::testing
