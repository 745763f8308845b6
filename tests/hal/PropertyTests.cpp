// Property traffic against the system object and simulated hardware.

#include "HalTestSupport.h"

#include <AudioToolbox/AudioServices.h>

namespace pravel::hal::testing
{
namespace
{
// Each test starts from basicWorld and looks up four of its devices by UID, so the ids used below
// are whatever the simulated server handed out for this run.
class PropertyTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        start (basicWorld());
        mic = test::deviceForUID ("MIC_UID");
        speakers = test::deviceForUID ("SPEAKERS_UID");
        interface = test::deviceForUID ("INTERFACE_UID");
        capture = test::deviceForUID ("ZOrbrookDevice_UID20");
    }

    // Filled by SetUp; the tests compare against these rather than against fixed numbers.
    AudioObjectID mic = 0, speakers = 0, interface = 0, capture = 0;
};

TEST_F (PropertyTest, DeviceListIsTheWorldInOrderAndShortensToTheBuffer)
{
    // The system list must hold exactly these four devices, in this order.
    EXPECT_EQ (systemDevices(), (std::vector<AudioObjectID> { mic, speakers, interface, capture }));

    // A buffer for two ids gets the first two, with the byte count of what was written.
    AudioObjectID two[2] = {};
    // 8 + 2 = 10 bytes: room for two ids plus two spare bytes, which must not be counted as a
    // third id.
    UInt32 size = sizeof two + 2; // not a whole number of ids
    const auto a = address (kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeWildcard);
    ASSERT_EQ (AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, two), 0);
    // The answered size is the 8 bytes actually written, not the 10 offered.
    EXPECT_EQ (size, sizeof two);
    EXPECT_EQ (two[0], mic);
    EXPECT_EQ (two[1], speakers);
}

TEST_F (PropertyTest, UIDTranslationFindsDevicesAndAnswersZeroForUnknownUIDs)
{
    EXPECT_EQ (deviceWithUID ("INTERFACE_UID"), interface);
    EXPECT_EQ (deviceWithUID ("ZOrbrookDevice_UID20"), capture);
    // An unknown UID is not an error: the call succeeds and the id is 0.
    EXPECT_EQ (deviceWithUID ("NO_SUCH_UID"), 0u); // no error, id 0

    // The translation must be whole, with the sizes of a string reference and an id.
    CFStringRef uid = CFSTR ("MIC_UID");
    AudioObjectID found = 0;
    // An output size of 2 cannot hold an AudioObjectID, so this first call must be refused.
    AudioValueTranslation translation { &uid, sizeof uid, &found, 2 };
    UInt32 size = sizeof translation;
    const auto a = address (kAudioHardwarePropertyDeviceForUID);
    EXPECT_EQ (AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, &translation),
               kAudioHardwareBadPropertySizeError);
    translation.mOutputDataSize = sizeof found;
    // Now the inner sizes are right, but the outer size of 8 is smaller than the
    // AudioValueTranslation struct, and that is refused as well.
    size = 8;
    EXPECT_EQ (AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, &translation),
               kAudioHardwareBadPropertySizeError);

    // The qualifier form.
    const auto byQualifier = address (kAudioHardwarePropertyTranslateUIDToDevice);
    AudioObjectID viaQualifier = 0;
    size = sizeof viaQualifier;
    // Here the UID travels as the qualifier, and the id comes back as plain data of the id's size.
    ASSERT_EQ (AudioObjectGetPropertyData (kAudioObjectSystemObject, &byQualifier, sizeof uid, &uid, &size, &viaQualifier), 0);
    EXPECT_EQ (viaQualifier, mic);
}

TEST_F (PropertyTest, DeviceIdentityAndStreamConfiguration)
{
    EXPECT_EQ (cName (interface), "Interface");
    EXPECT_EQ (stringProperty (interface, kAudioObjectPropertyName), "Interface");
    EXPECT_EQ (stringProperty (interface, kAudioDevicePropertyDeviceUID), "INTERFACE_UID");

    AudioClassID cls = 0;
    ASSERT_EQ (getValue (interface, address (kAudioObjectPropertyClass), cls), 0);
    EXPECT_EQ (cls, kAudioDeviceClassID);

    struct Case
    {
        AudioObjectID device;
        UInt32 inputs, outputs;
    };
    // Expected input and output channel counts per device: the mic has no outputs and the speakers
    // no inputs.
    for (auto c : { Case { mic, 1, 0 }, Case { speakers, 0, 2 }, Case { interface, 4, 4 }, Case { capture, 20, 2 } })
    {
        EXPECT_EQ (channels (c.device, true), c.inputs) << c.device;
        EXPECT_EQ (channels (c.device, false), c.outputs) << c.device;
        // Both sides answer, with or without channels: clients test a device with it.
        const auto in = address (kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput);
        // Checked on the input scope only; even the speakers, with zero inputs, must answer it.
        EXPECT_TRUE (AudioObjectHasProperty (c.device, &in));
    }
    const auto global = address (kAudioDevicePropertyStreamConfiguration);
    // The global scope carries no stream configuration; only the input and output scopes do.
    EXPECT_FALSE (AudioObjectHasProperty (interface, &global));

    // A short C-string buffer gets the text cut and terminated.
    char shortName[5] = { 'x', 'x', 'x', 'x', 'x' };
    UInt32 size = sizeof shortName;
    const auto nameAddress = address (kAudioDevicePropertyDeviceName);
    // Five bytes hold four characters and the terminator, so "Interface" comes back as "Inte".
    ASSERT_EQ (AudioObjectGetPropertyData (interface, &nameAddress, 0, nullptr, &size, shortName), 0);
    EXPECT_STREQ (shortName, "Inte");
    // The answered size is the whole buffer used, terminator included.
    EXPECT_EQ (size, 5u);
}

