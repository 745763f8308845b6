// The strips' direct-out devices: the switch, the re-binding after device changes and delete-all.
#include "RoutingTestSupport.h"

#include "engine/PluginGraph.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

using namespace routingtest;

namespace
{
// The fixture has one direct-out switch on every application, input and monitor strip and on the
// sampler. It checks the driver's device listing and the routing's endpoint bindings after each
// switch or driver action.
class DirectOutDevicesOnStrips : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (routingWorld());
        // The graph is made before the tracks because every track constructor is passed *graph.
        graph = std::make_unique<PluginGraph> (formats);
        for (int i = 0; i < GraphDocumentComponent::numApplicationTracks; ++i)
            document->applicationTracks.add (new ApplicationTrack (i, *document, *graph));
        for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
            document->inputTracks.add (new InputTrack (i, *document, *graph));
        for (int i = 0; i < GraphDocumentComponent::numMonitorTracks; ++i)
            document->monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i), i, *document, *document->deviceSettingsPanel, document->graphPlayer, *graph));
        document->samplerTrack = std::make_unique<SamplerTrack> ("Sampler", *document, *document->deviceSettingsPanel, document->graphPlayer, *graph);
    }

    void TearDown() override
    {
        // The audio device is closed while the document still exists, so the base teardown never
        // meets an open device.
        if (document != nullptr)
            document->deviceManager->closeAudioDevice();
        RoutingTest::TearDown();
        // The graph is released last because every track built in SetUp was constructed with a
        // reference to it.
        graph.reset();
    }

    // The driver's devices: UID to name, alive.
    std::map<juce::String, std::pair<juce::String, bool>> listed()
    {
        const DriverListing list (*document);
        std::map<juce::String, std::pair<juce::String, bool>> result;
        // The listing's names, uids and isAlive lists are read by the same index, so entry i of
        // each describes one device. A UID that appears twice keeps its last entry.
        for (int i = 0; i < list.names.size(); ++i)
            result[list.uids[i]] = { list.names[i], list.isAlive[i] };
        return result;
    }

    void act (const juce::String& name, const juce::String& uid, eDriverActions action)
    {
        // Each action asks for two channels. The call then settles so that the driver's change is
        // visible before the caller checks anything.
        int channels = 2;
        document->performDriverAction (name, uid, channels, action, 0.0);
        hal::test::settle();
    }

    // The routing sees the driver's devices as they are now.
    void rescan()
    {
        // The wait comes first so that devices the driver has just created or deleted are in the
        // lists the routing rebuilds.
        hal::test::settle();
        routing().updateAudioDevicesLists();
    }

    juce::String boundTo (eDevicesClients endpoint)
    {
        juce::String name, uid;
        // The false flag asks for the output side. The UID is read but thrown away, and an unbound
        // endpoint gives the no-device string.
        routing().getClientDeviceName (endpoint, name, false, uid);
        return name;
    }

    static void switchDirectOut (Track& strip, bool on)
    {
        // The toggle is set without a notification and directOutChanged is called directly, so the
        // handler runs once, synchronously, before the caller's next line.
        strip.directOutButton.setToggleState (on, juce::dontSendNotification);
        strip.directOutChanged();
    }

    InputTrack& input (int i) { return *document->inputTracks[i]; }
    ApplicationTrack& application (int i) { return *document->applicationTracks[i]; }
    SamplerTrack& sampler() { return *document->samplerTrack; }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
};
} // namespace

TEST_F (DirectOutDevicesOnStrips, TheSwitchCreatesBindsUnbindsAndDeletesTheStripsDevice)
{
    auto& strip = input (0);
    strip.trackNameLabel.setText ("Mic", juce::dontSendNotification);

    // First the device is made; the device-list change that follows binds it.
    switchDirectOut (strip, true);
    ASSERT_EQ (listed().count ("Orbrook_UID_DirectOut-Mic"), 1u);
    EXPECT_EQ (listed().at ("Orbrook_UID_DirectOut-Mic").first, "PRAVEL Mic");
    // Making the device does not bind it yet; binding waits for the rescan and audioDevicesChanged
    // below.
    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), getNoDeviceString());
    rescan();
    document->audioDevicesChanged();
    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), "PRAVEL Mic");

    switchDirectOut (strip, false);
    // Switching off unbinds the endpoint and deletes the device, because no other strip uses it.
    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), getNoDeviceString());
    EXPECT_EQ (listed().count ("Orbrook_UID_DirectOut-Mic"), 0u);

    // A device left switched off and hidden is switched on, shown and bound at once, not made twice.
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", eDriverActionCreate);
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", eDriverActionTurnOff);
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", eDriverActionHide);
    rescan();
    // The device still exists but is off and hidden, so switching on must reuse it. The rescan
    // then shows it alive, and the count of two proves no second copy was made.
    switchDirectOut (strip, true);
    rescan();
    EXPECT_TRUE (listed().at ("Orbrook_UID_DirectOut-Mic").second);
    EXPECT_EQ (listed().size(), 2u); // with the stream mix
    document->audioDevicesChanged();
    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), "PRAVEL Mic");
}

