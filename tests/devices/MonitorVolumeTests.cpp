/*
 * Tests how monitor strip C, monitorTracks[2], ties its volume and mute to the output device named
 * by strip D, monitorTracks[3], and to the capture device. The fixture starts a routing world
 * whose second device carries the given volume controls and whose capture device sits at 0.8, then
 * builds strip pools on a graph. The match runs through matchDeviceVolume, either directly or at
 * the end of audioDevicesChanged. Levels reach the devices through
 * VelmorAudioDeviceSettingsPanel's static calls, and the tests wait with settle and the message
 * loop before reading them back.
 */
#include "RoutingTestSupport.h"

#include "engine/PluginGraph.h"
#include "base/Commands.h"

using namespace routingtest;

namespace
{
// Monitor strip C follows the volume and mute of the device strip D names, and of the capture device.
class DeviceVolumeMatch : public RoutingTest
{
protected:
    void startWith (std::optional<hal::VolumeControlDescription> controls)
    {
        auto world = routingWorld (false);
        // std::nullopt leaves the second device with no volume controls.
        world.devices[1].outputVolume = controls;
        world.captureDevice->outputVolume.scalar = 0.8f;
        start (world);
        graph = std::make_unique<PluginGraph> (formats);
        buildStripPools (*document, *graph);
    }

    void TearDown() override
    {
        RoutingTest::TearDown();
        graph.reset();
    }

    MonitorTrack& stripC() { return *document->monitorTracks[2]; }
    MonitorTrack& stripD() { return *document->monitorTracks[3]; }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
};

// Builds a control set at 0.5 and muted, so a strip C that follows shows level 0.5 with mute on.
// Element 0 is the main element; 1 and 2 are channels.
hal::VolumeControlDescription controls (std::vector<AudioObjectPropertyElement> elements, bool settable, bool hasMute)
{
    hal::VolumeControlDescription v;
    v.elements = std::move (elements);
    v.scalar = 0.5f;
    v.muted = true;
    v.settable = settable;
    v.hasMute = hasMute;
    return v;
}
} // namespace

TEST_F (DeviceVolumeMatch, StripCFollowsADeviceWithSettableMainVolumeAndMute)
{
    struct Case
    {
        const char* what;
        std::optional<hal::VolumeControlDescription> controls;
        const char* deviceOfD;
        bool follows;
    };
    // Only the first case follows: a main element, settable, with a mute, and D naming a device
    // that exists.
    const std::vector<Case> cases = {
        { "settable main volume and mute", controls ({ 0 }, true, true), "Speakers", true },
        { "left and right only, no main mute", controls ({ 1, 2 }, true, true), "Speakers", false },
        { "not settable", controls ({ 0 }, false, true), "Speakers", false },
        { "no mute", controls ({ 0 }, true, false), "Speakers", false },
        { "no controls", std::nullopt, "Speakers", false },
        { "a device that is not there", controls ({ 0 }, true, true), "Nowhere", false },
    };

    // Each case gets its own world, which is torn down at the end of the pass.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWith (c.controls);
        // The flag is set to the opposite of the expected result, so a match that changed nothing
        // fails the check.
        stripC().setOutputVolumeIsControlledFromOutside (! c.follows); // the match decides both ways
        stripD().mainDropDownLabel.setText (c.deviceOfD, juce::dontSendNotification);

        document->audioDevicesChanged(); // ends with the match
        EXPECT_EQ (stripC().outputVolumeIsControlledFromOutside, c.follows);
        if (c.follows)
        {
            EXPECT_DOUBLE_EQ (stripC().savedLevel, 0.5);
            EXPECT_TRUE (stripC().lastMuteState);
            EXPECT_EQ (stripC().captureDeviceId, hal::test::deviceForUID ("ZOrbrookDevice_UID20"));
        }
        document.reset();
        graph.reset();
        hal::test::stopServer();
    }
}

TEST_F (DeviceVolumeMatch, StripDWithoutADeviceLeavesStripCAlone)
{
    startWith (controls ({ 0 }, true, true));
    stripC().setOutputVolumeIsControlledFromOutside (true);
    // D's label is left as the pools built it, so the match finds no device and must not touch C's
    // flag.
    document->matchDeviceVolume();
    EXPECT_TRUE (stripC().outputVolumeIsControlledFromOutside);
}

