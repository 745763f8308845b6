// An application's sound through the whole mixer: capture device, application strip, stream mix, and
// out on the driver's stream-mix device, on the stepped IO clock.
#include "MixerLiveTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"

using namespace mixertest;

namespace
{
class MixerEndToEnd : public MixerLive
{
protected:
    float peakOf (const std::vector<float>& samples, size_t from = 0)
    {
        float peak = 0.0f;
        for (size_t i = from; i < samples.size(); ++i)
            peak = std::max (peak, std::abs (samples[i]));
        return peak;
    }

    // The longest run of exact zeros after the first sound.
    size_t longestGap (const std::vector<float>& samples)
    {
        size_t first = 0;
        while (first < samples.size() && samples[first] == 0.0f)
            ++first;
        size_t longest = 0, run = 0;
        for (size_t i = first; i < samples.size(); ++i)
        {
            run = samples[i] == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        return longest;
    }
};
} // namespace

TEST_F (MixerEndToEnd, AnApplicationOnStripAReachesTheStreamMixDeviceAtTheStripsSendGain)
{
    buildAndLaunch();
    chooseApplication (0, "Player");
    deliverDeviceNotice();
    // The application's client plays into strip A's capture pair.
    std::vector<int> pair, ordinals;
    routing().getClientChannels (eDevicesClientsApplicationTrack0, pair, ordinals, true);
    ASSERT_EQ (pair.size(), 2u);
    ASSERT_TRUE (routeClient (doc().captureDeviceId, 77, pair[0], pair[1]));
    auto& stripA = *doc().applicationTracks[0];
    stripA.pluginPanel->setInternalPluginParameterContinuous (KestleGainProcessor::gain1Index, 0.5f, stripA.pluginPanel->kestleSlot, false);
    auto* processor = doc().graphPlayer.getCurrentProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_FALSE (processor->isSuspended());

    juce::String streamMixUID;
    ASSERT_TRUE (routing().getDeviceUIDFromName ("PRAVEL Stream Mix 1", streamMixUID));
    const auto streamMix = hal::test::deviceForUID (streamMixUID.toStdString());
    ASSERT_NE (streamMix, 0u);
    DeviceReader reader;
    ASSERT_TRUE (reader.start (streamMix));

    hal::test::runIO (300'000'000);
    auto [left, right] = reader.take();
    ASSERT_GT (left.size(), 4800u);
    // The tone (0.3) at the strip's first send gain (0.5) and the mix's unity gain, both channels, without gaps.
    const auto peak = peakOf (left, left.size() / 2);
    EXPECT_GT (peak, 0.01f);
    EXPECT_NEAR (peak, 0.15f, 0.002f);
    EXPECT_NEAR (peakOf (right, right.size() / 2), peak, 0.01f);
    EXPECT_LT (longestGap (left), 8u);

    reader.stop();
}

TEST_F (MixerEndToEnd, TheStripsMonitorAMuteSilencesTheStreamMixAndLiftingItBringsTheToneBack)
{
    buildAndLaunch();
    chooseApplication (0, "Player");
    deliverDeviceNotice();
    std::vector<int> pair, ordinals;
    routing().getClientChannels (eDevicesClientsApplicationTrack0, pair, ordinals, true);
    ASSERT_EQ (pair.size(), 2u);
    ASSERT_TRUE (routeClient (doc().captureDeviceId, 77, pair[0], pair[1]));
    auto& stripA = *doc().applicationTracks[0];
    ASSERT_FALSE (stripA.muteMonitorA.getToggleState());

    juce::String streamMixUID;
    ASSERT_TRUE (routing().getDeviceUIDFromName ("PRAVEL Stream Mix 1", streamMixUID));
    DeviceReader reader;
    ASSERT_TRUE (reader.start (hal::test::deviceForUID (streamMixUID.toStdString())));

    const auto blockSize = (size_t) doc().runningBufferSize();
    ASSERT_GT (blockSize, 0u);
    for (const bool muted : { true, false, true })
    {
        hal::test::runIO (100'000'000);
        reader.take();
        stripA.updateMonitorA (true);
        ASSERT_EQ (stripA.muteMonitorA.getToggleState(), muted);
        hal::test::runIO (200'000'000);
        auto [left, right] = reader.take();
        ASSERT_GT (left.size(), 4 * blockSize);
        // The reader hears the mix through the driver's loopback, some blocks late; half the run is
        // well past that, and from there the state holds.
        const auto settled = left.size() / 2;
        const auto peakLeft = peakOf (left, settled), peakRight = peakOf (right, settled);
        if (muted)
        {
            EXPECT_EQ (peakLeft, 0.0f);
            EXPECT_EQ (peakRight, 0.0f);
        }
        else
        {
            EXPECT_GT (peakLeft, 0.1f);
            EXPECT_GT (peakRight, 0.1f);
        }
    }
    reader.stop();
}
