#include "RoutingTestSupport.h"

using namespace routingtest;

namespace
{
class DeviceLookup : public RoutingTest
{
protected:
    // Two outputs share a name; one device has inputs only, one outputs only.
    static hal::WorldDescription world()
    {
        hal::WorldDescription w;
        w.devices.push_back (device ("Microphone", "MIC", 1, 0));
        w.devices.push_back (device ("Interface", "IF_A", 4, 4));
        w.devices.push_back (device ("Speakers", "SPK", 0, 2));
        w.devices.push_back (device ("Interface", "IF_B", 2, 2));
        w.defaultOutputUID = "SPK";
        return w;
    }

    bool lookUp (const juce::String& name, bool isInput, bool useRegistry, AudioObjectID& id, juce::String& uid,
                 bool& stale)
    {
        return routing().getAudioObjectIDFromDeviceName (name, id, uid, isInput, stale, useRegistry);
    }
};
} // namespace

TEST_F (DeviceLookup, NamesAreTheDeviceMenusNamesOnTheirSide)
{
    start (world());

    struct Case
    {
        const char* name;
        bool isInput;
        const char* uid; // empty: not found
        int channels;
    };
    const Case cases[] = {
        { "Interface (1)", false, "IF_A", 4 },
        { "Interface (2)", false, "IF_B", 2 },
        { "Interface (2)", true, "IF_B", 2 },
        { "Interface", false, "", 0 }, // a duplicated name is found only numbered
        { "Speakers", false, "SPK", 2 },
        { "Speakers", true, "", 0 },
        { "Microphone", true, "MIC", 1 },
        { "Microphone", false, "", 0 },
        { "", false, "", 0 },
    };

    for (const bool useRegistry : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (c.isInput ? " in" : " out") + (useRegistry ? " registry" : ""));
            AudioObjectID id = 77;
            juce::String uid ("untouched");
            bool stale = true;
            const bool found = lookUp (c.name, c.isInput, useRegistry, id, uid, stale);
            EXPECT_FALSE (stale);
            if (juce::String (c.uid).isEmpty())
            {
                EXPECT_FALSE (found);
                EXPECT_EQ (id, 77u);
                // With the registry, a name it knows on the other side leaves that device's UID.
                if (! useRegistry)
                {
                    EXPECT_EQ (uid, "untouched");
                }
                continue;
            }
            ASSERT_TRUE (found);
            EXPECT_EQ (uid, c.uid);
            EXPECT_EQ (id, hal::test::deviceForUID (c.uid));
            EXPECT_EQ (VelmorAudioDeviceSettingsPanel::getNumChannels (id, c.isInput), c.channels);
        }

    EXPECT_EQ (VelmorAudioDeviceSettingsPanel::getNumChannels (hal::test::deviceForUID ("SPK"), true), 0);
    EXPECT_EQ (VelmorAudioDeviceSettingsPanel::getNumChannels (4242, false), 0);
}

TEST_F (DeviceLookup, TheNoDeviceTextAsksTheAudioSystemNothingAndARegistryHitAsksOnce)
{
    start (world());
    registerDevices();
    for (auto& [uid, entry] : routing().outputDevices)
        entry.deviceID = hal::test::deviceForUID (uid.toStdString());

    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();

    AudioObjectID id = 5;
    juce::String uid ("kept");
    bool stale = true;
    EXPECT_FALSE (lookUp (getNoDeviceString(), false, true, id, uid, stale));
    EXPECT_FALSE (stale);
    EXPECT_EQ (id, 5u);
    EXPECT_EQ (uid, "kept");
    EXPECT_TRUE (callsFromThisThread().empty());

    // A registry hit asks about that one device only: is it still there, and does it still bear the name.
    ASSERT_TRUE (lookUp ("Speakers", false, true, id, uid, stale));
    EXPECT_EQ (uid, "SPK");
    const auto calls = callsFromThisThread();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].call, hal::test::Call::hasProperty);
    EXPECT_EQ (calls[0].address.mSelector, (AudioObjectPropertySelector) kAudioDevicePropertyStreamConfiguration);
    EXPECT_EQ (calls[0].address.mScope, (AudioObjectPropertyScope) kAudioObjectPropertyScopeOutput);
    EXPECT_EQ (calls[1].call, hal::test::Call::getPropertyData);
    EXPECT_EQ (calls[1].address.mSelector, (AudioObjectPropertySelector) kAudioDevicePropertyDeviceName);
    for (const auto& call : calls)
        EXPECT_EQ (call.object, hal::test::deviceForUID ("SPK"));

    // A numbered duplicate's number depends on the whole list: it is looked for there.
    hal::test::clearRecordedCalls();
    ASSERT_TRUE (lookUp ("Interface (2)", false, true, id, uid, stale));
    EXPECT_EQ (uid, "IF_B");
    EXPECT_GT (callsFromThisThread().size(), 2u);

    // The empty name is no sentinel: it is searched for, and not found.
    hal::test::clearRecordedCalls();
    uid = {};
    EXPECT_FALSE (lookUp ("", false, true, id, uid, stale));
    EXPECT_FALSE (callsFromThisThread().empty());
}

