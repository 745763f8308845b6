/*
 * Checks the four monitor strips of the mixer document on a simulated hardware server. It covers
 * their ids and names, how fader values become bus gains and level texts, and how strip C follows
 * a hardware device's volume and mute while passing them on to the capture device. It also covers
 * how listening and muting open or close buses, how strip D's layout shapes strip C's meters,
 * record arming, the call-out and menus, and restoring from a session element. Every test calls
 * startWith() first, which builds the world, the graph and the strips and hands strip C the
 * capture device id. Tests about following call followSpeakers(), which points strip D at the
 * speakers and has the document match the device volume. Volumes and mutes are read back through
 * the settings panel's static accessors.
 */
#include "MonitorStrips.h"

#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "loudness/LUFSProcessor.h"
#include "recorder/AudioRecorderComponent.h"
#include "shell/HostStartup.h"
#include "shell/StreamMixInfoDialog.h"

#include <cmath>

using namespace routingtest;

namespace
{
using View = LufsApplication::LufsMeterComponent;

// The unique id the routing world gives its capture device. startWith() resolves it to an object
// id.
constexpr const char* captureUID = "ZOrbrookDevice_UID20";

// Builds a volume description with the given scalar and mute flag, leaving every other field at
// its default.
hal::VolumeControlDescription speakerControls (float scalar = 0.5f, bool muted = false)
{
    hal::VolumeControlDescription v;
    v.scalar = scalar;
    v.muted = muted;
    return v;
}

// Reads a volume through the settings panel. It starts from -1, so a read that stores nothing
// returns -1.
float volumeOf (AudioObjectID id)
{
    float v = -1.0f;
    VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (id, v, true);
    return v;
}

// Reads a mute state through the settings panel, starting from false.
bool muteOf (AudioObjectID id)
{
    bool m = false;
    VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (id, m);
    return m;
}

// The four monitor strips on a simulated server, built and placed as the mixer document builds them.
class MonitorTrackTest : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        app = std::make_unique<PluginHostApp>();
        formats.addFormat (new InternalPluginFormat());
    }

    // Open pop-up menus and modal components are dismissed and their posted work is run before the
    // routing world goes. The graph is reset before the app it was built with.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pravel::test::runMessageLoopFor (20);
        RoutingTest::TearDown();
        graph.reset();
        app.reset();
    }

    // Passing no optional value leaves the speakers (device 1) without volume controls. Without
    // any argument they get a scalar of 0.5, unmuted. The capture device always starts at 0.8.
    void startWith (std::optional<hal::VolumeControlDescription> speakerVolume = speakerControls(), bool withDriver = false)
    {
        auto world = routingWorld (withDriver);
        world.devices[1].outputVolume = speakerVolume;
        world.captureDevice->outputVolume.scalar = 0.8f;
        start (world);
        graph = std::make_unique<PluginGraph> (formats, app.get());
        graph->graph.setPlayConfigDetails (2, 8, 48000.0, 480);
        ASSERT_TRUE (monitortest::addMonitorStrips (*document, *graph));
        capture = hal::test::deviceForUID (captureUID);
        speakers = hal::test::deviceForUID ("SPK");
        // As the launch hands it over.
        strip (2).captureDeviceId = document->captureDeviceId;
    }

    MonitorTrack& strip (int i) { return *document->monitorTracks[i]; }

    // Returns the normalised value of one parameter of the strip's gain plug-in. Indices 0 to 2
    // are read as the three bus gains, and 7 to 9 as the bus mutes (see the listening test).
    float parameter (MonitorTrack& s, int index)
    {
        auto* plugin = s.pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
        return plugin->getInnerProcessor()->getParameters()[index]->getValue();
    }

    std::array<float, 3> gains (MonitorTrack& s) { return { parameter (s, 0), parameter (s, 1), parameter (s, 2) }; }

    // Strip D on the speakers, and strip C following them.
    void followSpeakers()
    {
        // Strip D's device label is set without notification, so only the explicit
        // matchDeviceVolume call makes strip C follow the speakers, as the asserts require.
        strip (3).mainDropDownLabel.setText ("Speakers", juce::dontSendNotification);
        document->matchDeviceVolume();
        ASSERT_TRUE (strip (2).outputVolumeIsControlledFromOutside);
        ASSERT_EQ (strip (2).hardwareDeviceId, speakers);
        ASSERT_EQ (strip (2).hardwareDeviceUid, "SPK");
        // The notices of the strip's own writes find everything applied.
        hal::test::settle();
        pravel::test::runMessageLoopFor (50);
    }

    // Lets posted handlers and notifications run until the predicate holds.
    bool eventually (const std::function<bool()>& predicate)
    {
        hal::test::settle();
        return pravel::test::runMessageLoopUntil (predicate, 3000);
    }

    std::unique_ptr<PluginHostApp> app;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    AudioObjectID capture = 0, speakers = 0;
};

