// The driver inside the simulated audio server, reached only through the client calls, as the
// application reaches it.
#include "DriverHarness.h"
#include "hal/TestHooks.h"

#include <CoreAudio/AudioHardware.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace orbrook::test;
namespace halTest = pravel::hal::test;

namespace
{
// Each test gets a simulated audio server running the driver bundle, with its data kept in a fresh
// temporary folder. Each test also holds the ID of the driver's control device, to which every
// action is sent as a property write. If the server does not settle or the control device cannot
// be found, the test stops in SetUp.
class DriverInServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing X's in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/orbrook-server-XXXXXX";
        folder = mkdtemp (pattern);
        // The data folder is set before the world starts, so whatever the driver saves and reads
        // back lives in this test's folder and never leaks between tests.
        halTest::setDataFolder (folder);
        pravel::hal::WorldDescription world;
        world.driverBundles = { bundleFolder() };
        halTest::startWorld (world);
        // The control device is looked up only after settle, once the server has finished
        // publishing the driver's devices.
        ASSERT_TRUE (halTest::settle());
        control = deviceWithUID ("OrbrookPravelDynamicDriver_UID");
        ASSERT_NE (control, kAudioObjectUnknown);
    }

    void TearDown() override
    {
        // Pending work settles before the server stops. The folder is removed last with an
        // error_code, so a failed removal never throws out of teardown.
        halTest::settle();
        halTest::stopServer();
        halTest::setDataFolder ("");
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    // Resolves a UID through the system object's DeviceForUID property, whose
    // AudioValueTranslation takes a CFString reference as input and an AudioObjectID as output. A
    // nonzero status gives kAudioObjectUnknown. The CFString made here is released whatever the
    // outcome.
    static AudioObjectID deviceWithUID (const std::string& uid)
    {
        CFStringRef text = cfString (uid);
        AudioObjectID device = kAudioObjectUnknown;
        AudioValueTranslation translation { &text, sizeof (text), &device, sizeof (device) };
        UInt32 size = sizeof (translation);
        const auto a = address (kAudioHardwarePropertyDeviceForUID);
        const OSStatus status = AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, &translation);
        CFRelease (text);
        return status == 0 ? device : kAudioObjectUnknown;
    }

    // Asks for the size, allocates that many IDs, then shrinks to the size the read actually
    // reported, since the list can shrink between the two calls. A failed size query gives an
    // empty list.
    static std::vector<AudioObjectID> systemDevices()
    {
        const auto a = address (kAudioHardwarePropertyDevices);
        UInt32 size = 0;
        if (AudioObjectGetPropertyDataSize (kAudioObjectSystemObject, &a, 0, nullptr, &size) != 0)
            return {};
        std::vector<AudioObjectID> ids (size / sizeof (AudioObjectID));
        AudioObjectGetPropertyData (kAudioObjectSystemObject, &a, 0, nullptr, &size, ids.data());
        ids.resize (size / sizeof (AudioObjectID));
        return ids;
    }

    // A device can still resolve by UID yet be absent from the system list, which is how the tests
    // tell a switched-off device from a published one.
    static bool isListed (AudioObjectID device)
    {
        const auto ids = systemDevices();
        return std::find (ids.begin(), ids.end(), device) != ids.end();
    }

    static std::string name (AudioObjectID object)
    {
        CFStringRef text = nullptr;
        UInt32 size = sizeof (text);
        const auto a = address (kAudioObjectPropertyName);
        if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, &text) != 0 || text == nullptr)
            return "<none>";
        std::string result = stdString (text);
        CFRelease (text);
        return result;
    }

    static UInt32 u32 (AudioObjectID object, AudioObjectPropertySelector selector)
    {
        // The all-ones start value shows up as an obviously wrong result if the read fails. The
        // failure is also recorded, labelled with the selector's four-character code.
        UInt32 value = 0xFFFFFFFF, size = sizeof (value);
        const auto a = address (selector);
        EXPECT_EQ (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, &value), 0) << fourCC (selector);
        return value;
    }

    // Sums the channels over every buffer of the input-scope stream configuration, for example
    // buffers of 2 and 4 channels give 6. The list has variable length, so it is read into raw
    // bytes of the reported size. A zero size or any failed call gives 0.
    static UInt32 inputChannels (AudioObjectID device)
    {
        const auto a = address (kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput);
        UInt32 size = 0;
        if (AudioObjectGetPropertyDataSize (device, &a, 0, nullptr, &size) != 0 || size == 0)
            return 0;
        std::vector<unsigned char> storage (size);
        auto list = reinterpret_cast<AudioBufferList*> (storage.data());
        if (AudioObjectGetPropertyData (device, &a, 0, nullptr, &size, list) != 0)
            return 0;
        UInt32 channels = 0;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            channels += list->mBuffers[b].mNumberChannels;
        return channels;
    }

    // Sent the way the application sends its actions: one array of one dictionary, status ignored by it.
    OSStatus send (AudioObjectPropertySelector selector, const DeviceSpec& device) const
    {
        CFArrayRef message = deviceMessage ({ device });
        const auto a = address (selector);
        // The data is the array reference itself, so its size is sizeof the reference. The array
        // is released after the call, and settle lets the driver's device changes land before the
        // status is returned.
        const OSStatus status = AudioObjectSetPropertyData (control, &a, 0, nullptr, sizeof (message), &message);
        CFRelease (message);
        halTest::settle();
        return status;
    }

    // Reads the control device's 'drvl' property, an array of dictionaries, and returns their
    // "uid" values in array order. A null array yields an empty vector after a recorded failure.
    std::vector<std::string> listedUIDs() const
    {
        std::vector<std::string> result;
        CFArrayRef list = nullptr;
        UInt32 size = sizeof (list);
        const auto a = address ('drvl');
        EXPECT_EQ (AudioObjectGetPropertyData (control, &a, 0, nullptr, &size, &list), 0);
        if (list == nullptr)
            return result;
        for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
        {
            auto dict = (CFDictionaryRef) CFArrayGetValueAtIndex (list, i);
            CFStringRef key = cfString ("uid");
            result.push_back (stdString ((CFStringRef) CFDictionaryGetValue (dict, key)));
            CFRelease (key);
        }
        CFRelease (list);
        return result;
    }

    std::string folder;
    AudioObjectID control = kAudioObjectUnknown;
};
} // namespace

