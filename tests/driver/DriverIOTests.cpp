// Loopback IO: the ring, the clock and IO running beside property traffic.
#include "DriverHarness.h"

#include <dispatch/dispatch_test.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace orbrook::test;

namespace
{
constexpr UInt32 kRead = kAudioServerPlugInIOOperationReadInput;
constexpr UInt32 kWrite = kAudioServerPlugInIOOperationWriteMix;

// A ramp that tells every frame and channel apart.
std::vector<float> ramp (UInt32 frames, UInt32 channels, float base)
{
    std::vector<float> data (frames * channels);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = base + (float) i;
    return data;
}

void makeRealTimeLike()
{
    sched_param param {};
    param.sched_priority = sched_get_priority_min (SCHED_FIFO);
    pthread_setschedparam (pthread_self(), SCHED_FIFO, &param); // best effort: not every account may
}
} // namespace

TEST (DriverLoopback, WritersAreSummedAndAReaderTakesTheSumOnce)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    const AudioObjectID device = 12, input = 13, output = 17;

    std::vector<float> first (512 * 2, 1.0f), second (512 * 2, 1.0f);
    ASSERT_EQ (d->doIO (device, output, kWrite, 1000, 512, first.data()), 0);
    ASSERT_EQ (d->doIO (device, output, kWrite, 1000, 512, second.data()), 0);
    EXPECT_EQ (first, std::vector<float> (512 * 2, 0.0f)) << "a writer's buffer comes back silent";
    EXPECT_EQ (second, std::vector<float> (512 * 2, 0.0f));

    std::vector<float> read (512 * 2, -1.0f);
    ASSERT_EQ (d->doIO (device, input, kRead, 1000, 512, read.data()), 0);
    EXPECT_EQ (read, std::vector<float> (512 * 2, 2.0f));

    ASSERT_EQ (d->doIO (device, input, kRead, 1000, 512, read.data()), 0);
    EXPECT_EQ (read, std::vector<float> (512 * 2, 0.0f)) << "reading consumes";

    // Operations other than read and write leave the buffer alone.
    std::vector<float> other (16, 5.0f);
    EXPECT_EQ (d->doIO (device, output, kAudioServerPlugInIOOperationMixOutput, 0, 8, other.data()), 0);
    EXPECT_EQ (other, std::vector<float> (16, 5.0f));
}

TEST (DriverLoopback, ABlockWrittenByOneClientIsReadBackAcrossTheWrapAndARateChange)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder message (deviceMessage ({ { "Loop", "uid-loop", 2, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);
    const AudioObjectID device = 21, input = 22, output = 26;

    // 1,024 frames at 65,000: 536 frames at the end of the ring, 488 at its start.
    const auto block = ramp (1024, 2, 1.0f);
    auto writing = block;
    ASSERT_EQ (d->doIO (device, output, kWrite, 65000, 1024, writing.data()), 0);

    ASSERT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), device, 96000, nullptr), 0);
    EXPECT_EQ (d->f64 (device, kAudioDevicePropertyNominalSampleRate), 96000.0);

    // The head of the block, read alone from the start of the ring, then the whole block one ring later.
    std::vector<float> head (488 * 2);
    ASSERT_EQ (d->doIO (device, input, kRead, 65536, 488, head.data()), 0);
    EXPECT_EQ (head, std::vector<float> (block.begin() + 536 * 2, block.end()));

    std::vector<float> whole (1024 * 2, -1.0f);
    ASSERT_EQ (d->doIO (device, input, kRead, 65000 + 65536, 1024, whole.data()), 0);
    EXPECT_EQ (std::vector<float> (whole.begin(), whole.begin() + 536 * 2),
               std::vector<float> (block.begin(), block.begin() + 536 * 2));
    EXPECT_EQ (std::vector<float> (whole.begin() + 536 * 2, whole.end()), std::vector<float> (488 * 2, 0.0f))
        << "the head was consumed by the first read";
}

