// The system default input and output devices: switching, restoring, and following hot-plugs.

#include "HalTestSupport.h"

namespace pravel::hal::testing
{
namespace
{
// Fixture: the basic world with speakers as default output and the interface as default input. IDs
// for all four devices are kept for comparison.
class DefaultDeviceTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        auto world = basicWorld();
        world.defaultOutputUID = "SPEAKERS_UID";
        world.defaultInputUID = "INTERFACE_UID";
        start (world);
        mic = test::deviceForUID ("MIC_UID");
        speakers = test::deviceForUID ("SPEAKERS_UID");
        interface = test::deviceForUID ("INTERFACE_UID");
        capture = test::deviceForUID ("ZOrbrookDevice_UID20");
    }

    // Reads a system default-device property; a failed read fails the test and returns 0.
    AudioObjectID current (AudioObjectPropertySelector which)
    {
        AudioObjectID id = 0;
        EXPECT_EQ (getValue (kAudioObjectSystemObject, address (which), id), 0);
        return id;
    }

    AudioObjectID mic = 0, speakers = 0, interface = 0, capture = 0;
    // Shared by the tests that listen to the system object's default output.
    ListenerProbe probe;
};

// Two switches of the output are expected to produce two announcements, and the input default is
// independent of the output.
TEST_F (DefaultDeviceTest, SwitchingAndRestoringTheDefaultsIsAnnounced)
{
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), speakers);
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultInputDevice), interface);

    const auto output = address (kAudioHardwarePropertyDefaultOutputDevice);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &output, ListenerProbe::callback, &probe), 0);

    // Take the output over, as the mixer does at launch...
    ASSERT_EQ (setValue (kAudioObjectSystemObject, output, capture), 0);
    // The new default is readable at once, before any announcement is delivered.
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), capture);
    // ...and give it back through the wildcard scope, as it does at quit.
    ASSERT_EQ (setValue (kAudioObjectSystemObject,
                         address (kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeWildcard), speakers),
               0);
    // Setting through the wildcard scope changes the same default as the global scope.
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), speakers);
    ASSERT_TRUE (test::settle());
    // Counted only after settle, since announcements may arrive later than the set call returns.
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDefaultOutputDevice), 2u);

    // The input side is its own.
    ASSERT_EQ (setValue (kAudioObjectSystemObject, address (kAudioHardwarePropertyDefaultInputDevice), capture), 0);
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultInputDevice), capture);
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), speakers);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &output, ListenerProbe::callback, &probe);
}

// The microphone has no output channels and 424242 names no device, so both are refused as bad
// devices. A two-byte value is refused by size, and the default stays on the speakers.
TEST_F (DefaultDeviceTest, ADefaultMustHaveChannelsOnItsSide)
{
    const auto output = address (kAudioHardwarePropertyDefaultOutputDevice);
    EXPECT_EQ (setValue (kAudioObjectSystemObject, output, mic), kAudioHardwareBadDeviceError);
    EXPECT_EQ (setValue (kAudioObjectSystemObject, output, (AudioObjectID) 424242), kAudioHardwareBadDeviceError);
    EXPECT_EQ (setValue<UInt16> (kAudioObjectSystemObject, output, 1), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), speakers);
}

// With the speakers gone, the default output is expected on the interface, announced once.
TEST_F (DefaultDeviceTest, UnpluggingTheDefaultMovesItToTheFirstDeviceThatCanTakeIt)
{
    const auto output = address (kAudioHardwarePropertyDefaultOutputDevice);
    ASSERT_EQ (AudioObjectAddPropertyListener (kAudioObjectSystemObject, &output, ListenerProbe::callback, &probe), 0);
    ASSERT_TRUE (test::unplugDevice ("SPEAKERS_UID"));
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), interface);
    ASSERT_TRUE (test::settle());
    EXPECT_EQ (probe.count (kAudioHardwarePropertyDefaultOutputDevice), 1u);

    // Coming back does not take the default back.
    HardwareDeviceDescription speakersAgain;
    speakersAgain.name = "Speakers";
    speakersAgain.uid = "SPEAKERS_UID";
    speakersAgain.outputChannels = 2;
    test::plugDevice (speakersAgain);
    EXPECT_EQ (current (kAudioHardwarePropertyDefaultOutputDevice), interface);
    AudioObjectRemovePropertyListener (kAudioObjectSystemObject, &output, ListenerProbe::callback, &probe);
}
} // namespace
} // namespace pravel::hal::testing