//==============================================================================
TEST_F (MonitorTrackTest, EachStripHasItsEndpointIdsNamesAndControls)
{
    startWith();
    struct Row
    {
        int index;
        eDevicesClients endpoint;
        const char* fader;
        const char* listen;
        const char* name;
        const char* shortName;
        bool listening;
    };
    // The listen id of strip A is written as two joined literals, which the compiler turns into
    // one string identical in form to the others. Only strip C listens by default.
    const Row rows[] = {
        { 0, eDevicesClientsMonitorTrack0, "monitorA_Volume", "main_listenTo" "A", "Output A", "Monitor 1", false },
        { 1, eDevicesClientsMonitorTrack1, "monitorB_Volume", "main_listenToB", "Output B", "Monitor 2", false },
        { 2, eDevicesClientsMonitorTrack2, "monitorC_Volume", "main_listenToC", "Output C", "Monitor 2", true },
        { 3, eDevicesClientsMonitorTrack3, "monitorD_Volume", "main_listenToD", "Output D", "Monitor 2", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.index);
        auto& s = strip (row.index);
        const auto i = juce::String (row.index);
        // The strip letter is 'A' plus the index, so strip 2 gets "monitorC_Mute".
        const auto L = juce::String::charToString ((juce::juce_wchar) ('A' + row.index));
        EXPECT_EQ (s.sourceClient, row.endpoint);
        EXPECT_EQ (s.trackType, eTrackTypeMonitor);
        EXPECT_EQ (s.outputVolume.getComponentID(), row.fader);
        EXPECT_EQ (s.outputVolume.getName(), "monitorOutputVolume" + i);
        EXPECT_EQ (s.globalMute.getComponentID(), "monitor" + L + "_Mute");
        EXPECT_EQ (s.recordArm.getComponentID(), "monitor" + L + "_RecordArm");
        EXPECT_EQ (s.listenButton.getComponentID(), row.listen);
        EXPECT_EQ (s.listenButton.getName(), "listenTo" + i);
        EXPECT_EQ (s.meterMenuButton.getComponentID(), "meterMenuButton" + juce::String (row.index + 1));
        EXPECT_EQ (s.trackImageButton.getComponentID(), "trackImageButton" + juce::String (row.index + 1));
        EXPECT_EQ (s.monitorDropDownButton.getComponentID(), "monitorDropDownButton" + juce::String (row.index + 1));
        EXPECT_EQ (s.mainDropDownLabel.getComponentID(), "monitorOutputDropDownLabel" + i);
        EXPECT_EQ (s.mainDropDown.getName(), "monitorOutputDropDown" + i);
        EXPECT_EQ (s.pluginPanel->getName(), "monitorPluginPanel" + i);
        EXPECT_EQ (s.lufsMeterL->getName(), "MonitorTrackMeterL" + i);
        EXPECT_EQ (s.lufsMeterTickMarksComponent->meterKind, View::dBScale);
        // Without a session the strip keeps the defaults.
        EXPECT_EQ (s.trackNameLabel.getText(), row.name);
        EXPECT_EQ (s.trackIdText, row.shortName);
        EXPECT_EQ (s.getTrackInitialName(), "Output " + i);
        EXPECT_EQ (s.getListenToState(), row.listening);
        EXPECT_TRUE (s.recordArm.getToggleState());
        EXPECT_FALSE (s.globalMute.getToggleState());
        EXPECT_FALSE (s.globalMute.isVisible());
        // Strip C's fader runs linearly from 0 to 1. The other three run in decibels from -64 to
        // 0.
        EXPECT_EQ (s.outputVolume.getMaximum(), row.index == 2 ? 1.0 : 0.0);
        EXPECT_EQ (s.outputVolume.getMinimum(), row.index == 2 ? 0.0 : -64.0);
        EXPECT_EQ (s.listenButton.isVisible(), row.index != 3);
        EXPECT_EQ (s.isVisible(), row.index != 1);
    }

    // Strip D is a small box holding only its device choice, under strip C.
    auto& d = strip (3);
    for (auto* child : d.getChildren())
    {
        const bool shown = child == &d.mainDropDownLabel || child == &d.mainDropDown || child == &d.monitorDropDownButton;
        EXPECT_EQ (child->isVisible(), shown) << child->getName() << " " << child->getComponentID();
    }
    EXPECT_EQ (d.mainDropDown.getBounds(), juce::Rectangle<int> (18, 20, 68, 32));
    EXPECT_EQ (strip (2).getMainDropDownLabel(), &d.mainDropDownLabel);
    EXPECT_FALSE (strip (2).mainDropDownLabel.isVisible());
    EXPECT_FALSE (strip (0).mainDropDown.isVisible());
    EXPECT_EQ (strip (0).streamMixInfoButton.getBounds(), juce::Rectangle<int> (18, 358, 68, 32));
    EXPECT_EQ (strip (0).streamMixInfoButton.getParentComponent(), &strip (0));
    EXPECT_EQ (strip (1).streamMixInfoButton.getParentComponent(), nullptr);
}

