/*
 * Tests the routing panel's registry of devices, kept per UID and per side: reference counts, the
 * maps between channels and endpoints, aggregate indexes, and the name and ID of each device.
 * Every test builds a simulated device world, usually with start and registerDevices, and then
 * drives the panel through assignUnitedAggregatedDevice and related calls. The tests cover moving
 * an endpoint between devices, the empty-UID entry for "no device", the master clock, a new
 * session, the choice of the initial default output, decoding a combo box selection, and holding
 * device updates. The table-driven tests tear the document and server down after each case, so
 * every case starts fresh.
 */
#include "RoutingTestSupport.h"

using namespace routingtest;

namespace
{
constexpr auto monitor = eDevicesClientsMonitorTrack0;
// Output channels 0 and 1; the move test passes { 1, 0 } as the layout so the two stored lists can
// be told apart.
const ChannelsAssignment pair { 0, 1 };

class EndpointAssignment : public RoutingTest
{
protected:
    static hal::WorldDescription world()
    {
        // Three devices with the default output set to SPK. Tests refer to them by UID: SPK, HP
        // and IF.
        hal::WorldDescription w;
        w.devices.push_back (device ("Speakers", "SPK", 0, 2));
        w.devices.push_back (device ("Headphones", "HP", 0, 2));
        w.devices.push_back (device ("Interface", "IF", 4, 4));
        w.captureDevice = hal::CaptureDeviceDescription();
        w.defaultOutputUID = "SPK";
        return w;
    }

    VelmorAudioDeviceSettingsPanel::CollectiveAggregatedDevicesData& output (const char* uid)
    {
        // The UID is looked up with operator[]. So the empty UID used for "no device" is read
        // through the same accessor as a real device.
        return routing().outputDevices[uid];
    }

    juce::String deviceOf (eDevicesClients client, bool isInput = false)
    {
        juce::String name, uid;
        routing().getClientDeviceName (client, name, isInput, uid);
        return name;
    }
};

// One assignment of the monitor endpoint: the device to move to, the device it was on before, and
// whether to detach from that earlier device.
struct Move
{
    const char* device;
    const char* previous;
    bool detach;
};
} // namespace

TEST_F (EndpointAssignment, MovesKeepCountsIndexesAndChannelListsInStep)
{
    const auto noDevice = getNoDeviceString();
    const auto none = noDevice.toRawUTF8();

    struct Case
    {
        const char* what;
        std::vector<Move> moves;
        bool unplugSpeakersBeforeLast;
        bool lastResult;
        int speakers, headphones, noDevice; // refCounts
        std::vector<eDevicesClients> speakersChannel0;
        juce::String clientDevice;
    };
    // For example, "move" attaches to Speakers and then moves to Headphones with detach set,
    // giving counts of 0 and 1. "twice without detaching" leaves Speakers at a count of 2, with
    // channel 0 listing the monitor twice.
    const std::vector<Case> cases = {
        { "attach", { { "Speakers", none, false } }, false, true, 1, 0, 0, { monitor }, "Speakers" },
        { "move", { { "Speakers", none, false }, { "Headphones", "Speakers", true } }, false, true, 0, 1, 0, {}, "Headphones" },
        { "to no device", { { "Speakers", none, false }, { none, "Speakers", true } }, false, true, 0, 0, 1, {}, none },
        { "to an unknown device", { { "Speakers", none, false }, { "Nowhere", "Speakers", false } }, false, false, 0, 0, 0, {}, none },
        { "from an unknown previous device", { { "Speakers", none, false }, { "Headphones", "Nowhere", true } }, false, false, 1, 0, 0, { monitor }, "Speakers" },
        { "from a device that left the system", { { "Speakers", none, false }, { "Headphones", "Speakers", true } }, true, true, 0, 1, 0, {}, "Headphones" },
        { "twice without detaching", { { "Speakers", none, false }, { "Speakers", none, false } }, false, true, 2, 0, 0, { monitor, monitor }, "Speakers" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        start (world());
        registerDevices();
        // HP is marked as known but never placed, so its first use must give it an index past
        // every other device.
        output ("HP").aggregateIndex = -1; // known, never used yet
        int largestIndex = -1;
        // The largest index is found after HP is reset, so it comes from the other devices. If it
        // were 2, HP would be expected at 3 after its first use.
        for (const auto& [uid, entry] : routing().outputDevices)
            largestIndex = std::max (largestIndex, entry.aggregateIndex);

        bool result = false;
        for (size_t i = 0; i < c.moves.size(); ++i)
        {
            // In the unplug case Speakers leaves the system just before the last move. Moving away
            // from it must still succeed and detach.
            if (c.unplugSpeakersBeforeLast && i + 1 == c.moves.size())
            {
                ASSERT_TRUE (hal::test::unplugDevice ("SPK"));
                hal::test::settle();
            }
            const auto& m = c.moves[i];
            result = routing().assignUnitedAggregatedDevice (m.device, m.previous, monitor, pair, { 1, 0 }, m.detach, false);
        }

        EXPECT_EQ (result, c.lastResult);
        EXPECT_EQ (output ("SPK").refCount, c.speakers);
        EXPECT_EQ (output ("HP").refCount, c.headphones);
        EXPECT_EQ (output ("").refCount, c.noDevice);
        const auto& channels = output ("SPK").channelClients;
        EXPECT_EQ (channels.count (0) != 0 ? channels.at (0) : std::vector<eDevicesClients>(), c.speakersChannel0);
        EXPECT_EQ (output ("SPK").clientChannels.count (monitor) != 0, ! c.speakersChannel0.empty());
        EXPECT_EQ (deviceOf (monitor), c.clientDevice);
        // A device gets its place in the aggregate at its first use, after every other device.
        EXPECT_EQ (output ("HP").aggregateIndex, c.headphones > 0 ? largestIndex + 1 : -1);

        if (c.clientDevice == "Speakers")
        {
            EXPECT_EQ (output ("SPK").clientChannels.at (monitor), pair);
            EXPECT_EQ (output ("SPK").clientLayoutChannels.at (monitor), (ChannelsAssignment { 1, 0 }));
        }
        // The document and the server go at the end of each case, so the next case starts a new
        // world with zeroed registries.
        document.reset();
        hal::test::stopServer();
    }
}

TEST_F (EndpointAssignment, AnEndpointWithoutDeviceIsRecordedUnderTheEmptyUID)
{
    start (world());
    registerDevices();

    // The UID starts as "kept" to show that an endpoint found nowhere leaves it untouched while
    // the name becomes the no-device string.
    juce::String name, uid ("kept");
    routing().getClientDeviceName (monitor, name, false, uid);
    EXPECT_EQ (name, getNoDeviceString());
    EXPECT_EQ (uid, "kept"); // found nowhere

    // Assigning the empty device name records the endpoint under the empty UID, with an empty name
    // and a device ID of 0.
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("", getNoDeviceString(), monitor, pair, pair, true, false));
    routing().getClientDeviceName (monitor, name, false, uid);
    EXPECT_EQ (name, getNoDeviceString());
    EXPECT_EQ (uid, "");
    EXPECT_EQ (output ("").name, "");
    EXPECT_EQ (output ("").deviceID, 0u);
}

