// Aggregate devices: creation, sub-device list and channel order, sub-device objects, the clock.

#include "HalTestSupport.h"

#include "hal/SignalSource.h"

#include <dispatch/dispatch_test.h>
#include <mach/mach_time_test.h>

namespace pravel::hal::testing
{
namespace
{
// Starts the basic world with a 500 Hz sine at amplitude 0.5 on the input of devices[2], then
// looks up the three members the tests build aggregates from.
class AggregateTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        auto world = basicWorld();
        world.devices[2].inputSignals = { TestSignal::sine (500.0, 0.5f) };
        start (world);
        // The IDs are looked up only after start, so they belong to the running world.
        mic = test::deviceForUID ("MIC_UID");
        interface = test::deviceForUID ("INTERFACE_UID");
        capture = test::deviceForUID ("ZOrbrookDevice_UID20");
    }

    // Returns the channel count of each stream in order; a zero-size answer still gets room for
    // one AudioBufferList header, and a failed read gives {999}, so the comparisons fail visibly.
    static std::vector<UInt32> streamChannels (AudioObjectID device, bool input)
    {
        const auto a = address (kAudioDevicePropertyStreamConfiguration,
                                input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput);
        UInt32 size = 0;
        AudioObjectGetPropertyDataSize (device, &a, 0, nullptr, &size);
        std::vector<unsigned char> storage (std::max<size_t> (size, sizeof (AudioBufferList)));
        if (AudioObjectGetPropertyData (device, &a, 0, nullptr, &size, storage.data()) != 0)
            return { 999 };
        const auto* list = reinterpret_cast<const AudioBufferList*> (storage.data());
        std::vector<UInt32> channels;
        for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
            channels.push_back (list->mBuffers[i].mNumberChannels);
        return channels;
    }

    // Returns the UIDs of the full sub-device list in order, or {"<error>"} when the read fails or
    // yields null; the copied array is released after its strings are taken.
    static std::vector<std::string> subDeviceUIDs (AudioObjectID aggregate)
    {
        CFArrayRef list = nullptr;
        if (getValue (aggregate, address (kAudioAggregateDevicePropertyFullSubDeviceList), list) != 0 || list == nullptr)
            return { "<error>" };
        std::vector<std::string> uids;
        for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
            uids.push_back (cfText ((CFStringRef) CFArrayGetValueAtIndex (list, i)));
        CFRelease (list);
        return uids;
    }

    AudioObjectID mic = 0, interface = 0, capture = 0;
};

TEST_F (AggregateTest, CreationTakesTheDescriptionAndDestructionAnnouncesTheGap)
{
    ListenerProbe probe;
    const auto list = address (kAudioHardwarePropertyDevices);
    // The probe counts device-list notifications; creating and then destroying one aggregate
    // should give exactly two.
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);

    OSStatus status = -1;
    const AudioObjectID aggregate = createAggregate ("com.ob.pravel.test.1", "Test Aggregate", &status);
    ASSERT_EQ (status, 0);
    AudioClassID cls = 0;
    ASSERT_EQ (getValue (aggregate, address (kAudioObjectPropertyClass), cls), 0);
    EXPECT_EQ (cls, kAudioAggregateDeviceClassID);
    EXPECT_EQ (cName (aggregate), "Test Aggregate");
    EXPECT_EQ (stringProperty (aggregate, kAudioDevicePropertyDeviceUID), "com.ob.pravel.test.1");
    // A new aggregate is appended to the end of the system device list.
    EXPECT_EQ (systemDevices().back(), aggregate);
    EXPECT_EQ (deviceWithUID ("com.ob.pravel.test.1"), aggregate);

    // A UID in use, or none, is refused.
    createAggregate ("com.ob.pravel.test.1", "Again", &status);
    EXPECT_EQ (status, kAudioHardwareIllegalOperationError);
    createAggregate ("MIC_UID", "Clash", &status);
    EXPECT_EQ (status, kAudioHardwareIllegalOperationError);
    createAggregate ("", "No UID", &status);
    EXPECT_EQ (status, kAudioHardwareIllegalOperationError);

    // Destroying a plain device is refused; destroying the same aggregate twice fails the second
    // time because the object no longer exists.
    EXPECT_EQ (AudioHardwareDestroyAggregateDevice (mic), kAudioHardwareIllegalOperationError);
    ASSERT_EQ (AudioHardwareDestroyAggregateDevice (aggregate), 0);
    EXPECT_EQ (AudioHardwareDestroyAggregateDevice (aggregate), kAudioHardwareBadObjectError);
    EXPECT_EQ (deviceWithUID ("com.ob.pravel.test.1"), 0u);
    const auto name = address (kAudioObjectPropertyName);
    // After destruction the ID answers no property at all.
    EXPECT_FALSE (AudioObjectHasProperty (aggregate, &name));
    // Settling lets queued notifications arrive before counting: one for creation, one for
    // destruction.
    ASSERT_TRUE (test::settle());
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 2u);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe);
}

