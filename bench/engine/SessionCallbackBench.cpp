// One device callback of a full session graph: 19 strips (8 application, 6 input, the soundboard
// and 4 monitors), each with its Kestle gain processor, wired as the mixer wires them, at
// 48 kHz and 256 frames. Reported as a fraction of the block's real-time budget.
#include <benchmark/benchmark.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "FakeAudioDevice.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/VelmorAudioProcessorPlayer.h"
#include "recorder/AudioRecorder.h"

#include <chrono>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// The capture device's 20 channels and ten hardware inputs; four stereo monitor outputs.
constexpr int deviceInputs = 30;
// Monitor m drives outputs 2m and 2m + 1.
constexpr int deviceOutputs = 8;

// Builds and wires the whole graph in its constructor; step then runs one device callback over
// fixed input data.
struct Session
{
    Session()
    {
        formatManager.addFormat (new InternalPluginFormat());
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&graph);

        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        using NodeID = juce::AudioProcessorGraph::NodeID;
        const auto input = graph.addNode (std::make_unique<IO> (IO::audioInputNode))->nodeID;
        const auto output = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;

        // Counts each accepted connection. Any rejected connection clears wiredAsPlanned, which
        // makes the benchmark skip rather than time a partial graph.
        auto connect = [this] (NodeID from, int fromChannel, NodeID to, int toChannel)
        {
            if (graph.addConnection ({ { from, fromChannel }, { to, toChannel } }))
                ++connections;
            else
                wiredAsPlanned = false;
        };

        std::vector<NodeID> sources;
        // Application strips: capture pairs 2n + 2, 2n + 3.
        for (int n = 0; n < 8; ++n)
        {
            // n = 0 reads capture channels 2 and 3, and n = 7 reads 16 and 17; channels 0 and 1
            // feed no strip.
            const auto kestle = addKestle();
            connect (input, 2 * n + 2, kestle, 0);
            connect (input, 2 * n + 3, kestle, 1);
            sources.push_back (kestle);
        }
        // Input strips: one hardware channel each, feeding both sides.
        for (int i = 0; i < 6; ++i)
        {
            const auto kestle = addKestle();
            connect (input, 20 + i, kestle, 0);
            connect (input, 20 + i, kestle, 1);
            sources.push_back (kestle);
        }
        // The soundboard.
        {
            const auto sampler = add ("SamplerPlugin");
            const auto kestle = addKestle();
            connect (sampler, 0, kestle, 0);
            connect (sampler, 1, kestle, 1);
            sources.push_back (kestle);
        }
        // Monitors: send A, B and C of every source; the fourth listens to the others' second send.
        std::vector<NodeID> monitors;
        for (int m = 0; m < 4; ++m)
        {
            const auto kestle = addKestle();
            const auto meter = add ("LUFS Meter PlugIn");
            connect (kestle, 0, meter, 0);
            connect (kestle, 1, meter, 1);
            connect (meter, 0, output, 2 * m);
            connect (meter, 1, output, 2 * m + 1);
            monitors.push_back (kestle);
        }
        // Every one of the 15 sources sends channel pairs 0-1, 2-3 and 4-5 to monitors 0, 1 and 2:
        // 90 connections. Wired as planned, the session has 142 connections across 26 nodes.
        for (auto source : sources)
            for (int m = 0; m < 3; ++m)
            {
                connect (source, 2 * m, monitors[(size_t) m], 0);
                connect (source, 2 * m + 1, monitors[(size_t) m], 1);
            }
        for (int m = 0; m < 3; ++m)
        {
            connect (monitors[(size_t) m], 2, monitors[3], 0);
            connect (monitors[(size_t) m], 3, monitors[3], 1);
        }

        // The input strips' faders and the meter views the strips hold.
        for (int i = 0; i < 6; ++i)
        {
            // Only even slots are set: slot 2i points at hardware channel 20 + i, the channel
            // input strip i reads.
            player.getMicInLevelMeter().channelTable[(size_t) (2 * i)] = 20 + i;
            player.inputGains[(size_t) (2 * i)] = 0.8f;
        }
        for (int m = 0; m < 4; ++m)
            player.getMonitorLevelMeter().channelTable[(size_t) (28 + 2 * m)] = 2 * m;
        // Held for the session's whole life, as the strips' views hold them.
        for (int kind = 2; kind <= 8; ++kind)
            playerViews.add (player.getLevelMeter (kind));
        player.setChainedCallback (&recorder);