TEST_F (EndpointAssignment, TheMasterClockJoinsEachSideOnceWithoutAChannel)
{
    start (world());
    registerDevices();

    for (const bool isInput : { true, false })
    {
        auto& registry = routing().devices (isInput);
        // The first call adds the capture device once, using two no-channel (-1) slots. The second
        // call below must leave the count at 1 and the slot list at two entries.
        routing().addMasterDeviceToAggregate (isInput);
        const auto& capture = registry["ZOrbrookDevice_UID20"];
        EXPECT_EQ (capture.refCount, 1);
        // Each of its two no-channel slots lists it.
        EXPECT_EQ (capture.channelClients.at (-1),
                   (std::vector<eDevicesClients> { eDevicesClientsMasterClock, eDevicesClientsMasterClock }));
        EXPECT_EQ (capture.clientChannels.at (eDevicesClientsMasterClock), (ChannelsAssignment { -1, -1 }));
        EXPECT_EQ (deviceOf (eDevicesClientsMasterClock, isInput), "PRAVEL");

        routing().addMasterDeviceToAggregate (isInput);
        EXPECT_EQ (registry["ZOrbrookDevice_UID20"].refCount, 1);
        EXPECT_EQ (registry["ZOrbrookDevice_UID20"].channelClients.at (-1).size(), 2u);
    }
}

TEST_F (EndpointAssignment, ANewSessionForgetsAssignmentsButKeepsTheDevices)
{
    start (world());
    registerDevices();
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Speakers", getNoDeviceString(), monitor, pair, pair, false, false));
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Interface", getNoDeviceString(), eDevicesClientsInputTrack0,
                                                         { 2 }, { 2 }, false, true));
    auto& speakers = output ("SPK");
    // These maps are filled by hand so that clearing them can be seen. The IDs, indexes and mono
    // menu entry set here must survive the new session.
    speakers.absoluteChannelClients[0] = { monitor };
    speakers.clientAbsoluteChannels[monitor] = pair;
    speakers.monoMenuIds[3] = 1;
    speakers.deviceID = hal::test::deviceForUID ("SPK");
    const auto id = speakers.deviceID;
    const auto index = speakers.aggregateIndex;

    routing().assignNewSession();

    for (const auto* registry : { &routing().outputDevices, &routing().inputDevices })
        for (const auto& [uid, entry] : *registry)
        {
            SCOPED_TRACE (uid);
            EXPECT_EQ (entry.refCount, 0);
            EXPECT_TRUE (entry.channelClients.empty() && entry.absoluteChannelClients.empty());
            EXPECT_TRUE (entry.clientChannels.empty() && entry.clientLayoutChannels.empty()
                         && entry.clientAbsoluteChannels.empty());
        }
    EXPECT_EQ (speakers.name, "Speakers");
    EXPECT_EQ (speakers.deviceID, id);
    EXPECT_EQ (speakers.aggregateIndex, index);
    EXPECT_EQ (speakers.monoMenuIds.at (3), 1);
    EXPECT_EQ (routing().initialDefaultOutputDeviceName, "Speakers");
}