TEST_F (AggregateTest, ChannelsFollowTheSubDeviceListOrder)
{
    const AudioObjectID aggregate = makeAggregate ("AGG", { "INTERFACE_UID", "MIC_UID", "ZOrbrookDevice_UID20" });
    ASSERT_NE (aggregate, 0u);
    EXPECT_EQ (subDeviceUIDs (aggregate), (std::vector<std::string> { "INTERFACE_UID", "MIC_UID", "ZOrbrookDevice_UID20" }));
    // Input streams follow the list order (4 + 1 + 20 channels); only two members contribute
    // output streams.
    EXPECT_EQ (streamChannels (aggregate, true), (std::vector<UInt32> { 4, 1, 20 }));
    EXPECT_EQ (streamChannels (aggregate, false), (std::vector<UInt32> { 4, 2 }));
    // 4 + 1 + 20 = 25 input channels in total.
    EXPECT_EQ (channels (aggregate, true), 25u);

    // Setting the list replaces it.
    ASSERT_EQ (setSubDevices (aggregate, { "MIC_UID", "INTERFACE_UID" }), 0);
    EXPECT_EQ (streamChannels (aggregate, true), (std::vector<UInt32> { 1, 4 }));
    // The array has room for four, so the returned size shows that exactly two IDs were written.
    AudioObjectID active[4] = {};
    UInt32 size = sizeof active;
    const auto activeAddress = address (kAudioAggregateDevicePropertyActiveSubDeviceList);
    ASSERT_EQ (AudioObjectGetPropertyData (aggregate, &activeAddress, 0, nullptr, &size, active), 0);
    ASSERT_EQ (size, 2 * sizeof (AudioObjectID));
    EXPECT_EQ (active[0], mic);
    EXPECT_EQ (active[1], interface);

    // A member that is not there keeps its place in the list and comes in when it is plugged in.
    ListenerProbe probe;
    const auto layout = address (kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput);
    ASSERT_EQ (AudioObjectAddPropertyListener (aggregate, &layout, ListenerProbe::callback, &probe), 0);
    ASSERT_EQ (setSubDevices (aggregate, { "MIC_UID", "LATER_UID", "INTERFACE_UID" }), 0);
    // LATER_UID is not plugged in, so the layout is still mic then interface.
    EXPECT_EQ (streamChannels (aggregate, true), (std::vector<UInt32> { 1, 4 }));
    ASSERT_TRUE (test::settle());
    // The notifications from setting the list are cleared, so only the plug-in's change is
    // counted.
    probe.clear();
    HardwareDeviceDescription later;
    later.name = "Later";
    later.uid = "LATER_UID";
    later.inputChannels = 6;
    test::plugDevice (later);
    // The new device's 6 channels land between mic and interface, at its position in the list.
    EXPECT_EQ (streamChannels (aggregate, true), (std::vector<UInt32> { 1, 6, 4 }));
    ASSERT_TRUE (test::settle());
    // Plugging the member in changes the input layout exactly once.
    EXPECT_EQ (probe.count (kAudioDevicePropertyStreamConfiguration), 1u);
    AudioObjectRemovePropertyListener (aggregate, &layout, ListenerProbe::callback, &probe);
}

