// A chain panel's connections on a real session graph: the head from the input list, the slots in
// order, the tail to the output list, direct outputs, mono sources and MIDI.
#include "PanelTestSupport.h"

#include "FakeAudioDevice.h"
#include "TestSupport.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"

#include <cmath>

using namespace paneltest;

namespace
{
// Fixture for chain tests on an input panel. Every expected list below uses the three ids it
// records: the graph's audio input, the graph's audio output and the panel's Kestle gain node.
class ChainConnections : public PanelSession
{
protected:
    // makePanel returns only once the Kestle slot holds a node. inputId and outputId return 0 when
    // no node of that name exists, so the three asserts stop a test before it compares links
    // against a missing node.
    void SetUp() override
    {
        panel = makePanel (GraphEditorPanel::inputPanel);
        in = inputId();
        out = outputId();
        // For this panel type the Kestle gain sits in slot 5. Every chain's tail starts from it.
        kestle = panel->slots[5]->nodeId;
        ASSERT_NE (in, 0u);
        ASSERT_NE (out, 0u);
        ASSERT_NE (kestle, 0u);
    }

    // gtest runs TearDown before the fixture's destructor, so the panel is gone before
    // PanelSession destroys the document and the application.
    void TearDown() override { panel.reset(); }

    // Adds two consecutive device channels to each list, so the first pair forms a stereo head and
    // tail. The defaults give inputs 2 and 3 and outputs 0 and 1. Each entry is stored in a named
    // local before it is handed to the panel.
    void stereoRouting (int firstInput = 2, int firstOutput = 0)
    {
        auto left = entry (in, firstInput), right = entry (in, firstInput + 1);
        panel->addInputNode (left);
        panel->addInputNode (right);
        auto outLeft = entry (out, firstOutput), outRight = entry (out, firstOutput + 1);
        panel->addPluginPanelOutputNode (outLeft);
        panel->addPluginPanelOutputNode (outRight);
    }

    std::unique_ptr<GraphEditorPanel> panel;
    juce::uint32 in = 0, out = 0, kestle = 0;
};
} // namespace

// Slot 0 holds the graph's input node and slot 6 its output node even when both lists are empty.
// chainOf then yields no links.
TEST_F (ChainConnections, EmptyListsContributeNothingButBindTheGraphInputAndOutput)
{
    load (*panel, 1, gainFixtureDescription());

    EXPECT_TRUE (chainOf (*panel).empty());
    EXPECT_EQ (panel->slots[0]->nodeId, in);
    EXPECT_EQ (panel->slots[6]->nodeId, out);
    EXPECT_EQ (panel->audioInputNode, nodeFor (in));
    EXPECT_EQ (panel->audioOutputNode, nodeFor (out));

    // A second panel of another type, checked the same way. It is destroyed at the end of the
    // test, before TearDown.
    auto mainPanel = makePanel (GraphEditorPanel::mainPanel);
    EXPECT_TRUE (chainOf (*mainPanel).empty());
    EXPECT_EQ (mainPanel->slots[0]->nodeId, in);
    EXPECT_EQ (mainPanel->slots[6]->nodeId, out);
}

TEST_F (ChainConnections, StereoChainRunsFromTheInputListThroughEverySlotToTheOutputList)
{
    stereoRouting();
    const auto fx = load (*panel, 1, gainFixtureDescription());
    ASSERT_NE (fx, 0u);

    // Each group lists the left channel's link, then the right one's. The groups go head, user
    // plug-in, then the Kestle gain to the output list.
    const std::vector<Link> expected { link (in, 2, fx, 0), link (in, 3, fx, 1),
                                       link (fx, 0, kestle, 0), link (fx, 1, kestle, 1),
                                       link (kestle, 0, out, 0), link (kestle, 1, out, 1) };
    EXPECT_EQ (chainOf (*panel), expected);
    // applyConnections is true only when every listed link could be added to the graph.
    EXPECT_TRUE (applyConnections());

    // The signal takes that path: device inputs 2 and 3 reach outputs 0 and 1, nothing else does.
    graph().prepareToPlay (48000.0, 256);
    // The buffer has one channel per graph output (10). That also covers the 8 inputs, which are
    // read from the same buffer.
    juce::AudioBuffer<float> buffer (numGraphOutputs, 256);
    buffer.clear();
    buffer.applyGain (0.0f);
    for (int i = 0; i < 256; ++i)
    {
        // Channels 2 and 3 are the listed inputs. Channel 5 is not listed, so nothing of its 0.75
        // may reach an output.
        buffer.setSample (2, i, 0.25f);
        buffer.setSample (3, i, -0.5f);
        buffer.setSample (5, i, 0.75f);
    }
    juce::MidiBuffer midi;
    graph().processBlock (buffer, midi);

    // Both sides pass the same linear stages, so the ratio of the inputs is kept: 0.25 on the left
    // and -0.5 on the right give right = -2 × left.
    const auto left = buffer.getSample (0, 200), right = buffer.getSample (1, 200);
    EXPECT_GT (left, 0.0f);
    EXPECT_NEAR (right, -2.0f * left, 1.0e-4f);
    // Channels 2 to 9 must be exactly zero, including 2, 3 and 5 that held input samples. No input
    // is passed straight through.
    for (int ch = 2; ch < numGraphOutputs; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f) << "output channel " << ch;
    graph().releaseResources();
}