TEST_F (DeviceLookup, ADeviceRecreatedByTheSystemIsFoundAgainAndRefreshesTheRegistry)
{
    start (world());
    registerDevices();
    auto& outputs = routing().outputDevices;
    for (auto& [uid, entry] : outputs)
        entry.deviceID = hal::test::deviceForUID (uid.toStdString());

    const auto oldId = outputs["SPK"].deviceID;
    const auto newId = hal::test::recreateDevice ("SPK");
    hal::test::settle();
    ASSERT_NE (newId, oldId);
    outputs["IF_A"].deviceID = 999; // an id gone out of date the same way

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = false;
    ASSERT_TRUE (lookUp ("Speakers", false, true, id, uid, stale));
    EXPECT_TRUE (stale);
    EXPECT_EQ (id, newId);
    EXPECT_EQ (uid, "SPK");
    EXPECT_EQ (outputs["SPK"].deviceID, newId);
    EXPECT_EQ (outputs["IF_A"].deviceID, hal::test::deviceForUID ("IF_A"));

    // From now on the registry answers again.
    ASSERT_TRUE (lookUp ("Speakers", false, true, id, uid, stale));
    EXPECT_FALSE (stale);

    // A device whose registry id was never resolved is searched for without the stale mark.
    outputs["IF_B"].deviceID = 0;
    ASSERT_TRUE (lookUp ("Interface (2)", false, true, id, uid, stale));
    EXPECT_FALSE (stale);
    EXPECT_EQ (id, hal::test::deviceForUID ("IF_B"));
}

TEST_F (DeviceLookup, ARegistryNameThatNoLongerNamesItsDeviceIsNotTrusted)
{
    start (world());
    registerDevices();
    auto& outputs = routing().outputDevices;
    for (auto& [uid, entry] : outputs)
        entry.deviceID = hal::test::deviceForUID (uid.toStdString());

    // Renamed before any scan: the registry still calls the first interface "Interface (1)" and the
    // second "Interface (2)", while the system now lists "Studio" and a single "Interface".
    ASSERT_TRUE (hal::test::renameDevice ("IF_A", "Studio"));
    hal::test::settle();

    AudioObjectID id = 0;
    juce::String uid;
    bool stale = true;
    EXPECT_FALSE (lookUp ("Interface (1)", false, true, id, uid, stale));
    EXPECT_FALSE (stale);
    ASSERT_TRUE (lookUp ("Interface", false, true, id, uid, stale));
    EXPECT_EQ (uid, "IF_B");
    EXPECT_EQ (id, hal::test::deviceForUID ("IF_B"));
    ASSERT_TRUE (lookUp ("Studio", false, true, id, uid, stale));
    EXPECT_EQ (uid, "IF_A");
}

TEST_F (DeviceLookup, NamesAndUIDsOfTheRegistriesTranslateBothWays)
{
    start (world());
    registerDevices();

    juce::String uid ("kept"), name ("kept");
    EXPECT_TRUE (routing().getDeviceUIDFromName ("Microphone", uid)); // only on the input side
    EXPECT_EQ (uid, "MIC");
    EXPECT_TRUE (routing().getDeviceUIDFromName ("Interface (1)", uid));
    EXPECT_EQ (uid, "IF_A");
    uid = "kept";
    EXPECT_FALSE (routing().getDeviceUIDFromName ("Nowhere", uid));
    EXPECT_EQ (uid, "kept");

    routing().getDeviceNameFromUID ("MIC", name);
    EXPECT_EQ (name, "Microphone");
    routing().getDeviceNameFromUID ("SPK", name);
    EXPECT_EQ (name, "Speakers");
    routing().getDeviceNameFromUID ("UNKNOWN", name);
    EXPECT_EQ (name, "Speakers");
}
