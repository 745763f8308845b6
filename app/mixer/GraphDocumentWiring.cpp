// The session graph's wiring: the panels' connection lists filled from the device routing, and the
// graph reconciled with what the panels ask for when the session or the device changes.
#include "mixer/GraphDocumentComponent.h"

#include "engine/GraphEditorPanel.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "tracks/SamplerTrack.h"
#include "tracks/ApplicationTrack.h"
#include "tracks/InputTrack.h"
#include "tracks/MonitorTrack.h"

namespace
{
using Graph = juce::AudioProcessorGraph;

// Other nodeData fields keep what default construction gives them; callers set useRightChannel,
// isDirectOut and directOutLink themselves where needed.
nodeData makeEntry (juce::uint32 node, int channel)
{
    nodeData entry;
    entry.nodeId = node;
    entry.channel = channel;
    return entry;
}

// A strip without a panel is skipped rather than treated as an error.
void clearLists (GraphEditorPanel* panel)
{
    if (panel == nullptr)
        return;
    panel->inputNodes.clear();
    panel->outputNodes.clear();
}

GraphEditorPanel* panelOf (Track* strip) { return strip != nullptr ? strip->pluginPanel.get() : nullptr; }

void suspendGraph (juce::AudioProcessor* processor, bool shouldSuspend)
{
    // Takes the processor's callback lock, so no block runs on a half-changed graph.
    if (processor != nullptr)
        processor->suspendProcessing (shouldSuspend);
}
} // namespace

// Any panel finds the graph's I/O nodes; the main panel is there whenever the graph is.
GraphEditorPanel* GraphDocumentComponent::ioNodePanel() const
{
    if (mainPluginPanel != nullptr)
        return mainPluginPanel.get();
    // Without a main panel, the first monitor that has a panel serves; nullptr means no I/O node
    // is found and the device links are skipped.
    for (auto* strip : monitorTracks)
        if (auto* panel = panelOf (strip))
            return panel;
    return nullptr;
}

// Asks the device settings panel for the absolute device channels of one client endpoint; the
// ordinals and assignments it also fills are discarded.
std::vector<int> GraphDocumentComponent::absoluteChannels (int endpoint, bool isInput) const
{
    std::vector<int> channels, ordinals;
    ChannelsAssignment first, second;
    deviceSettingsPanel->getClientAbsoluteChannels ((eDevicesClients) endpoint, channels, ordinals, first, second, isInput);
    return channels;
}

// Suspends audio and sets wiringPending, then empties every panel's input and output lists;
// processing stays suspended until refreshPanelsAndGraph resumes it.
void GraphDocumentComponent::clearAllGraphConnectionsAndCaches()
{
    // The raw input metering waits until the new device has started.
    inputMeterHold = true;
    suspendGraph (graphPlayer.getCurrentProcessor(), true);
    wiringPending = true;

    auto& micMeter = graphPlayer.getMicInLevelMeter();
    // -1 marks a meter slot as having no channel, the same value the input refresh writes for a
    // missing one.
    for (int slot = 0; slot < 12; ++slot)
        micMeter.channelTable[(size_t) slot].store (-1);

    // Each pool is touched only when fully built, that is, when its size equals the expected
    // count.
    if (monitorTracks.size() == numMonitorTracks)
        for (auto* strip : monitorTracks)
            clearLists (panelOf (strip));
    clearLists (mainPluginPanel.get());
    if (inputTracks.size() == numInputTracks)
        for (auto* strip : inputTracks)
            clearLists (panelOf (strip));
    if (applicationTracks.size() == numApplicationTracks)
        for (auto* strip : applicationTracks)
            clearLists (panelOf (strip));
    if (auto* strip = samplerTrack.get())
        clearLists (panelOf (strip));
}

