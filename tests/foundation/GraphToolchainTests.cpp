// The processor graph as the engine will use it: audio in, a processor, audio out.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestSupport.h"
#include "StubPlugins.h"

namespace
{
class FixedGain final : public pravel::test::StubProcessor<juce::AudioProcessor>
{
public:
    // The gain is fixed at construction, so the expected output is simply the input times this
    // number.
    explicit FixedGain (float g)
        : StubProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo())
                             .withOutput ("Out", juce::AudioChannelSet::stereo())),
          gain (g) {}

    const juce::String getName() const override { return "FixedGain"; }
    // Every channel of the buffer is scaled in place, which is also where the graph reads the
    // node's output.
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.applyGain (gain); }

private:
    float gain;
};
} // namespace

TEST (GraphToolchain, BlockThroughGainProcessorEqualsInputTimesGain)
{
    using Graph = juce::AudioProcessorGraph;
    constexpr int blockSize = 256;
    constexpr double rate = 48000.0;

    Graph graph;
    // A new graph has no enabled buses: give it its channel layout before the IO nodes.
    graph.setPlayConfigDetails (2, 2, rate, blockSize);
    // The graph is prepared with the same rate and block size that processBlock is later called
    // with.
    graph.prepareToPlay (rate, blockSize);

    auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode));
    auto gain = graph.addNode (std::make_unique<FixedGain> (0.25f));
    auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode));
    ASSERT_NE (in, nullptr);
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (out, nullptr);

    // Two parallel paths: channel ch of the input node feeds channel ch of the gain, which feeds
    // channel ch of the output node.
    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_TRUE (graph.addConnection ({ { in->nodeID, ch }, { gain->nodeID, ch } }));
        ASSERT_TRUE (graph.addConnection ({ { gain->nodeID, ch }, { out->nodeID, ch } }));
    }

    // The render sequence is rebuilt on the message thread.
    pravel::test::runMessageLoopFor (50);

    // processBlock works in place, so this buffer is both the audio given to the input node and
    // what the output node leaves.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::AudioBuffer<float> expected (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.05f + (float) ch));
    expected.makeCopyOf (buffer);
    // The expected output is the input scaled by the same 0.25, e.g. a sample of 0.8 should come
    // out as 0.2.
    expected.applyGain (0.25f);

    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);

    // The check stops at the first mismatch and names its channel and sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