TEST_F (PropertyTest, SizesAreCheckedAndUnknownThingsAnswerTheirCodes)
{
    const auto rate = address (kAudioDevicePropertyNominalSampleRate);
    UInt32 size = 0;
    // The nominal rate is a Float64, so the size query answers 8.
    ASSERT_EQ (AudioObjectGetPropertyDataSize (interface, &rate, 0, nullptr, &size), 0);
    EXPECT_EQ (size, sizeof (Float64));

    Float32 tooSmall = 0;
    size = sizeof tooSmall;
    // A 4-byte buffer is too small for the 8-byte value and is refused rather than filled in part.
    EXPECT_EQ (AudioObjectGetPropertyData (interface, &rate, 0, nullptr, &size, &tooSmall), kAudioHardwareBadPropertySizeError);

    const Float32 wrongType = 48000.0f;
    // Setting needs the exact type: a Float32 is refused by size even though 48000 is an offered
    // rate.
    EXPECT_EQ (AudioObjectSetPropertyData (interface, &rate, 0, nullptr, sizeof wrongType, &wrongType),
               kAudioHardwareBadPropertySizeError);

    // A selector the device does not know: every query form must answer unknown property, not bad
    // object.
    const auto unknown = address ('zzzz');
    EXPECT_FALSE (AudioObjectHasProperty (interface, &unknown));
    EXPECT_EQ (AudioObjectGetPropertyDataSize (interface, &unknown, 0, nullptr, &size), kAudioHardwareUnknownPropertyError);
    Boolean settable = true;
    EXPECT_EQ (AudioObjectIsPropertySettable (interface, &unknown, &settable), kAudioHardwareUnknownPropertyError);

    // 777777 is not an object at all, so the answer is bad object rather than unknown property.
    EXPECT_FALSE (AudioObjectHasProperty (777777, &rate));
    Float64 value = 0;
    EXPECT_EQ (getValue (777777u, rate, value), kAudioHardwareBadObjectError);

    // Read-only properties refuse to be set.
    CFStringRef name = CFSTR ("x");
    const auto nameAddress = address (kAudioObjectPropertyName);
    // The settable query succeeds for a known property and reports false; setting it anyway is an
    // illegal operation.
    EXPECT_EQ (AudioObjectIsPropertySettable (interface, &nameAddress, &settable), 0);
    EXPECT_FALSE (settable);
    EXPECT_EQ (setValue (interface, nameAddress, name), kAudioHardwareIllegalOperationError);
}

TEST_F (PropertyTest, NominalRateTakesOnlyOfferedRates)
{
    const auto rate = address (kAudioDevicePropertyNominalSampleRate);
    // 96000 is an offered rate and takes effect, as the read back confirms.
    EXPECT_EQ (setValue (interface, rate, 96000.0), 0);
    Float64 now = 0;
    ASSERT_EQ (getValue (interface, rate, now), 0);
    EXPECT_EQ (now, 96000.0);
    // 22050 is not offered: the set fails with unsupported format and the rate stays at 96000.
    EXPECT_EQ (setValue (interface, rate, 22050.0), kAudioDeviceUnsupportedFormatError);
    ASSERT_EQ (getValue (interface, rate, now), 0);
    EXPECT_EQ (now, 96000.0);

    AudioValueRange ranges[8] = {};
    // Room for eight ranges; the answered size shows that three were written.
    UInt32 size = sizeof ranges;
    const auto available = address (kAudioDevicePropertyAvailableNominalSampleRates);
    ASSERT_EQ (AudioObjectGetPropertyData (interface, &available, 0, nullptr, &size, ranges), 0);
    ASSERT_EQ (size, 3 * sizeof (AudioValueRange));
    // The middle range is a single point at 48000 rather than a span.
    EXPECT_EQ (ranges[1].mMinimum, 48000.0);
    EXPECT_EQ (ranges[1].mMaximum, 48000.0);
}