// Fills every panel's input list: each bus strip's last plugin node feeds the three mixes, the
// mixes' cue buses feed the listening monitor, and device input channels feed each strip. It also
// writes the application and mic meter channel tables and each input strip's aggregate channel
// record.
void GraphDocumentComponent::refreshAllPravelInputConnections()
{
    if (deviceSettingsPanel == nullptr)
        return;

    auto* ioPanel = ioNodePanel();
    auto* inputNode = ioPanel != nullptr ? ioPanel->getMainAudioInputNode() : nullptr;

    const bool monitorsComplete = monitorTracks.size() == numMonitorTracks;
    auto sendBusesToMixes = [&] (Track* strip)
    {
        auto* panel = panelOf (strip);
        auto* last = panel != nullptr ? panel->getLastPluginNode() : nullptr;
        // Nothing is sent while the strip has no last plugin node or the monitor pool is not
        // complete.
        if (last == nullptr || ! monitorsComplete)
            return;
        const auto id = last->nodeID.uid;
        // Pairs of monitor index and channel: channels 0 and 1 go to monitor 0, 2 and 3 to monitor
        // 1, and 4 and 5 to monitor 2. The six channels thus form one stereo pair per mix, with
        // every left channel listed before any right one.
        const int order[][2] = { { 0, 0 }, { 1, 2 }, { 2, 4 }, { 0, 1 }, { 1, 3 }, { 2, 5 } };
        for (const auto& [monitor, channel] : order)
            if (auto* target = panelOf (monitorTracks[monitor]))
            {
                auto entry = makeEntry (id, channel);
                target->addInputNode (entry);
            }
    };

    if (applicationTracks.size() == numApplicationTracks)
        for (auto* strip : applicationTracks)
            sendBusesToMixes (strip);
    if (inputTracks.size() == numInputTracks)
        for (auto* strip : inputTracks)
            sendBusesToMixes (strip);
    if (auto* strip = samplerTrack.get())
        sendBusesToMixes (strip);

    // The listening monitor sums the cue buses of the three mixes.
    if (monitorsComplete)
        if (auto* listening = panelOf (monitorTracks[3]))
            for (int m = 0; m < 3; ++m)
                if (auto* panel = panelOf (monitorTracks[m]))
                    if (auto* cue = panel->getSlotNode (panel->kestleSlot))
                        for (const int channel : { 2, 3 })
                        {
                            auto entry = makeEntry (cue->nodeID.uid, channel);
                            listening->addInputNode (entry);
                        }

    // Negative channels are skipped, so an endpoint with an unassigned channel adds only the
    // assigned ones.
    auto deviceInputsOf = [&] (Track* strip, const std::vector<int>& channels)
    {
        auto* panel = panelOf (strip);
        if (panel == nullptr || inputNode == nullptr)
            return;
        for (const auto c : channels)
            if (c >= 0)
            {
                auto entry = makeEntry (inputNode->nodeID.uid, c);
                panel->addInputNode (entry);
            }
    };

    if (applicationTracks.size() == numApplicationTracks)
    {
        for (int i = 0; i < numApplicationTracks; ++i)
            deviceInputsOf (applicationTracks[i], absoluteChannels (i, true));

        // For application i the first channel goes to slot 12 + 2i of meter 6 and the second to
        // slot 13 + 2i of meter 7; i = 1 uses slots 14 and 15, with -1 for a missing channel.
        auto& firstMeter = graphPlayer.getApplicationLevelMeter (6);
        auto& secondMeter = graphPlayer.getApplicationLevelMeter (7);
        for (int i = 0; i < numApplicationTracks; ++i)
        {
            const auto channels = absoluteChannels (i, true);
            firstMeter.channelTable[(size_t) (12 + 2 * i)].store (channels.size() > 0 ? channels[0] : -1);
            secondMeter.channelTable[(size_t) (13 + 2 * i)].store (channels.size() > 1 ? channels[1] : -1);
        }
    }

    if (inputTracks.size() == numInputTracks)
    {
        auto& micMeter = graphPlayer.getMicInLevelMeter();
        for (int j = 0; j < numInputTracks; ++j)
        {
            const auto channels = absoluteChannels (eDevicesClientsInputTrack0 + j, true);
            // With no channels, the strip's meter slots go to -1 and its aggregate record keeps
            // its earlier value.
            if (channels.empty())
            {
                micMeter.channelTable[(size_t) (2 * j)].store (-1);
                micMeter.channelTable[(size_t) (2 * j + 1)].store (-1);
                continue;
            }
            auto& record = inputAggregateChannels[(size_t) j];
            // A mono input is recorded on both sides: channels {5} give a record of 5 and 5, while
            // the meter gets 5 and -1.
            record = ChannelsAssignment();
            record[0] = channels[0];
            record[1] = channels.size() > 1 ? channels[1] : channels[0];
            micMeter.channelTable[(size_t) (2 * j)].store (channels[0]);
            micMeter.channelTable[(size_t) (2 * j + 1)].store (channels.size() > 1 ? channels[1] : -1);
            deviceInputsOf (inputTracks[j], channels);
        }
    }

    if (auto* strip = samplerTrack.get())
        deviceInputsOf (strip, absoluteChannels (eDevicesClientsSampler, true));
}

