/*
 * Tests three parts of the routing panel against a simulated HAL: finding which device channels
 * carry a client, reading and writing volume and mute, and switching the system default devices
 * and putting them back. Each fixture is the plain routing base, and the tests start their own
 * worlds. The volume and default tests record the HAL calls made from this thread and then filter
 * them by call type, object, selector or scope, so that exactly which writes happened can be
 * checked. Some tests capture stdout or stderr to check the messages printed when a device lacks
 * controls or a target is missing.
 */
#include "RoutingTestSupport.h"
#include "hal/CAHALAudioSystemObject.h"

using namespace routingtest;

namespace
{
using Panel = VelmorAudioDeviceSettingsPanel;

AudioObjectID systemDefault (bool isInput)
{
    // Reads the system's current default device for the side from the HAL. The tests compare it
    // with ids from hal::test::deviceForUID.
    return CAHALAudioSystemObject().GetDefaultAudioDevice (isInput, false);
}

// Elements written with the selector on the device, in call order.
std::vector<AudioObjectPropertyElement> elementsWritten (AudioObjectID device, AudioObjectPropertySelector selector)
{
    // Keeps only successful writes (status 0) to the given device with the given selector, in the
    // order they were made. Failed writes and other objects are left out.
    std::vector<AudioObjectPropertyElement> elements;
    for (const auto& call : callsFromThisThread())
        if (call.call == hal::test::Call::setPropertyData && call.object == device && call.address.mSelector == selector
            && call.status == 0)
            elements.push_back (call.address.mElement);
    return elements;
}

class EndpointChannels : public RoutingTest
{
};

class DeviceVolume : public RoutingTest
{
};

class DefaultDevices : public RoutingTest
{
};
} // namespace