// List position, not device channel, picks the side. Inputs 0 and 4 are first in their pairs and
// feed the Kestle gain's left channel. Inputs 1 and 5 feed its right channel. The outputs pair the
// same way: 0 and 6 get left, 1 and 7 get right.
TEST_F (ChainConnections, InputAndOutputListsAreReadInPairs)
{
    for (const auto& e : { entry (in, 0), entry (in, 1), entry (in, 4), entry (in, 5) })
    {
        auto copy = e;
        panel->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 0), entry (out, 1), entry (out, 6), entry (out, 7) })
    {
        auto copy = e;
        panel->addPluginPanelOutputNode (copy);
    }

    // Links are grouped by destination channel: every input into Kestle 0, then every input into
    // Kestle 1. The output links are grouped by Kestle source channel.
    const std::vector<Link> expected { link (in, 0, kestle, 0), link (in, 4, kestle, 0),
                                       link (in, 1, kestle, 1), link (in, 5, kestle, 1),
                                       link (kestle, 0, out, 0), link (kestle, 0, out, 6),
                                       link (kestle, 1, out, 1), link (kestle, 1, out, 7) };
    EXPECT_EQ (chainOf (*panel), expected);
    EXPECT_TRUE (applyConnections());
}

// Input 6 is third in its list, so it has no partner and is linked to both Kestle channels. Output
// 8 has no partner either and takes only Kestle channel 0.
TEST_F (ChainConnections, UnpairedLastEntriesStayInsideTheirLists)
{
    // Three inputs: the lone third feeds both channels. Three outputs: the lone third gets the left pass only.
    for (const auto& e : { entry (in, 0), entry (in, 1), entry (in, 6) })
    {
        auto copy = e;
        panel->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 0), entry (out, 1), entry (out, 8) })
    {
        auto copy = e;
        panel->addPluginPanelOutputNode (copy);
    }

    const std::vector<Link> expected { link (in, 0, kestle, 0), link (in, 6, kestle, 0),
                                       link (in, 1, kestle, 1), link (in, 6, kestle, 1),
                                       link (kestle, 0, out, 0), link (kestle, 0, out, 8),
                                       link (kestle, 1, out, 1) };
    EXPECT_EQ (chainOf (*panel), expected);
}

// Slot 2 stays empty, so the plug-in in slot 1 links straight to the one in slot 3.
TEST_F (ChainConnections, EmptySlotsAreSkipped)
{
    stereoRouting();
    const auto first = load (*panel, 1, gainFixtureDescription());
    const auto third = load (*panel, 3, internalDescription ("NoiseGate"));
    ASSERT_NE (first, 0u);
    ASSERT_NE (third, 0u);

    const std::vector<Link> expected { link (in, 2, first, 0), link (in, 3, first, 1),
                                       link (first, 0, third, 0), link (first, 1, third, 1),
                                       link (third, 0, kestle, 0), link (third, 1, kestle, 1),
                                       link (kestle, 0, out, 0), link (kestle, 1, out, 1) };
    EXPECT_EQ (chainOf (*panel), expected);
    EXPECT_TRUE (applyConnections());
}

// One input entry on device channel 4 feeds both Kestle channels. One output entry on channel 2
// takes only Kestle channel 0 by default.
TEST_F (ChainConnections, MonoInputFeedsBothChannelsAndMonoOutputTakesOneChannel)
{
    auto mono = entry (in, 4);
    panel->addInputNode (mono);
    auto outEntry = entry (out, 2);
    panel->addPluginPanelOutputNode (outEntry);

    // Not const, because its last link is swapped below for the right-channel case.
    std::vector<Link> expected { link (in, 4, kestle, 0), link (in, 4, kestle, 1), link (kestle, 0, out, 2) };
    EXPECT_EQ (chainOf (*panel), expected);
    EXPECT_TRUE (applyConnections());

    // The right channel on request.
    panel->outputNodes[0].useRightChannel = true;
    expected.back() = link (kestle, 1, out, 2);
    EXPECT_EQ (chainOf (*panel), expected);
}