// Adds each monitor's device output channels to its panel and adds direct-out entries for the
// application, input and sampler strips. It then writes the monitor meter slots and refreshes the
// mutes.
void GraphDocumentComponent::refreshAllPravelOutputConnections()
{
    if (deviceSettingsPanel == nullptr)
        return;

    auto* ioPanel = ioNodePanel();
    auto* outputNode = ioPanel != nullptr ? ioPanel->getMainAudioOutputNode() : nullptr;

    for (int m = 0; m < juce::jmin (numMonitorTracks, monitorTracks.size()); ++m)
    {
        auto* strip = monitorTracks[m];
        const auto channels = absoluteChannels (eDevicesClientsMonitorTrack0 + m, false);
        bool rightChannel = false;
        // A mono output takes its side from the parity of the selected assignment: selected[0] = 3
        // marks it as the right channel, 2 as the left.
        if (channels.size() == 1)
        {
            juce::String uid;
            ChannelsAssignment selected;
            strip->getSelectedOutputDevice (uid, selected);
            rightChannel = selected[0] % 2 != 0;
        }
        // Called before the skip below, so meters are refreshed even when no output node or panel
        // exists.
        strip->setMetersProcessorManager();
        if (outputNode == nullptr || outputNode->nodeID.uid == 0 || strip->pluginPanel == nullptr)
            continue;
        for (const auto c : channels)
        {
            auto entry = makeEntry (outputNode->nodeID.uid, c);
            entry.useRightChannel = rightChannel;
            strip->addPluginPanelOutputNode (entry);
        }
    }

    // directOutLink counts up from firstOrdinal for each channel: an application's two channels
    // get 0 and 1, while an input's or the sampler's get -1 and 0.
    auto directOut = [&] (Track* strip, int endpoint, int firstOrdinal)
    {
        const auto channels = absoluteChannels (endpoint, false);
        if (strip->pluginPanel == nullptr || outputNode == nullptr)
            return;
        int ordinal = firstOrdinal;
        for (const auto c : channels)
        {
            auto entry = makeEntry (outputNode->nodeID.uid, c);
            entry.isDirectOut = true;
            entry.directOutLink = ordinal++;
            strip->addPluginPanelOutputNode (entry);
        }
    };

    if (applicationTracks.size() == numApplicationTracks)
        for (int i = 0; i < numApplicationTracks; ++i)
            directOut (applicationTracks[i], eDevicesClientsApplicationDirectOut0 + i, 0);
    if (inputTracks.size() == numInputTracks)
        for (int j = 0; j < numInputTracks; ++j)
            directOut (inputTracks[j], eDevicesClientsInputDirectOut0 + j, -1);
    if (auto* strip = samplerTrack.get())
        directOut (strip, eDevicesClientsSamplerDirectOut, -1);

    auto& monitorMeter = graphPlayer.getMonitorLevelMeter();
    for (int m = 0; m < numMonitorTracks; ++m)
    {
        const auto channels = absoluteChannels (eDevicesClientsMonitorTrack0 + m, false);
        // Monitor m uses slots 28 + 2m and 29 + 2m, so m = 3 writes slots 34 and 35.
        monitorMeter.channelTable[(size_t) (28 + 2 * m)].store (channels.size() > 0 ? channels[0] : -1);
        monitorMeter.channelTable[(size_t) (29 + 2 * m)].store (channels.size() > 1 ? channels[1] : -1);
    }

    updateAllPravelMutes();
}

//==============================================================================
juce::Array<GraphEditorPanel*> GraphDocumentComponent::panelsInRebuildOrder() const
{
    // Monitors come first, then applications, inputs and the sampler; a pool that is not fully
    // built is left out entirely.
    juce::Array<GraphEditorPanel*> panels;
    auto addPool = [&panels] (const auto& pool, int size)
    {
        if (pool.size() == size)
            for (auto* strip : pool)
                if (auto* panel = panelOf (strip))
                    panels.add (panel);
    };
    addPool (monitorTracks, numMonitorTracks);
    addPool (applicationTracks, numApplicationTracks);
    addPool (inputTracks, numInputTracks);
    if (auto* strip = samplerTrack.get())
        if (auto* panel = panelOf (strip))
            panels.add (panel);
    return panels;
}

// Snapshots the node uids and connections; without a graph the state is empty.
GraphDocumentComponent::GraphState GraphDocumentComponent::captureGraphState() const
{
    GraphState state;
    if (graph == nullptr)
        return state;
    for (auto* node : graph->graph.getNodes())
        state.nodes.push_back (node->nodeID.uid);
    state.connections = graph->graph.getConnections();
    return state;
}