TEST_F (EndpointChannels, FirstDeviceInUIDOrderThatCarriesTheClientAnswers)
{
    constexpr auto client = eDevicesClientsMonitorTrack0;
    constexpr auto other = eDevicesClientsMonitorTrack1;
    using Table = std::map<int, std::vector<eDevicesClients>>;

    struct Case
    {
        const char* what;
        // The tables map a channel, or -1, to the clients on it. Channel -1 entries are never
        // returned, but they still count toward the ordinals. In "behind the clock entry",
        // channels 0 and 1 sit after the -1 entry, so their ordinals are 1 and 2.
        Table onA, onB;   // output devices "A" and "B" (UID order); the same table for both lookups
        bool inputsEmpty; // no input device at all
        std::vector<int> channels, ordinals;
    };
    const std::vector<Case> cases = {
        { "pair", { { 0, { other } }, { 2, { client } }, { 3, { client } } }, {}, false, { 2, 3 }, { 1, 2 } },
        { "single", { { 5, { client } } }, {}, false, { 5 }, { 0 } },
        { "behind the clock entry", { { -1, { eDevicesClientsMasterClock } }, { 0, { client } }, { 1, { client } } }, {}, false,
          { 0, 1 }, { 1, 2 } },
        { "parked under -1 only", { { -1, { client } } }, {}, false, {}, {} },
        { "on two devices, the first wins", { { 4, { client } } }, { { 0, { client } } }, false, { 4 }, { 0 } },
        { "parked on the first, found on the second", { { -1, { client } } }, { { 6, { client } }, { 7, { client } } }, false,
          { 6, 7 }, { 0, 1 } },
        { "twice on one channel", { { 1, { client, client } } }, {}, false, { 1, 1 }, { 0, 0 } },
    };

    start (routingWorld (false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both maps are reset for each case, so a device from an earlier case cannot answer first.
        // A's table is also used for its absolute channels.
        routing().outputDevices.clear();
        routing().inputDevices.clear();
        routing().outputDevices["A"].channelClients = c.onA;
        routing().outputDevices["A"].absoluteChannelClients = c.onA;
        routing().outputDevices["B"].channelClients = c.onB;
        routing().outputDevices["B"].absoluteChannelClients = c.onB;
        routing().outputDevices["A"].clientAbsoluteChannels[client] = { 10, 11 };
        routing().outputDevices["A"].clientChannels[client] = { 2, 3 };
        routing().inputDevices["MIC"].channelClients[0] = { eDevicesClientsInputTrack0 };

        // The 99 values show that the call appends to the vectors: they are erased before the
        // comparison, and the rest must match exactly.
        std::vector<int> channels { 99 }, ordinals { 99 }; // appended to, never cleared
        routing().getClientChannels (client, channels, ordinals, false);
        channels.erase (channels.begin());
        ordinals.erase (ordinals.begin());
        EXPECT_EQ (channels, c.channels);
        EXPECT_EQ (ordinals, c.ordinals);

        std::vector<int> absolute, absoluteOrdinals;
        ChannelsAssignment absoluteAssignment, assigned;
        // Returns the same channels and ordinals as the device-channel lookup, plus A's stored
        // absolute and plain assignments for the client.
        routing().getClientAbsoluteChannels (client, absolute, absoluteOrdinals, absoluteAssignment, assigned, false);
        EXPECT_EQ (absolute, c.channels);
        EXPECT_EQ (absoluteOrdinals, c.ordinals);
        EXPECT_EQ (absoluteAssignment, (ChannelsAssignment { 10, 11 }));
        EXPECT_EQ (assigned, (ChannelsAssignment { 2, 3 }));

        // With no input device the absolute lookup leaves everything untouched.
        routing().inputDevices.clear();
        std::vector<int> untouched, untouchedOrdinals;
        ChannelsAssignment a2, b2;
        routing().getClientAbsoluteChannels (client, untouched, untouchedOrdinals, a2, b2, false);
        EXPECT_TRUE (untouched.empty());
        EXPECT_EQ (a2, ChannelsAssignment());
        // The device-channel lookup does not care.
        std::vector<int> again, againOrdinals;
        routing().getClientChannels (client, again, againOrdinals, false);
        EXPECT_EQ (again, c.channels);
    }
}

TEST_F (DeviceVolume, ReadsAndWritesTheElementsADeviceHas)
{
    const juce::String noVolume = "AudioDeviceManager: Could not get any volume settings for AudioObjectID: ";
    const juce::String noMute = "AudioDeviceManager: Could not set any mute settings for AudioObjectID: ";

    struct Case
    {
        const char* what;
        std::optional<hal::VolumeControlDescription> controls;
        std::optional<hal::test::Fault> fault; // on the reads of the device
        bool read;                             // the getters answer
        std::vector<AudioObjectPropertyElement> written;
        // The expected lines are prefixes: the device's id is appended to each before comparing.
        // An empty list means nothing may be printed.
        juce::StringArray lines; // printed by get volume, set volume, get mute, set mute; "id" stands for the device
    };
    // Builds volume controls on the given elements with a scalar of 0.5 and mute on. Settable
    // decides whether the writes are accepted.
    auto controls = [] (std::vector<AudioObjectPropertyElement> elements, bool settable) {
        hal::VolumeControlDescription v;
        v.elements = std::move (elements);
        v.scalar = 0.5f;
        v.muted = true;
        v.settable = settable;
        return v;
    };
    hal::test::Fault readFails;
    readFails.call = hal::test::Call::getPropertyData;
    readFails.selector = kAudioObjectPropertySelectorWildcard;

    const std::vector<Case> cases = {
        { "main element", controls ({ 0 }, true), {}, true, { 0 }, {} },
        { "per channel only", controls ({ 1, 2 }, true), {}, true, { 1, 2 }, {} },
        { "none", std::nullopt, {}, false, {}, { noVolume, noVolume, noVolume, noMute } },
        { "not settable", controls ({ 0 }, false), {}, true, {}, { noVolume, noMute } },
        { "read fails", controls ({ 0 }, true), readFails, false, { 0 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto world = routingWorld (false);
        auto speakers = device ("Speakers", "SPK", 0, 2);
        speakers.outputVolume = c.controls;
        // The second device of the base world is replaced by speakers that carry this case's
        // controls, and a fresh world is started for each case.
        world.devices[1] = speakers;
        start (world);
        const auto id = hal::test::deviceForUID ("SPK");
        ASSERT_NE (id, 0u);

        if (c.fault)
        {
            auto fault = *c.fault;
            fault.object = id;
            hal::test::injectFault (fault);
        }
        hal::test::recordCalls (true);
        // Earlier calls are cleared, so elementsWritten sees only the four calls below.
        hal::test::clearRecordedCalls();
        testing::internal::CaptureStdout();

        float volume = -7.0f;
        bool muted = false;
        const bool gotVolume = Panel::getVolumeForAudioObjectID (id, volume, true);
        Panel::setVolumeForAudioObjectID (id, 0.25f, true);
        const bool gotMute = Panel::getMuteForAudioObjectID (id, muted);
        Panel::setMuteForAudioObjectID (id, false);

        const auto printed = juce::String (testing::internal::GetCapturedStdout());
        hal::test::clearFaults();

        EXPECT_EQ (gotVolume, c.read);
        EXPECT_EQ (gotMute, c.read);
        EXPECT_FLOAT_EQ (volume, c.read ? 0.5f : -7.0f); // a failed read leaves the value alone
        EXPECT_EQ (muted, c.read);
        EXPECT_EQ (elementsWritten (id, kAudioDevicePropertyVolumeScalar), c.written);
        EXPECT_EQ (elementsWritten (id, kAudioDevicePropertyMute), c.written);

        juce::StringArray expected;
        for (const auto& line : c.lines)
            expected.add (line + juce::String (id));
        EXPECT_EQ (juce::StringArray::fromLines (printed.trimEnd()), expected)
            << printed;
        hal::test::recordCalls (false);
        // The document is released, so the next case's start builds a new world with new ids.
        document.reset();
    }

    // Object id 0 is never asked.
    float volume = 0;
    bool muted = false;
    // Both getters return false for object id 0, without any read taking place.
    EXPECT_FALSE (Panel::getVolumeForAudioObjectID (0, volume, false));
    EXPECT_FALSE (Panel::getMuteForAudioObjectID (0, muted));
}

TEST_F (DefaultDevices, SwitchesBothSidesAndPutsTheRememberedDevicesBack)
{
    start (routingWorld (true));
    const auto speakers = hal::test::deviceForUID ("SPK");
    const auto microphone = hal::test::deviceForUID ("MIC");
    ASSERT_EQ (systemDefault (false), speakers);

    // Output goes to the driver device named by this string and input to the stream mix. Each
    // switch records the default it replaced, which is checked below.
    routing().setDefaultAudioDevice ("PRAVEL", false);
    routing().setDefaultAudioDevice ("PRAVEL Stream Mix 1", true);
    hal::test::settle();

    EXPECT_EQ (systemDefault (false), hal::test::deviceForUID ("ZOrbrookDevice_UID20"));
    EXPECT_EQ (systemDefault (true), routing().defaultInputDeviceId);
    EXPECT_EQ (routing().defaultInputDeviceUID, "OrbrookDriverA_UID2");
    EXPECT_EQ (routing().defaultInputDeviceName, "PRAVEL Stream Mix 1");
    EXPECT_EQ (routing().previousDefaultOutputDeviceId, speakers);
    EXPECT_EQ (routing().previousDefaultInputDeviceId, microphone);
    EXPECT_EQ (routing().previousDefaultInputDeviceName, "Microphone");

    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    routing().unsetDefaultAudioDevice (false);
    routing().unsetDefaultAudioDevice (true);
    hal::test::settle();
    EXPECT_EQ (systemDefault (false), speakers);
    EXPECT_EQ (systemDefault (true), microphone);
    int wildcardWrites = 0;
    // A write to the system object counts 1 if its scope is the wildcard and 100 otherwise. A
    // total of 2 therefore means exactly two wildcard writes, one per side, and no others.
    for (const auto& call : callsFromThisThread())
        if (call.call == hal::test::Call::setPropertyData && call.object == kAudioObjectSystemObject)
            wildcardWrites += call.address.mScope == kAudioObjectPropertyScopeWildcard ? 1 : 100;
    EXPECT_EQ (wildcardWrites, 2);
}

TEST_F (DefaultDevices, MissingDevicesChangeNothing)
{
    // Turning off the warning box makes the missing-driver alert go to stderr, where it is
    // captured below.
    GraphDocumentComponent::showDriverWarningBox = false;
    start (routingWorld (false));
    const auto speakers = hal::test::deviceForUID ("SPK");

    // A target that is not there: the alert, the default stays, the previous one stays recorded.
    testing::internal::CaptureStderr();
    routing().setDefaultAudioDevice ("PRAVEL Stream Mix 1", false);
    EXPECT_NE (juce::String (testing::internal::GetCapturedStderr()).indexOf ("Orbrook drivers are not installed"), -1);
    EXPECT_EQ (systemDefault (false), speakers);
    // The failed switch leaves the default where it was and keeps the speakers recorded as the
    // previous default.
    EXPECT_EQ (routing().previousDefaultOutputDeviceId, speakers);

    // The device to go back to has gone: the default stays where it is.
    routing().setDefaultAudioDevice ("PRAVEL", false);
    const auto capture = systemDefault (false);
    ASSERT_NE (capture, speakers);
    // The remembered device is removed after the switch, so unset has nothing to go back to.
    ASSERT_TRUE (hal::test::unplugDevice ("SPK"));
    hal::test::settle();
    routing().unsetDefaultAudioDevice (false);
    hal::test::settle();
    // The unset must leave the default on the device it is on now, rather than move it elsewhere.
    EXPECT_EQ (systemDefault (false), capture);
}

TEST_F (DefaultDevices, NoCurrentDefaultLeavesEverythingAlone)
{
    hal::WorldDescription world; // no input device at all
    world.devices.push_back (device ("Speakers", "SPK", 0, 2));
    start (world);
    const auto before = systemDefault (true);

    // With no input device there is no current default to remember, so neither the default nor the
    // remembered id may change.
    routing().setDefaultAudioDevice ("PRAVEL", true);
    hal::test::settle();
    EXPECT_EQ (systemDefault (true), before);
    EXPECT_EQ (routing().previousDefaultInputDeviceId, 0u);
    EXPECT_EQ (routing().defaultInputDeviceId, 0u);
}
