/*
 * Checks what building a mixer document sets up in its routing service, and how the service's
 * per-side device registry follows later changes on the simulated audio server.
 * RoutingConstruction adds a temporary home folder and an application settings store, and the
 * first test writes a recent-files list into that store before start builds the document.
 * RegistryScan builds its document on a world without the driver, then runs single rescans by hand
 * and reads the change maps they fill. Both fixtures call the base SetUp first, and the document
 * is dropped before the base tears the server down.
 */
#include "RoutingTestSupport.h"

#include "shell/HostStartup.h"
#include "system/HomeFolder.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace routingtest;

namespace
{
using Record = VelmorAudioDeviceSettingsPanel::CollectiveAggregatedDevicesData;

// Counts the modal components that are alert windows. Tests compare the count before and after
// start, so alerts left over from an earlier case in the same test are not counted.
int countAlerts()
{
    int alerts = 0;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        alerts += dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)) != nullptr ? 1 : 0;
    return alerts;
}

// Besides the base server and document, this fixture owns the temporary home and the application
// whose user settings the recent-session test fills.
class RoutingConstruction : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        // Set before createSettingsStore so the store is made under the temporary home, not the
        // real one.
        pravel::platform::setHomeFolderForTesting (home.get().getFullPathName().toStdString());
        app = std::make_unique<PluginHostApp>();
        app->createSettingsStore();
        // Turned on here and off in TearDown; with it on, a start without the driver raises
        // exactly one alert.
        GraphDocumentComponent::showDriverWarningBox = true;
    }

    void TearDown() override
    {
        // The document goes first, then any alert it raised is cancelled and the loop runs briefly
        // so the dismissals are processed before the flag, the application and the home folder are
        // reset.
        document.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        GraphDocumentComponent::showDriverWarningBox = false;
        app.reset();
        pravel::platform::setHomeFolderForTesting ({});
        RoutingTest::TearDown();
    }

    // The device name routed to a client on one side; the UID that the lookup also fills is
    // dropped.
    juce::String deviceOf (eDevicesClients client, bool isInput)
    {
        juce::String name, uid;
        routing().getClientDeviceName (client, name, isInput, uid);
        return name;
    }

    pravel::test::TemporaryFolder home;
    std::unique_ptr<PluginHostApp> app;
};

// The document is built on the world without the driver. Outputs are indexed SPK, IF and the
// 20-channel ZOrbrookDevice_UID20 entry, and inputs start with MIC.
class RegistryScan : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (routingWorld (false));
    }

    // One tracked scan of a side, as every refresh with a rescan makes it.
    bool scan (bool isInput)
    {
        bool stale = false;
        // The stale flag comes back true when a side lists no device at all, as in the last
        // registry test. The change maps are filled as a side effect of the call.
        routing().updateUnitedAggregatedDeviceList (routing().devices (isInput), isInput, stale, false, true);
        return stale;
    }

    // Returns the change recorded for a UID on one side, or null when none was recorded. The
    // pointer points into the panel's own map, so read it before the next scan.
    const VelmorAudioDeviceSettingsPanel::updatedDeviceData* change (bool isInput, const char* uid)
    {
        auto& changes = isInput ? routing().updatedInputDevices : routing().updatedOutputDevices;
        const auto it = changes.find (uid);
        return it == changes.end() ? nullptr : &it->second;
    }
};
} // namespace