TEST (DriverLoopback, NegativeAndFractionalSampleTimesStayOnWholeFramesInsideTheRing)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    const AudioObjectID device = 12, input = 13, output = 17;

    // -512 is ring frame 65,024: the block crosses the wrap exactly at its middle.
    auto block = ramp (1024, 2, 10.0f);
    auto writing = block;
    ASSERT_EQ (d->doIO (device, output, kWrite, -512, 1024, writing.data()), 0);
    std::vector<float> read (1024 * 2);
    ASSERT_EQ (d->doIO (device, input, kRead, 65536 - 512, 1024, read.data()), 0);
    EXPECT_EQ (read, block);

    // A fractional time rounds down to its frame; channels never slip.
    writing = block;
    ASSERT_EQ (d->doIO (device, output, kWrite, 100.75, 1024, writing.data()), 0);
    ASSERT_EQ (d->doIO (device, input, kRead, 100, 1024, read.data()), 0);
    EXPECT_EQ (read, block);

    // A very negative time, and IO longer than the ring, stay inside it.
    std::vector<float> huge (70000 * 2, 1.0f);
    EXPECT_EQ (d->doIO (device, output, kWrite, -1.0e12, 70000, huge.data()), 0);
    EXPECT_EQ (d->doIO (device, input, kRead, -1.0e12, 70000, huge.data()), 0);
}

