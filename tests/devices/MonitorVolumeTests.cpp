#include "RoutingTestSupport.h"

#include "engine/PluginGraph.h"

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
    const std::vector<Case> cases = {
        { "settable main volume and mute", controls ({ 0 }, true, true), "Speakers", true },
        { "left and right only, no main mute", controls ({ 1, 2 }, true, true), "Speakers", false },
        { "not settable", controls ({ 0 }, false, true), "Speakers", false },
        { "no mute", controls ({ 0 }, true, false), "Speakers", false },
        { "no controls", std::nullopt, "Speakers", false },
        { "a device that is not there", controls ({ 0 }, true, true), "Nowhere", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWith (c.controls);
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
    stripC().setOutputVolumeMute (false);
    hal::test::settle();
    pravel::test::runMessageLoopFor (50);

    // The volume first: it reaches strip C's fader and the device strip C follows.
    VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (capture, 0.25f, true);
    hal::test::settle();
    const auto speakers = hal::test::deviceForUID ("SPK");
    float volume = 0;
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