TEST_F (MonitorTrackTest, FaderValuesBecomeBusGainsAndLevelTexts)
{
    startWith();
    struct Case
    {
        int strip;
        double value;
        float gain;
        const char* text;
        double fader;
    };
    // Decibel strips: -6 dB gives 10^(-6/20) = 0.501 on all three buses. Values above 0 dB come
    // back to 0 dB with unity gain, and values below -64 dB come back to -64, which reads "-inf"
    // with gain 0. Strip C takes the value itself as the gain, clamped to 1, so 5.0 gives 1.0.
    const Case cases[] = {
        { 0, -64.0, 0.0f, "-inf", -64.0 },
        { 0, 0.0, 1.0f, "+0.0", 0.0 },
        { 1, -6.0, 0.501f, "-6.0", -6.0 },
        { 3, -6.0, 0.501f, "-6.0", -6.0 },
        // A step above the top or a remote +36 dB stays at unity.
        { 0, 36.0, 1.0f, "+0.0", 0.0 },
        { 3, 0.5, 1.0f, "+0.0", 0.0 },
        { 1, -100.0, 0.0f, "-inf", -64.0 },
        // Strip C's fader is the gain and the capture device's volume at once.
        { 2, 0.5, 0.5f, "+0.5", 0.5 },
        { 2, 5.0, 1.0f, "+1.0", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.strip) + " " + juce::String (c.value));
        auto& s = strip (c.strip);
        s.updateOutputVolume (c.value, false);
        EXPECT_DOUBLE_EQ (s.outputVolume.getValue(), c.fader);
        for (auto g : gains (s))
            EXPECT_NEAR (g, c.gain, 0.01f);
        EXPECT_EQ (s.outputVolumeLabel.getText(), c.text);
    }
    // After the last case strip C's clamped 1.0 is also the capture device's volume, and setting
    // 0.5 then moves the device to 0.5.
    EXPECT_NEAR (volumeOf (capture), 1.0f, 1e-6f);
    strip (2).updateOutputVolume (0.5, false);
    EXPECT_NEAR (volumeOf (capture), 0.5f, 1e-6f);

    // Without the capture device, the bottom of strip C's fader is silence, not full level.
    strip (2).captureDeviceId = 0;
    strip (2).updateOutputVolume (0.0, false);
    for (auto g : gains (strip (2)))
        EXPECT_EQ (g, 0.0f);
    strip (2).updateOutputVolume (0.25, false);
    for (auto g : gains (strip (2)))
        EXPECT_NEAR (g, 0.25f, 0.01f);
    EXPECT_NEAR (volumeOf (capture), 0.5f, 1e-6f);
}