TEST_F (RoutingConstruction, TheFixedEndpointsGetTheirDevicesAndARecentSessionKeepsTheListeningMonitor)
{
    struct Case
    {
        const char* what;
        int recent; // 0 none, 1 an existing file, 2 a missing file, 3 a folder
        const char* listeningMonitor;
    };
    // Only a recent entry that is an existing file moves the listening monitor (MonitorTrack3) to
    // no device. A missing file or a folder leaves it on Speakers, the default output, just as
    // when there is no entry.
    const Case cases[] = {
        { "no recent session", 0, "Speakers" },
        { "a recent session file", 1, "<< none >>" },
        { "a missing recent file", 2, "Speakers" },
        { "a recent folder", 3, "Speakers" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = home.get().getChildFile ("recent.pravel");
        // deleteRecursively removes either a file or a folder left by the previous case, so each
        // case starts with nothing at the path.
        file.deleteRecursively();
        if (c.recent == 1)
        {
            ASSERT_TRUE (file.replaceWithText ("<FILTERGRAPH2/>"));
        }
        if (c.recent == 3)
        {
            ASSERT_TRUE (file.createDirectory());
        }
        juce::RecentlyOpenedFilesList recent;
        if (c.recent != 0)
            recent.addFile (file);
        app->appProperties->getUserSettings()->setValue ("recentFilterGraphFiles", recent.toString());

        const auto alertsBefore = countAlerts();
        // Each case builds a new server and document, and the end of the loop drops both.
        start (routingWorld());
        EXPECT_EQ (countAlerts() - alertsBefore, 0);
        EXPECT_EQ (deviceOf (eDevicesClientsMonitorTrack3, false), c.listeningMonitor);
        EXPECT_EQ (deviceOf (eDevicesClientsMonitorTrack0, false), "PRAVEL Stream Mix 1");
        EXPECT_EQ (routing().initialDefaultOutputDeviceName, "Speakers");

        const Record& captureIn = routing().inputDevices.at ("ZOrbrookDevice_UID20");
        const Record& captureOut = routing().outputDevices.at ("ZOrbrookDevice_UID20");
        EXPECT_EQ (captureIn.refCount, 12);
        EXPECT_EQ (captureOut.refCount, 1);
        // Channel 8 of the entry is shared by two clients, in the order checked here.
        EXPECT_EQ (captureIn.channelClients.at (8), (std::vector<eDevicesClients> { eDevicesClientsApplicationTrack3,
                                                                                    eDevicesClientsSampler }));
        EXPECT_EQ (captureIn.clientChannels.at (eDevicesClientsApplicationsParking), (ChannelsAssignment { 18, 19 }));
        // The master clock holds the output entry without channels, which the pair -1, -1 records.
        EXPECT_EQ (captureOut.clientChannels.at (eDevicesClientsMasterClock), (ChannelsAssignment { -1, -1 }));
        // Looked up with at, so an entry under the empty UID must exist, unreferenced.
        EXPECT_EQ (routing().inputDevices.at ("").refCount, 0);
        EXPECT_EQ (routing().masterClockDeviceName, "PRAVEL");
        EXPECT_EQ (routing().preferredMasterClockDeviceName, "PRAVEL");
        // Construction records no change, so both change maps start empty.
        EXPECT_TRUE (routing().updatedInputDevices.empty() && routing().updatedOutputDevices.empty());
        EXPECT_TRUE (routing().isReady);
        EXPECT_EQ (VelmorAggregatedDevice::getInstance().settingsPanel, &routing());
        // Nonzero only when the driver is present; the driver-less test expects 0.
        EXPECT_NE (document->driverControlDeviceId, 0u);

        document.reset();
        hal::test::stopServer();
    }
}

TEST_F (RoutingConstruction, WithoutTheDriverTheUserIsWarnedAndConstructionCompletes)
{
    const auto alertsBefore = countAlerts();
    start (routingWorld (false));
    // The document's own driver check and the missing stream-mix device both find it: one alert a start.
    EXPECT_EQ (countAlerts() - alertsBefore, 1);
    EXPECT_EQ (document->driverControlDeviceId, 0u);
    // Without the driver there is no stream-mix device, so MonitorTrack0 gets the no-device string
    // while the listening monitor still gets Speakers.
    EXPECT_EQ (deviceOf (eDevicesClientsMonitorTrack0, false), getNoDeviceString());
    EXPECT_EQ (deviceOf (eDevicesClientsMonitorTrack3, false), "Speakers");
    EXPECT_EQ (deviceOf (eDevicesClientsSampler, true), "PRAVEL");
    EXPECT_EQ (deviceOf (eDevicesClientsMasterClock, false), "PRAVEL");
}

TEST_F (RoutingConstruction, WithoutTheCaptureDeviceItsEndpointsHaveNoDevice)
{
    auto world = routingWorld();
    // With no capture description, its input endpoints get no device, yet the master clock name
    // stays "PRAVEL".
    world.captureDevice.reset();
    start (world);
    EXPECT_EQ (deviceOf (eDevicesClientsApplicationTrack0, true), getNoDeviceString());
    EXPECT_EQ (deviceOf (eDevicesClientsMasterClock, true), getNoDeviceString());
    EXPECT_EQ (routing().masterClockDeviceName, "PRAVEL");
    EXPECT_EQ (deviceOf (eDevicesClientsMonitorTrack0, false), "PRAVEL Stream Mix 1");
}

TEST_F (RegistryScan, TheFirstScanIndexesEveryDeviceInSystemOrderAndRecordsNoChange)
{
    auto& outputs = routing().outputDevices;
    // Indexes follow the order in which the world lists devices on each side. MIC has no outputs,
    // so it is absent here and SPK takes index 0.
    EXPECT_EQ (outputs.at ("SPK").aggregateIndex, 0);
    EXPECT_EQ (outputs.at ("IF").aggregateIndex, 1);
    EXPECT_EQ (outputs.at ("ZOrbrookDevice_UID20").aggregateIndex, 2);
    EXPECT_EQ (outputs.at ("IF").numChannels, 4);
    EXPECT_EQ (routing().inputDevices.at ("MIC").aggregateIndex, 0);
    EXPECT_EQ (routing().inputDevices.at ("ZOrbrookDevice_UID20").numChannels, 20);
    EXPECT_EQ (outputs.count ("MIC"), 0u);

    // A repeat scan with nothing changed returns false and records nothing.
    EXPECT_FALSE (scan (false));
    EXPECT_TRUE (routing().updatedOutputDevices.empty());
}

TEST_F (RegistryScan, UnpluggedReturningRenamedAndReChanneledDevicesAreRecorded)
{
    // Gives IF a client, so after the unplug its entry still has one reference waiting on it.
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Interface", getNoDeviceString(), eDevicesClientsMonitorTrack1,
                                                         { 2, 3 }, { 2, 3 }, false, false));

    ASSERT_TRUE (hal::test::unplugDevice ("IF"));
    // settle lets the server's notices arrive before the scan reads the list.
    hal::test::settle();
    EXPECT_FALSE (scan (false));
    ASSERT_NE (change (false, "IF"), nullptr);
    EXPECT_TRUE (change (false, "IF")->removed);
    EXPECT_EQ (change (false, "IF")->name, "Interface");
    const auto& entry = routing().outputDevices.at ("IF");
    EXPECT_FALSE (entry.isPresent);
    EXPECT_EQ (entry.deviceID, 0u);
    EXPECT_EQ (entry.refCount, 1); // its endpoint waits for it
    // The absent device keeps index 1, so its return takes the same slot.
    EXPECT_EQ (entry.aggregateIndex, 1);

    auto back = device ("Interface", "IF", 4, 4);
    hal::test::plugDevice (back);
    hal::test::settle();
    // The return is recorded as reappeared, and removed is cleared for the same UID.
    scan (false);
    ASSERT_NE (change (false, "IF"), nullptr);
    EXPECT_TRUE (change (false, "IF")->reappeared);
    EXPECT_FALSE (change (false, "IF")->removed);
    EXPECT_TRUE (routing().outputDevices.at ("IF").isPresent);

    ASSERT_TRUE (hal::test::renameDevice ("IF", "Studio"));
    hal::test::settle();
    scan (false);
    ASSERT_NE (change (false, "IF"), nullptr);
    EXPECT_TRUE (change (false, "IF")->renamed);
    EXPECT_EQ (change (false, "IF")->previousName, "Interface");
    // The entry stays keyed by UID; only the name changes, and previousName holds the old one.
    EXPECT_EQ (routing().outputDevices.at ("IF").name, "Studio");

    ASSERT_TRUE (hal::test::setChannelCounts ("IF", 4, 6));
    hal::test::settle();
    scan (false);
    ASSERT_NE (change (false, "IF"), nullptr);
    EXPECT_TRUE (change (false, "IF")->numChannelsChanged);
    EXPECT_EQ (change (false, "IF")->numChannels, 6);
    // Channel names are keyed by the current name, hence Studio. The 6 is the new output count set
    // by setChannelCounts(IF, 4, 6).
    EXPECT_EQ (routing().outputChannelNames.at ("Studio").size(), 6);
    // Neither the rename nor the channel change moves the index or the reference count.
    EXPECT_EQ (routing().outputDevices.at ("IF").aggregateIndex, 1);
    EXPECT_EQ (routing().outputDevices.at ("IF").refCount, 1);

    // A device seen for the first time is added and counts as renamed from nothing.
    hal::test::plugDevice (device ("Headphones", "HP", 0, 2));
    hal::test::settle();
    scan (false);
    ASSERT_NE (change (false, "HP"), nullptr);
    EXPECT_TRUE (change (false, "HP")->added && change (false, "HP")->renamed);
    // The new device takes the next index, 3, after SPK, IF and the 20-channel entry.
    EXPECT_EQ (routing().outputDevices.at ("HP").aggregateIndex, 3);
}