TEST_F (AggregateTest, SubDevicesAreOwnedObjectsThatCarryDriftCompensation)
{
    const AudioObjectID aggregate = makeAggregate ("AGG", { "INTERFACE_UID", "ZOrbrookDevice_UID20", "MIC_UID" });
    const auto owned = address (kAudioObjectPropertyOwnedObjects);
    const AudioClassID subDeviceClass = kAudioSubDeviceClassID;
    UInt32 size = 0;
    // The class ID as qualifier filters owned objects to sub-devices: one per member, three here.
    ASSERT_EQ (AudioObjectGetPropertyDataSize (aggregate, &owned, sizeof subDeviceClass, &subDeviceClass, &size), 0);
    ASSERT_EQ (size, 3 * sizeof (AudioObjectID));
    AudioObjectID subs[3] = {};
    ASSERT_EQ (AudioObjectGetPropertyData (aggregate, &owned, sizeof subDeviceClass, &subDeviceClass, &size, subs), 0);

    // Sub-device objects come back in sub-device list order, each owned by the aggregate and
    // carrying its member's UID.
    const std::vector<std::string> order { "INTERFACE_UID", "ZOrbrookDevice_UID20", "MIC_UID" };
    for (size_t i = 0; i < 3; ++i)
    {
        AudioClassID cls = 0;
        ASSERT_EQ (getValue (subs[i], address (kAudioObjectPropertyClass), cls), 0);
        EXPECT_EQ (cls, kAudioSubDeviceClassID);
        AudioObjectID owner = 0;
        ASSERT_EQ (getValue (subs[i], address (kAudioObjectPropertyOwner), owner), 0);
        EXPECT_EQ (owner, aggregate);
        EXPECT_EQ (stringProperty (subs[i], kAudioDevicePropertyDeviceUID), order[i]);
    }

    // Other classes asked for: nothing.
    const AudioClassID streamClass = kAudioStreamClassID;
    // Asking for stream objects gives a size of zero, not an error.
    ASSERT_EQ (AudioObjectGetPropertyDataSize (aggregate, &owned, sizeof streamClass, &streamClass, &size), 0);
    EXPECT_EQ (size, 0u);

    const auto drift = address (kAudioSubDevicePropertyDriftCompensation);
    for (UInt32 i = 0; i < 3; ++i)
        ASSERT_EQ (setValue<UInt32> (subs[i], drift, i == 1 ? 0 : 1), 0);
    // Starting at 9 means a read that writes nothing cannot pass as either 0 or 1.
    UInt32 value = 9;
    ASSERT_EQ (getValue (subs[0], drift, value), 0);
    EXPECT_EQ (value, 1u);
    ASSERT_EQ (getValue (subs[1], drift, value), 0);
    EXPECT_EQ (value, 0u);

    // Replacing the list makes new sub-device objects.
    ASSERT_EQ (setSubDevices (aggregate, { "MIC_UID" }), 0);
    // The old sub-device objects are gone after the list is replaced.
    EXPECT_EQ (getValue (subs[0], drift, value), kAudioHardwareBadObjectError);
}

TEST_F (AggregateTest, TheMainSubDeviceIsTheClock)
{
    test::setSteppedIO (true);
    // The interface is set to 96 kHz before the aggregate exists; as the first member it becomes
    // the main sub-device, so the aggregate reports 96 kHz.
    ASSERT_EQ (setValue (interface, address (kAudioDevicePropertyNominalSampleRate), 96000.0), 0);
    const AudioObjectID aggregate = makeAggregate ("AGG", { "INTERFACE_UID", "ZOrbrookDevice_UID20" });
    EXPECT_EQ (stringProperty (aggregate, kAudioAggregateDevicePropertyMainSubDevice), "INTERFACE_UID");
    Float64 rate = 0;
    ASSERT_EQ (getValue (aggregate, address (kAudioDevicePropertyNominalSampleRate), rate), 0);
    EXPECT_EQ (rate, 96000.0);

    CFStringRef main = CFSTR ("ZOrbrookDevice_UID20");
    // Making the capture device the main sub-device moves the aggregate to its 48 kHz rate.
    ASSERT_EQ (setValue (aggregate, address (kAudioAggregateDevicePropertyMainSubDevice), main), 0);
    EXPECT_EQ (stringProperty (aggregate, kAudioAggregateDevicePropertyMainSubDevice), "ZOrbrookDevice_UID20");
    ASSERT_EQ (getValue (aggregate, address (kAudioDevicePropertyNominalSampleRate), rate), 0);
    EXPECT_EQ (rate, 48000.0);

    std::vector<UInt64> hostTimes;
    IOClient client (aggregate, [&] (const AudioTimeStamp& now, const AudioBufferList&, const AudioTimeStamp&, AudioBufferList&,
                                     const AudioTimeStamp&) { hostTimes.push_back (now.mHostTime); });
    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (test::runIOCycles (aggregate, 3));
    ASSERT_EQ (hostTimes.size(), 3u);
    // Cycles are spaced by 512 frames at the clock's 48 kHz: 512 × 1e9 / 48000 ≈ 10,666,667
    // host-time units, within one unit.
    EXPECT_NEAR ((double) (hostTimes[2] - hostTimes[1]), 512.0 * 1.0e9 / 48000.0, 1.0);
}