// The mono node is added to the graph directly and put in slot 1 with setNodeId, without
// createPlugin. The gain fixture then goes in slot 2.
TEST_F (ChainConnections, AMonoNodeFeedsBothChannelsOfTheNextFromItsOnlyChannel)
{
    stereoRouting();
    auto monoNode = graph().addNode (std::make_unique<MonoPlugin>(), {}, Graph::UpdateKind::sync);
    ASSERT_NE (monoNode, nullptr);
    const auto mono = monoNode->nodeID.uid;
    panel->slots[1]->setNodeId (mono);
    const auto fx = load (*panel, 2, gainFixtureDescription());

    // Its one input takes both device channels; the only legal one of them is made.
    const std::vector<Link> expected { link (in, 2, mono, 0), link (in, 3, mono, 1),
                                       link (mono, 0, fx, 0), link (mono, 0, fx, 1),
                                       link (fx, 0, kestle, 0), link (fx, 1, kestle, 1),
                                       link (kestle, 0, out, 0), link (kestle, 1, out, 1) };
    EXPECT_EQ (chainOf (*panel), expected);
    applyConnections();
    // Both of the fixture's inputs are connected from the mono node's only output channel 0.
    EXPECT_TRUE (graph().isConnected ({ { Graph::NodeID (mono), 0 }, { Graph::NodeID (fx), 1 } }));
    EXPECT_TRUE (graph().isConnected ({ { Graph::NodeID (mono), 0 }, { Graph::NodeID (fx), 0 } }));
}

// Output entries 8 and 9 carry the direct flag and link 7. They are fed from the last user plug-in
// (slot 3) instead of from the Kestle gain.
TEST_F (ChainConnections, DirectOutputsTapTheLastUserPluginBeforeTheKestleGain)
{
    for (const auto& e : { entry (in, 2), entry (in, 3) })
    {
        auto copy = e;
        panel->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 0), entry (out, 1), entry (out, 8, true, 7), entry (out, 9, true, 7) })
    {
        auto copy = e;
        panel->addPluginPanelOutputNode (copy);
    }
    const auto first = load (*panel, 1, gainFixtureDescription());
    const auto third = load (*panel, 3, internalDescription ("NoiseGate"));

    // In each channel group the direct output follows the Kestle link: Kestle 0 to out 0, then
    // slot 3's channel 0 to out 8.
    const std::vector<Link> expected { link (in, 2, first, 0), link (in, 3, first, 1),
                                       link (first, 0, third, 0), link (first, 1, third, 1),
                                       link (third, 0, kestle, 0), link (third, 1, kestle, 1),
                                       link (kestle, 0, out, 0), link (third, 0, out, 8),
                                       link (kestle, 1, out, 1), link (third, 1, out, 9) };
    EXPECT_EQ (chainOf (*panel), expected);
    EXPECT_TRUE (applyConnections());
    // A user plug-in exists here, so the input entries are not marked as direct outputs.
    EXPECT_FALSE (panel->inputNodes[0].isDirectOut);
}