TEST_F (DirectOutDevicesOnStrips, RebindingFollowsEachStripsNameSwitchAndUnbindRule)
{
    // A device is made for each name used below, including "none". "none" is the name the
    // sampler's empty label maps to, so the sampler has a device to bind.
    for (const char* name : { "Guitar", "Zoom", "none", "Bass" })
        act ("PRAVEL " + juce::String (name), "Orbrook_UID_DirectOut-" + juce::String (name), eDriverActionCreate);
    rescan();

    struct Case
    {
        const char* what;
        Track* strip;
        eDevicesClients endpoint;
        const char* name; // the label's text
        bool switchOn;
        const char* boundBefore;
        juce::String boundAfter;
    };
    const auto none = getNoDeviceString();
    // Each row gives a strip, its endpoint, its label, its switch state, an optional earlier
    // binding and the binding expected after assignAllDriversForDirectOut. For example, the
    // application strip that is switched off keeps no binding even though a "Zoom" device exists.
    const Case cases[] = {
        { "input, switched on", &input (1), (eDevicesClients) (eDevicesClientsInputDirectOut0 + 1),
          "Guitar", true, nullptr, "PRAVEL Guitar" },
        { "input named no device: unbound", &input (2), (eDevicesClients) (eDevicesClientsInputDirectOut0 + 2), "<< none >>", true,
          "PRAVEL Guitar", none },
        { "application, switched off: left alone", &application (0), eDevicesClientsApplicationDirectOut0, "Zoom", false,
          nullptr, none },
        { "another input, switched on", &input (4), (eDevicesClients) (eDevicesClientsInputDirectOut0 + 4), "Bass", true,
          nullptr, "PRAVEL Bass" },
        { "application, switched on", &application (1), (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + 1), "Zoom",
          true, nullptr, "PRAVEL Zoom" },
        { "soundboard, empty name: its default name", &sampler(), eDevicesClientsSamplerDirectOut, "", true, nullptr,
          "PRAVEL none" },
    };

    // State is set without notifications, so nothing is bound until the single
    // assignAllDriversForDirectOut call. The earlier bindings are written straight into the
    // routing, so that call must remove them.
    for (const auto& c : cases)
    {
        c.strip->trackNameLabel.setText (c.name, juce::dontSendNotification);
        c.strip->directOutButton.setToggleState (c.switchOn, juce::dontSendNotification);
        if (c.boundBefore != nullptr)
            routing().assignUnitedAggregatedDevice (c.boundBefore, none, c.endpoint, { 0, 1 }, { 0, 1 }, true, false);
    }

    document->assignAllDriversForDirectOut();

    for (const auto& c : cases)
        EXPECT_EQ (boundTo (c.endpoint), c.boundAfter) << c.what;
}

TEST_F (DirectOutDevicesOnStrips, DeleteAllTakesTheStripsDirectOutsDownOnlyWithTheFlag)
{
    // Setup is applied at once rather than deferred, so a real mixer device is open. The last
    // check of each pass needs one.
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));

    input (3).trackNameLabel.setText ("Voice", juce::dontSendNotification);
    application (5).trackNameLabel.setText ("Browser", juce::dontSendNotification);
    for (Track* strip : std::initializer_list<Track*> { &input (3), &application (5) })
    {
        // Each strip is switched on and bound before the next, so both direct outs exist and are
        // bound.
        switchDirectOut (*strip, true);
        rescan();
        document->audioDevicesChanged();
    }
    // This ordinary device, which is not a direct out, must go on every pass.
    act ("Orbrook C1", "Orbrook_Pravel_UID_1", eDriverActionCreate);

    // The false pass runs first. It must keep the direct outs and their bindings, so the true pass
    // still has them to remove. By then the ordinary device is already gone, and its expected
    // count stays zero.
    for (const bool alsoDirectOuts : { false, true })
    {
        SCOPED_TRACE (alsoDirectOuts);
        document->removeAllDynamicDriversCreatedInVirtualDriversDialog (alsoDirectOuts);
        const auto devices = listed();
        EXPECT_EQ (devices.count (kStreamMixDeviceUID), 1u);
        EXPECT_EQ (devices.count ("Orbrook_Pravel_UID_1"), 0u);
        EXPECT_EQ (devices.count ("Orbrook_UID_DirectOut-Voice"), alsoDirectOuts ? 0u : 1u);
        EXPECT_EQ (devices.count ("Orbrook_UID_DirectOut-Browser"), alsoDirectOuts ? 0u : 1u);
        EXPECT_EQ (input (3).directOutButton.getToggleState(), ! alsoDirectOuts);
        EXPECT_EQ (application (5).directOutButton.getToggleState(), ! alsoDirectOuts);
        EXPECT_EQ (boundTo ((eDevicesClients) (eDevicesClientsInputDirectOut0 + 3)),
                   alsoDirectOuts ? getNoDeviceString() : juce::String ("PRAVEL Voice"));
        // The mixer does not stay closed.
        EXPECT_NE (document->deviceManager->getCurrentAudioDevice(), nullptr);
    }
}

