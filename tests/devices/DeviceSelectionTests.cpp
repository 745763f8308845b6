/*
 * Drives the strips of a whole document through their device drop-downs and checks what each
 * choice changes. The fixture builds every application, input and monitor track on one plugin
 * graph, and counts setup-dialog openings instead of showing the dialog. choose stands in for a
 * user's pick: it sets the id silently and then calls the strip's comboBoxChanged itself. Each
 * test then reads the strip's labels, tooltip and channel fields, and asks the routing panel which
 * device its endpoint has. Some tests also check the audio side through a Probe processor: whether
 * a chosen pair really reaches the graph, whether a failed apply undoes the choice, and whether
 * choosing none again leaves processing alone.
 */
#include "RoutingTestSupport.h"

#include "ComboBoxMenus.h"
#include "GraphProbe.h"

#include "devices/CustomComboBoxItem.h"
#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

using namespace routingtest;
using pravel::test::idAt;

namespace
{
// Returns the device name the routing panel holds for the endpoint on the given side. The UID it
// also writes out is discarded.
juce::String deviceOf (VelmorAudioDeviceSettingsPanel& routing, eDevicesClients endpoint, bool isInput)
{
    juce::String name, uid;
    routing.getClientDeviceName (endpoint, name, isInput, uid);
    return name;
}

class DeviceSelection : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        start (routingWorldWithInterfaceTone());

        // The session's own I/O nodes come from the internal format.
        formats.addFormat (new InternalPluginFormat());
        graph = std::make_unique<PluginGraph> (formats);
        // All strips are created, not only those a layout would show, so every endpoint and every
        // drop-down exists for the tests.
        for (int i = 0; i < GraphDocumentComponent::numApplicationTracks; ++i)
            document->applicationTracks.add (new ApplicationTrack (i, *document, *graph));
        for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
            document->inputTracks.add (new InputTrack (i, *document, *graph));
        for (int i = 0; i < GraphDocumentComponent::numMonitorTracks; ++i)
            document->monitorTracks.add (new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i), i, *document, *document->deviceSettingsPanel, document->graphPlayer, *graph));
        // The setup dialog is replaced by a counter, so the "add" choice can be checked without
        // any window.
        document->showVirtualDriversSetup = [this] { ++dialogOpenings; };
    }

    void TearDown() override
    {
        // Document audio is closed first, then the base teardown runs, and the graph that the
        // tracks were built on is released last.
        closeDocumentAudio();
        RoutingTest::TearDown();
        graph.reset();
    }

    InputTrack& input (int index) { return *document->inputTracks[index]; }

    // A user's choice: the drop-down tells its strip, which applies it (also a choice of the item
    // already selected, which the drop-down itself would not report).
    static void choose (Track& strip, juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::dontSendNotification);
        strip.comboBoxChanged (&box);
    }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    int dialogOpenings = 0;
    Probe probe;
};
} // namespace