TEST_F (PropertyTest, VolumeScalarAndDecibelsAgreeThroughTheRange)
{
    const auto scalar = address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput);
    const auto decibels = address (kAudioDevicePropertyVolumeDecibels, kAudioObjectPropertyScopeOutput);
    const auto range = address (kAudioDevicePropertyVolumeRangeDecibels, kAudioObjectPropertyScopeOutput);

    AudioValueRange r {};
    // The speakers' output volume runs from -60 to 0 dB.
    ASSERT_EQ (getValue (speakers, range, r), 0);
    EXPECT_EQ (r.mMinimum, -60.0);
    EXPECT_EQ (r.mMaximum, 0.0);

    struct Case
    {
        Float32 scalar, decibels;
    };
    // The mapping is linear in decibels across the range: 0.5 of the way from -60 to 0 is -30.
    for (auto c : { Case { 0.0f, -60.0f }, Case { 0.5f, -30.0f }, Case { 1.0f, 0.0f } })
    {
        // Each case is checked both ways: set the scalar and read decibels, then set decibels and
        // read the scalar back.
        ASSERT_EQ (setValue (speakers, scalar, c.scalar), 0);
        Float32 db = 1;
        ASSERT_EQ (getValue (speakers, decibels, db), 0);
        EXPECT_FLOAT_EQ (db, c.decibels);

        ASSERT_EQ (setValue (speakers, decibels, c.decibels), 0);
        Float32 s = -1;
        ASSERT_EQ (getValue (speakers, scalar, s), 0);
        EXPECT_FLOAT_EQ (s, c.scalar);
    }

    // Out of range values are held to the range.
    ASSERT_EQ (setValue (speakers, decibels, 12.0f), 0);
    Float32 s = 0;
    ASSERT_EQ (getValue (speakers, scalar, s), 0);
    // 12 dB lies above the 0 dB maximum; the set still succeeds and the scalar reads as the top,
    // 1.
    EXPECT_FLOAT_EQ (s, 1.0f);
}

TEST_F (PropertyTest, VolumeAndMuteLiveOnTheElementsADeviceHas)
{
    // The scope defaults to output, so only the input checks pass one.
    auto has = [] (AudioObjectID device, AudioObjectPropertySelector selector, AudioObjectPropertyElement element,
                   AudioObjectPropertyScope scope = kAudioObjectPropertyScopeOutput) {
        const auto a = address (selector, scope, element);
        return AudioObjectHasProperty (device, &a) != 0;
    };

    // Main element only.
    EXPECT_TRUE (has (speakers, kAudioDevicePropertyVolumeScalar, 0));
    EXPECT_FALSE (has (speakers, kAudioDevicePropertyVolumeScalar, 1));
    EXPECT_TRUE (has (speakers, kAudioDevicePropertyMute, 0));
    // The speakers' volume lives on the output side only.
    EXPECT_FALSE (has (speakers, kAudioDevicePropertyVolumeScalar, 0, kAudioObjectPropertyScopeInput));
    // Per channel only.
    EXPECT_FALSE (has (interface, kAudioDevicePropertyVolumeScalar, 0));
    EXPECT_TRUE (has (interface, kAudioDevicePropertyVolumeScalar, 1));
    EXPECT_TRUE (has (interface, kAudioDevicePropertyVolumeScalar, 2));
    // The interface has volume on elements 1 and 2 but not on 3, and none on the main element.
    EXPECT_FALSE (has (interface, kAudioDevicePropertyVolumeScalar, 3));
    EXPECT_FALSE (has (interface, kAudioDevicePropertyMute, 0));
    // Mute is likewise per channel only on the interface.
    EXPECT_TRUE (has (interface, kAudioDevicePropertyMute, 2));
    // No volume at all.
    EXPECT_FALSE (has (mic, kAudioDevicePropertyVolumeScalar, 0, kAudioObjectPropertyScopeInput));

    // The virtual main volume exists for both kinds and moves every channel.
    const auto virtualMain = address (kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput);
    Boolean settable = false;
    // The virtual main volume is settable even on a device that has only per-channel volume.
    ASSERT_EQ (AudioObjectIsPropertySettable (interface, &virtualMain, &settable), 0);
    EXPECT_TRUE (settable);
    ASSERT_EQ (setValue (interface, virtualMain, 0.25f), 0);
    // Setting 0.25 through the virtual main volume must show up on each per-channel volume.
    for (AudioObjectPropertyElement e : { 1u, 2u })
    {
        Float32 v = 0;
        ASSERT_EQ (getValue (interface, address (kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, e), v), 0);
        EXPECT_FLOAT_EQ (v, 0.25f);
    }

    const auto mute = address (kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 1);
    // The explicit UInt32 sends the flag as four bytes of UInt32 rather than as the int the
    // literal would be.
    ASSERT_EQ (setValue<UInt32> (interface, mute, 1), 0);
    UInt32 muted = 0;
    ASSERT_EQ (getValue (interface, mute, muted), 0);
    EXPECT_EQ (muted, 1u);
}