TEST_F (MonitorTrackTest, StripCFollowsTheHardwareVolume)
{
    startWith (speakerControls (0.5f));
    followSpeakers();
    auto& c = strip (2);
    // While following, the fader shows the speakers' scalar of 0.5 and keeps it as savedLevel. All
    // gains stay at unity, because the device's own volume does the attenuation.
    EXPECT_DOUBLE_EQ (c.outputVolume.getValue(), 0.5);
    EXPECT_DOUBLE_EQ (c.savedLevel, 0.5);
    EXPECT_EQ (c.captureDeviceId, capture);
    EXPECT_EQ (c.decibelRange, std::make_pair (-64.0, 0.0));
    for (auto g : gains (c))
        EXPECT_EQ (g, 1.0f);

    // Another client moves the device: the fader follows after the posted handler, gains stay at unity.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (speakers, 0.25f, true);
    EXPECT_TRUE (eventually ([&] { return std::abs (c.outputVolume.getValue() - 0.25) < 1e-6; }));
    for (auto g : gains (c))
        EXPECT_EQ (g, 1.0f);
    EXPECT_EQ (c.outputVolumeLabel.getText(), "-48.0"); // the device's own decibels

    // The fader writes the device and the capture device.
    c.updateOutputVolume (0.75, false);
    EXPECT_NEAR (volumeOf (speakers), 0.75f, 1e-6f);
    EXPECT_NEAR (volumeOf (capture), 0.75f, 1e-6f);
    for (auto g : gains (c))
        EXPECT_EQ (g, 1.0f);

    // A device standing at 0 is unmuted before the new volume goes to it.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (speakers, 0.0f, true);
    VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (speakers, true);
    EXPECT_TRUE (eventually ([&] { return c.lastMuteState && c.outputVolume.getValue() == 0.0; }));
    c.outputVolume.setValue (0.1, juce::dontSendNotification); // moved, so unmuting restores nothing
    c.updateOutputVolume (0.4, false);
    EXPECT_FALSE (muteOf (speakers));
    EXPECT_FALSE (muteOf (capture));
    EXPECT_NEAR (volumeOf (speakers), 0.4f, 1e-6f);
    EXPECT_TRUE (eventually ([&] { return std::abs (c.outputVolume.getValue() - 0.4) < 1e-6; }));

    // Following off: the full range again, and the fader at the linear equivalent of the device's decibels.
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);
    float decibels = 0.0f;
    // The false argument reads the speakers' level in decibels. After following is turned off the
    // fader must show its linear equivalent, for example -12 dB gives 0.251, and the gains take
    // that value.
    ASSERT_TRUE (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (speakers, decibels, false));
    c.setOutputVolumeIsControlledFromOutside (false);
    EXPECT_FALSE (c.outputVolumeIsControlledFromOutside);
    EXPECT_EQ (c.hardwareDeviceId, 0u);
    EXPECT_EQ (c.decibelRange, std::make_pair (-64.0, 0.0));
    EXPECT_NEAR (c.outputVolume.getValue(), std::pow (10.0, decibels / 20.0), 1e-4);
    for (auto g : gains (c))
        EXPECT_NEAR (g, (float) c.outputVolume.getValue(), 0.01f);
}

TEST_F (MonitorTrackTest, StripCMutesAndUnmutesBothDevices)
{
    startWith (speakerControls (0.6f));
    followSpeakers();
    auto& c = strip (2);

    // Muting while following mutes both devices, drops the fader and both volumes to 0, keeps 0.6
    // in savedLevel, and leaves the gains at unity.
    c.setOutputVolumeMute (true);
    EXPECT_TRUE (muteOf (capture));
    EXPECT_TRUE (muteOf (speakers));
    EXPECT_EQ (c.outputVolume.getValue(), 0.0);
    EXPECT_EQ (volumeOf (speakers), 0.0f);
    EXPECT_EQ (volumeOf (capture), 0.0f);
    EXPECT_NEAR (c.savedLevel, 0.6, 1e-6);
    for (auto g : gains (c))
        EXPECT_EQ (g, 1.0f); // the device's own volume silences it

    // Unmuted with the fader still at 0: back to the saved level.
    c.setOutputVolumeMute (false);
    EXPECT_FALSE (muteOf (capture));
    EXPECT_FALSE (muteOf (speakers));
    EXPECT_NEAR (c.outputVolume.getValue(), 0.6, 1e-6);
    EXPECT_NEAR (volumeOf (speakers), 0.6f, 1e-6f);

    // Without following, a mute is gain 0; unmuting after the fader moved changes nothing more.
    c.setOutputVolumeIsControlledFromOutside (false);
    c.setOutputVolumeMute (true);
    for (auto g : gains (c))
        EXPECT_EQ (g, 0.0f);
    c.updateOutputVolume (0.3, false);
    c.setOutputVolumeMute (false);
    EXPECT_NEAR (c.outputVolume.getValue(), 0.3, 1e-6);
}

TEST_F (MonitorTrackTest, ADeviceWithoutDecibelRangeIsReported)
{
    auto controls = speakerControls();
    // A control whose minimum and maximum decibels are both 0 has no usable range, and the
    // document must print the message with the speakers' object id to stdout.
    controls.minDecibels = controls.maxDecibels = 0.0f;
    startWith (controls);
    testing::internal::CaptureStdout();
    followSpeakers();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE (out.find ("AudioDeviceManager: Could not get any volume settings for AudioObjectID: " + std::to_string (speakers) + "\n"),
               std::string::npos)
        << out;
}