TEST_F (EndpointAssignment, TheUsersOwnDefaultOutputSkipsAggregatesAndTheCaptureDevice)
{
    struct Case
    {
        const char* what;
        const char* defaultOutput; // "AGG": a private aggregate made here
        const char* expected;
    };
    const Case cases[] = {
        { "a hardware device", "HP", "Headphones" },
        { "the capture device", "ZOrbrookDevice_UID20", "Speakers" },
        { "an aggregate", "AGG", "Speakers" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The world is started without making a document, so the system default can be changed
        // before the routing reads it.
        hal::test::startWorld (world());
        hal::test::settle();

        // Only a hardware device is kept as the user's own default. The capture device and the
        // aggregate both lead to the expected value "Speakers".
        AudioObjectID target = hal::test::deviceForUID (c.defaultOutput);
        if (juce::String (c.defaultOutput) == "AGG")
        {
            target = makeAggregate ("AGG", "Aggregate", { "HP" });
            ASSERT_NE (target, 0u);
        }
        const AudioObjectPropertyAddress dOut { kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain };
        ASSERT_EQ (AudioObjectSetPropertyData (kAudioObjectSystemObject, &dOut, 0, nullptr, sizeof (target), &target), 0);
        hal::test::settle();

        document = std::make_unique<GraphDocumentComponent>();
        registerDevices();
        EXPECT_EQ (routing().getInitialDefaultSystemOutputDevice(), c.expected);
        document.reset();
        hal::test::stopServer();
    }
}

TEST_F (EndpointAssignment, AChosenMenuItemDecodesToItsDeviceGroupAndText)
{
    start (world());

    juce::ComboBox box;
    auto* root = box.getRootMenu();
    // The menu tree gives the decoder a device item directly under the interface and items under
    // the Mono and Stereo submenus. The no-device item is at the root.
    root->addItem (-1, getNoDeviceString());
    juce::PopupMenu mono, stereo, device;
    mono.addItem (11, "Input 1");
    stereo.addItem (12, "Input 1 + 2");
    device.addItem (10, "Placeholder");
    device.addSubMenu ("Mono", mono);
    device.addSubMenu ("Stereo", stereo);
    root->addSubMenu ("Interface", device);

    struct Case
    {
        int selected;
        const char* device;
        const char* group;
        const char* item;
        bool isMono;
    };
    // The strings and flag start as "d", "g", "i" and true, so each row shows which outputs the
    // decoder wrote. Item 99 does not exist, so nothing is written.
    const Case cases[] = {
        { -1, "", "g", "i", true },                   // the no-device item
        { 10, "Interface", "g", "Placeholder", true }, // group and mono flag untouched
        { 11, "Interface", "Mono", "Input 1", true },
        { 12, "Interface", "Stereo", "Input 1 + 2", false },
        { 99, "d", "g", "i", true },                  // no such item: nothing changes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        box.setSelectedId (c.selected, juce::dontSendNotification);
        juce::String deviceName ("d"), group ("g"), item ("i");
        bool isMono = true;
        routing().getComboBoxSelectedDeviceName (&box, deviceName, group, item, isMono);
        EXPECT_EQ (deviceName, c.device);
        EXPECT_EQ (group, c.group);
        EXPECT_EQ (item, c.item);
        EXPECT_EQ (isMono, c.isMono);
    }
}

TEST_F (EndpointAssignment, ReleasingHeldUpdatesSchedulesARefreshThatOutlivesNoService)
{
    start (world());
    // Holding clears deviceUpdatesAllowed and releasing sets it again. A release also schedules a
    // refresh.
    routing().holdDeviceUpdates (true);
    EXPECT_FALSE (routing().deviceUpdatesAllowed);
    routing().holdDeviceUpdates (false);
    EXPECT_TRUE (routing().deviceUpdatesAllowed);

    // The document (and its service) goes before the refresh falls due.
    RoutingWaits::setScale (0.2);
    routing().holdDeviceUpdates (false);
    document.reset();
    pravel::test::runMessageLoopFor (60);
}
