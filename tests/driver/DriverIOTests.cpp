// Loopback IO: the ring, the clock and IO running beside property traffic.
#include "DriverHarness.h"

#include <CoreAudio/AudioHardware.h>
#include <dispatch/dispatch_test.h>
#include <mach/mach_time_test.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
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

namespace
{
// The loopback exactly as the device defines it, one sample at a time: writers add into the ring and get a
// silent buffer back, a reader copies out and clears what it read.
class LoopbackModel
{
public:
    explicit LoopbackModel (size_t channels) : channels (channels), ring ((size_t) 65536 * channels, 0.0f) {}

    void write (SInt64 time, std::vector<float>& block)
    {
        for (size_t i = 0; i < block.size(); ++i)
            ring[sampleAt (time, i)] += block[i];
        std::fill (block.begin(), block.end(), 0.0f);
    }

    void read (SInt64 time, std::vector<float>& block)
    {
        for (size_t i = 0; i < block.size(); ++i)
        {
            block[i] = ring[sampleAt (time, i)];
            ring[sampleAt (time, i)] = 0.0f;
        }
    }

private:
    size_t sampleAt (SInt64 time, size_t i) const
    {
        return ((size_t) (time & 65535) * channels + i) % ring.size();
    }

    size_t channels;
    std::vector<float> ring;
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// Reads and writes of every length and alignment, overlapping each other, partly read, across the wrap and
// with signed zeros: the device hands out bit for bit what the model does, at several widths.
TEST (DriverLoopback, InterleavedReadsAndWritesMatchTheRingModelBitForBit)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder message (deviceMessage ({ { "One", "uid-1", 1, 48000.0 }, { "Eight", "uid-8", 8, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);
    struct Width
    {
        AudioObjectID device, input, output;
        size_t channels;
    };
    for (const Width& w : { Width { 12, 13, 17, 2 }, Width { 21, 22, 26, 1 }, Width { 30, 31, 35, 8 } })
    {
        LoopbackModel model (w.channels);
        unsigned seed = 7;
        auto next = [&seed] (unsigned range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % range;
        };
        for (int step = 0; step < 400; ++step)
        {
            // Around the wrap and around the start, so blocks overlap often.
            const SInt64 time = (SInt64) (next (2) == 0 ? 65536 - 300 : 0) + (SInt64) next (600) - 150;
            const UInt32 frames = 1 + next (next (4) == 0 ? 700 : 90);
            std::vector<float> block (frames * w.channels);
            if (next (2) == 0)
            {
                for (float& sample : block)
                    sample = next (8) == 0 ? -0.0f : (float) next (1000) - 500.0f;
                auto expected = block;
                model.write (time, expected);
                ASSERT_EQ (d->doIO (w.device, w.output, kWrite, (Float64) time, frames, block.data()), 0);
                ASSERT_TRUE (sameBits (block, expected)) << "the writer's buffer, step " << step;
            }
            else
            {
                std::fill (block.begin(), block.end(), -1.0f);
                auto expected = block;
                model.read (time, expected);
                ASSERT_EQ (d->doIO (w.device, w.input, kRead, (Float64) time, frames, block.data()), 0);
                ASSERT_TRUE (sameBits (block, expected))
                    << w.channels << " channels, step " << step << ": " << frames << " frames at " << time;
            }
        }
    }
}

namespace
{
// A client's IO buffer for one cycle, with guard samples on both sides, as the server's own buffers
// are laid out from the stream format the IO started with.
class GuardedBuffer
{
public:
    GuardedBuffer (UInt32 frames, UInt32 channels, float value = 0.0f)
        : storage (kGuard + (size_t) frames * channels + kGuard, kCanary), length ((size_t) frames * channels)
    {
        std::fill_n (data(), length, value);
    }

    float* data() { return storage.data() + kGuard; }
    std::vector<float> samples() const { return { storage.begin() + kGuard, storage.begin() + kGuard + (long) length }; }
    bool guardsIntact() const
    {
        return std::all_of (storage.begin(), storage.begin() + kGuard, [] (float v) { return v == kCanary; })
            && std::all_of (storage.end() - kGuard, storage.end(), [] (float v) { return v == kCanary; });
    }

private:
    static constexpr size_t kGuard = 4096;
    static constexpr float kCanary = -777.0f;
    std::vector<float> storage;
    size_t length;
};
} // namespace

// 'uncl' while a client runs IO: the cycles in flight keep the count and ring their IO started with;
// the new count, a silent ring of its width, the announcements and the stored list come with the host's
// change, performed with the device's IO stopped.
TEST (DriverLoopback, AChannelChangeWaitsForTheHostWhileIOIsInFlight)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    CFHolder created (deviceMessage ({ { "Wide", "uid-wide", 2, 44100.0 } }));
    ASSERT_EQ (d->send ('newd', created.get()), 0);
    const AudioObjectID device = 21, input = 22, output = 26;
    ASSERT_EQ (d->vt().StartIO (d->ref(), device, 1), 0);
    pravel::platform::drainDispatchQueues();
    d->host().clearChanges();

    GuardedBuffer played (64, 2, 3.0f);
    ASSERT_EQ (d->doIO (device, output, kWrite, 0, 64, played.data()), 0);

    for (SInt32 wider : { 8, 64 })
    {
        CFHolder widened (deviceMessage ({ { "Wide", "uid-wide", wider, 44100.0 } }));
        ASSERT_EQ (d->send ('uncl', widened.get()), 0);
    }
    EXPECT_EQ (d->format (input).mChannelsPerFrame, 2u);
    EXPECT_EQ (d->list()[1].channels, 2);
    EXPECT_EQ (Driver::start (d->storage())->list()[1].channels, 2) << "nothing new is stored yet";

    // A cycle in flight, with buffers for two channels: no byte past them is touched, and the old ring still
    // delivers what was played into it.
    GuardedBuffer recorded (64, 2, -1.0f), playing (64, 2, 1.0f);
    ASSERT_EQ (d->doIO (device, input, kRead, 0, 64, recorded.data()), 0);
    ASSERT_EQ (d->doIO (device, output, kWrite, 64, 64, playing.data()), 0);
    EXPECT_TRUE (recorded.guardsIntact());
    EXPECT_TRUE (playing.guardsIntact());
    EXPECT_EQ (recorded.samples(), std::vector<float> (64 * 2, 3.0f));
    EXPECT_EQ (playing.samples(), std::vector<float> (64 * 2, 0.0f));
    EXPECT_TRUE (d->host().changes().empty());

    // The host stops IO, performs the change (both requests: the second finds nothing left) and starts again.
    ASSERT_EQ (d->vt().StopIO (d->ref(), device, 1), 0);
    EXPECT_EQ (d->performConfigurationChanges(), (std::vector<OSStatus> { 0, 0 }));
    ASSERT_EQ (d->vt().StartIO (d->ref(), device, 1), 0);

    EXPECT_EQ (d->format (input).mChannelsPerFrame, 64u);
    EXPECT_EQ (d->format (output).mBytesPerFrame, 256u);
    EXPECT_EQ (d->list()[1].channels, 64);
    EXPECT_EQ (d->host().changeCount (device, kAudioDevicePropertyDeviceHasChanged), 1);
    GuardedBuffer wide (64, 64, -1.0f);
    ASSERT_EQ (d->doIO (device, input, kRead, 64, 64, wide.data()), 0);
    EXPECT_EQ (wide.samples(), std::vector<float> (64 * 64, 0.0f)) << "the new ring starts silent";
    EXPECT_TRUE (wide.guardsIntact());
    ASSERT_EQ (d->vt().StopIO (d->ref(), device, 1), 0);

    EXPECT_EQ (Driver::start (d->storage())->list()[1].channels, 64) << "the new count is stored once in effect";
}

// A new ring is written in full when it is made, so the IO thread never stops for the kernel to supply a
// page of it (a 64-channel ring is 16 MB; handed out untouched, every 4 KB would fault on first use).
TEST (DriverLoopback, IOOnAFreshlyMadeWideDeviceTakesNoPageFault)
{
    auto d = Driver::start();
    ASSERT_NE (d, nullptr);
    auto faults = [] {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    // Counted across the IO calls alone: the test's own code between them is run here for the first time,
    // and where the loader placed it, its page can be one the kernel has not mapped yet.
    long faulted = 0;
    auto io = [&] (AudioObjectID device, AudioObjectID stream, UInt32 operation, Float64 time, float* buffer) {
        const auto before = faults();
        const auto status = d->doIO (device, stream, operation, time, 512, buffer);
        faulted += faults() - before;
        return status;
    };
    // The IO path's own code and symbols are brought in on the default device first.
    std::vector<float> warm (512 * 2, 1.0f);
    for (UInt32 operation : { kWrite, kRead, kWrite, kRead })
        ASSERT_EQ (io (12, operation == kWrite ? 17 : 13, operation, 0, warm.data()), 0);

    CFHolder message (deviceMessage ({ { "Wide", "uid-wide", 64, 48000.0 } }));
    ASSERT_EQ (d->send ('newd', message.get()), 0);
    const AudioObjectID device = 21, input = 22, output = 26;
    std::vector<float> played (512 * 64), recorded (512 * 64, -1.0f);

    faulted = 0;
    for (Float64 time : { 0.0, 16384.0, 32768.0, 49152.0, 65024.0 })
    {
        std::fill (played.begin(), played.end(), 0.5f);
        ASSERT_EQ (io (device, output, kWrite, time, played.data()), 0);
        ASSERT_EQ (io (device, input, kRead, time, recorded.data()), 0);
    }
    EXPECT_EQ (faulted, 0);
    EXPECT_EQ (recorded, std::vector<float> (512 * 64, 0.5f));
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
        // The new width takes effect too (a host would stop IO first; the IO here has room for 64 channels).
        for (OSStatus status : d->performConfigurationChanges())
            EXPECT_EQ (status, 0);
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
