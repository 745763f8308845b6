// An input strip on a device of the host's JACK server: the strip opens the device's channels and hears
// what a JACK program plays into them. Real time (JACK's clock), with a JACK2 server of the test's own.

#include "RoutingTestSupport.h"

#include "ComboBoxMenus.h"
#include "GraphProbe.h"
#include "JackTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/PluginGraph.h"
#include "hal/CAHALAudioSystemObject.h"
#include "tracks/InputTrack.h"

using namespace routingtest;
using pravel::test::idAt;

namespace
{
class JackInputStrip : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        if (! pravel::jacktest::jackAvailable())
            GTEST_SKIP() << "jackd or python3-jack-client is not installed";
        ASSERT_TRUE (server.start());
        // As the program's start does: the framework's desktop object, which forks to read the theme,
        // is made before the audio threads run (a fork makes them wait).
        juce::Desktop::getInstance();
        auto world = routingWorld();
        world.jack.use = true;
        world.jack.server = server.name;
        start (world);
        // JACK's device is listed once the host joined the server: the strips' menus are made with it.
        ASSERT_TRUE (pravel::test::runMessageLoopUntil (
            [] { return CAHALAudioSystemObject().GetAudioDeviceForUID (CFSTR ("JACK:system")) != kAudioObjectUnknown; }, 8000))
            << "JACK's system device";

        formats.addFormat (new InternalPluginFormat());
        graph = std::make_unique<PluginGraph> (formats);
        for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
            document->inputTracks.add (new InputTrack (i, *document, *graph));
    }

    void TearDown() override
    {
        EXPECT_TRUE (pravel::jacktest::noCallbackWaited());
        EXPECT_TRUE (pravel::jacktest::noCallbackOverran());
        EXPECT_TRUE (pravel::jacktest::noOwnStallRecorded());
        if (graph != nullptr)
            closeDocumentAudio();
        RoutingTest::TearDown();
        graph.reset();
        server.stop();
    }

    pravel::jacktest::JackServer server;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
    Probe probe;
};
} // namespace

TEST_F (JackInputStrip, AStripOnTheServersSystemDeviceOpensItsChannelsAndHearsAJackProgram)
{
    document->deviceSetupDeferred = false;
    document->graphPlayer.setProcessor (&probe);

    auto& strip = *document->inputTracks[0];
    const int id = idAt (strip.inputDropDown, { "system", "Stereo", "Inputs 1 + 2" });
    ASSERT_NE (id, 0) << "the host's device is offered with its two inputs";
    strip.inputDropDown.setSelectedId (id, juce::dontSendNotification);
    strip.comboBoxChanged (&strip.inputDropDown);
    ASSERT_EQ (strip.inputDropDownLabel.getText(), "system");

    const auto& opened = routing().inputDevices.at ("JACK:system").clientAbsoluteChannels.at (eDevicesClientsInputTrack0);
    ASSERT_GE (opened[0], 0);
    ASSERT_GE (opened[1], 0);
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! probe.isSuspended(); }));

    pravel::jacktest::JackPeer player (server, "player", { "--play", "PRAVEL system:capture_2=440@0.5" });
    ASSERT_TRUE (player.waitUntilReady());
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] {
        const auto peaks = probe.inputPeaks();
        return peaks.size() > (size_t) opened[1] && std::abs (peaks[(size_t) opened[1]] - 0.5f) < 0.01f;
    })) << "the second input carries the program's tone";
    const auto peaks = probe.inputPeaks();
    ASSERT_GT (peaks.size(), (size_t) opened[0]);
    EXPECT_EQ (peaks[(size_t) opened[0]], 0.0f) << "the first input is silent";
}