TEST_F (DriverInServer, PublishesTheHiddenControlDeviceAndTheDefaultStreamMixDevice)
{
    // The control device is hidden, while the default mix device is visible and listed with two
    // input channels. Only the mix device appears in 'drvl'.
    EXPECT_EQ (u32 (control, kAudioDevicePropertyIsHidden), 1u);
    const AudioObjectID mix = deviceWithUID ("OrbrookDriverA_UID2");
    ASSERT_NE (mix, kAudioObjectUnknown);
    EXPECT_EQ (name (mix), "PRAVEL Stream Mix 1");
    EXPECT_TRUE (isListed (mix));
    EXPECT_EQ (u32 (mix, kAudioDevicePropertyIsHidden), 0u);
    EXPECT_EQ (inputChannels (mix), 2u);
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2" }));
}

TEST_F (DriverInServer, EveryActionOfTheApplicationThroughTheClientCalls)
{
    // The second field of each spec is the UID the driver resolves, as the lookup after each send
    // shows. A new device is appended after the default one in 'drvl'.
    ASSERT_EQ (send ('newd', { "Podcast", "Orbrook_Pravel_UID_1", 2, 48000.0 }), 0);
    AudioObjectID device = deviceWithUID ("Orbrook_Pravel_UID_1");
    ASSERT_NE (device, kAudioObjectUnknown);
    EXPECT_TRUE (isListed (device));
    EXPECT_EQ (name (device), "Podcast");
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2", "Orbrook_Pravel_UID_1" }));

    ASSERT_EQ (send ('rnam', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), 0);
    EXPECT_EQ (name (deviceWithUID ("Orbrook_Pravel_UID_1")), "Podcast Mix");

    ASSERT_EQ (send ('doff', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), 0);
    EXPECT_FALSE (isListed (device));
    // A second 'doff' on a device that is already off is answered with
    // kAudioHardwareBadObjectError. After 'don ', the ID is looked up again instead of reusing the
    // old one.
    EXPECT_EQ (send ('doff', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), kAudioHardwareBadObjectError);
    ASSERT_EQ (send ('don ', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), 0);
    device = deviceWithUID ("Orbrook_Pravel_UID_1");
    EXPECT_TRUE (isListed (device));

    ASSERT_EQ (send ('hddn', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), 0);
    EXPECT_EQ (u32 (deviceWithUID ("Orbrook_Pravel_UID_1"), kAudioDevicePropertyIsHidden), 1u);
    ASSERT_EQ (send ('vsbl', { "Podcast Mix", "Orbrook_Pravel_UID_1", 2, 0 }), 0);
    EXPECT_EQ (u32 (deviceWithUID ("Orbrook_Pravel_UID_1"), kAudioDevicePropertyIsHidden), 0u);

    ASSERT_EQ (send ('uncl', { "Podcast Mix", "Orbrook_Pravel_UID_1", 6, 0 }), 0);
    EXPECT_EQ (inputChannels (deviceWithUID ("Orbrook_Pravel_UID_1")), 6u);
    // A channel count of 0 is refused with kAudioHardwareIllegalOperationError, while 6 is
    // accepted and shows as six input channels.
    EXPECT_EQ (send ('uncl', { "Podcast Mix", "Orbrook_Pravel_UID_1", 0, 0 }), kAudioHardwareIllegalOperationError);

    ASSERT_EQ (send ('deld', { "Podcast Mix", "Orbrook_Pravel_UID_1", 6, 0 }), 0);
    // After 'deld' the UID no longer resolves, and the list is back to the default device alone.
    EXPECT_EQ (deviceWithUID ("Orbrook_Pravel_UID_1"), kAudioObjectUnknown);
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2" }));

    // What is not an array of dictionaries gets the driver's answer and changes nothing.
    CFStringRef notAList = cfString ("newd");
    const auto a = address ('newd');
    // A CFString in place of an array is refused. The unchanged list afterwards shows that the
    // refusal left no partial change behind.
    EXPECT_EQ (AudioObjectSetPropertyData (control, &a, 0, nullptr, sizeof (notAList), &notAList),
               kAudioHardwareIllegalOperationError);
    CFRelease (notAList);
    EXPECT_EQ (listedUIDs(), (std::vector<std::string> { "OrbrookDriverA_UID2" }));
}