TEST_F (RegistryScan, TwoDevicesOfOneNameNumberedAnewKeepTheOneInUsePresent)
{
    // "USB Audio (1)" and "USB Audio (2)"; an endpoint on the second.
    hal::test::plugDevice (device ("USB Audio", "USB_A", 2, 0));
    hal::test::plugDevice (device ("USB Audio", "USB_B", 2, 0));
    hal::test::settle();
    // After both plug-ins, the input scan gives them numbered names, and the assignment below uses
    // the second.
    scan (true);
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("USB Audio (2)", getNoDeviceString(), eDevicesClientsInputTrack0,
                                                         { 0, 1 }, { 0, 1 }, false, true));
    auto& inputs = routing().inputDevices;
    // The assignment by name landed on USB_B.
    ASSERT_EQ (inputs.at ("USB_B").refCount, 1);

    // The other one leaves (the one in use is "USB Audio" alone now) and comes back after it, so
    // the one in use is numbered 1 and the returning one 2: the registry's names are all out of date.
    ASSERT_TRUE (hal::test::unplugDevice ("USB_A"));
    hal::test::settle();
    scan (true);
    EXPECT_FALSE (inputs.at ("USB_A").isPresent);
    EXPECT_TRUE (inputs.at ("USB_B").isPresent);
    hal::test::plugDevice (device ("USB Audio", "USB_A", 2, 0));
    hal::test::settle();
    scan (true);

    // USB_B is recorded as changed, but not as removed.
    ASSERT_NE (change (true, "USB_B"), nullptr);
    EXPECT_FALSE (change (true, "USB_B")->removed);
    EXPECT_TRUE (inputs.at ("USB_B").isPresent);
    EXPECT_EQ (inputs.at ("USB_B").name, "USB Audio (1)");
    EXPECT_TRUE (inputs.at ("USB_A").isPresent);
    EXPECT_EQ (inputs.at ("USB_A").name, "USB Audio (2)");

    // Both names lead to their own device, and the endpoint keeps its opened channels.
    for (const auto& [name, uid] : { std::pair { "USB Audio (1)", "USB_B" }, std::pair { "USB Audio (2)", "USB_A" } })
    {
        AudioObjectID id = 0;
        juce::String found;
        bool stale = false;
        // Looks up each new name; the UID and id it answers must match the server's own.
        ASSERT_TRUE (routing().getAudioObjectIDFromDeviceName (name, id, found, true, stale, true)) << name;
        EXPECT_EQ (found, uid) << name;
        EXPECT_EQ (id, hal::test::deviceForUID (uid)) << name;
    }
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    // Given an empty setup, the call fills in the opened channels, and the endpoint on USB_B must
    // still have one.
    routing().setUnitedAggregatedDeviceChannels (setup, true);
    const auto& opened = inputs.at ("USB_B").clientAbsoluteChannels;
    ASSERT_EQ (opened.count (eDevicesClientsInputTrack0), 1u);
    EXPECT_GE (opened.at (eDevicesClientsInputTrack0)[0], 0);
}