TEST_F (MonitorTrackTest, VolumeListenersAreBalancedAndGoWithTheStrip)
{
    startWith();
    hal::test::recordCalls (true);
    followSpeakers();
    // Listener counts for volume and mute: following adds 2, following again removes 2 and adds 2,
    // the microphone removes 2, following once more adds 2, and removing the strip removes 2. That
    // makes 6 added and 6 removed.
    document->matchDeviceVolume(); // follows again: the old pair goes first
    strip (3).mainDropDownLabel.setText ("Microphone", juce::dontSendNotification);
    document->matchDeviceVolume(); // a device without controls: following off
    EXPECT_FALSE (strip (2).outputVolumeIsControlledFromOutside);
    strip (3).mainDropDownLabel.setText ("Speakers", juce::dontSendNotification);
    followSpeakers();

    // Destroyed while following: its listeners go with it, and a later change reaches nothing.
    document->monitorTracks.remove (2);
    hal::test::recordCalls (false);

    int added = 0, removed = 0;
    for (const auto& call : hal::test::recordedCalls())
    {
        if (call.object != speakers || (call.address.mSelector != 'volm' && call.address.mSelector != 'mute'))
            continue;
        added += call.call == hal::test::Call::addPropertyListener ? 1 : 0;
        removed += call.call == hal::test::Call::removePropertyListener ? 1 : 0;
    }
    EXPECT_EQ (added, 6);
    EXPECT_EQ (removed, 6);

    // With strip C gone, these outside changes must reach no listener. The test only needs them to
    // run to the end.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (speakers, 0.3f, true);
    VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (speakers, true);
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);
}

TEST_F (MonitorTrackTest, ThePostedHandlersOfAGoneStripDoNothing)
{
    startWith();
    followSpeakers();
    // The faders of strips A, B and D are kept in slots 0, 1 and 2, because removing strip C moves
    // D to index 2.
    std::array<double, 3> faders {};
    for (int i : { 0, 1, 3 })
        faders[(size_t) (i == 3 ? 2 : i)] = strip (i).outputVolume.getValue();
    const auto captureVolume = volumeOf (capture);
    const auto captureMute = muteOf (capture);

    // Another client moves the speakers (strip C would take the volume and give it to the capture
    // device): the notices arrive, then the strip goes before its handlers run.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (speakers, 0.25f, true);
    ASSERT_NE (captureVolume, 0.25f);
    // The change notice is delivered directly, as the hardware would send it, for both the volume
    // and the mute addresses, and the strip is removed before the handlers it posts get to run.
    MonitorTrack::onVolumeChange (speakers, 2, std::array<AudioObjectPropertyAddress, 2> { { { 'volm', 'outp', 0 }, { 'mute', 'outp', 0 } } }.data(), &strip (2));
    document->monitorTracks.remove (2);
    hal::test::settle();

    // A call posted now runs after the handlers.
    auto ran = std::make_shared<bool> (false);
    // The message queue runs posted calls in order, so once this call has run, the handlers posted
    // before it have run too.
    juce::MessageManager::callAsync ([ran] { *ran = true; });
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([ran] { return *ran; }));

    // The handlers of the removed strip must have changed nothing: the capture device keeps its
    // volume and mute, and the remaining strips keep their faders.
    EXPECT_EQ (volumeOf (speakers), 0.25f);
    EXPECT_EQ (volumeOf (capture), captureVolume);
    EXPECT_EQ (muteOf (capture), captureMute);
    ASSERT_EQ (document->monitorTracks.size(), 3);
    for (int i : { 0, 1, 2 })
        EXPECT_EQ (document->monitorTracks[i]->outputVolume.getValue(), faders[(size_t) i]) << i;
}