TEST_F (DeviceVolumeMatch, TheCaptureDevicesVolumeAndMuteReachStripCAndItsDevice)
{
    startWith (controls ({ 0 }, true, true));
    stripD().mainDropDownLabel.setText ("Speakers", juce::dontSendNotification);
    document->matchDeviceVolume();
    ASSERT_TRUE (stripC().outputVolumeIsControlledFromOutside);

    const auto capture = document->captureDeviceId;
    ASSERT_NE (capture, 0u);
    // Unmuted first, so the mute later in the test is a real change.
    stripC().setOutputVolumeMute (false);
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);

    // The volume first: it reaches strip C's fader and the device strip C follows.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (capture, 0.25f, true);
    hal::test::settle();
    const auto speakers = hal::test::deviceForUID ("SPK");
    float volume = 0;
    // Polls for up to 2000 ms until both the speakers and C's fader read 0.25.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil (
        [&] {
            VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (speakers, volume, true);
            return std::abs (volume - 0.25f) < 1e-4f && std::abs (stripC().outputVolume.getValue() - 0.25) < 1e-4;
        },
        2000));

    // Then the mute: both devices muted, the fader down.
    VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (capture, true);
    hal::test::settle();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return stripC().lastMuteState; }, 2000));
    bool muted = false;
    EXPECT_TRUE (VelmorAudioDeviceSettingsPanel::getMuteForAudioObjectID (speakers, muted) && muted);
    EXPECT_EQ (stripC().outputVolume.getValue(), 0.0);
}

TEST_F (DeviceVolumeMatch, MonitorCVolumeFromARemoteFloatIsTheDevicesScalarAndIsReadBackFromIt)
{
    startWith (controls ({ 0 }, true, true));
    stripD().mainDropDownLabel.setText ("Speakers", juce::dontSendNotification);
    const auto speakers = hal::test::deviceForUID ("SPK");
    const auto id = Commands::getCommandIdFromComponentId ("monitorC_Volume");
    const juce::ApplicationCommandTarget::InvocationInfo info (id);
    stripC().outputVolume.setValue (0.5, juce::dontSendNotification);

    struct Case
    {
        const char* what;
        bool relative;
        float value;
        float expected;
    };
    // Cases run in order from the fader's 0.5: the level 0.3 is set; a relative 0.5 gives 0.8; a
    // second relative 0.5 clamps at 1.0; -2 clamps to 0; then 0.65 is set.
    const Case cases[] = {
        { "a level", false, 0.3f, 0.3f },
        { "a tick adds itself", true, 0.5f, 0.8f },
        { "beyond the top", true, 0.5f, 1.0f },
        { "below the bottom", false, -2.0f, 0.0f },
        { "a level again", false, 0.65f, 0.65f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The device's volume changes; the command reports false as every "monitorC_Volume" does.
        EXPECT_FALSE (document->perform (info, -1, c.relative, true, c.value));
        float scalar = -1.0f;
        ASSERT_TRUE (VelmorAudioDeviceSettingsPanel::getVolumeForAudioObjectID (speakers, scalar, true));
        EXPECT_NEAR (scalar, c.expected, 1.0e-5f);

        // The query reads the device back, not the fader.
        int integer = -1;
        // noFloatValue marks the answer unset, so the query has to overwrite it.
        float answer = GraphDocumentComponent::noFloatValue;
        juce::String text;
        ASSERT_TRUE (document->getValue (info, integer, answer, text));
        EXPECT_NEAR (answer, c.expected, 1.0e-5f);
        // Only the float answer is filled; the integer and text stay as passed in.
        EXPECT_EQ (integer, -1);
        EXPECT_TRUE (text.isEmpty());
    }

    // Without a device for D the query answers with C's fader.
    stripD().mainDropDownLabel.setText (getNoDeviceString(), juce::dontSendNotification);
    int integer = -1;
    float answer = GraphDocumentComponent::noFloatValue;
    juce::String text;
    ASSERT_TRUE (document->getValue (info, integer, answer, text));
    EXPECT_FLOAT_EQ (answer, (float) stripC().outputVolume.getValue());
}