// Routes the gain fixture through the Kestle gain to outputs 0 and 1, with direct outputs 8 and 9
// tapping the fixture. The fixture's "Write NaN" parameter is then toggled block by block through
// a real player.
TEST_F (ChainConnections, APluginThatWritesNaNIsSilencedBeforeTheGainStageAndTheDevicesAndTheNextCleanBlockPlays)
{
    // The strip's outputs 0 and 1 through the Kestle gain, and a direct output on 8 and 9 that taps
    // the plug-in itself.
    for (const auto& e : { entry (in, 2), entry (in, 3) })
    {
        auto copy = e;
        panel->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 0), entry (out, 1), entry (out, 8, true, 7), entry (out, 9, true, 7) })
    {
        auto copy = e;
        panel->addPluginPanelOutputNode (copy);
    }
    const auto fx = load (*panel, 1, gainFixtureDescription());
    ASSERT_NE (fx, 0u);
    // The returned list is not needed. The call fills the shared connection list that
    // applyConnections reads.
    chainOf (*panel);
    ASSERT_TRUE (applyConnections());
    juce::AudioProcessorParameter* writeNaN = nullptr;
    // The parameter is found by its displayed name. The assert stops the test if the fixture has
    // none.
    for (auto* p : nodeFor (fx)->getProcessor()->getParameters())
        if (p->getName (100) == "Write NaN")
            writeNaN = p;
    ASSERT_NE (writeNaN, nullptr);

    auto& gain = *dynamic_cast<KestleGainProcessor*> (panel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin)->getInnerProcessor());
    // The meter is switched on so that its peak is updated while the blocks run.
    gain.getParameters()[KestleGainProcessor::isMeterOnIndex]->setValue (1.0f);
    // The pointer is held through its Ptr type for the rest of the test.
    KestleGainProcessor::LevelMeter::Ptr meter = gain.levelMeterLeft;

    // The device the player runs the session graph on, one block at a time.
    pravel::test::FakeDevice device (numGraphInputs, numGraphOutputs, 48000.0, 256);
    VelmorAudioProcessorPlayer player (false);
    // The player is told about the device before the graph is set as its processor.
    player.audioDeviceAboutToStart (&device);
    player.setProcessor (&graph());
    juce::AudioBuffer<float> inputs (numGraphInputs, 256), outputs (numGraphOutputs, 256);
    inputs.clear();
    for (int i = 0; i < 256; ++i)
    {
        inputs.setSample (2, i, 0.25f);
        inputs.setSample (3, i, -0.5f);
    }
    // Each step clears the outputs and runs one 256-sample device callback, with no context.
    const auto step = [&]
    {
        outputs.clear();
        player.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numGraphInputs, outputs.getArrayOfWritePointers(),
                                                 numGraphOutputs, 256, {});
    };

    // Clean and broken blocks alternate. Each clean block after a broken one must play again, so a
    // NaN does not stick in any stage.
    for (const auto broken : { false, true, false, true, false })
    {
        SCOPED_TRACE (broken ? "the plug-in writes a NaN" : "the plug-in plays");
        writeNaN->setValue (broken ? 1.0f : 0.0f);
        step();
        for (const auto channel : { 0, 1, 8, 9 })
        {
            EXPECT_FALSE (std::isnan (outputs.getSample (channel, 128))) << "output " << channel;
            // The direct output's right side carries no NaN.
            const auto silent = broken && channel != 9;
            EXPECT_EQ (outputs.getMagnitude (channel, 0, 256) == 0.0f, silent) << "output " << channel;
            EXPECT_EQ (outputs.getMagnitude (channel, 0, 256) > 0.1f, ! silent) << "output " << channel;
        }
        // exchange reads the peak and resets it to 0 for the next block. A zero peak on the Kestle
        // meter is expected exactly when the fixture wrote a NaN.
        EXPECT_EQ (meter->peak.exchange (0.0f) == 0.0f, broken);
    }
    // Detaches the graph from the player before the fixture destroys the graph.
    player.setProcessor (nullptr);
}

// With no user plug-in, direct outputs 8 and 9 take the raw device inputs 2 and 3. The input
// entries are marked as direct outputs and carry the outputs' link 5.
TEST_F (ChainConnections, DirectOutputsWithoutUserPluginsTakeTheRawInputAndMarkIt)
{
    for (const auto& e : { entry (in, 2), entry (in, 3) })
    {
        auto copy = e;
        panel->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 8, true, 5), entry (out, 9, true, 5), entry (out, 0), entry (out, 1) })
    {
        auto copy = e;
        panel->addPluginPanelOutputNode (copy);
    }

    // The direct outputs are first and second in the output list, so 8 pairs with the left input 2
    // and 9 with the right input 3. Each is listed before that side's Kestle link.
    const std::vector<Link> expected { link (in, 2, kestle, 0), link (in, 3, kestle, 1),
                                       link (in, 2, out, 8), link (kestle, 0, out, 0),
                                       link (in, 3, out, 9), link (kestle, 1, out, 1) };
    EXPECT_EQ (chainOf (*panel), expected);
    EXPECT_TRUE (applyConnections());

    for (const auto& e : panel->inputNodes)
    {
        EXPECT_TRUE (e.isDirectOut);
        EXPECT_EQ (e.directOutLink, 5);
    }

    // Once a plug-in is in the chain the next refresh (fresh lists) taps it instead.
    const auto fx = load (*panel, 2, gainFixtureDescription());
    // Each input entry is rebuilt with only node and channel. This clears the direct-output mark
    // left by the previous refresh.
    for (auto& e : panel->inputNodes)
        e = entry (e.nodeId, e.channel);
    const auto chain = chainOf (*panel);
    // Only membership is checked, since the head and slot links now also include the fixture.
    EXPECT_NE (std::find (chain.begin(), chain.end(), link (fx, 0, out, 8)), chain.end());
    EXPECT_NE (std::find (chain.begin(), chain.end(), link (fx, 1, out, 9)), chain.end());
    EXPECT_FALSE (panel->inputNodes[0].isDirectOut);
}