        inputs.setSize (deviceInputs, blockSize);
        outputs.setSize (deviceOutputs, blockSize);
        // A fixed seed gives the same inputs on every run, each sample in [-0.25, 0.25).
        juce::Random random (1);
        for (int ch = 0; ch < deviceInputs; ++ch)
            for (int i = 0; i < blockSize; ++i)
                inputs.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

        step(); // builds nothing new: the render sequence exists already
    }

    // player is declared before recorder and graph, so it outlives them; detaching both first
    // keeps it from holding either after they are gone.
    ~Session()
    {
        player.setChainedCallback (nullptr);
        player.setProcessor (nullptr);
    }

    juce::AudioProcessorGraph::NodeID add (const juce::String& name)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = "Internal";
        juce::String error;
        auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, error);
        jassert (instance != nullptr);
        // Every bus the plugin declares is made active before the node joins the graph.
        instance->enableAllBuses();
        return graph.addNode (std::move (instance))->nodeID;
    }

    juce::AudioProcessorGraph::NodeID addKestle()
    {
        const auto id = add ("Kestle Gain PlugIn");
        // The graph node holds a wrapper, and the gain processor sits inside it; the parameters
        // are set on the inner processor.
        auto* wrapper = static_cast<InternalPlugin*> (graph.getNodeForId (id)->getProcessor());
        auto* kestle = static_cast<KestleGainProcessor*> (wrapper->getInnerProcessor());
        kestle->getParameters()[KestleGainProcessor::isMeterOnIndex]->setValue (1.0f);
        kestle->getParameters()[KestleGainProcessor::gain1Index]->setValue (0.7f);
        kestle->getParameters()[KestleGainProcessor::gain2Index]->setValue (0.5f);
        kestle->getParameters()[KestleGainProcessor::panIndex]->setValueNotifyingHost (0.3f);
        stripViews.push_back (kestle->levelMeterLeft);
        stripViews.push_back (kestle->levelMeterRight);
        return id;
    }

    void step()
    {
        // One callback with all 30 input channels and 8 outputs for a block of 256 frames.
        player.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), deviceInputs,
                                                 outputs.getArrayOfWritePointers(), deviceOutputs, blockSize, {});
    }

    bool wiredAsPlanned = true;
    int connections = 0;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formatManager;
    pravel::test::FakeDevice device { deviceInputs, deviceOutputs, sampleRate, blockSize };
    juce::AudioProcessorGraph graph;
    VelmorAudioProcessorPlayer player { false };
    AudioRecorder recorder;
    std::vector<KestleGainProcessor::LevelMeter::Ptr> stripViews;
    juce::ReferenceCountedArray<VelmorAudioProcessorPlayer::LevelMeter> playerViews;
    juce::AudioBuffer<float> inputs, outputs;
};

void SessionCallback19Strips (benchmark::State& state)
{
    Session session;
    if (! session.wiredAsPlanned)
    {
        state.SkipWithError ("the session graph could not be wired");
        return;
    }

    // Wall time across all iterations, divided below by the iteration count.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        session.step();
        benchmark::DoNotOptimize (session.outputs.getReadPointer (0));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // The block's real-time length, 256 / 48000, about 5.33 ms; a 1.2 ms callback gives a
    // budget_fraction of about 0.225.
    const double budgetSeconds = blockSize / sampleRate;
    const double perCallback = elapsed.count() / (double) state.iterations();
    state.counters["budget_fraction"] = perCallback / budgetSeconds;
    state.counters["nodes"] = (double) session.graph.getNumNodes();
    state.counters["connections"] = (double) session.connections;
    // A silent output would mean the graph did not run.
    state.counters["output_peak"] = session.outputs.getMagnitude (0, blockSize);
}
} // namespace

BENCHMARK (SessionCallback19Strips)->Unit (benchmark::kMicrosecond);
