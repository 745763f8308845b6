/*
 * Tests the virtual driver protocol: the driver actions the document sends to the driver's control
 * device, and how the driver list is read back. The fixture starts the routing world and requires
 * a control device. act performs an action and then settles the simulated audio system, so
 * listed(), which re-reads the driver list keyed by UID, sees its effect. Further tests cover
 * actions outside the action table and the release of Core Foundation messages, the default
 * creation rate, parsing of malformed list elements, renaming and deleting direct-out devices by
 * name, and deleting all dynamic drivers.
 */
#include "RoutingTestSupport.h"

#include <CoreFoundation/CFTestHooks.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace routingtest;
using pravel::platform::cfLiveObjectCount;

namespace
{
// One driver-list row, compared field by field. An absent device is represented by a
// default-constructed row.
struct Listed
{
    juce::String name;
    int numChannels = 0;
    bool alive = false, hidden = false;
};

class VirtualDeviceProtocol : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (routingWorld());
        // Every action is sent to this control device, so a test cannot run without one.
        ASSERT_NE (document->driverControlDeviceId, 0u);
    }

    // The driver's devices by UID, as the list reader gives them.
    std::map<juce::String, Listed> listed()
    {
        const DriverListing list (*document);
        std::map<juce::String, Listed> result;
        for (int i = 0; i < list.names.size(); ++i)
            result[list.uids[i]] = { list.names[i], list.numChannels[i], list.isAlive[i], list.isHidden[i] };
        return result;
    }

    OSStatus act (const juce::String& name, const juce::String& uid, int channels, eDriverActions action, double rate = 0.0)
    {
        const auto status = document->performDriverAction (name, uid, channels, action, rate);
        // Settling first means the caller's next list read already reflects the action.
        hal::test::settle();
        return status;
    }

    static size_t writesFromThisThread()
    {
        size_t n = 0;
        for (const auto& call : callsFromThisThread())
            n += call.call == hal::test::Call::setPropertyData ? 1 : 0;
        return n;
    }

    // Returns the device's nominal rate, or 0.0 if the property read fails.
    static double nominalRateOf (const char* uid)
    {
        const AudioObjectPropertyAddress nsrt { kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };
        Float64 rate = 0.0;
        UInt32 size = sizeof (rate);
        AudioObjectGetPropertyData (hal::test::deviceForUID (uid), &nsrt, 0, nullptr, &size, &rate);
        return rate;
    }
};

class DirectOutDevices : public VirtualDeviceProtocol
{
};
} // namespace

TEST_F (VirtualDeviceProtocol, EachActionLeavesTheDriverListAsItSays)
{
    const char* uid = "Orbrook_Pravel_UID_1000";
    struct Case
    {
        eDriverActions action;
        const char* name;
        int channels;
        bool present;
        Listed expected;
    };
    // The cases act in sequence on one UID, each starting from the state the previous one left,
    // until Delete removes the device.
    const Case cases[] = {
        { eDriverActionCreate, "Orbrook A", 4, true, { "Orbrook A", 4, true, false } },
        { eDriverActionTurnOff, "Orbrook A", 4, true, { "Orbrook A", 4, false, false } },
        { eDriverActionTurnOn, "Orbrook A", 4, true, { "Orbrook A", 4, true, false } },
        { eDriverActionHide, "Orbrook A", 4, true, { "Orbrook A", 4, true, true } },
        { eDriverActionShow, "Orbrook A", 4, true, { "Orbrook A", 4, true, false } },
        { eDriverActionRename, "Orbrook B", 4, true, { "Orbrook B", 4, true, false } },
        { eDriverActionChangeNumChannels, "Orbrook B", 6, true, { "Orbrook B", 6, true, false } },
        { eDriverActionDelete, "Orbrook B", 6, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.action);
        EXPECT_EQ (act (c.name, uid, c.channels, c.action), 0);
        const auto devices = listed();
        // The stream mix device stays listed through every action.
        EXPECT_EQ (devices.count (kStreamMixDeviceUID), 1u);
        ASSERT_EQ (devices.count (uid), c.present ? 1u : 0u);
        if (! c.present)
            continue;
        const auto& device = devices.at (uid);
        EXPECT_EQ (device.name, c.expected.name);
        EXPECT_EQ (device.numChannels, c.expected.numChannels);
        EXPECT_EQ (device.alive, c.expected.alive);
        EXPECT_EQ (device.hidden, c.expected.hidden);
    }

    // A refused action comes back as the driver's status: a name the driver cannot hold.
    EXPECT_NE (act (juce::String::repeatedString ("n", 300), "Orbrook_Pravel_UID_2000", 2, eDriverActionCreate), 0);
    EXPECT_EQ (listed().count ("Orbrook_Pravel_UID_2000"), 0u);
}