TEST_F (DriverInServer, TheDeviceListSurvivesARestartOfTheServer)
{
    ASSERT_EQ (send ('newd', { "Stream Mix 2", "Orbrook_Pravel_UID_2", 2, 48000.0 }), 0);
    ASSERT_EQ (send ('newd', { "PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, 44100.0 }), 0);
    ASSERT_EQ (send ('newd', { "Eight", "Orbrook_Pravel_UID_3", 8, 96000.0 }), 0);
    ASSERT_EQ (send ('doff', { "PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, 0 }), 0);
    const auto before = listedUIDs();
    // Four entries means the default device plus the three created ones, with the switched-off
    // device still in the list.
    ASSERT_EQ (before.size(), 4u);

    halTest::restartServer();
    ASSERT_TRUE (halTest::settle());
    // The control ID is resolved again after the restart rather than reused from before it.
    control = deviceWithUID ("OrbrookPravelDynamicDriver_UID");
    ASSERT_NE (control, kAudioObjectUnknown);
    EXPECT_EQ (listedUIDs(), before);
    EXPECT_EQ (name (deviceWithUID ("Orbrook_Pravel_UID_2")), "Stream Mix 2");
    EXPECT_EQ (inputChannels (deviceWithUID ("Orbrook_Pravel_UID_3")), 8u);
    const AudioObjectID off = deviceWithUID ("Orbrook_UID_DirectOut-Mic");
    // Both outcomes count as not published: the UID does not resolve, or it resolves to a device
    // left out of the system list.
    EXPECT_TRUE (off == kAudioObjectUnknown || ! isListed (off)) << "a switched-off device is not published";
}