TEST_F (DeviceSelection, InputStripChoices)
{
    const auto none = getNoDeviceString();
    struct Case
    {
        const char* name;
        int strip;
        juce::StringArray before; // chosen first, when not empty
        juce::StringArray choice; // the item's path; "Add..." and "<< none >>" are root items
        ChannelsAssignment channels;
        juce::String label, tooltip;
        juce::String device;
        int dialogs;
    };
    const Case cases[] = {
        { "pair 2/3", 0, {}, { "Interface", "Stereo", "Inputs 3 + 4" }, { 2, 3 }, "Interface", "Interface: Inputs 3 + 4",
          "Interface", 0 },
        { "single", 1, {}, { "Interface", "Mono", "Input 4" }, { 3 }, "Interface", "Interface: Input 4", "Interface", 0 },
        // Nothing to move: both assignments emptied, the rest untouched.
        { "none without a device", 2, {}, { none }, {}, none, {}, none, 0 },
        // The dialog opens and the strip keeps what it had.
        { "add", 3, { "Interface", "Stereo", "Inputs 1 + 2" }, { "Add Orbrook Audio Bridge..." }, { 0, 1 }, "Interface",
          "Interface: Inputs 1 + 2", "Interface", 1 },
        // Moving off a device.
        { "none after a device", 4, { "Microphone", "Stereo", "Inputs 1 + 2" }, { none }, {}, none, none, none, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dialogOpenings = 0;
        auto& strip = input (c.strip);
        const auto endpoint = (eDevicesClients) (eDevicesClientsInputTrack0 + c.strip);
        if (! c.before.isEmpty())
            choose (strip, strip.inputDropDown, idAt (strip.inputDropDown, c.before));
        // {9, 9} is a marker: choosing none must reset the second assignment to empty, and other
        // choices are not checked for it.
        strip.secondChannelAssignment = { 9, 9 };
        // Cleared before each choice, so the check below sees whether this choice set it again:
        // set for every case that does not open the dialog.
        document->inputMeterHold = false;

        const auto id = idAt (strip.inputDropDown, c.choice);
        ASSERT_NE (id, 0);
        choose (strip, strip.inputDropDown, id);

        EXPECT_EQ (strip.channelAssignment, c.channels);
        EXPECT_EQ (strip.inputDropDownLabel.getText(), c.label);
        EXPECT_EQ (strip.inputDropDownLabel.isVisible(), c.label != none);
        EXPECT_EQ (strip.inputDropDown.getTooltip(), c.tooltip);
        EXPECT_EQ (strip.deviceDetailsLabel.getText(), c.tooltip);
        EXPECT_EQ (deviceOf (routing(), endpoint, true), c.device);
        EXPECT_EQ (dialogOpenings, c.dialogs);
        EXPECT_EQ (document->inputMeterHold.load(), c.dialogs == 0);
        // Checked only for the two none cases. They differ in whether the strip had a device
        // before, but both must empty the second assignment.
        if (c.choice[0] == none)
        {
            EXPECT_EQ (strip.secondChannelAssignment, ChannelsAssignment());
        }
        if (c.dialogs != 0)
        {
            // Choosing the add item opens the dialog and puts the selection back on the pair
            // chosen before.
            EXPECT_EQ (strip.inputDropDown.getSelectedId(), idAt (strip.inputDropDown, c.before));
        }
    }
}

TEST_F (DeviceSelection, AMonitorRestoresAPairSavedOneChannelTooHigh)
{
    auto& strip = *document->monitorTracks[2];
    juce::String device ("Interface");
    ChannelsAssignment channels { 3, 4 };
    // The saved assignment {3, 4} is one above the zero-based pair {2, 3} this interface has. The
    // restore must land on "Outputs 3 + 4", not on a pair that does not exist.
    document->updateOutputComboboxFromPresetLoad (&strip.mainDropDown, &strip.mainDropDownLabel, eDevicesClientsMonitorTrack2,
                                                  device, channels, 1);

    EXPECT_EQ (strip.mainDropDown.getSelectedId(), idAt (strip.mainDropDown, { "Interface", "Stereo", "Outputs 3 + 4" }));
    EXPECT_EQ (strip.mainDropDownLabel.getText(), "Interface");
    EXPECT_EQ (strip.deviceDetailsLabel.getText(), "Interface: Outputs 3 + 4");
    EXPECT_EQ (deviceOf (routing(), eDevicesClientsMonitorTrack2, false), "Interface");
}

TEST_F (DeviceSelection, ADirectOutChoiceMovesItsEndpointAndLayout)
{
    auto& strip = input (1);
    // Direct-out drop-downs are pairs-only, so the path has no Stereo level. "Outputs 3 + 4" gives
    // channels {2, 3} and a layout of 2.
    choose (strip, strip.directOutputDropDown, idAt (strip.directOutputDropDown, { "Interface", "Outputs 3 + 4" }));
    EXPECT_EQ (strip.directOutChannels, (ChannelsAssignment { 2, 3 }));
    EXPECT_EQ (strip.directOutMultiChannel, 2);
    EXPECT_EQ (strip.directOutputLabel.getText(), "Interface");
    // Input strip 1's direct out is the endpoint one past eDevicesClientsInputDirectOut0. The
    // strip's choice must move exactly that endpoint.
    EXPECT_EQ (deviceOf (routing(), (eDevicesClients) (eDevicesClientsInputDirectOut0 + 1), false), "Interface");
}

TEST_F (DeviceSelection, EveryDeviceDropDownIsLockedAndUnlocked)
{
    // Strips that are not shown too.
    const auto all = [this]
    {
        std::vector<juce::ComboBox*> boxes;
        for (auto* strip : document->applicationTracks)
            boxes.insert (boxes.end(), { &strip->mainDropDown, &strip->directOutputDropDown });
        for (auto* strip : document->inputTracks)
            boxes.insert (boxes.end(), { &strip->inputDropDown, &strip->directOutputDropDown });
        for (auto* strip : document->monitorTracks)
            boxes.push_back (&strip->mainDropDown);
        return boxes;
    };
    // Eight application strips and six input strips with two boxes each, plus four monitors with
    // one box each: 32 boxes in all.
    ASSERT_EQ (all().size(), 8u * 2 + 6u * 2 + 4u);

    // Disabling first and then enabling proves that the call both locks and unlocks, and that no
    // box stays in its first state.
    for (const bool disable : { true, false })
    {
        document->disableAllAudioDeviceMenus (disable);
        for (auto* box : all())
            EXPECT_EQ (box->isEnabled(), ! disable) << box->getName();
    }
}

TEST_F (DeviceSelection, APairChosenOnAnInputStripReachesItsOpenedChannels)
{
    // With stepped I/O the audio only moves when runIO is called, so the amount of audio the probe
    // sees is fixed by the test.
    hal::test::setSteppedIO (true);
    document->deviceSetupDeferred = false;
    document->graphPlayer.setProcessor (&probe);

    auto& strip = input (0);
    choose (strip, strip.inputDropDown, idAt (strip.inputDropDown, { "Interface", "Stereo", "Inputs 3 + 4" }));
    ASSERT_EQ (strip.inputDropDownLabel.getText(), "Interface");

    // The channels actually opened for this endpoint, as absolute indexes. Both must be set (at
    // least 0) before any peak is read.
    const auto& opened = routing().inputDevices.at ("IF").clientAbsoluteChannels.at (eDevicesClientsInputTrack0);
    ASSERT_GE (opened[0], 0);
    ASSERT_GE (opened[1], 0);
    EXPECT_TRUE (document->audioDeviceSetup.inputDeviceName.contains ("Interface"));
    // The wiring stops the graph; the device's notice makes the new wiring live and resumes it.
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! probe.isSuspended(); }));

    // The argument is in nanoseconds, so 200'000'000 runs 0.2 s of audio.
    hal::test::runIO (200'000'000); // 0.2 s
    const auto peaks = probe.inputPeaks();
    ASSERT_GT (peaks.size(), (size_t) opened[1]);
    // Of the two opened channels, only the second carries the world's tone, at a peak of about
    // 0.5. The first must stay silent, which proves the pair was opened as chosen.
    EXPECT_EQ (peaks[(size_t) opened[0]], 0.0f);
    EXPECT_NEAR (peaks[(size_t) opened[1]], 0.5f, 0.01f);
}