TEST_F (VirtualDeviceProtocol, AnActionOutsideTheTableSendsNothingAndEveryMessageIsReleased)
{
    // The live Core Foundation object count before and after shows that every message built for
    // the driver is released.
    const auto liveBefore = cfLiveObjectCount();
    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();
    // An action value outside the table returns 0 without writing anything to the audio system.
    EXPECT_EQ (act ("Orbrook A", "Orbrook_Pravel_UID_3000", 2, (eDriverActions) 6), 0);
    EXPECT_EQ (writesFromThisThread(), 0u);
    EXPECT_EQ (cfLiveObjectCount(), liveBefore);

    // A message the audio system refuses (or throws at) is released all the same, and its status
    // comes back.
    hal::test::injectFault ({ hal::test::Call::setPropertyData, document->driverControlDeviceId,
                              kAudioObjectPropertySelectorWildcard, kAudioHardwareBadObjectError, false, 1 });
    // The first fault makes the write return the bad-object status, which act passes through
    // unchanged.
    EXPECT_EQ (act ("Orbrook A", "Orbrook_Pravel_UID_3000", 2, eDriverActionCreate), kAudioHardwareBadObjectError);
    hal::test::injectFault ({ hal::test::Call::setPropertyData, document->driverControlDeviceId,
                              kAudioObjectPropertySelectorWildcard, kAudioHardwareBadObjectError, true, 1 });
    EXPECT_NE (act ("Orbrook A", "Orbrook_Pravel_UID_3000", 2, eDriverActionCreate), 0);
    EXPECT_EQ (cfLiveObjectCount(), liveBefore);
    EXPECT_EQ (listed().count ("Orbrook_Pravel_UID_3000"), 0u);
}