TEST_F (MonitorTrackTest, OnlyTheStripListenedToFeedsTheListeningOutput)
{
    startWith();
    struct Case
    {
        bool listenA, listenB, listenC, deviceA, deviceB;
        bool openA, openB, openC;
    };
    // Parameter 8 at 0 means a strip's listening bus is open. For example, case 2 (only A listens
    // and A has a device) opens only A, case 3 (A listens without a device) opens nothing, and
    // case 6 (A and B both listen) also opens nothing.
    const Case cases[] = {
        { false, false, true, true, true, false, false, true },
        { true, false, false, true, true, true, false, false },
        { true, false, false, false, true, false, false, false },
        { false, true, false, true, true, false, true, false },
        { false, true, false, true, false, false, false, false },
        { true, true, false, true, true, false, false, false },
        { true, false, true, true, true, true, false, true },
        { false, false, false, true, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.listenA) + juce::String ((int) c.listenB) + juce::String ((int) c.listenC)
                      + juce::String ((int) c.deviceA) + juce::String ((int) c.deviceB));
        strip (0).listenButton.setToggleState (c.listenA, juce::dontSendNotification);
        strip (1).listenButton.setToggleState (c.listenB, juce::dontSendNotification);
        strip (2).listenButton.setToggleState (c.listenC, juce::dontSendNotification);
        strip (0).mainDropDownLabel.setText (c.deviceA ? "Interface" : getNoDeviceString(), juce::dontSendNotification);
        strip (1).mainDropDownLabel.setText (c.deviceB ? "Interface" : getNoDeviceString(), juce::dontSendNotification);
        for (int i : { 0, 1, 2 })
            strip (i).updateAllMutes();
        EXPECT_EQ (parameter (strip (0), 8) == 0.0f, c.openA);
        EXPECT_EQ (parameter (strip (1), 8) == 0.0f, c.openB);
        EXPECT_EQ (parameter (strip (2), 8) == 0.0f, c.openC);
    }

    // The strip's own mute closes all three of its buses.
    strip (0).globalMute.setToggleState (true, juce::dontSendNotification);
    strip (0).updateAllMutes();
    for (int p : { 7, 8, 9 })
        EXPECT_EQ (parameter (strip (0), p), 1.0f);
}

TEST_F (MonitorTrackTest, StripDsLayoutShapesStripCsBars)
{
    startWith();
    auto& c = strip (2);
    auto& d = strip (3);
    struct Case
    {
        int layout;
        bool rightShown;
        int leftWidth;
    };
    // Strip D's channel count is copied to strip C. At 1 channel C's right bar is hidden and the
    // left bar is 10 px wide, at 2 or 6 channels both bars show at 6 px, and the bars always start
    // at y = 103.
    for (const auto& k : { Case { 1, false, 10 }, Case { 2, true, 6 }, Case { 6, true, 6 } })
    {
        SCOPED_TRACE (k.layout);
        d.pluginPanel->numChannels = k.layout;
        d.onOutputDropDownChange();
        EXPECT_EQ (c.pluginPanel->numChannels, k.layout);
        EXPECT_EQ (c.lufsMeterR->isVisible(), k.rightShown);
        EXPECT_EQ (c.lufsMeterL->getWidth(), k.leftWidth);
        EXPECT_EQ (c.lufsMeterL->getBounds().getY(), 103);
    }

    // A loudness measure draws one momentary bar.
    c.meterDropDown.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (c.lufsMeterL->meterKind, View::momentaryBar);
    EXPECT_EQ (c.lufsMeterL->getBounds(), juce::Rectangle<int> (61, 109, 10, 179));
    EXPECT_FALSE (c.lufsMeterR->isVisible());

    // The plug-ins view hides the meters and shows the chain and the record switch.
    c.viewStateButton.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_EQ (c.viewState, 1);
    EXPECT_FALSE (c.lufsMeterL->isVisible());
    EXPECT_FALSE (c.outputVolume.isVisible());
    EXPECT_TRUE (c.pluginPanel->isVisible());
    // In the plug-in view the record switch moves to a 19 px box at (43, 200).
    EXPECT_EQ (c.recordArm.getBounds(), juce::Rectangle<int> (43, 200, 19, 19));
}

TEST_F (MonitorTrackTest, ArmingStripCArmsStripD)
{
    startWith();
    auto& recorder = *document->audioRecorderComponent;
    FileDescription d, a;
    d.client = eDevicesClientsMonitorTrack3;
    d.armed = false;
    a.client = eDevicesClientsMonitorTrack0;
    a.armed = false;
    recorder.addFile ("Monitor D", d);
    recorder.addFile ("Monitor A", a);

    // The click runs the switch's command through the document, which flips it; D follows C.
    strip (2).recordArm.setToggleState (false, juce::dontSendNotification);
    strip (2).recordArm.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_TRUE (strip (2).recordArm.getToggleState());
    EXPECT_TRUE (strip (3).recordArm.getToggleState());
    EXPECT_TRUE (recorder.fileTable["Monitor D"].armed);

    // Strip A's own switch is only the document's command: it arms A's file alone.
    const auto armedA = strip (0).recordArm.getToggleState();
    // Strip A's click flips only A's switch and A's recorder entry, and "Monitor D" stays armed.
    strip (0).recordArm.triggerClick();
    pravel::test::runMessageLoopFor (10);
    EXPECT_NE (strip (0).recordArm.getToggleState(), armedA);
    EXPECT_EQ (recorder.fileTable["Monitor A"].armed, ! armedA);
    EXPECT_TRUE (recorder.fileTable["Monitor D"].armed);
}