TEST_F (DeviceSelection, AFailedApplySendsTheStripBackToNoDevice)
{
    document->deviceSetupDeferred = false;
    // No device can be opened: every apply fails.
    hal::test::injectFault ({ hal::test::Call::createIOProcID, kAudioObjectUnknown,
                              kAudioObjectPropertySelectorWildcard, kAudioHardwareUnspecifiedError });

    auto& strip = input (0);
    choose (strip, strip.inputDropDown, idAt (strip.inputDropDown, { "Interface", "Stereo", "Inputs 3 + 4" }));

    // After the failure the strip is back on none: selection -1, hidden label and empty channels,
    // and the endpoint holds no device either.
    EXPECT_EQ (strip.inputDropDown.getSelectedId(), -1);
    EXPECT_EQ (strip.inputDropDownLabel.getText(), getNoDeviceString());
    EXPECT_FALSE (strip.inputDropDownLabel.isVisible());
    EXPECT_EQ (strip.channelAssignment, ChannelsAssignment());
    EXPECT_EQ (deviceOf (routing(), eDevicesClientsInputTrack0, true), getNoDeviceString());
}

TEST_F (DeviceSelection, NoDeviceChosenAgainOnAStripWithoutOneLeavesTheMixerPlaying)
{
    document->deviceSetupDeferred = false;
    document->graphPlayer.setProcessor (&probe);
    ASSERT_FALSE (probe.isSuspended());

    // From the drop-down, and as a session restore that names no device applies it.
    auto& strip = input (2);
    ASSERT_EQ (strip.inputDropDownLabel.getText(), getNoDeviceString());
    // The strip already shows none, so this choice changes nothing and must not suspend the
    // running graph.
    choose (strip, strip.inputDropDown, idAt (strip.inputDropDown, { getNoDeviceString() }));
    EXPECT_FALSE (probe.isSuspended());
    // updateMicIn is the path a session restore takes. With no device named, it must not suspend
    // the graph either.
    document->updateMicIn (2, false);
    EXPECT_FALSE (probe.isSuspended());

    // A graph that was stopped already stays stopped.
    probe.suspendProcessing (true);
    // The same call leaves a graph that is already suspended suspended: it neither stops nor
    // resumes processing when there is nothing to change.
    document->updateMicIn (2, false);
    EXPECT_TRUE (probe.isSuspended());
}