namespace
{
// Adds only switchOnAndBind, which runs the three steps the earlier tests repeat: switch on,
// rescan, then let audioDevicesChanged make the binding.
class TrackDirectOutFaults : public DirectOutDevicesOnStrips
{
protected:
    void switchOnAndBind (Track& strip)
    {
        switchDirectOut (strip, true);
        rescan();
        document->audioDevicesChanged();
    }
};
} // namespace

TEST_F (TrackDirectOutFaults, SwitchingOffReleasesTheBoundDeviceWhateverTheNameIsNow)
{
    struct Case
    {
        const char* what;
        const char* nameAtSwitchOff;
    };
    const Case cases[] = { { "renamed after binding", "Vocals" }, { "name cleared after binding", "" } };

    auto& strip = input (0);
    // Both cases use the same strip in turn. Each starts by restoring the label to "Mic" and
    // switching on again, which remakes the device the previous case deleted.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        strip.trackNameLabel.setText ("Mic", juce::dontSendNotification);
        switchOnAndBind (strip);
        ASSERT_EQ (boundTo (eDevicesClientsInputDirectOut0), "PRAVEL Mic");
        EXPECT_TRUE (strip.directOutputLabel.isVisible());

        // The label changes after binding, so a lookup by the current name would miss "Mic".
        // Switching off must still release and delete the device that is actually bound.
        strip.trackNameLabel.setText (c.nameAtSwitchOff, juce::dontSendNotification);
        switchDirectOut (strip, false);
        EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), getNoDeviceString());
        EXPECT_EQ (listed().count ("Orbrook_UID_DirectOut-Mic"), 0u);
        EXPECT_FALSE (strip.directOutputLabel.isVisible());
    }
}

TEST_F (TrackDirectOutFaults, ASharedDeviceIsDeletedOnlyWithItsLastStrip)
{
    auto& first = input (0);
    auto& second = application (0);
    // Both strips carry the label "Talk", so they share one direct-out device, and each binds its
    // own endpoint to it.
    for (Track* strip : std::initializer_list<Track*> { &first, &second })
    {
        strip->trackNameLabel.setText ("Talk", juce::dontSendNotification);
        switchOnAndBind (*strip);
    }
    ASSERT_EQ (boundTo (eDevicesClientsInputDirectOut0), "PRAVEL Talk");
    ASSERT_EQ (boundTo (eDevicesClientsApplicationDirectOut0), "PRAVEL Talk");

    switchDirectOut (first, false);
    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), getNoDeviceString());
    // The device survives while the application strip still uses it.
    EXPECT_EQ (listed().count ("Orbrook_UID_DirectOut-Talk"), 1u);
    EXPECT_EQ (boundTo (eDevicesClientsApplicationDirectOut0), "PRAVEL Talk");

    switchDirectOut (second, false);
    EXPECT_EQ (boundTo (eDevicesClientsApplicationDirectOut0), getNoDeviceString());
    EXPECT_EQ (listed().count ("Orbrook_UID_DirectOut-Talk"), 0u);
}