TEST (DriverLoopback, ANewChannelCountStartsASilentRingOfTheNewWidth)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder created (deviceMessage ({ { "Wide", "uid-wide", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    const AudioObjectID device = 21, input = 22, output = 26;

    std::vector<float> block (256 * 2, 3.0f);
    ASSERT_EQ (d->doIO (device, output, kWrite, 0, 256, block.data()), 0);

    CFHolder widened (deviceMessage ({ { "Wide", "uid-wide", 6, 44100.0 } }));
    ASSERT_EQ (d->send ('uncl', widened.get()), 0);
    EXPECT_EQ (d->format (input).mChannelsPerFrame, 6u);
    EXPECT_EQ (d->format (output).mBytesPerFrame, 24u);

    std::vector<float> read (256 * 6, -1.0f);
    ASSERT_EQ (d->doIO (device, input, kRead, 0, 256, read.data()), 0);
    EXPECT_EQ (read, std::vector<float> (256 * 6, 0.0f));
}

TEST (DriverLoopback, IOEntryPointsCheckTheirObjects)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    float buffer[32] = {};
    EXPECT_EQ (d->doIO (13, 13, kRead, 0, 8, buffer), kAudioHardwareBadObjectError);   // a stream is not a device
    EXPECT_EQ (d->doIO (12, 16, kRead, 0, 8, buffer), kAudioHardwareBadObjectError);   // a control is not a stream
    EXPECT_EQ (d->doIO (12, 14, kRead, 0, 8, buffer), kAudioHardwareBadObjectError);   // slot 2 is nothing
    EXPECT_EQ (d->doIO (500, 13, kRead, 0, 8, buffer), kAudioHardwareBadObjectError);
    EXPECT_EQ (d->doIO (12, 13, kRead, 0, 8, nullptr), kAudioHardwareIllegalOperationError);

    auto& vt = d->vt();
    Boolean willDo = false, inPlace = false;
    for (auto [operation, expected] : { std::pair<UInt32, bool> { kRead, true }, { kWrite, true },
                                        { kAudioServerPlugInIOOperationMixOutput, false },
                                        { kAudioServerPlugInIOOperationCycle, false } })
    {
        ASSERT_EQ (vt.WillDoIOOperation (d->ref(), 12, 1, operation, &willDo, &inPlace), 0);
        EXPECT_EQ ((bool) willDo, expected) << fourCC (operation);
        EXPECT_TRUE (inPlace);
    }
    EXPECT_EQ (vt.WillDoIOOperation (d->ref(), 12, 1, kRead, nullptr, nullptr), 0);
    EXPECT_EQ (vt.WillDoIOOperation (d->ref(), 13, 1, kRead, &willDo, &inPlace), kAudioHardwareBadObjectError);
    EXPECT_EQ (vt.BeginIOOperation (d->ref(), 12, 1, kRead, 8, nullptr), 0);
    EXPECT_EQ (vt.EndIOOperation (d->ref(), 12, 1, kRead, 8, nullptr), 0);
    EXPECT_EQ (vt.BeginIOOperation (d->ref(), 17, 1, kRead, 8, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (vt.EndIOOperation (d->ref(), 2, 1, kRead, 8, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ (vt.StopIO (d->ref(), 13, 1), kAudioHardwareBadObjectError);
    Float64 sampleTime = 0;
    UInt64 hostTime = 0, seed = 0;
    EXPECT_EQ (vt.GetZeroTimeStamp (d->ref(), 17, 1, &sampleTime, &hostTime, &seed), kAudioHardwareBadObjectError);
}

TEST (DriverClock, ZeroTimeStampsFollowTheHostClockOnePeriodPerCall)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    auto& vt = d->vt();
    const AudioObjectID device = 12;
    pravel::platform::ScopedFrozenHostTime frozen (5000000000ull);

    Float64 sampleTime = -1;
    UInt64 hostTime = 0, seed = 0;
    EXPECT_EQ (vt.StopIO (d->ref(), device, 1), kAudioHardwareIllegalOperationError);
    ASSERT_EQ (vt.StartIO (d->ref(), device, 1), 0);
    EXPECT_EQ (d->u32 (device, kAudioDevicePropertyDeviceIsRunning), 1u);
    ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ (sampleTime, 0.0);
    EXPECT_EQ (hostTime, 5000000000ull);
    EXPECT_EQ (seed, 1u);

    // One period is 65,536 frames of host ticks (nanoseconds here) at 44,100 Hz.
    const double period = 1.0e9 / 44100.0 * 65536.0;
    pravel::platform::advanceHostTime ((std::uint64_t) (period * 3.5));
    for (int k = 1; k <= 3; ++k)
    {
        ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
        EXPECT_EQ (sampleTime, 65536.0 * k);
        EXPECT_EQ (hostTime, 5000000000ull + (UInt64) (period * k));
    }
    ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ (sampleTime, 65536.0 * 3) << "caught up: no further period yet";

    // A second client only counts; the clock is re-anchored when the count starts from zero again.
    ASSERT_EQ (vt.StartIO (d->ref(), device, 2), 0);
    ASSERT_EQ (vt.StopIO (d->ref(), device, 2), 0);
    ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ (sampleTime, 65536.0 * 3);
    ASSERT_EQ (vt.StopIO (d->ref(), device, 1), 0);
    EXPECT_EQ (d->u32 (device, kAudioDevicePropertyDeviceIsRunning), 0u);
    EXPECT_EQ (vt.StopIO (d->ref(), device, 1), kAudioHardwareIllegalOperationError);

    pravel::platform::setHostTime (9000000000ull);
    ASSERT_EQ (vt.StartIO (d->ref(), device, 1), 0);
    ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ (sampleTime, 0.0);
    EXPECT_EQ (hostTime, 9000000000ull);

    // After a rate change the period follows the new rate.
    ASSERT_EQ (vt.PerformDeviceConfigurationChange (d->ref(), device, 96000, nullptr), 0);
    const double fastPeriod = 1.0e9 / 96000.0 * 65536.0;
    pravel::platform::advanceHostTime ((std::uint64_t) fastPeriod + 1);
    ASSERT_EQ (vt.GetZeroTimeStamp (d->ref(), device, 1, &sampleTime, &hostTime, &seed), 0);
    EXPECT_EQ (sampleTime, 65536.0);
    EXPECT_EQ (hostTime, 9000000000ull + (UInt64) fastPeriod);
    ASSERT_EQ (vt.StopIO (d->ref(), device, 1), 0);
}

//==============================================================================
// IO cycles on a real-time-like thread while other threads read properties and re-shape, create and
// delete devices: the IO path must never touch a ring that is being replaced or released.
TEST (DriverConcurrency, IOBesidePropertyTrafficAndDeviceChanges)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder created (deviceMessage ({ { "Busy", "uid-busy", 2, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    const AudioObjectID device = 21, input = 22, output = 26;
    ASSERT_EQ (d->vt().StartIO (d->ref(), device, 1), 0);

    std::atomic<bool> stop { false };
    std::atomic<int> ioErrors { 0 }, cycles { 0 };

    std::thread io ([&] {
        makeRealTimeLike();
        std::vector<float> buffer (512 * 64);
        Float64 sampleTime = 0;
        while (! stop.load())
        {
            Float64 zeroTime = 0;
            UInt64 hostTime = 0, seed = 0;
            const OSStatus t = d->vt().GetZeroTimeStamp (d->ref(), device, 1, &zeroTime, &hostTime, &seed);
            const OSStatus w = d->doIO (device, output, kWrite, sampleTime, 512, buffer.data());
            const OSStatus r = d->doIO (device, input, kRead, sampleTime, 512, buffer.data());
            for (OSStatus s : { t, w, r })
                if (s != 0 && s != kAudioHardwareBadObjectError)
                    ++ioErrors;
            sampleTime += 512;
            ++cycles;
        }
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&, r] {
            const AudioObjectPropertySelector selectors[] = { kAudioObjectPropertyName, kAudioDevicePropertyNominalSampleRate,
                                                              kAudioStreamPropertyVirtualFormat,
                                                              kAudioDevicePropertyPreferredChannelLayout,
                                                              kAudioPlugInPropertyDeviceList, kAudioDevicePropertyDeviceIsRunning,
                                                              'drvl' };
            const AudioObjectID objects[] = { 1, 3, 12, 21, 22, 26, 30, 31, 39 };
            std::vector<unsigned char> buffer (4096);
            for (int round = 0; round < 300; ++round)
                for (AudioObjectID object : objects)
                    for (auto selector : selectors)
                    {
                        const auto a = address (selector, r == 0 ? kAudioObjectPropertyScopeGlobal
                                                                 : kAudioObjectPropertyScopeOutput);
                        UInt32 written = 0;
                        if (d->get (object, a, (UInt32) buffer.size(), written, buffer.data()) == 0
                            && written == sizeof (CFTypeRef)
                            && (selector == kAudioObjectPropertyName || selector == 'drvl'))
                        {
                            CFTypeRef value = nullptr;
                            std::memcpy (&value, buffer.data(), sizeof (value));
                            if (value != nullptr)
                                CFRelease (value);
                        }
                    }
        });

    // Re-shape the running device, and create and delete others, then delete the running device itself.
    for (int round = 0; round < 60; ++round)
    {
        CFHolder reshape (deviceMessage ({ { "Busy", "uid-busy", 1 + round % 8, 48000.0 } }));
        EXPECT_EQ (d->send ('uncl', reshape.get()), 0);
        const std::string uid = "uid-temp-" + std::to_string (round);
        CFHolder temp (deviceMessage ({ { "Temp", uid, 2, 44100.0 } }));
        EXPECT_EQ (d->send ('newd', temp.get()), 0);
        EXPECT_EQ (d->send ('deld', temp.get()), 0);
        const Float64 rate = round % 2 == 0 ? 96000.0 : 48000.0;
        EXPECT_EQ (d->vt().PerformDeviceConfigurationChange (d->ref(), device, (UInt64) rate, nullptr), 0);
    }
    EXPECT_EQ (d->send ('deld', created.get()), 0);

    for (auto& t : readers)
        t.join();
    stop = true;
    io.join();

    EXPECT_EQ (ioErrors.load(), 0);
    EXPECT_GT (cycles.load(), 0);
    float buffer[16] = {};
    EXPECT_EQ (d->doIO (device, output, kWrite, 0, 8, buffer), kAudioHardwareBadObjectError);
    pravel::platform::drainDispatchQueues();
}