// Returns false and changes nothing while an aggregate device build is running. Otherwise it
// suspends audio and rebuilds the main panel, then every strip panel, into the shared connection
// list. It reconciles the graph with that list and resumes audio unless setup is deferred or the
// overload dialog is showing.
bool GraphDocumentComponent::refreshPanelsAndGraph()
{
    // A build further up the stack finishes first; its own device notice brings the wiring.
    if (deviceSettingsPanel != nullptr && deviceSettingsPanel->aggregateBuildInProgress.load() != 0)
        return false;

    auto* processor = graphPlayer.getCurrentProcessor();
    suspendGraph (processor, true);

    if (mainPluginPanel != nullptr)
    {
        // The connection list is static and shared by every panel, so it is emptied once here
        // before the main panel rebuilds first; without a main panel it is neither cleared nor
        // applied to the graph.
        GraphEditorPanel::connections.clear();
        mainPluginPanel->updateComponents();
    }
    for (auto* panel : panelsInRebuildOrder())
        panel->updateComponents();

    if (mainPluginPanel != nullptr && graph != nullptr)
        reconcileGraph (graph->graph, GraphEditorPanel::connections);

    // Cleared even when reconciliation was skipped for lack of a main panel or graph.
    wiringPending = false;
    // The overload dialog keeps the audio stopped until it goes, whatever notices come meanwhile.
    if (! deviceSetupDeferred && ! overloadDialogIsShowing)
        suspendGraph (processor, false);
    return true;
}

// Removes non-MIDI connections that are absent from wanted, adds wanted ones that are missing and
// possible, and returns how many changes succeeded. With A and B in the graph and B and C wanted,
// A goes, C comes and 2 is returned.
int GraphDocumentComponent::reconcileGraph (juce::AudioProcessorGraph& target, const std::vector<Graph::Connection>& wanted)
{
    // The changes wait for one synchronous rebuild at the end, so the graph never resumes on a stale
    // render sequence and never rebuilds once per connection. MIDI links are the panels' own.
    int applied = 0;
    // getConnections returns a copy, so removing inside the loop does not disturb the iteration.
    for (const auto& c : target.getConnections())
        if (c.source.channelIndex != Graph::midiChannelIndex && std::find (wanted.begin(), wanted.end(), c) == wanted.end())
            applied += target.removeConnection (c, Graph::UpdateKind::async) ? 1 : 0;

    for (const auto& c : wanted)
        if (! target.isConnected (c) && target.canConnect (c))
            applied += target.addConnection (c, Graph::UpdateKind::async) ? 1 : 0;

    // The one synchronous step: it removes nothing legal and rebuilds the render sequence now.
    if (applied > 0)
        target.removeIllegalConnections (Graph::UpdateKind::sync);
    return applied;
}

void GraphDocumentComponent::updateAllPravelMutes()
{
    // No mutes are updated until the input pool holds more than four strips.
    if (inputTracks.size() <= 4)
        return;

    for (auto* strip : inputTracks)
        strip->updateAllMutes();
    for (auto* strip : applicationTracks)
        strip->updateAllMutes();
    Track* sampler = samplerTrack.get();
    for (int m = 0; m < juce::jmin (3, monitorTracks.size()); ++m)
    {
        monitorTracks[m]->updateAllMutes();
        if (sampler != nullptr)
            sampler->updateAllMutes();
    }
}

// Finds the input or application strip that owns the panel and writes both monitor-send mute
// parameters of its gain slot; panels of monitors or the sampler are ignored.
void GraphDocumentComponent::updateMute (GraphEditorPanel* panel)
{
    if (panel == nullptr)
        return;

    Track* owner = nullptr;
    for (auto* strip : inputTracks)
        if (strip->pluginPanel.get() == panel)
            owner = strip;
    if (owner == nullptr)
        for (auto* strip : applicationTracks)
            if (strip->pluginPanel.get() == panel)
                owner = strip;
    if (owner == nullptr)
        return;

    // A monitor send is muted when its button is on or the strip is silenced (its mute button off).
    const bool silenced = ! owner->globalMute.getToggleState();
    // Send A follows muteMonitorA and send B follows muteMonitorB; with globalMute off, both are
    // muted whatever the send buttons say.
    panel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMuteOnIndex, owner->muteMonitorA.getToggleState() || silenced, panel->kestleSlot);
    panel->setInternalPluginParameterDiscrete (KestleGainProcessor::isMute2OnIndex, owner->muteMonitorB.getToggleState() || silenced, panel->kestleSlot);
}
