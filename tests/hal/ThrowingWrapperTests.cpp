// The throwing helper objects: any status other than 0 becomes a CAException carrying it.

#include "HalTestSupport.h"

#include "hal/CAHALAudioDevice.h"
#include "hal/CAHALAudioSystemObject.h"

namespace pravel::hal::testing
{
namespace
{
// Every test here runs on basicWorld, started after the base fixture's own setup.
class ThrowingWrapperTest : public HalTest
{
protected:
    void SetUp() override
    {
        HalTest::SetUp();
        start (basicWorld());
    }
};

// Returns the status carried by a thrown CAException, or 0 when the call returns normally; any
// other exception passes through uncaught.
OSStatus statusOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const CAException& e)
    {
        return e.GetError();
    }
    return 0;
}

TEST_F (ThrowingWrapperTest, SuccessfulCallsReturnValues)
{
    CAHALAudioSystemObject system;
    const AudioObjectID speakers = system.GetAudioDeviceForUID (CFSTR ("SPEAKERS_UID"));
    EXPECT_EQ (speakers, test::deviceForUID ("SPEAKERS_UID"));
    EXPECT_EQ (system.GetNumberAudioDevices(), 4u);

    CAHALAudioDevice device (CFSTR ("INTERFACE_UID"));
    EXPECT_EQ (device.GetNominalSampleRate(), 48000.0);
    device.SetNominalSampleRate (96000.0);
    // Reading back the new rate shows the setter reached the device, not only a cache in the
    // wrapper.
    EXPECT_EQ (device.GetNominalSampleRate(), 96000.0);
    EXPECT_EQ (device.GetTotalNumberChannels (true), 4u);
    EXPECT_TRUE (device.HasVolumeControl (kAudioObjectPropertyScopeOutput, 1));
    // Volume is asked about per element: element 1 of the output scope has the control, element 0
    // does not, and neither query throws.
    EXPECT_FALSE (device.HasVolumeControl (kAudioObjectPropertyScopeOutput, 0));

    system.SetDefaultAudioDevice (false, false, device.GetObjectID());
    EXPECT_EQ (system.GetDefaultAudioDevice (false, false), device.GetObjectID());
}

TEST_F (ThrowingWrapperTest, FailuresThrowWithTheirStatus)
{
    // An unknown UID makes the constructor itself throw, so the lambda needs no further call.
    EXPECT_EQ (statusOf ([] { CAHALAudioDevice device (CFSTR ("NO_SUCH_UID")); }), kAudioHardwareBadDeviceError);

    CAHALAudioDevice mic (test::deviceForUID ("MIC_UID"));
    EXPECT_EQ (statusOf ([&] { mic.SetNominalSampleRate (12345.0); }), kAudioDeviceUnsupportedFormatError);
    EXPECT_EQ (statusOf ([&] { mic.GetVolumeControlScalarValue (kAudioObjectPropertyScopeOutput, 0); }),
               kAudioHardwareUnknownPropertyError);

    // A fault injected for this object's nominal-rate read makes the status arrive unchanged as
    // the exception's error.
    test::injectFault ({ test::Call::getPropertyData, mic.GetObjectID(), kAudioDevicePropertyNominalSampleRate, 'what' });
    EXPECT_EQ (statusOf ([&] { mic.GetNominalSampleRate(); }), (OSStatus) 'what');

    // No object has this ID, so the read and the listener registration both fail with a bad-object
    // status.
    CAHALAudioDevice gone (999999);
    EXPECT_EQ (statusOf ([&] { gone.GetNominalSampleRate(); }), kAudioHardwareBadObjectError);
    EXPECT_EQ (statusOf ([&] {
                   gone.AddPropertyListener (address (kAudioObjectPropertyName), ListenerProbe::callback, nullptr);
               }),
               kAudioHardwareBadObjectError);
}
} // namespace
} // namespace pravel::hal::testing
