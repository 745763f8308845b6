#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginFixtures.h"
#include "StubPlugins.h"

#include "engine/GraphEditorPanel.h"
#include "engine/PluginGraph.h"
#include "shell/HostStartup.h"
#include "shell/MainHostWindow.h"

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace paneltest
{
using Graph = juce::AudioProcessorGraph;

using pravel::test::gainFixtureDescription;
using pravel::test::internalDescription;

// One connection as (source node, channel, destination node, channel).
using Link = std::tuple<juce::uint32, int, juce::uint32, int>;
std::vector<Link> links (const std::vector<Graph::Connection>&);
Link link (juce::uint32 from, int fromChannel, juce::uint32 to, int toChannel);

nodeData entry (juce::uint32 node, int channel, bool direct = false, int directLink = -1, bool right = false);

// A plug-in with one output channel (and one input), to show how a mono node feeds the next one.
class MonoPlugin final : public pravel::test::StubProcessor<>
{
public:
    MonoPlugin();
    const juce::String getName() const override { return "Mono Plugin"; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.5f); }
    void fillInPluginDescription (juce::PluginDescription& d) const override;
};

// An application object with its main window (its formats, known plug-ins with the gain fixture
// and the system's menu plug-ins), and a session graph of 8 inputs and 10 outputs using the
// window's formats, with its I/O nodes in place.
class PanelSession : public ::testing::Test
{
protected:
    static constexpr int numGraphInputs = 8;
    static constexpr int numGraphOutputs = 10;

    // beforeMainWindow runs on the new application object before its main window is built
    // (to give it a settings store, whose window then restores and scans its known plug-ins).
    explicit PanelSession (const std::function<void (PluginHostApp&)>& beforeMainWindow = {});
    ~PanelSession() override;

    MainHostWindow& mainWindow() { return *app->mainWindow; }
    Graph& graph() { return document->graph; }

    // A panel whose own processors have arrived.
    std::unique_ptr<GraphEditorPanel> makePanel (GraphEditorPanel::PanelType, bool withLufsMeter = false);

    // Creates a plug-in synchronously into a slot; returns its node id (0 when none).
    juce::uint32 load (GraphEditorPanel&, int slot, const juce::PluginDescription&);

    juce::uint32 inputId() const;
    juce::uint32 outputId() const;
    Graph::Node* nodeFor (juce::uint32 id) { return graph().getNodeForId (Graph::NodeID (id)); }

    // What the mixer document does with the shared list: the graph's audio connections become
    // exactly the listed ones. True when every listed connection could be made.
    bool applyConnections();

    // Empties the shared list and lets the panel append its chain.
    std::vector<Link> chainOf (GraphEditorPanel&);

    std::unique_ptr<PluginHostApp> app;
    std::unique_ptr<PluginGraph> document;
};
} // namespace paneltest
