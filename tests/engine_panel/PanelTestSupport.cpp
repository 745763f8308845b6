/*
 * Provides the shared setup for panel tests: helpers that turn graph connections and channel
 * choices into comparable tuples and list entries, a one-channel stub processor, and the
 * PanelSession fixture. The session creates the application and its main window, registers the
 * gain fixture unless a hook is given, builds a PluginGraph of 8 inputs and 10 outputs, and waits
 * for its two I/O nodes. Tests then make panels and load plug-ins. chainOf empties the static
 * connection list that GraphEditorPanel shares and lets one panel refill it. applyConnections
 * makes the graph's audio connections match that list and leaves MIDI ones alone.
 */
#include "PanelTestSupport.h"

#include "TestSupport.h"
#include "engine/InternalPlugins.h"

namespace paneltest
{
// Keeps the connections' order, so an expected vector must list links in the order the panel
// appended them.
std::vector<Link> links (const std::vector<Graph::Connection>& connections)
{
    std::vector<Link> result;
    for (const auto& c : connections)
        result.push_back (link (c.source.nodeID.uid, c.source.channelIndex, c.destination.nodeID.uid, c.destination.channelIndex));
    return result;
}

Link link (juce::uint32 from, int fromChannel, juce::uint32 to, int toChannel)
{
    return { from, fromChannel, to, toChannel };
}

// The header's defaults are not a direct output, link -1 and the left channel.
nodeData entry (juce::uint32 node, int channel, bool direct, int directLink, bool right)
{
    nodeData d;
    d.nodeId = node;
    d.channel = channel;
    d.isDirectOut = direct;
    d.directOutLink = directLink;
    d.useRightChannel = right;
    return d;
}

// Both mono buses are enabled by default.
MonoPlugin::MonoPlugin()
    : StubProcessor (BusesProperties()
                         .withInput ("Input", juce::AudioChannelSet::mono(), true)
                         .withOutput ("Output", juce::AudioChannelSet::mono(), true))
{
}

// The name and the identifier are both the processor's name, under the format name "Test".
void MonoPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.pluginFormatName = "Test";
    d.fileOrIdentifier = getName();
}

//==============================================================================
PanelSession::PanelSession (const std::function<void (PluginHostApp&)>& beforeMainWindow)
{
    // Both are static and shared by every panel, so values left by an earlier test are cleared
    // first.
    GraphEditorPanel::connections.clear();
    GraphEditorPanel::multiplePluginWindows = false;

    app = std::make_unique<PluginHostApp>();
    if (beforeMainWindow)
        beforeMainWindow (*app);
    app->mainWindow = std::make_unique<MainHostWindow>();

    // A hook replaces the fixture registration. The window built after the hook fills its own
    // known list.
    if (! beforeMainWindow)
    {
        const auto fixture = gainFixtureDescription();
        EXPECT_TRUE (fixture.name.isNotEmpty()) << "the gain fixture was not found";
        mainWindow().knownPluginList.addType (fixture);
    }

    document = std::make_unique<PluginGraph> (mainWindow().formatManager, app.get());
    // The I/O nodes take their channel counts from the graph when they arrive.
    document->graph.setPlayConfigDetails (numGraphInputs, numGraphOutputs, 48000.0, 256);
    // The graph's input and output nodes are added through the message loop, so the constructor
    // waits until exactly these two nodes are present.
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([this] { return document->graph.getNumNodes() == 2; }));
}

PanelSession::~PanelSession()
{
    // Open menus and modal components are closed and the message loop is run before anything is
    // destroyed, so pending callbacks still find the document and the application.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pravel::test::runMessageLoopFor (20);

    // The document goes first, because it was built with the main window's format manager and the
    // application object.
    document.reset();
    app.reset();
    GraphEditorPanel::connections.clear();
    pravel::test::runMessageLoopFor (10);
}

// The panel's own processors arrive asynchronously. The wait ends when the Kestle slot, and the
// LUFS slot when asked for, hold nodes.
std::unique_ptr<GraphEditorPanel> PanelSession::makePanel (GraphEditorPanel::PanelType type, bool withLufsMeter)
{
    juce::String name ("panel");
    auto panel = std::make_unique<GraphEditorPanel> (name, type, document.get(), withLufsMeter, false);

    auto* p = panel.get();
    EXPECT_TRUE (pravel::test::runMessageLoopUntil ([p, withLufsMeter]
    {
        return p->slots[(size_t) p->kestleSlot]->nodeId != 0 && (! withLufsMeter || p->slots[(size_t) p->lufsSlot]->nodeId != 0);
    }));
    return panel;
}

// The description is copied because createPlugin is given a modifiable one. The slot's id is read
// straight after the call, so it is 0 when creation failed.
juce::uint32 PanelSession::load (GraphEditorPanel& panel, int slot, const juce::PluginDescription& description)
{
    auto d = description;
    panel.createPlugin (d, (unsigned int) slot);
    return panel.slots[(size_t) slot]->nodeId;
}

// Looks up the node by its processor's name. outputId does the same for "Audio Output".
juce::uint32 PanelSession::inputId() const
{
    for (auto* node : document->graph.getNodes())
        if (node->getProcessor()->getName() == "Audio Input")
            return node->nodeID.uid;
    return 0;
}

juce::uint32 PanelSession::outputId() const
{
    for (auto* node : document->graph.getNodes())
        if (node->getProcessor()->getName() == "Audio Output")
            return node->nodeID.uid;
    return 0;
}

// Removal runs first. Every audio connection not in the list is removed, while MIDI connections
// are kept because the panels make those directly.
bool PanelSession::applyConnections()
{
    auto& g = document->graph;
    const auto& wanted = GraphEditorPanel::connections;

    for (const auto& c : g.getConnections())
        if (c.source.channelIndex != Graph::midiChannelIndex
            && std::find (wanted.begin(), wanted.end(), c) == wanted.end())
            g.removeConnection (c);

    bool allMade = true;
    // addConnection is evaluated before && allMade, so every missing connection is still attempted
    // after one fails.
    for (const auto& c : wanted)
        if (! g.isConnected (c))
            allMade = g.addConnection (c) && allMade;

    return allMade;
}

// The panel appends to the shared list, so the list is cleared first. Otherwise links from an
// earlier call would remain.
std::vector<Link> PanelSession::chainOf (GraphEditorPanel& panel)
{
    GraphEditorPanel::connections.clear();
    panel.updateComponents();
    return links (GraphEditorPanel::connections);
}
} // namespace paneltest