TEST_F (PropertyTest, RemovedDevicesLeaveStaleIdsAndComeBackUnderNewOnes)
{
    // After unplugging, the old id is dead: it has no properties, reads answer bad object, and the
    // UID translates to 0.
    ASSERT_TRUE (test::unplugDevice ("INTERFACE_UID"));
    const auto nameAddress = address (kAudioObjectPropertyName);
    EXPECT_FALSE (AudioObjectHasProperty (interface, &nameAddress));
    CFStringRef name = nullptr;
    EXPECT_EQ (getValue (interface, nameAddress, name), kAudioHardwareBadObjectError);
    EXPECT_EQ (deviceWithUID ("INTERFACE_UID"), 0u);
    // The list closes up around the removed device.
    EXPECT_EQ (systemDevices(), (std::vector<AudioObjectID> { mic, speakers, capture }));

    // A recreated device gets a fresh id but takes its old place at the head of the list, while
    // the previous mic id stays dead.
    const AudioObjectID again = test::recreateDevice ("MIC_UID");
    EXPECT_NE (again, mic);
    EXPECT_EQ (deviceWithUID ("MIC_UID"), again);
    EXPECT_EQ (systemDevices().front(), again); // same place in the list
    EXPECT_EQ (getValue (mic, nameAddress, name), kAudioHardwareBadObjectError);

    // Devices may share a name; they differ by UID.
    HardwareDeviceDescription twin;
    // A second device named "Speakers" but with its own UID is appended at the end of the list.
    twin.name = "Speakers";
    twin.uid = "SPEAKERS_2_UID";
    twin.outputChannels = 2;
    const AudioObjectID second = test::plugDevice (twin);
    EXPECT_EQ (cName (second), cName (speakers));
    EXPECT_EQ (systemDevices().back(), second);
}

TEST_F (PropertyTest, InjectedFaultsAnswerTheirStatusOrThrow)
{
    const auto rate = address (kAudioDevicePropertyNominalSampleRate);
    // A fault on reads of the nominal rate on the interface only, answering the status given here,
    // for a single hit.
    test::injectFault ({ test::Call::getPropertyData, interface, kAudioDevicePropertyNominalSampleRate, 'nope', false, 1 });
    Float64 value = 0;
    EXPECT_EQ (getValue (interface, rate, value), (OSStatus) 'nope');
    // The fault is used up after one hit, and it never touched the speakers.
    EXPECT_EQ (getValue (interface, rate, value), 0); // it hit once
    EXPECT_EQ (getValue (speakers, rate, value), 0);

    // kAudioObjectUnknown and the selector wildcard make this fault match sets on any object and
    // selector; it throws instead of answering, and it keeps matching until the faults are
    // cleared.
    test::injectFault ({ test::Call::setPropertyData, kAudioObjectUnknown, kAudioObjectPropertySelectorWildcard,
                         kAudioHardwareUnspecifiedError, true, -1 });
    EXPECT_THROW (setValue (interface, rate, 48000.0), test::InjectedFailure);
    EXPECT_THROW (setValue (speakers, rate, 48000.0), test::InjectedFailure);
    // Once the faults are cleared, the same set goes through.
    test::clearFaults();
    EXPECT_EQ (setValue (interface, rate, 48000.0), 0);

    // A fault given only the call and the object makes HasProperty answer false for a property the
    // interface has.
    test::injectFault ({ test::Call::hasProperty, interface });
    EXPECT_FALSE (AudioObjectHasProperty (interface, &rate));
}

TEST_F (PropertyTest, TheJournalRecordsCallsWithTheirStatusAndThread)
{
    // Only calls made while recording is on are kept: two here, and the third falls outside.
    test::recordCalls (true);
    Float64 value = 0;
    getValue (interface, address (kAudioDevicePropertyNominalSampleRate), value);
    getValue (777777u, address (kAudioDevicePropertyNominalSampleRate), value);
    test::recordCalls (false);
    getValue (interface, address (kAudioDevicePropertyNominalSampleRate), value);

    const auto calls = test::recordedCalls();
    ASSERT_EQ (calls.size(), 2u);
    // The description gives the selector as its four characters, the object id and the status.
    EXPECT_EQ (test::describe (calls[0]), "get 'nsrt' on " + std::to_string (interface) + " -> 0");
    EXPECT_EQ (calls[1].status, kAudioHardwareBadObjectError);
    // The call was made on this test's thread, and the journal records that thread.
    EXPECT_EQ (calls[1].thread, std::this_thread::get_id());
}
} // namespace
} // namespace pravel::hal::testing