TEST_F (AggregateTest, OneCycleMovesEveryMembersAudio)
{
    test::setSteppedIO (true);
    const AudioObjectID aggregate = makeAggregate ("AGG", { "ZOrbrookDevice_UID20", "INTERFACE_UID", "SPEAKERS_UID" });
    // Cycles of 256 frames, matching the loops in the IO callback.
    ASSERT_EQ (setValue<UInt32> (aggregate, address (kAudioDevicePropertyBufferFrameSize), 256), 0);
    test::tapOutputs ("SPEAKERS_UID", 4096);
    test::tapOutputs ("INTERFACE_UID", 4096);

    std::vector<std::pair<Float64, std::vector<float>>> inputs;
    Float64 lastOutputTime = 0;
    IOClient client (aggregate, [&] (const AudioTimeStamp&, const AudioBufferList& in, const AudioTimeStamp& inTime,
                                     AudioBufferList& out, const AudioTimeStamp& outTime) {
        // The speakers have no input, so only two input buffers arrive while all three members
        // have output buffers.
        ASSERT_EQ (in.mNumberBuffers, 2u);   // capture device, interface
        ASSERT_EQ (out.mNumberBuffers, 3u);  // capture device, interface, speakers
        // The interface's first input channel is kept with the cycle's input sample time.
        inputs.emplace_back (inTime.mSampleTime, channelOf (in, 1, 0));
        auto* speakers = static_cast<float*> (out.mBuffers[2].mData);
        auto* interfaceOut = static_cast<float*> (out.mBuffers[1].mData);
        for (UInt32 f = 0; f < 256; ++f)
        {
            // Buffers are interleaved: the speakers' channel 1 of frame f is at f × 2 + 1, and the
            // interface's channel 3 of its four is at f × 4 + 3.
            speakers[f * 2 + 1] = 0.5f;
            interfaceOut[f * 4 + 3] = -0.5f;
        }
        lastOutputTime = outTime.mSampleTime;
    });
    ASSERT_EQ (client.start(), 0);
    ASSERT_TRUE (test::runIOCycles (aggregate, 3));

    // The interface runs at the clock's rate from the same moment: its input arrives at the same sample times.
    const SignalSource sine (TestSignal::sine (500.0, 0.5f));
    // Every 51st frame (0, 51, …, 255, six per cycle) must equal the sine at the absolute sample
    // time time + f, which holds only if the interface shares the clock's timeline.
    for (auto& [time, samples] : inputs)
        for (UInt32 f = 0; f < 256; f += 51)
            EXPECT_FLOAT_EQ (samples[f], sine.sample ((SInt64) time + f, 48000.0));

    std::vector<float> tapped;
    // The last cycle's speaker output shows 0.5 on channel 1, while channel 0, never written,
    // stays silent.
    ASSERT_TRUE (test::readOutputTap ("SPEAKERS_UID", (SInt64) lastOutputTime, 256, tapped));
    EXPECT_EQ (tapped[1], 0.5f);
    EXPECT_EQ (tapped[0], 0.0f);
    ASSERT_TRUE (test::readOutputTap ("INTERFACE_UID", (SInt64) lastOutputTime, 256, tapped));
    EXPECT_EQ (tapped[3], -0.5f);
}

TEST_F (AggregateTest, ANewAggregateMayNotBeFoundAtOnce)
{
    // Host time is frozen, so the publication delay passes only when the test advances it.
    platform::ScopedFrozenHostTime frozen;
    test::setAggregatePublicationDelay (50'000'000); // 50 ms
    ListenerProbe probe;
    const auto list = address (kAudioHardwarePropertyDevices);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe), 0);

    // The aggregate is created while publication is delayed 50 ms.
    const AudioObjectID aggregate = createAggregate ("com.ob.pravel.late", "Late");
    ASSERT_NE (aggregate, 0u);
    // Its id answers at once, so the sub-devices can be set...
    EXPECT_EQ (setSubDevices (aggregate, { "MIC_UID" }), 0);
    // ...but it is neither listed nor found by UID yet.
    auto devices = systemDevices();
    EXPECT_EQ (std::count (devices.begin(), devices.end(), aggregate), 0);
    EXPECT_EQ (deviceWithUID ("com.ob.pravel.late"), 0u);

    // Advancing exactly the 50 ms delay publishes the aggregate, giving one device-list
    // notification.
    platform::advanceHostTimeAndDrain (50'000'000);
    ASSERT_TRUE (test::settle());
    devices = systemDevices();
    EXPECT_EQ (std::count (devices.begin(), devices.end(), aggregate), 1);
    EXPECT_EQ (deviceWithUID ("com.ob.pravel.late"), aggregate);
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDevices), 1u);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &list, ListenerProbe::callback, &probe);
}
} // namespace
} // namespace pravel::hal::testing
