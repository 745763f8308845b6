// An application's sound through the whole mixer: capture device, application strip, stream mix, and
// out on the driver's stream-mix device, on the stepped IO clock.
#include "MixerLiveTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "base/Commands.h"

#include <ebur128.h>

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

    // Strip A plays the application's tone into the mixer.
    void launchWithPlayerOnStripA()
    {
        buildAndLaunch();
        chooseApplication (0, "Player");
        deliverDeviceNotice();
        std::vector<int> pair, ordinals;
        routing().getClientChannels (eDevicesClientsApplicationTrack0, pair, ordinals, true);
        ASSERT_EQ (pair.size(), 2u);
        ASSERT_TRUE (routeClient (doc().captureDeviceId, 77, pair[0], pair[1]));
    }

    // The listening monitor (D) plays on the speakers: the louder channel's peak over the last 50 ms
    // of a 200 ms run, well past the blocks in flight.
    float speakersPeakAfterARun()
    {
        hal::test::runIO (200'000'000);
        // The speakers play inside the output aggregate, on its timeline.
        auto* device = doc().deviceManager->getCurrentAudioDevice();
        EXPECT_NE (device, nullptr);
        AudioObjectID aggregate = 0;
        if (device != nullptr)
            VelmorAudioDeviceSettingsPanel::findSystemDevice (device->getName(), aggregate, false);
        AudioTimeStamp now {};
        EXPECT_EQ (AudioDeviceGetCurrentTime (aggregate, &now), 0);
        std::vector<float> frames;
        const UInt32 count = 2400;
        EXPECT_TRUE (hal::test::readOutputTap (speakers, (SInt64) now.mSampleTime - count, count, frames));
        return peakOf (frames);
    }

    // What a click on the control does: the document runs the control's command.
    void click (juce::Button& button)
    {
        button.triggerClick();
        pravel::test::runMessageLoopFor (20);
    }

    static constexpr const char* speakers = "SPK";
};
} // namespace