// On a sampler panel the soundboard in slot 1 is the chain's head and its last user plug-in. Its
// direct outputs 6 and 7 are fed from it, not from the Kestle gain.
TEST_F (ChainConnections, TheSoundboardCountsAsTheLastUserPluginForItsDirectOutput)
{
    auto sampler = makePanel (GraphEditorPanel::samplerPanel);
    // The soundboard node arrives through the message loop, so the test waits until slot 1 has a
    // node id.
    sampler->createInternalSamplerPlugin();
    ASSERT_TRUE (pravel::test::runMessageLoopUntil ([&sampler] { return sampler->slots[1]->nodeId != 0; }));
    const auto board = sampler->slots[1]->nodeId;
    const auto samplerKestle = sampler->slots[5]->nodeId;

    for (const auto& e : { entry (out, 0), entry (out, 1), entry (out, 6, true, 2), entry (out, 7, true, 2) })
    {
        auto copy = e;
        sampler->addPluginPanelOutputNode (copy);
    }

    const std::vector<Link> expected { link (board, 0, samplerKestle, 0), link (board, 1, samplerKestle, 1),
                                       link (samplerKestle, 0, out, 0), link (board, 0, out, 6),
                                       link (samplerKestle, 1, out, 1), link (board, 1, out, 7) };
    EXPECT_EQ (chainOf (*sampler), expected);
    EXPECT_TRUE (applyConnections());
}

// Slot 1 produces MIDI and slot 2 takes it. Building the chain connects them directly in the
// graph.
TEST_F (ChainConnections, MidiGoesStraightFromAProducerToTheNextSlotThatTakesMidi)
{
    stereoRouting();
    const auto logger = load (*panel, 1, internalDescription ("MIDI Logger"));
    const auto synth = load (*panel, 2, internalDescription ("Sine Wave Synth"));
    ASSERT_NE (logger, 0u);
    ASSERT_NE (synth, 0u);

    // Only updateComponents runs here, with no applyConnections, so the MIDI connection checked
    // below was made by the panel itself.
    const auto chain = chainOf (*panel);

    const Graph::Connection midi { { Graph::NodeID (logger), Graph::midiChannelIndex },
                                   { Graph::NodeID (synth), Graph::midiChannelIndex } };
    EXPECT_TRUE (graph().isConnected (midi));
    // The MIDI connection is made at once, never listed; the graph input sends none.
    for (const auto& l : chain)
        EXPECT_NE (std::get<1> (l), Graph::midiChannelIndex);
    EXPECT_FALSE (graph().isConnected ({ { Graph::NodeID (in), Graph::midiChannelIndex },
                                         { Graph::NodeID (logger), Graph::midiChannelIndex } }));
}

// A monitor panel with a LUFS meter places the Kestle gain in slot 4 and the meter in slot 5. The
// chain ends at the meter, not at the Kestle gain.
TEST_F (ChainConnections, MonitorPanelsPutTheLoudnessMeterAfterTheKestleGain)
{
    auto monitor = makePanel (GraphEditorPanel::monitorPanel, true);
    EXPECT_EQ (monitor->kestleSlot, 4);
    EXPECT_EQ (monitor->lufsSlot, 5);
    const auto monitorKestle = monitor->slots[4]->nodeId;
    const auto meter = monitor->slots[5]->nodeId;

    // A strip's Kestle gain node is a monitor's source.
    for (const auto& e : { entry (kestle, 2), entry (kestle, 3) })
    {
        auto copy = e;
        monitor->addInputNode (copy);
    }
    for (const auto& e : { entry (out, 4), entry (out, 5) })
    {
        auto copy = e;
        monitor->addPluginPanelOutputNode (copy);
    }

    const std::vector<Link> expected { link (kestle, 2, monitorKestle, 0), link (kestle, 3, monitorKestle, 1),
                                       link (monitorKestle, 0, meter, 0), link (monitorKestle, 1, meter, 1),
                                       link (meter, 0, out, 4), link (meter, 1, out, 5) };
    EXPECT_EQ (chainOf (*monitor), expected);
    EXPECT_EQ (monitor->getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin)->getName(), "LUFS Meter PlugIn");
    EXPECT_EQ (monitor->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin)->getName(), "Kestle Gain PlugIn");
}
