// OrbrookPravelDynamicDriver, loaded by the simulated server from its bundle and reached only
// through the client calls: its devices, its protocol, its storage, its IO.

#include "HalTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace pravel::hal::testing
{
namespace
{
class RealDriverTest : public HalTest
{
public:
    // Tests are skipped, not failed, when the driver bundle's Info.plist is absent.
    void SetUp() override
    {
        HalTest::SetUp();
        if (! std::filesystem::exists (ORBROOK_DRIVER_BUNDLE "/Contents/Info.plist"))
            GTEST_SKIP() << "the driver bundle was not built";
        auto world = basicWorld();
        // The driver bundle is added to basicWorld, so the driver's devices join the simulated
        // ones.
        world.driverBundles = { ORBROOK_DRIVER_BUNDLE };
        start (world);
        // The control device is hidden from the system list, so it is found by UID.
        control = deviceWithUID ("OrbrookPravelDynamicDriver_UID");
        streamMix = deviceWithUID ("OrbrookDriverA_UID2");
    }

    // Drives the driver's protocol through its control device; because a restart changes that id,
    // it must be looked up again afterwards.
    OSStatus send (AudioObjectPropertySelector selector, const std::string& name, const std::string& uid, int channels)
    {
        return sendDriverMessage (control, selector, name, uid, channels);
    }

    std::vector<std::string> listedUIDs()
    {
        CFArrayRef list = nullptr;
        // 'drvl' reads the driver's list as an array of dictionaries; on failure the single entry
        // "<error>" makes list comparisons fail in a readable way.
        if (getValue (control, address ('drvl'), list) != 0 || list == nullptr)
            return { "<error>" };
        std::vector<std::string> uids;
        for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
            uids.push_back (cfText ((CFStringRef) CFDictionaryGetValue ((CFDictionaryRef) CFArrayGetValueAtIndex (list, i),
                                                                        CFSTR ("uid"))));
        // The array comes back with a reference that the caller must release.
        CFRelease (list);
        return uids;
    }

    AudioObjectID control = 0, streamMix = 0;
};

TEST_F (RealDriverTest, ItsDevicesAppearWithTheControlDeviceHidden)
{
    // Exactly one plug-in is loaded, the driver's.
    EXPECT_EQ (test::loadedPlugIns(), (std::vector<std::string> { "com.quenbyaudio.OrbrookPravelDynamicDriver" }));
    ASSERT_NE (control, 0u);
    ASSERT_NE (streamMix, 0u);
    const auto devices = systemDevices();
    // The control device is absent from the system list, while the stream mix appears exactly
    // once.
    EXPECT_EQ (std::count (devices.begin(), devices.end(), control), 0);
    EXPECT_EQ (std::count (devices.begin(), devices.end(), streamMix), 1);
    EXPECT_EQ (cName (streamMix), "PRAVEL Stream Mix 1");
    EXPECT_EQ (channels (streamMix, true), 2u);
    EXPECT_EQ (channels (streamMix, false), 2u);

    // The icon is found through the driver's own bundle.
    CFURLRef icon = nullptr;
    // A non-null icon URL shows that the driver resolves it from its own bundle; the URL is
    // released here.
    ASSERT_EQ (getValue (streamMix, address (kAudioDevicePropertyIcon), icon), 0);
    ASSERT_NE (icon, nullptr);
    CFRelease (icon);

    // The capture device's buffer clear is not one of this driver's properties.
    CFArrayRef empty = CFArrayCreate (nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    const auto clear = address ('clrb');
    // 'clrb' is not one of this driver's properties, so setting it answers unknown property.
    EXPECT_EQ (AudioObjectSetPropertyData (control, &clear, 0, nullptr, sizeof empty, &empty), kAudioHardwareUnknownPropertyError);
    CFRelease (empty);
}

TEST_F (RealDriverTest, ProtocolChangesReachTheSystemAndOutliveARestart)
{
    ListenerProbe probe;
    const auto list = address (kAudioHardwarePropertyDevices);
    // The probe counts device list notifications from the system object.
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);

    ASSERT_EQ (send ('newd', "Podcast Out", "Orbrook_Pravel_UID_1234", 4), 0);
    // Driver changes arrive asynchronously; settle waits for them before the checks run.
    ASSERT_TRUE (test::settle());
    const AudioObjectID created = deviceWithUID ("Orbrook_Pravel_UID_1234");
    ASSERT_NE (created, 0u);
    EXPECT_EQ (cName (created), "Podcast Out");
    EXPECT_EQ (channels (created, false), 4u);
    EXPECT_GE (probe.count (kAudioHardwarePropertyDevices), 1u);
    // The driver's list holds its built-in device, then the new one.
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2", "Orbrook_Pravel_UID_1234" }));

    ASSERT_EQ (send ('doff', "Podcast Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (test::settle());
    // After 'doff' the device leaves the system, though the checks after the restart show it stays
    // in the driver's list.
    EXPECT_EQ (deviceWithUID ("Orbrook_Pravel_UID_1234"), 0u);

    test::restartServer();
    // A restart gives the control device a new id, so it is fetched again.
    control = deviceWithUID ("OrbrookPravelDynamicDriver_UID");
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2", "Orbrook_Pravel_UID_1234" }));
    // The switched-off state survives the restart; only 'don ' brings the device back.
    EXPECT_EQ (deviceWithUID ("Orbrook_Pravel_UID_1234"), 0u); // still switched off
    ASSERT_EQ (send ('don ', "Podcast Out", "Orbrook_Pravel_UID_1234", 4), 0);
    ASSERT_TRUE (test::settle());
    EXPECT_NE (deviceWithUID ("Orbrook_Pravel_UID_1234"), 0u);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe);
}

TEST_F (RealDriverTest, WhatOneClientPlaysIntoTheStreamMixAnotherRecords)
{
    // Stepped IO lets the test drive each cycle through runIOCycles.
    test::setSteppedIO (true);
    ASSERT_EQ (setValue (streamMix, address (kAudioDevicePropertyNominalSampleRate), 48000.0), 0);
    ASSERT_TRUE (test::settle());
    Float64 rate = 0;
    ASSERT_EQ (getValue (streamMix, address (kAudioDevicePropertyNominalSampleRate), rate), 0);
    EXPECT_EQ (rate, 48000.0);

    // The player writes a ramp keyed to the output sample time on both channels: at sample time
    // 1500, frame 3 gets (1503 mod 1000) × 0.001 = 0.503.
    IOClient player (streamMix, [] (const AudioTimeStamp&, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList& out,
                                    const AudioTimeStamp& outTime) {
        auto* samples = static_cast<float*> (out.mBuffers[0].mData);
        const UInt32 frames = out.mBuffers[0].mDataByteSize / (2 * sizeof (float));
        for (UInt32 f = 0; f < frames; ++f)
            samples[f * 2] = samples[f * 2 + 1] = (float) std::fmod (outTime.mSampleTime + f, 1000.0) * 1.0e-3f;
    });
    ASSERT_EQ (player.useStreams (true, { 0 }), 0);
    std::vector<std::pair<Float64, std::vector<float>>> recorded;
    IOClient recorder (streamMix, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp& inTime,
                                       AudioBufferList&, const AudioTimeStamp&) {
        // The recorder keeps each cycle's input sample time together with channel 0 of its input.
        recorded.emplace_back (inTime.mSampleTime, channelOf (in, 0, 0));
    });
    ASSERT_EQ (player.start(), 0);
    ASSERT_EQ (recorder.start(), 0);
    ASSERT_TRUE (test::runIOCycles (streamMix, 6));

    ASSERT_EQ (recorded.size(), 6u);
    // The first two cycles are not checked; from cycle 2 on, every recorded frame must equal the
    // ramp value for its input sample time, so what was played at a time is recorded at that same
    // time.
    for (size_t c = 2; c < recorded.size(); ++c)
        for (size_t f = 0; f < recorded[c].second.size(); ++f)
            ASSERT_FLOAT_EQ (recorded[c].second[f], (float) std::fmod (recorded[c].first + f, 1000.0) * 1.0e-3f)
                << "cycle " << c << " frame " << f;
}

// A client plays into a device and records it while the device's channel count changes. The cycles in
// flight keep the buffers their IO started with; once the server has performed the change (IO stopped,
// the driver changed, IO started again) every buffer has the new width and the loopback carries all of it.
void changeChannelsWhileIORuns (RealDriverTest& fixture, bool stepped)
{
    // The IO mode is chosen before the device is created.
    test::setSteppedIO (stepped);
    ASSERT_EQ (fixture.send ('newd', "Wide", "uid-wide", 2), 0);
    ASSERT_TRUE (test::settle());
    const AudioObjectID device = deviceWithUID ("uid-wide");
    ASSERT_NE (device, 0u);

    // In real time this is written on the IO thread and read on the test thread, so every access
    // takes the lock.
    struct Seen
    {
        std::mutex lock;
        UInt32 inputChannels = 0, outputChannels = 0;
        bool inputAllPlayed = false;
        int cycles = 0;
    } seen;
    IOClient client (device, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp&,
                                  AudioBufferList& out, const AudioTimeStamp&) {
        std::lock_guard<std::mutex> guard (seen.lock);
        // The width of the first buffer on each side, or zero when a side has no buffers.
        seen.inputChannels = in.mNumberBuffers > 0 ? in.mBuffers[0].mNumberChannels : 0;
        seen.outputChannels = out.mNumberBuffers > 0 ? out.mBuffers[0].mNumberChannels : 0;
        const auto* recorded = static_cast<const float*> (in.mBuffers[0].mData);
        const size_t samples = in.mBuffers[0].mDataByteSize / sizeof (float);
        // True only when every recorded sample equals the 0.5 this client plays, so all channels
        // loop back.
        seen.inputAllPlayed = samples > 0 && std::all_of (recorded, recorded + samples, [] (float v) { return v == 0.5f; });
        auto* played = static_cast<float*> (out.mBuffers[0].mData);
        std::fill_n (played, out.mBuffers[0].mDataByteSize / sizeof (float), 0.5f);
        ++seen.cycles;
    });
    auto cyclesSeen = [&] {
        std::lock_guard<std::mutex> guard (seen.lock);
        return seen.cycles;
    };
    // Stepped: the test runs the cycles. Real time: the IO thread does, and the test waits (bounded) for them.
    auto runCycles = [&] (int count) {
        if (stepped)
            return test::runIOCycles (device, count);
        // Counts on from the cycles seen so far, waiting at most 500 × 10 ms, which is 5 s.
        const int goal = cyclesSeen() + count;
        for (int waited = 0; waited < 500 && cyclesSeen() < goal; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return cyclesSeen() >= goal;
    };

    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (runCycles (4));

    // The change reaches the server while cycles run.
    ASSERT_EQ (fixture.send ('uncl', "Wide", "uid-wide", 8), 0);
    // The result is not checked, because cycles may pause while the server performs the change.
    runCycles (4);
    ASSERT_TRUE (test::settle());
    // After settling, four more cycles must run at the new width.
    ASSERT_TRUE (runCycles (4));

    // No buffer overruns may show up across the change.
    EXPECT_EQ (test::ioBufferOverruns (device), 0u);
    EXPECT_EQ (channels (device, true), 8u);
    EXPECT_EQ (channels (device, false), 8u);
    {
        std::lock_guard<std::mutex> guard (seen.lock);
        EXPECT_EQ (seen.inputChannels, 8u);
        EXPECT_EQ (seen.outputChannels, 8u);
        EXPECT_TRUE (seen.inputAllPlayed) << "all eight channels come back";
    }
    ASSERT_EQ (client.stop(), 0);

    test::restartServer();
    // The eight channels survive a server restart.
    EXPECT_EQ (channels (deviceWithUID ("uid-wide"), true), 8u);
}

TEST_F (RealDriverTest, AChannelChangeWhileAClientRunsIOOnTheSteppedClock)
{
    changeChannelsWhileIORuns (*this, true);
}

TEST_F (RealDriverTest, AChannelChangeWhileAClientRunsIOInRealTime)
{
    changeChannelsWhileIORuns (*this, false);
}
} // namespace
} // namespace pravel::hal::testing