TEST_F (TrackDirectOutFaults, ABindingThatCannotBeAppliedIsUndoneAndTheSwitchShowsOff)
{
    // A real device setup is applied first, so the switch below has to apply a new one, and that
    // is where the fault strikes.
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    auto& strip = input (0);
    strip.trackNameLabel.setText ("Mic", juce::dontSendNotification);
    // The device exists before the fault, so the failed switch has nothing to create, and the
    // device's survival can be checked at the end.
    act ("PRAVEL Mic", "Orbrook_UID_DirectOut-Mic", eDriverActionCreate);
    rescan();

    // No device can be opened: every apply fails.
    hal::test::injectFault ({ hal::test::Call::createIOProcID, kAudioObjectUnknown,
                              kAudioObjectPropertySelectorWildcard, kAudioHardwareUnspecifiedError });
    switchDirectOut (strip, true);

    EXPECT_EQ (boundTo (eDevicesClientsInputDirectOut0), getNoDeviceString());
    // After the failure the strip is rolled back completely: switch off, label reset to the
    // no-device text and hidden, and channels back to a default-constructed assignment.
    EXPECT_FALSE (strip.directOutButton.getToggleState());
    EXPECT_EQ (strip.directOutputLabel.getText(), getNoDeviceString());
    EXPECT_FALSE (strip.directOutputLabel.isVisible());
    EXPECT_EQ (strip.directOutChannels, ChannelsAssignment());
    // Undoing the binding deletes nothing.
    EXPECT_EQ (listed().count ("Orbrook_UID_DirectOut-Mic"), 1u);
}

namespace
{
// Adds nothing; it runs the same setup and helpers under its own fixture name.
class TrackDirectOut : public TrackDirectOutFaults
{
};
} // namespace

TEST_F (TrackDirectOut, SwitchingOnCreatesAMissingDeviceOfTwoChannelsAndTheBindingFollowsTheListChange)
{
    // A device of the name but not a direct out is not taken.
    act ("PRAVEL Guitar", "Orbrook_Pravel_UID_7", eDriverActionCreate);
    rescan();
    auto& strip = input (2);
    strip.trackNameLabel.setText ("Guitar", juce::dontSendNotification);
    const auto endpoint = (eDevicesClients) (eDevicesClientsInputDirectOut0 + 2);

    // The ordinary device with the same name is in the way. The switch still creates a separate
    // two-channel direct out but binds nothing yet, while the progress bar shows 0.3.
    switchDirectOut (strip, true);
    // The bar waits over the label.
    ASSERT_NE (strip.directOutProgressBar, nullptr);
    EXPECT_DOUBLE_EQ (strip.directOutProgress, 0.3);

    const DriverListing list (*document);
    const auto made = list.uids.indexOf ("Orbrook_UID_DirectOut-Guitar");
    ASSERT_GE (made, 0);
    EXPECT_EQ (list.names[made], "PRAVEL Guitar");
    EXPECT_EQ (list.numChannels[made], 2);
    EXPECT_EQ (listed().count ("Orbrook_Pravel_UID_7"), 1u);
    EXPECT_EQ (boundTo (endpoint), getNoDeviceString());

    // Bound once the list has changed (the namesake gone, so the name names one device).
    act ("PRAVEL Guitar", "Orbrook_Pravel_UID_7", eDriverActionDelete);
    rescan();
    document->audioDevicesChanged();
    EXPECT_EQ (boundTo (endpoint), "PRAVEL Guitar");
    EXPECT_EQ (strip.directOutputLabel.getText(), "PRAVEL Guitar");
    EXPECT_EQ (strip.directOutProgressBar, nullptr);
    EXPECT_EQ (strip.directOutMultiChannel, 2);
}

TEST_F (TrackDirectOut, BindingTheBoundDeviceAgainChangesNothing)
{
    // Setup is applied for real, so any further apply would show up as a new manager or a
    // different output device name.
    document->deviceSetupDeferred = false;
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));
    auto& strip = application (3);
    strip.trackNameLabel.setText ("Chat", juce::dontSendNotification);
    switchOnAndBind (strip);
    const auto endpoint = (eDevicesClients) (eDevicesClientsApplicationDirectOut0 + 3);
    ASSERT_EQ (boundTo (endpoint), "PRAVEL Chat");
    const auto* manager = document->deviceManager.get();
    const auto outputDevice = document->audioDeviceSetup.outputDeviceName;
    const auto devices = listed();

    // Binding directly and then switching on, both twice, must leave the binding, the label, the
    // manager, the setup and the device listing exactly as they were after the first binding.
    for (int i = 0; i < 2; ++i)
    {
        strip.assignDriverForDirectOutDirectly ("Chat", false);
        switchDirectOut (strip, true);
    }

    EXPECT_EQ (boundTo (endpoint), "PRAVEL Chat");
    EXPECT_EQ (strip.directOutputLabel.getText(), "PRAVEL Chat");
    EXPECT_EQ (strip.directOutProgressBar, nullptr);
    // No setup was applied again: the manager and its aggregate are the ones of the first binding.
    EXPECT_EQ (document->deviceManager.get(), manager);
    EXPECT_EQ (document->audioDeviceSetup.outputDeviceName, outputDevice);
    EXPECT_EQ (listed(), devices);
}