TEST_F (VirtualDeviceProtocol, ARateOfZeroStandsForTheMasterClockAtLeast44100)
{
    struct Case
    {
        const char* what;
        double masterClockRate; // 0: no routing service
        double given;
        double sent;
    };
    const Case cases[] = {
        { "a 48000 Hz clock", 48000.0, 0.0, 48000.0 },
        { "a 32000 Hz clock", 32000.0, 0.0, 44100.0 },
        { "no routing service", 0.0, 0.0, 44100.0 },
        { "a given rate", 48000.0, 96000.0, 96000.0 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case tears down the document and the simulated server, so every case starts from a
        // fresh world.
        document.reset();
        hal::test::stopServer();
        auto world = routingWorld();
        world.captureDevice->sampleRates = { 32000.0, 44100.0, 48000.0, 96000.0 };
        world.captureDevice->nominalSampleRate = c.masterClockRate > 0.0 ? c.masterClockRate : 48000.0;
        start (world);
        if (c.masterClockRate == 0.0)
            document->deviceSettingsPanel.reset();

        // A distinct UID per case, 4001 to 4004, keeps the devices created in earlier cases apart.
        const auto uid = "Orbrook_Pravel_UID_" + juce::String (4000 + ++n);
        // A given rate of 0 means the master clock rate raised to at least 44100 Hz, or 44100 Hz
        // when there is no routing service. A nonzero rate is sent as given.
        act ("Orbrook Rate", uid, 2, eDriverActionCreate, c.given);
        EXPECT_DOUBLE_EQ (nominalRateOf (uid.toRawUTF8()), c.sent);
    }
}

TEST_F (VirtualDeviceProtocol, TheListReaderPassesOverElementsItCannotTrust)
{
    const auto* previousZone = std::getenv ("TZ");
    const std::string savedZone = previousZone != nullptr ? previousZone : "";
    // The creation time is read in local time, so the zone is fixed to UTC and restored at the
    // end.
    setenv ("TZ", "UTC", 1);
    tzset();

    auto number = [] (SInt32 v) { return CFNumberCreate (nullptr, kCFNumberSInt32Type, &v); };
    // Builds one list element. The dictionary retains each key and value, so the creator's
    // references are released as they are stored.
    auto element = [&] (std::initializer_list<std::pair<const char*, CFTypeRef>> entries)
    {
        auto d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (const auto& [key, value] : entries)
        {
            auto k = CFStringCreateWithCString (nullptr, key, kCFStringEncodingUTF8);
            CFDictionarySetValue (d, k, value);
            CFRelease (k);
            CFRelease (value);
        }
        return d;
    };
    auto text = [] (const char* s) { return (CFTypeRef) CFStringCreateWithCString (nullptr, s, kCFStringEncodingUTF8); };
    // Retained so it can be released like the other created values.
    auto yes = [] { return (CFTypeRef) CFRetain (kCFBooleanTrue); };

    auto list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    const CFTypeRef elements[] = {
        // Complete, with its creation time: 2 January 2024, 03:04:05.
        element ({ { "nam", text ("Full") }, { "uid", text ("U1") }, { "nch", number (2) }, { "liv", yes() },
                   { "hid", yes() }, { "format1", number (5) }, { "format2", number (4) }, { "format3", number (3) },
                   { "format4", number (2) }, { "format5", number (0) }, { "format6", number (124) } }),
        // Without "hid" and "format" keys: not hidden.
        element ({ { "nam", text ("Plain") }, { "uid", text ("U2") }, { "nch", number (8) }, { "liv", yes() } }),
        // A channel count of the wrong type, a missing alive flag, a name that is a number.
        element ({ { "nam", text ("Bad count") }, { "uid", text ("U3") }, { "nch", text ("2") }, { "liv", yes() } }),
        element ({ { "nam", text ("No flag") }, { "uid", text ("U4") }, { "nch", number (2) } }),
        element ({ { "nam", number (1) }, { "uid", text ("U5") }, { "nch", number (2) }, { "liv", yes() } }),
        // Not a dictionary at all; "hid" of the wrong type reads as not hidden.
        text ("stray"),
        element ({ { "nam", text ("Odd hid") }, { "uid", text ("U6") }, { "nch", number (1) }, { "liv", yes() },
                   { "hid", number (1) } }),
    };
    for (auto* e : elements)
    {
        CFArrayAppendValue (list, e);
        // The array retains each element, so the local reference is dropped.
        CFRelease (e);
    }

    juce::StringArray names, uids;
    juce::Array<int> channels;
    juce::Array<bool> alive, hidden;
    juce::Array<juce::Time> created;
    GraphDocumentComponent::appendDriverListEntries (list, names, uids, channels, alive, hidden, created);
    // A null list appends nothing and leaves the earlier results intact.
    GraphDocumentComponent::appendDriverListEntries (nullptr, names, uids, channels, alive, hidden, created);
    CFRelease (list);

    // An element survives only if its name, UID and count have the right types and an alive flag
    // is present. A non-dictionary is skipped, while a "hid" of the wrong type still lets the
    // element through.
    EXPECT_EQ (names, juce::StringArray ({ "Full", "Plain", "Odd hid" }));
    EXPECT_EQ (uids, juce::StringArray ({ "U1", "U2", "U6" }));
    EXPECT_EQ (channels, juce::Array<int> ({ 2, 8, 1 }));
    EXPECT_EQ (hidden, juce::Array<bool> ({ true, false, false }));
    ASSERT_EQ (created.size(), 3);
    // The full element's creation time is 1704164645 seconds since the epoch, compared in
    // milliseconds.
    EXPECT_EQ (created[0].toMilliseconds(), juce::int64 (1704164645) * 1000);

    if (savedZone.empty())
        unsetenv ("TZ");
    else
        setenv ("TZ", savedZone.c_str(), 1);
    tzset();
}

TEST_F (DirectOutDevices, DeleteAndRenameTouchOnlyTheDirectOutOfThatName)
{
    act ("PRAVEL Mic", "Orbrook_Pravel_UID_5000", 2, eDriverActionCreate);
    // Two devices share the name "PRAVEL Mic". Only the one with a direct-out UID may be affected.
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, eDriverActionCreate);
    act ("PRAVEL Guitar", "Orbrook_UID_DirectOut-Guitar", 2, eDriverActionCreate);

    // The new short name gets the same "PRAVEL " prefix. The device is renamed in place, keeping
    // its UID.
    document->renameDriverForDirectOut ("PRAVEL Mic", "Voice");
    hal::test::settle();
    auto devices = listed();
    EXPECT_EQ (devices.at ("Orbrook_UID_DirectOut-Mic").name, "PRAVEL Voice"); // the UID stays
    EXPECT_EQ (devices.at ("Orbrook_Pravel_UID_5000").name, "PRAVEL Mic");

    // Another device now shares the renamed name, so deleting by that name must not touch it.
    act ("PRAVEL Voice", "Orbrook_Pravel_UID_5001", 2, eDriverActionCreate);
    document->deleteDriverForDirectOut ("Voice", true);
    document->deleteDriverForDirectOut ("PRAVEL Guitar", false);
    hal::test::settle();
    devices = listed();
    EXPECT_EQ (devices.count ("Orbrook_UID_DirectOut-Mic"), 0u);
    EXPECT_EQ (devices.count ("Orbrook_UID_DirectOut-Guitar"), 0u);
    EXPECT_EQ (devices.count ("Orbrook_Pravel_UID_5000"), 1u);
    EXPECT_EQ (devices.count ("Orbrook_Pravel_UID_5001"), 1u);
}

