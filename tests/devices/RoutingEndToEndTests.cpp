// Audio through the united aggregates: from a hardware input to the graph, and from the graph to the
// driver's stream-mix device, on the stepped IO clock.
#include "RoutingTestSupport.h"

#include "GraphProbe.h"
#include "MixerLiveTestSupport.h"

#include <atomic>
#include <mutex>

using namespace routingtest;

namespace
{
class RoutingEndToEnd : public RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        // An application whose one client plays into the capture device's parking pair (endpoint 8).
        start (mixertest::withPlayer (routingWorldWithInterfaceTone()));
        hal::test::setSteppedIO (true);
    }

    void TearDown() override
    {
        closeDocumentAudio();
        RoutingTest::TearDown();
    }

    Probe probe;
};
} // namespace

TEST_F (RoutingEndToEnd, AnInputStripHearsItsChannelAndTheStreamMixDeviceGetsItsEndpoint)
{
    // Input strip 0 on the interface's fourth channel; the stream mix (endpoint 9) on the driver's
    // "PRAVEL Stream Mix 1" since construction.
    ASSERT_TRUE (routing().assignUnitedAggregatedDevice ("Interface", getNoDeviceString(), eDevicesClientsInputTrack0,
                                                         { 3 }, { 3 }, false, true));
    document->deviceSetupDeferred = false;
    document->graphPlayer.setProcessor (&probe);
    ASSERT_TRUE (document->updateAudioDeviceSetup (document->audioDeviceSetup));

    const auto inputIndex = routing().inputDevices.at ("IF").clientAbsoluteChannels.at (eDevicesClientsInputTrack0)[0];
    const auto parking = routing().inputDevices.at ("ZOrbrookDevice_UID20").clientAbsoluteChannels.at (eDevicesClientsApplicationsParking);
    juce::String streamMixUID;
    ASSERT_TRUE (routing().getDeviceUIDFromName ("PRAVEL Stream Mix 1", streamMixUID));
    const auto outputIndex = routing().outputDevices.at (streamMixUID).clientAbsoluteChannels.at (eDevicesClientsMonitorTrack0)[0];
    ASSERT_GE (inputIndex, 0);
    ASSERT_GE (outputIndex, 0);
    probe.outputChannel = outputIndex;

    mixertest::DeviceReader reader;
    const auto streamMix = hal::test::deviceForUID (streamMixUID.toStdString());
    ASSERT_NE (streamMix, 0u);
    ASSERT_TRUE (reader.start (streamMix));

    hal::test::runIO (200'000'000); // 0.2 s
    reader.stop();

    const auto peaks = probe.inputPeaks();
    ASSERT_GT (peaks.size(), (size_t) inputIndex);
    EXPECT_NEAR (peaks[(size_t) inputIndex], 0.5f, 0.01f);
    for (const auto ch : { parking[0], parking[1] })
    {
        ASSERT_GE (ch, 0);
        EXPECT_NEAR (peaks[(size_t) ch], 0.3f, 0.01f) << ch;
    }
    for (size_t ch = 0; ch < peaks.size(); ++ch)
    {
        if ((int) ch != inputIndex && (int) ch != parking[0] && (int) ch != parking[1])
        {
            EXPECT_EQ (peaks[ch], 0.0f) << ch;
        }
    }

    const std::lock_guard<std::mutex> guard (reader.lock);
    ASSERT_FALSE (reader.left.empty());
    EXPECT_NE (std::find (reader.left.begin(), reader.left.end(), 0.25f), reader.left.end());
}

TEST_F (RoutingEndToEnd, TheGraphFollowsTheSuspendedMarkAndALateTaskFindsNoDocument)
{
    document->graphPlayer.setProcessor (&probe);
    document->setSuspend (true);
    EXPECT_TRUE (document->isSuspended);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return probe.isSuspended(); }));

    document->setSuspend (false);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return ! probe.isSuspended(); }));

    // The document goes before its task runs: the task does nothing.
    document->setSuspend (true);
    document->graphPlayer.setProcessor (nullptr);
    document.reset();
    pravel::test::runMessageLoopFor (30);
    EXPECT_FALSE (probe.isSuspended());
}
