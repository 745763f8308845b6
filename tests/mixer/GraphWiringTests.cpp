// The session graph's wiring from the device routing, and its reconciliation when the device changes.
#include "MixerLiveTestSupport.h"

#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"

using namespace mixertest;

namespace
{
class GraphWiring : public MixerLive
{
protected:
    juce::uint32 lastNodeOf (Track* strip) { return strip->pluginPanel->getLastPluginNode()->nodeID.uid; }
    juce::uint32 gainNodeOf (Track* strip) { return strip->pluginPanel->getSlotNode (strip->pluginPanel->kestleSlot)->nodeID.uid; }

    std::vector<std::pair<juce::uint32, int>> inputsOf (Track* strip)
    {
        std::vector<std::pair<juce::uint32, int>> result;
        for (const auto& e : strip->pluginPanel->inputNodes)
            result.emplace_back (e.nodeId, e.channel);
        return result;
    }

    // The source strips in the order the mixes list them: applications, inputs, the soundboard.
    juce::Array<Track*> sourceStrips()
    {
        juce::Array<Track*> strips;
        for (auto* s : doc().applicationTracks)
            strips.add (s);
        for (auto* s : doc().inputTracks)
            strips.add (s);
        strips.add (doc().samplerTrack.get());
        return strips;
    }

    void rewire()
    {
        doc().clearAllGraphConnectionsAndCaches();
        doc().refreshAllPravelInputConnections();
        doc().refreshAllPravelOutputConnections();
    }
};
} // namespace

TEST_F (GraphWiring, ListsHoldEverySourceStripsBusInOrderAndTheCueBusesOnTheListeningMonitor)
{
    buildAndLaunch();
    rewire();

    // Each mix lists every source strip's bus as a left, right pair: 15 strips, 30 entries.
    for (int m = 0; m < 3; ++m)
    {
        SCOPED_TRACE (m);
        std::vector<std::pair<juce::uint32, int>> expected;
        for (auto* strip : sourceStrips())
        {
            expected.emplace_back (lastNodeOf (strip), 2 * m);
            expected.emplace_back (lastNodeOf (strip), 2 * m + 1);
        }
        EXPECT_EQ (inputsOf (doc().monitorTracks[m]), expected);
        EXPECT_EQ (expected.size(), 30u);
    }
    // The source strips' last chain node is their gain stage.
    for (auto* strip : sourceStrips())
        EXPECT_EQ (lastNodeOf (strip), gainNodeOf (strip));

    std::vector<std::pair<juce::uint32, int>> cues;
    for (int m = 0; m < 3; ++m)
        for (const int c : { 2, 3 })
            cues.emplace_back (gainNodeOf (doc().monitorTracks[m]), c);
    EXPECT_EQ (inputsOf (doc().monitorTracks[3]), cues);

    // Device inputs: application strip A hears its capture pair.
    const auto inputNode = findGraphIONode (sessionGraph(), Graph::AudioGraphIOProcessor::audioInputNode)->nodeID.uid;
    const auto captured = channelsOf (eDevicesClientsApplicationTrack0, true);
    ASSERT_EQ (captured.size(), 2u);
    EXPECT_EQ (inputsOf (doc().applicationTracks[0]),
               (std::vector<std::pair<juce::uint32, int>> { { inputNode, captured[0] }, { inputNode, captured[1] } }));

    // Monitor outputs go to their channels of the output aggregate; the main panel stays empty.
    const auto outputNode = findGraphIONode (sessionGraph(), Graph::AudioGraphIOProcessor::audioOutputNode)->nodeID.uid;
    for (int m = 0; m < 4; ++m)
    {
        const auto channels = channelsOf (eDevicesClientsMonitorTrack0 + m, false);
        const auto& outputs = doc().monitorTracks[m]->pluginPanel->outputNodes;
        ASSERT_EQ (outputs.size(), channels.size()) << m;
        for (size_t k = 0; k < channels.size(); ++k)
        {
            EXPECT_EQ (outputs[k].nodeId, outputNode);
            EXPECT_EQ (outputs[k].channel, channels[k]);
            EXPECT_FALSE (outputs[k].isDirectOut);
        }
        // Meter slots of the monitors.
        auto& meter = doc().graphPlayer.getMonitorLevelMeter();
        EXPECT_EQ (meter.channelTable[(size_t) (28 + 2 * m)].load(), channels.size() > 0 ? channels[0] : -1);
        EXPECT_EQ (meter.channelTable[(size_t) (29 + 2 * m)].load(), channels.size() > 1 ? channels[1] : -1);
    }
    EXPECT_TRUE (doc().mainPluginPanel->inputNodes.empty());
    EXPECT_TRUE (doc().mainPluginPanel->outputNodes.empty());

    // Application meter slots: the first channel in the first meter, the second in the second; an
    // application strip's endpoint without channels writes -1.
    for (int i = 0; i < 8; ++i)
    {
        const auto channels = channelsOf (i, true);
        EXPECT_EQ (doc().graphPlayer.getApplicationLevelMeter (6).channelTable[(size_t) (12 + 2 * i)].load(), channels.size() > 0 ? channels[0] : -1) << i;
        EXPECT_EQ (doc().graphPlayer.getApplicationLevelMeter (7).channelTable[(size_t) (13 + 2 * i)].load(), channels.size() > 1 ? channels[1] : -1) << i;
    }

    // A second refresh without a clear doubles every list; the meter slots come out the same.
    const auto before = doc().monitorTracks[0]->pluginPanel->inputNodes.size();
    const auto slot = doc().graphPlayer.getApplicationLevelMeter (6).channelTable[12].load();
    doc().refreshAllPravelInputConnections();
    doc().refreshAllPravelOutputConnections();
    EXPECT_EQ (doc().monitorTracks[0]->pluginPanel->inputNodes.size(), 2 * before);
    EXPECT_EQ (doc().graphPlayer.getApplicationLevelMeter (6).channelTable[12].load(), slot);
}