TEST_F (MonitorTrackTest, StripAsArrowOpensAndClosesTheStreamMixInformation)
{
    startWith();
    document->setBounds (0, 0, 400, 500);
    document->addToDesktop (0);
    document->setVisible (true);
    auto& a = strip (0);

    // A press followed by a release of the arrow opens the call-out. The flag is set at once, but
    // the dialog appears asynchronously, so the test searches the desktop's call-out boxes until
    // it finds it.
    a.monitorDropDownButton.setState (juce::Button::buttonDown);
    a.monitorDropDownButton.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (a.infoDialogShown);
    StreamMixInfoDialog* dialog = nullptr;
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                for (auto* child : box->getChildren())
                    if ((dialog = dynamic_cast<StreamMixInfoDialog*> (child)) != nullptr)
                        return true;
        return false;
    }));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "streamMixInfoDialog");
    EXPECT_EQ (dialog->getWidth(), 357);

    // A click on the picture closes the call-out.
    dialog->button.triggerClick();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return ! a.infoDialogShown; }));
    document->removeFromDesktop();
}

TEST_F (MonitorTrackTest, AMonitorChainOffersNoVoicePlugInOfTheInputStrips)
{
    startWith();
    juce::PopupMenu menu, format, maker;
    maker.addItem (11, "Trelvix");
    maker.addItem (12, "Trelvix");
    maker.addItem (13, "Other");
    format.addSubMenu ("Maker", maker);
    format.addItem (14, "Trelvix");
    menu.addSubMenu ("Format", format);
    menu.addItem (15, "Trelvix");
    // The iterator walks sub-menus depth-first, in the order Maker 11 to 13, then Format 14, then
    // 15. Two of the four "Trelvix" entries must come back disabled with the input-track hint, and
    // "Other" stays untouched.
    strip (1).pluginPanel->addMonitorItemsAfterKnownPlugins (menu);

    std::vector<std::pair<juce::String, bool>> seen;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr)
            seen.emplace_back (it.getItem().text, it.getItem().isEnabled);
    const std::vector<std::pair<juce::String, bool>> expected = {
        { "Trelvix - use an input track instead", false }, { "Trelvix", true }, { "Other", true },
        { "Trelvix - use an input track instead", false }, { "Trelvix", true },
    };
    EXPECT_EQ (seen, expected);
}

TEST_F (MonitorTrackTest, ClickAreasResetTheHeldValuesOrOpenTheMeterMenu)
{
    startWith();
    document->setBounds (0, 0, 400, 500);
    document->addToDesktop (0);
    document->setVisible (true);
    auto& a = strip (0);
    // For each of the three click areas, a press and release must clear all three readouts that
    // were set to "-3.0": the text goes to "-inf" and both peaks become empty.
    for (auto* area : { &a.meterResetButton1, &a.meterResetButton2, &a.meterKindButton })
    {
        for (auto* view : { a.lufsMeterTextComponent.get(), a.lufsMeterPeakComponentL.get(), a.lufsMeterPeakComponentR.get() })
            view->readout.setButtonText ("-3.0");
        area->setState (juce::Button::buttonDown);
        area->setState (juce::Button::buttonNormal);
        EXPECT_EQ (a.lufsMeterTextComponent->readout.getButtonText(), "-inf");
        EXPECT_EQ (a.lufsMeterPeakComponentL->readout.getButtonText(), "");
        EXPECT_EQ (a.lufsMeterPeakComponentR->readout.getButtonText(), "");
    }

    // The right button is held only while the press happens, then cleared, so later code and tests
    // see no button down.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    a.meterKindButton.setState (juce::Button::buttonDown);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_TRUE (a.meterDropDown.isPopupActive());
    juce::PopupMenu::dismissAllActiveMenus();
    pravel::test::runMessageLoopFor (20);
    document->removeFromDesktop();
}

