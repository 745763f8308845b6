#pragma once

// The mixer document's strips and their chains, for tests and benchmarks that launch a whole document.
#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "hal/World.h"
#include "mixer/GraphDocumentComponent.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace mixerchains
{
// Applications, inputs, the soundboard, then the monitors.
inline juce::Array<Track*> allStrips (const GraphDocumentComponent& document)
{
    juce::Array<Track*> strips;
    for (auto* s : document.applicationTracks)
        strips.add (s);
    for (auto* s : document.inputTracks)
        strips.add (s);
    if (auto* s = document.samplerTrack.get())
        strips.add (s);
    for (auto* s : document.monitorTracks)
        strips.add (s);
    return strips;
}

// Strips that have not built their chain yet get the one their kind builds.
inline void givePanels (GraphDocumentComponent& document)
{
    for (auto* strip : allStrips (document))
    {
        if (strip->pluginPanel != nullptr)
            continue;
        juce::String name (strip->getName());
        const auto type = strip->trackType == eTrackTypeMonitor ? GraphEditorPanel::monitorPanel
                        : strip->trackType == eTrackTypeInput   ? GraphEditorPanel::inputPanel
                        : strip->trackType == eTrackTypeSampler ? GraphEditorPanel::samplerPanel
                                                                : GraphEditorPanel::applicationPanel;
        strip->pluginPanel = std::make_unique<GraphEditorPanel> (name, type, document.graph.get(),
                                                                 strip->trackType == eTrackTypeMonitor, false);
        strip->initPluginPanel();
    }
}

// The graph has its input and output nodes and every strip its Kestle gain.
inline bool allChainsReady (const GraphDocumentComponent& document)
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    if (document.graph == nullptr || findGraphIONode (document.graph->graph, IO::audioInputNode) == nullptr
        || findGraphIONode (document.graph->graph, IO::audioOutputNode) == nullptr)
        return false;
    for (auto* strip : allStrips (document))
        if (strip->pluginPanel == nullptr || strip->pluginPanel->getSlotNode (strip->pluginPanel->kestleSlot) == nullptr)
            return false;
    return true;
}

// The world given with one application more: "Player", client 77, a 440 Hz tone at 0.3.
inline pravel::hal::WorldDescription withPlayer (pravel::hal::WorldDescription world)
{
    pravel::hal::ApplicationDescription player;
    player.name = "Player";
    player.bundleID = "com.example.player";
    player.processID = 4321;
    pravel::hal::AudioClientDescription client;
    client.clientID = 77;
    client.signal = pravel::hal::TestSignal::sine (440.0, 0.3f);
    player.audioClients.push_back (client);
    world.applications.push_back (player);
    return world;
}
} // namespace mixerchains