TEST_F (DirectOutDevices, NothingToDoSendsNothingAndDoesNotPause)
{
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, eDriverActionCreate);
    // Full-scale waits make any pause the calls took show up in the elapsed time.
    RoutingWaits::setScale (1.0);
    hal::test::recordCalls (true);
    hal::test::clearRecordedCalls();

    const auto start = std::chrono::steady_clock::now();
    // None of these calls has anything to do: a rename to the same name, unknown names, the
    // no-device string and an empty name.
    document->renameDriverForDirectOut ("PRAVEL Mic", "Mic");         // to its own name
    document->renameDriverForDirectOut ("PRAVEL Missing", "Other");   // no such device
    document->renameDriverForDirectOut (getNoDeviceString(), "Other");
    document->deleteDriverForDirectOut (getNoDeviceString(), true);
    document->deleteDriverForDirectOut ("", false);
    document->deleteDriverForDirectOut ("Missing", true);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ (writesFromThisThread(), 0u);
    // 400 ms bounds the total, so no call waited for the driver.
    EXPECT_LT (elapsed, std::chrono::milliseconds (400));
    EXPECT_EQ (listed().at ("Orbrook_UID_DirectOut-Mic").name, "PRAVEL Mic");
}

TEST_F (DirectOutDevices, DeleteAllKeepsTheStreamMixAndDirectOutsUnlessAskedAndReopensTheAudio)
{
    // The same UIDs are created in both passes. The first pass keeps the direct-out, and it is
    // created again in the second.
    for (const bool alsoDirectOuts : { false, true })
    {
        SCOPED_TRACE (alsoDirectOuts ? "with direct outs" : "without direct outs");
        act ("Orbrook A", "Orbrook_Pravel_UID_6000", 2, eDriverActionCreate);
        act ("Orbrook B", "Orbrook_Pravel_UID_6001", 8, eDriverActionCreate);
        act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", 2, eDriverActionCreate);

        document->deviceSetupDeferred = false;
        ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));

        // Only the stream mix survives, and the direct-out survives too unless it is included. The
        // audio device is open again afterwards.
        document->removeAllDynamicDriversCreatedInVirtualDriversDialog (alsoDirectOuts);
        hal::test::settle();
        const auto devices = listed();
        EXPECT_EQ (devices.count (kStreamMixDeviceUID), 1u);
        EXPECT_EQ (devices.count ("Orbrook_Pravel_UID_6000"), 0u);
        EXPECT_EQ (devices.count ("Orbrook_Pravel_UID_6001"), 0u);
        EXPECT_EQ (devices.count ("Orbrook_UID_DirectOut-Mic"), alsoDirectOuts ? 0u : 1u);
        EXPECT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    }
}
