// The document's meter polling: which strips refresh on a tick, in which order, and the stop of the
// loudness meters' worker threads.
#include "MixerLiveTestSupport.h"

#include "loudness/LUFSProcessor.h"

using namespace mixertest;

namespace
{
std::vector<std::string> wakeups;

// A strip kind that notes its refresh instead of doing it.
template <typename Strip>
class Noted : public Strip
{
public:
    template <typename... Args>
    Noted (std::string noteName, Args&&... args) : Strip (std::forward<Args> (args)...), note (std::move (noteName)) {}
    void timerWakeup() override { wakeups.push_back (note); }
    const std::string note;
};

class MeterPolling : public routingtest::RoutingTest
{
protected:
    void SetUp() override
    {
        RoutingTest::SetUp();
        wakeups.clear();
        start (routingtest::routingWorld());
        graph = std::make_unique<PluginGraph> (formats);
        auto& d = *document;
        for (int i = 0; i < GraphDocumentComponent::numApplicationTracks; ++i)
            d.applicationTracks.add (new Noted<ApplicationTrack> ("a" + std::to_string (i), i, d, *graph));
        for (int i = 0; i < GraphDocumentComponent::numInputTracks; ++i)
            d.inputTracks.add (new Noted<InputTrack> ("i" + std::to_string (i), i, d, *graph));
        d.samplerTrack = std::make_unique<Noted<SamplerTrack>> ("s", "Sampler", d, *d.deviceSettingsPanel, d.graphPlayer, *graph);
        for (int m = 0; m < GraphDocumentComponent::numMonitorTracks; ++m)
            d.monitorTracks.add (new Noted<MonitorTrack> ("m" + std::to_string (m), "Monitor" + juce::String (m),
                                                             (eDevicesClients) (eDevicesClientsMonitorTrack0 + m), m, d,
                                                             *d.deviceSettingsPanel, d.graphPlayer, *graph));
    }

    void TearDown() override
    {
        closeDocumentAudio();
        RoutingTest::TearDown();
        graph.reset();
    }

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<PluginGraph> graph;
};

std::vector<std::string> notes (std::initializer_list<const char*> names)
{
    return { names.begin(), names.end() };
}
} // namespace

TEST_F (MeterPolling, ATickRefreshesTheStripsInOrderButTheListeningMonitorAndOnlyWhileTheWindowShows)
{
    auto& d = *document;
    const auto all = notes ({ "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "i0", "i1", "i2", "i3", "i4", "i5",
                              "s", "m0", "m1", "m2" });

    d.shownWithoutMainWindow = false;
    d.updateMeters();
    EXPECT_TRUE (wakeups.empty());

    d.shownWithoutMainWindow = true;
    d.updateMeters();
    EXPECT_EQ (wakeups, all);

    // The same through the document's timer, after the MIDI of the tick.
    wakeups.clear();
    d.timerCallback (2);
    EXPECT_TRUE (wakeups.empty());
    d.timerCallback (1);
    EXPECT_EQ (wakeups, all);

    // A pool that is not whole is left out of the tick; hidden strips of a whole pool are not.
    d.applicationTracks[3]->setVisible (false);
    std::unique_ptr<InputTrack> taken (d.inputTracks.removeAndReturn (5));
    wakeups.clear();
    d.updateMeters();
    EXPECT_EQ (wakeups, notes ({ "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "s", "m0", "m1", "m2" }));
}

namespace
{
class MeterPollingThreads : public MixerLive
{
protected:
    std::vector<LufsApplication::LUFSProcessor*> loudness()
    {
        std::vector<LufsApplication::LUFSProcessor*> result;
        for (auto* strip : doc().monitorTracks)
            if (auto* lufs = strip->getLufsInternalPlugProcessor())
                result.push_back (lufs);
        return result;
    }

    int running()
    {
        int n = 0;
        for (auto* lufs : loudness())
            n += lufs->isThreadRunning() ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (MeterPollingThreads, SignalMeterThreadToExitStopsTheRunningLoudnessThreadsAndAResetStartsThemAgain)
{
    buildAndLaunch();
    deliverDeviceNotice();
    ASSERT_EQ (loudness().size(), 4u);
    // One stopped beforehand: it is passed over.
    ASSERT_GE (running(), 2);
    auto* first = loudness()[0];
    ASSERT_TRUE (first->isThreadRunning());
    first->stopThread (1000);
    const auto before = running();

    doc().signalMeterThreadToExit();
    EXPECT_EQ (running(), 0) << "of " << before;
    // Again with every thread stopped: nothing to do.
    doc().signalMeterThreadToExit();
    EXPECT_EQ (running(), 0);

    // The measurement state stays; the next reset brings the thread back.
    EXPECT_NE (first->ebur128State.load(), nullptr);
    first->resetEBUR128();
    EXPECT_TRUE (first->isThreadRunning());
}

TEST_F (MeterPollingThreads, TheThreadsRunAgainWhenTheDeviceReopensUnchanged)
{
    buildAndLaunch();
    deliverDeviceNotice();
    const auto before = running();
    ASSERT_GE (before, 2);

    // A device-list change re-initialises the devices: the meters stop, the device reopens at the
    // same rate and block size, and the measurement goes on.
    doc().deviceSettingsPanel->reinitialiseDevices();
    ASSERT_NE (doc().deviceManager->getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([&] { return running() == before; }));
}