TEST_F (RegistryScan, OwnLeftoverAggregatesGoAndForeignOnesAreNeverListed)
{
    // The document is dropped first, so it is the new document's construction that meets both
    // aggregates.
    document.reset();
    ASSERT_NE (makeAggregate ("com.ob.pravel.outputs aggregated device.Speakers123", "Orbrook Pravel leftover", { "SPK" }), 0u);
    ASSERT_NE (makeAggregate ("foreign.aggregate", "Somebody's Aggregate", { "IF" }), 0u);

    document = std::make_unique<GraphDocumentComponent>();
    hal::test::settle();
    // The aggregate with the application's own UID prefix is destroyed during construction. The
    // foreign one stays on the server but is never entered in the registry, either before or after
    // a scan.
    EXPECT_EQ (hal::test::deviceForUID ("com.ob.pravel.outputs aggregated device.Speakers123"), 0u);
    EXPECT_NE (hal::test::deviceForUID ("foreign.aggregate"), 0u);
    EXPECT_EQ (routing().outputDevices.count ("foreign.aggregate"), 0u);
    EXPECT_FALSE (scan (false));
    EXPECT_EQ (routing().outputDevices.count ("foreign.aggregate"), 0u);
}

TEST_F (RegistryScan, ASideWithoutAnyDeviceIsABrokenStateNotTheLossOfEveryDevice)
{
    for (const auto* uid : { "SPK", "IF" })
        ASSERT_TRUE (hal::test::unplugDevice (uid));
    ASSERT_TRUE (hal::test::setChannelCounts ("ZOrbrookDevice_UID20", 20, 0));
    hal::test::settle();

    // With SPK and IF gone and the last entry at 0 outputs, the output side lists nothing. The
    // scan reports stale, records no removals and keeps SPK marked present.
    EXPECT_TRUE (scan (false));
    EXPECT_TRUE (routing().updatedOutputDevices.empty());
    EXPECT_TRUE (routing().outputDevices.at ("SPK").isPresent);
}

TEST_F (RegistryScan, TheReinitialisationReopensTheDeviceAndLiftsTheSilence)
{
    // Cleared before the call so the device is opened here rather than deferred.
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    ASSERT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);

    // Reinitialising must leave a device open and the document unsuspended.
    routing().reinitialiseDevices();
    EXPECT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (document->isSuspended);

    // Posted and then left behind by its service: it does nothing.
    ASSERT_TRUE (hal::test::unplugDevice ("SPK"));
    ASSERT_TRUE (hal::test::unplugDevice ("IF"));
    ASSERT_TRUE (hal::test::setChannelCounts ("ZOrbrookDevice_UID20", 20, 0));
    hal::test::settle();
    routing().updateAudioDevicesLists();
    // The document goes while the posted update is still pending; running the loop afterwards lets
    // it fire with no document.
    document.reset();
    pravel::test::runMessageLoopFor (20);
}