TEST_F (MixerEndToEnd, AnApplicationOnStripAReachesTheStreamMixDeviceAtTheStripsSendGain)
{
    // The application's client plays into strip A's capture pair.
    launchWithPlayerOnStripA();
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
    launchWithPlayerOnStripA();
    auto& stripA = *doc().applicationTracks[0];
    ASSERT_FALSE (stripA.muteMonitorA.getToggleState());

    juce::String streamMixUID;
    ASSERT_TRUE (routing().getDeviceUIDFromName ("PRAVEL Stream Mix 1", streamMixUID));
    DeviceReader reader;
    ASSERT_TRUE (reader.start (hal::test::deviceForUID (streamMixUID.toStdString())));

    const auto blockSize = (size_t) doc().runningBufferSize();
    ASSERT_GT (blockSize, 0u);
    // A change is heard some blocks late, so the run is counted in blocks: twenty, at least 200 ms.
    const auto run = (UInt64) std::max (200.0e6, 20.0 * (double) blockSize / doc().sampleRate * 1.0e9);
    for (const bool muted : { true, false, true })
    {
        hal::test::runIO (100'000'000);
        reader.take();
        stripA.updateMonitorA (true);
        ASSERT_EQ (stripA.muteMonitorA.getToggleState(), muted);
        hal::test::runIO (run);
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

TEST_F (MixerEndToEnd, TheCaptureDevicesSystemVolumeAndMuteReachMonitorC)
{
    launchWithPlayerOnStripA();
    ASSERT_TRUE (hal::test::tapOutputs (speakers, 48000));
    auto& monitorC = *doc().monitorTracks[2];
    auto& monitorD = *doc().monitorTracks[3];
    // C is listened to from the start and D plays on the speakers: the tone there comes through C.
    ASSERT_TRUE (monitorC.getListenToState());
    juce::String deviceD;
    monitorD.getDeviceName (deviceD);
    ASSERT_EQ (deviceD, "Speakers");
    auto sendGainOfC = [&]
    {
        auto* kestle = monitorC.pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
        return kestle->getInnerProcessor()->getParameters()[KestleGainProcessor::gain2Index]->getValue();
    };
    // The system's volume and mute of "PRAVEL" change; the notices reach the document on the
    // notification thread and C follows on the message thread.
    auto systemChange = [&] (std::function<void()> change, float expectedGain)
    {
        change();
        hal::test::settle();
        return pravel::test::runMessageLoopUntil ([&] { return sendGainOfC() == expectedGain; }, 3000);
    };
    const auto capture = doc().captureDeviceId;
    ASSERT_TRUE (systemChange ([&] { VelmorAudioDeviceSettingsPanel::setVolumeForAudioObjectID (capture, 0.5f, true); }, 0.5f));
    EXPECT_EQ (monitorC.outputVolume.getValue(), 0.5);
    // The tone (0.3) at the strip's unity send and C's half volume.
    EXPECT_NEAR (speakersPeakAfterARun(), 0.15f, 0.005f);

    for (const bool muted : { true, false, true, false })
    {
        SCOPED_TRACE (muted ? "muted" : "unmuted");
        ASSERT_TRUE (systemChange ([&] { VelmorAudioDeviceSettingsPanel::setMuteForAudioObjectID (capture, muted, true); },
                                   muted ? 0.0f : 0.5f));
        const auto peak = speakersPeakAfterARun();
        if (muted)
        {
            EXPECT_EQ (peak, 0.0f);
        }
        else
            EXPECT_NEAR (peak, 0.15f, 0.005f);
    }
}

TEST_F (MixerEndToEnd, MonitorDHearsMonitorAsCueBusOnlyWhileAIsListenedTo)
{
    launchWithPlayerOnStripA();
    ASSERT_TRUE (hal::test::tapOutputs (speakers, 48000));
    auto& stripA = *doc().applicationTracks[0];
    auto& monitorA = *doc().monitorTracks[0];
    auto& monitorC = *doc().monitorTracks[2];
    // Strip A's send to C is muted, so only A's mix carries the tone.
    click (stripA.muteMonitorC);
    ASSERT_TRUE (stripA.getMonitorCState());
    ASSERT_TRUE (monitorC.getListenToState());
    EXPECT_EQ (speakersPeakAfterARun(), 0.0f);

    struct Step
    {
        const char* what;
        juce::Button& listenSwitch;
        bool aListened;
    };
    const Step steps[] {
        { "listening to A", monitorA.listenButton, true },
        { "listening to A switched off", monitorA.listenButton, false },
        { "listening to A again", monitorA.listenButton, true },
        { "listening to C instead", monitorC.listenButton, false },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        click (step.listenSwitch);
        ASSERT_EQ (monitorA.getListenToState(), step.aListened);
        const auto peak = speakersPeakAfterARun();
        if (step.aListened)
        {
            EXPECT_GT (peak, 0.1f);
        }
        else
            EXPECT_EQ (peak, 0.0f);
    }
}

TEST_F (MixerEndToEnd, TheMainPanStepsOverThePanRangeAndReachTheMainPanelsPan)
{
    buildAndLaunch();
    auto& slider = doc().mainPanSlider;
    EXPECT_EQ (slider.getMinimum(), -1.0);
    EXPECT_EQ (slider.getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (slider.getInterval(), 0.01);

    auto* kestle = doc().mainPluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
    ASSERT_NE (kestle, nullptr);
    auto* pan = dynamic_cast<juce::RangedAudioParameter*> (kestle->getInnerProcessor()->getParameters()[KestleGainProcessor::panIndex]);
    ASSERT_NE (pan, nullptr);
    const auto mainPan = [pan] { return pan->convertFrom0to1 (pan->getValue()); }; // -100 to 100
    const auto perform = [this] (const char* name)
    { return doc().perform (juce::ApplicationCommandTarget::InvocationInfo (Commands::getCommandIdFromComponentId (name)), -1); };
    const auto answer = [this]
    {
        int integer = -1;
        float value = GraphDocumentComponent::noFloatValue;
        juce::String text;
        EXPECT_TRUE (doc().getValue (juce::ApplicationCommandTarget::InvocationInfo (Commands::getCommandIdFromComponentId ("main_Pan")),
                                     integer, value, text));
        return value;
    };

    // From the centre one step left, and the main panel's pan follows the slider.
    ASSERT_TRUE (perform ("main_PanMinus"));
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return std::abs (mainPan() + 10.0f) < 0.01f; }));
    EXPECT_NEAR (answer(), -0.1f, 1.0e-6f);

    // Thirty steps right end at the right edge.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (perform ("main_PanPlus"));
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return std::abs (mainPan() - 100.0f) < 0.01f; }));
    EXPECT_EQ (answer(), 1.0f);
}

TEST_F (MixerEndToEnd, LoudnessAndPeaksSwitchedOnByCommandMeasureWhatTheViewsShow)
{
    buildAndLaunch();
    deliverDeviceNotice();
    auto* lufs = doc().monitorTracks[0]->getLufsInternalPlugProcessor();
    ASSERT_NE (lufs, nullptr);
    const auto mode = [lufs]
    {
        auto* state = lufs->ebur128State.load();
        return state != nullptr ? state->mode : 0;
    };
    const auto perform = [this] (const char* name, int v)
    { return doc().perform (juce::ApplicationCommandTarget::InvocationInfo (Commands::getCommandIdFromComponentId (name)), v); };

    // Loudness off: no integrated loudness is measured.
    ASSERT_TRUE (perform ("monitorA_LufsOnOff", 0));
    ASSERT_NE (mode() & EBUR128_MODE_I, EBUR128_MODE_I);
    ASSERT_TRUE (perform ("monitorA_LufsOnOff", 1));
    EXPECT_EQ (mode() & EBUR128_MODE_I, EBUR128_MODE_I);

    // Both off and measured so, then the peaks on: the peak readings come back. (On short-term
    // loudness no view of the strip asks for peaks while both are off; a true-peak readout always does.)
    doc().monitorTracks[0]->meterDropDown.setSelectedId (8, juce::sendNotificationSync);
    ASSERT_TRUE (perform ("monitorA_LufsOnOff", 0));
    ASSERT_TRUE (perform ("monitorA_PeaksOnOff", 0));
    ASSERT_TRUE (perform ("monitorA_LufsReset", -1));
    ASSERT_NE (mode() & EBUR128_MODE_SAMPLE_PEAK, EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_TRUE (perform ("monitorA_PeaksOnOff", 1));
    EXPECT_EQ (mode() & EBUR128_MODE_SAMPLE_PEAK, EBUR128_MODE_SAMPLE_PEAK);
}