//==============================================================================
TEST_F (MonitorTrackTest, SessionElementRestoresFormatsNamesAndDefaults)
{
    startWith();
    auto& b = strip (1);
    struct Case
    {
        const char* stemFormat;
        int channelFormat;
        int layout;
        int format;
    };
    // A stem format of "2" gives a layout of 2 with format 1, and "1" gives mono with format -1.
    // Absent, 0, 11 and -3 give no layout and keep channelFormat 7, and "6" gives layout 6 with
    // the stored format 3.
    const Case cases[] = {
        { "2", 7, 2, 1 },
        { "1", 7, 1, -1 }, // mono
        { "0", 7, -1, 7 },
        { nullptr, 7, -1, 7 },
        { "11", 7, -1, 7 }, // no layout of the table: none
        { "-3", 7, -1, 7 },
        { "6", 3, 6, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stemFormat != nullptr ? c.stemFormat : "absent");
        juce::XmlElement e ("MONITOR");
        e.setAttribute ("index", 1);
        e.setAttribute ("name", getNoDeviceString());
        if (c.stemFormat != nullptr)
            e.setAttribute ("stemFormat", c.stemFormat);
        e.setAttribute ("channelFormat", c.channelFormat);
        // The label is set to "My Mix" before each load, so every case proves that the element's
        // no-device name resets it to "Monitor".
        b.trackNameLabel.setText ("My Mix", juce::dontSendNotification);
        b.setTrackChunk (&e);
        EXPECT_EQ (b.pluginPanel->numChannels, c.layout);
        EXPECT_EQ (b.pluginPanel->channelFormat, c.format);
        EXPECT_EQ (b.trackNameLabel.getText(), "Monitor");
    }

    juce::XmlElement e ("MONITOR");
    // An element without attributes gives strip A "Stream Mix" and the id "Monitor 1". A null
    // element gives strip B its initial name, "Output B".
    strip (0).setTrackChunk (&e);
    EXPECT_EQ (strip (0).trackNameLabel.getText(), "Stream Mix");
    EXPECT_EQ (strip (0).trackIdText, "Monitor 1");

    b.setTrackChunk (nullptr);
    EXPECT_EQ (b.trackNameLabel.getText(), "Output B");
}

TEST_F (MonitorTrackTest, AnAbsentDeviceIsShownDimmedAndAppliedAgainWhenItReturns)
{
    startWith();
    auto& b = strip (1);
    juce::XmlElement e ("MONITOR");
    e.setAttribute ("index", 1);
    e.setAttribute ("uid", "HEADSET");
    e.setAttribute ("name", "Headset");
    e.setAttribute ("numChannels", 2);
    e.setAttribute ("stemFormat", 2);
    e.setAttribute ("channel0", 0);
    e.setAttribute ("channel1", 1);
    // The element names a device whose uid the world does not have, so the strip keeps the name,
    // greys its label and draws its track label at 0.3 alpha.
    b.setTrackChunk (&e);

    EXPECT_TRUE (b.deviceIsMissing);
    EXPECT_EQ (b.mainDropDownLabel.getText(), "Headset");
    EXPECT_EQ (b.mainDropDownLabel.findColour (juce::Label::textColourId), juce::Colour (0xff555555));
    EXPECT_FLOAT_EQ (b.trackLabelAlpha, 0.3f);

    // Round trip of the strip's own attributes.
    juce::XmlElement saved ("MONITOR");
    b.getTrackChunk (&saved);
    EXPECT_EQ (saved.getStringAttribute ("name"), "Headset");
    EXPECT_EQ (saved.getIntAttribute ("numChannels"), 2);
    // Stem format 2 is saved back as channel format 1, the same pairing as in the restore table
    // above.
    EXPECT_EQ (saved.getIntAttribute ("channelFormat"), 1);

    auto headset = device ("Headset", "HEADSET", 0, 2);
    // After the headset is plugged in and the device lists and document are refreshed, the flag
    // clears at once. The label turns white only after posted work has run, and routing reports
    // the headset for strip B's endpoint.
    hal::test::plugDevice (headset);
    hal::test::settle();
    routing().updateAudioDevicesLists();
    document->audioDevicesChanged();
    EXPECT_FALSE (b.deviceIsMissing); // at once
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return b.mainDropDownLabel.findColour (juce::Label::textColourId) == juce::Colours::white; }, 3000));
    juce::String name, uid;
    routing().getClientDeviceName (eDevicesClientsMonitorTrack1, name, false, uid);
    EXPECT_EQ (name, "Headset");
}
} // namespace