TEST_F (GraphWiring, InputStripChannelRecordAndMeterSlotsFollowItsChannelCount)
{
    buildAndLaunch();
    struct Case
    {
        const char* what;
        ChannelsAssignment channels;
    };
    const Case cases[] = { { "one channel", { 3 } }, { "two channels", { 0, 1 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto channelsChosen = c.channels;
        auto layout = c.channels;
        doc().moveEndpoint ("Interface", getNoDeviceString(), eDevicesClientsInputTrack0, channelsChosen, layout, true);
        ASSERT_TRUE (doc().applyAndRewire());
        const auto channels = channelsOf (eDevicesClientsInputTrack0, true);
        ASSERT_FALSE (channels.empty());
        const auto& record = doc().inputAggregateChannels[0];
        EXPECT_EQ (record[0], channels[0]);
        EXPECT_EQ (record[1], channels.size() > 1 ? channels[1] : channels[0]);
        for (size_t k = 2; k < 16; ++k)
            EXPECT_EQ (record[k], -2);
        auto& meter = doc().graphPlayer.getMicInLevelMeter();
        EXPECT_EQ (meter.channelTable[0].load(), channels[0]);
        EXPECT_EQ (meter.channelTable[1].load(), channels.size() > 1 ? channels[1] : -1);
        EXPECT_EQ (doc().inputTracks[0]->pluginPanel->inputNodes.size(), channels.size());
    }
    // An input strip without a device: -1 in its meter slots, no entries.
    EXPECT_EQ (doc().graphPlayer.getMicInLevelMeter().channelTable[2].load(), -1);
    EXPECT_TRUE (doc().inputTracks[1]->pluginPanel->inputNodes.empty());
}

TEST_F (GraphWiring, TheDeviceNoticeMakesTheListsLiveAndItsOwnEchoChangesNothing)
{
    buildAndLaunch();
    rewire();
    auto* processor = doc().graphPlayer.getCurrentProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (processor->isSuspended());

    deliverDeviceNotice();
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_FALSE (doc().inputMeterHold.load());

    // The graph's audio connections are exactly the ones the panels asked for that the nodes' channels
    // allow (a soundboard chain that starts with a generator takes no device input).
    std::vector<Graph::Connection> wanted;
    for (const auto& c : GraphEditorPanel::connections)
    {
        auto* source = sessionGraph().getNodeForId (c.source.nodeID);
        auto* destination = sessionGraph().getNodeForId (c.destination.nodeID);
        if (source != nullptr && destination != nullptr
            && c.source.channelIndex < source->getProcessor()->getTotalNumOutputChannels()
            && c.destination.channelIndex < destination->getProcessor()->getTotalNumInputChannels())
            wanted.push_back (c);
    }
    EXPECT_GE (wanted.size() + 2, GraphEditorPanel::connections.size());
    auto live = audioConnections();
    std::sort (wanted.begin(), wanted.end());
    wanted.erase (std::unique (wanted.begin(), wanted.end()), wanted.end());
    std::sort (live.begin(), live.end());
    EXPECT_EQ (live, wanted);
    EXPECT_GT (live.size(), 100u);

    // The notices the pass's own changes post find the graph as the pass left it.
    EXPECT_EQ (GraphDocumentComponent::reconcileGraph (sessionGraph(), GraphEditorPanel::connections), 0);
    const auto count = sessionGraph().getConnections().size();
    for (int i = 0; i < 3; ++i)
    {
        doc().changeListenerCallback (doc().graph.get());
        pravel::test::runMessageLoopFor (10);
    }
    EXPECT_EQ (sessionGraph().getConnections().size(), count);

    // A stray connection is taken out at the next device notice.
    const auto in = findGraphIONode (sessionGraph(), Graph::AudioGraphIOProcessor::audioInputNode)->nodeID;
    const auto out = findGraphIONode (sessionGraph(), Graph::AudioGraphIOProcessor::audioOutputNode)->nodeID;
    ASSERT_TRUE (sessionGraph().addConnection ({ { in, 0 }, { out, 0 } }));
    deliverDeviceNotice();
    EXPECT_FALSE (sessionGraph().isConnected ({ { in, 0 }, { out, 0 } }));
}

TEST_F (GraphWiring, AStripsMuteSetsBothMonitorSendsByTheStripsRule)
{
    buildAndLaunch();
    struct Case
    {
        bool muteButton, monitorA, monitorB;
        bool expect7, expect8;
    };
    // The mute button on means the strip sounds.
    const Case cases[] = {
        { true, false, false, false, false },
        { true, true, false, true, false },
        { true, false, true, false, true },
        { false, false, false, true, true },
    };
    for (auto* strip : { (Track*) doc().applicationTracks[2], (Track*) doc().inputTracks[1] })
        for (const auto& c : cases)
        {
            strip->globalMute.setToggleState (c.muteButton, juce::dontSendNotification);
            strip->muteMonitorA.setToggleState (c.monitorA, juce::dontSendNotification);
            strip->muteMonitorB.setToggleState (c.monitorB, juce::dontSendNotification);
            doc().updateMute (strip->pluginPanel.get());
            auto* plugin = strip->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
            ASSERT_NE (plugin, nullptr);
            auto* gain = plugin->getInnerProcessor();
            EXPECT_EQ (gain->getParameters()[KestleGainProcessor::isMuteOnIndex]->getValue() > 0.5f, c.expect7);
            EXPECT_EQ (gain->getParameters()[KestleGainProcessor::isMute2OnIndex]->getValue() > 0.5f, c.expect8);
        }
    // The main panel belongs to no strip.
    doc().updateMute (doc().mainPluginPanel.get());
}

TEST_F (GraphWiring, AnInputStripsBusZeroClosesWhileItsMonitorAMuteIsOnOrTheStripIsSilent)
{
    buildAndLaunch();
    struct Case
    {
        bool muteButton, monitorA;
        bool expect7;
    };
    // The mute button on means the strip sounds.
    const Case cases[] = {
        { true, false, false },
        { true, true, true },
        { false, false, true },
        { false, true, true },
    };
    auto& strip = *doc().inputTracks[2];
    auto* plugin = strip.pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin);
    ASSERT_NE (plugin, nullptr);
    auto* bus0 = plugin->getInnerProcessor()->getParameters()[KestleGainProcessor::isMuteOnIndex];
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("mute button ") + (c.muteButton ? "on" : "off") + ", monitor A " + (c.monitorA ? "on" : "off"));
        strip.globalMute.setToggleState (c.muteButton, juce::dontSendNotification);
        strip.muteMonitorA.setToggleState (c.monitorA, juce::dontSendNotification);
        bus0->setValueNotifyingHost (c.expect7 ? 0.0f : 1.0f);
        doc().applyInputMute (2);
        EXPECT_EQ (bus0->getValue() > 0.5f, c.expect7);
    }
    // An index outside the pool changes nothing.
    doc().applyInputMute (6);
    doc().applyInputMute (-1);
}
