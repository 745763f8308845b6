/*
 * Builds one mixer strip's row of processor slots on top of the shared session graph and keeps the
 * graph's links in step with it. Each PluginComponent holds a node id into the PluginGraph, 0 when
 * empty. Slot 0 and the last slot track the graph's Audio Input and Output nodes; the slots
 * between hold user plug-ins and the strip's own gain, meter and soundboard processors.
 * updateComponents walks the filled slots in order, routes audio through the inputNodes and
 * outputNodes lists into the connections list shared by every panel, and adds MIDI links straight
 * into the graph. Plug-in menus come from the host's PluginMenuSource, and nodes arrive through
 * PluginGraph::addPlugin callbacks that bind the slot later.
 */
#include "engine/GraphEditorPanel.h"

#include "base/OneShotTimers.h"
#include "engine/EngineHost.h"
#include "engine/InternalPlugins.h"
#include "engine/KestleGainProcessor.h"
#include "engine/PluginGraph.h"
#include "engine/PluginStart.h"
#include "engine/PluginTexts.h"
#include "engine/PopupMenuQuickSearch.h"
#include "loudness/LUFSProcessor.h"
#include "sampler/SamplerAudioProcessor.h"

#include <BinaryData.h>
#include <utility>

using Graph = juce::AudioProcessorGraph;

// Shared by every panel. Code here only appends to it, never removes entries.
std::vector<juce::AudioProcessorGraph::Connection> GraphEditorPanel::connections;
// When false, opening a slot's window first closes every other open plug-in window of the graph.
bool GraphEditorPanel::multiplePluginWindows = false;

namespace
{
// Describes one of the application's own processors in the internal format. The name also serves
// as the identifier, and uniqueId is 0, so the name alone tells these descriptions apart.
juce::PluginDescription ownProcessorDescription (const juce::String& name, int numInputs, int numOutputs)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.fileOrIdentifier = name;
    d.pluginFormatName = InternalPluginFormat::formatName;
    d.category = "Effect";
    d.manufacturerName = "Quenby Audio";
    d.version = "1.0.0";
    d.uniqueId = 0;
    d.numInputChannels = numInputs;
    d.numOutputChannels = numOutputs;
    return d;
}

// True only for an InternalPlugin that wraps a SamplerAudioProcessor; a null node or any other
// processor gives false.
bool isSoundboard (const juce::AudioProcessorGraph::Node* node)
{
    auto* internal = node != nullptr ? dynamic_cast<InternalPlugin*> (node->getProcessor()) : nullptr;
    return internal != nullptr && dynamic_cast<SamplerAudioProcessor*> (internal->getInnerProcessor()) != nullptr;
}

// The system's own processors of a strip: the graph's I/O, the loudness meter, the Kestle gain
// processor and the soundboard.
bool isOwnProcessor (juce::AudioProcessor* processor)
{
    if (dynamic_cast<Graph::AudioGraphIOProcessor*> (processor) != nullptr)
        return true;

    if (auto* internal = dynamic_cast<InternalPlugin*> (processor))
    {
        auto* inner = internal->getInnerProcessor();
        return dynamic_cast<LufsApplication::LUFSProcessor*> (inner) != nullptr
            || dynamic_cast<KestleGainProcessor*> (inner) != nullptr
            || dynamic_cast<SamplerAudioProcessor*> (inner) != nullptr;
    }

    return false;
}

// Nearest integer, halves upwards, as every scaled layout of the mixer.
int scaledCoordinate (int value, float s) { return (int) std::floor ((double) value * (double) s + 0.5); }

// Each of x, y, width and height is rounded on its own. A width of 70 at scale 1.25 gives
// floor(87.5 + 0.5) = 88, and a height of 19 at 0.5 gives floor(9.5 + 0.5) = 10.
juce::Rectangle<int> scaled (juce::Rectangle<int> r, float s)
{
    return { scaledCoordinate (r.getX(), s), scaledCoordinate (r.getY(), s),
             scaledCoordinate (r.getWidth(), s), scaledCoordinate (r.getHeight(), s) };
}

PluginMenuSource* findPluginMenuSource (const PluginGraph& graph)
{
    // Null when the graph was made without a host, or when the host has no main window. Menus are
    // then not built.
    return graph.host != nullptr ? graph.host->getPluginMenuSource() : nullptr;
}

void setBypassParameter (juce::AudioProcessor& processor, bool bypassed)
{
    // A processor without a bypass parameter is left alone here; every caller also sets the node's
    // own bypass flag.
    if (auto* bypass = processor.getBypassParameter())
    {
        const auto value = bypassed ? 1.0f : 0.0f;
        bypass->setValue (value);
        // setValue alone does not call the parameter's listeners, so the change is sent to them
        // explicitly.
        bypass->sendValueChangedMessageToListeners (value);
    }
}
} // namespace

//==============================================================================
GraphEditorPanel::GraphEditorPanel (juce::String& name, PanelType type, PluginGraph* g, bool withMeter, bool)
    : graph (g),
      panelType (type),
      withLufsMeter (withMeter)
{
    setName (name);

    // The monitor panel moves the gain and meter slots to 4 and 5; the other panels keep the
    // values these members start with.
    if (panelType == monitorPanel)
    {
        kestleSlot = 4;
        lufsSlot = 5;
    }

    firstRowSlot = panelType == inputPanel ? 1 : 2; // read only on the soundboard panel

    for (int i = 0; i < numSlots; ++i)
    {
        auto slotName = name + ".pluginComponent" + juce::String (i);
        slots[(size_t) i] = std::make_unique<PluginComponent> (*this, (unsigned int) i, slotName);
        auto& slot = *slots[(size_t) i];
        slot.setName (slotName);
        addChildComponent (slot);
        // The first and last slots stand for the graph's input and output nodes and are never
        // shown; only the slots between are visible.
        slot.setVisible (i != 0 && i != numSlots - 1);
        slot.setWantsKeyboardFocus (false);
    }

    // The instances arrive later, after the owner has installed its callbacks.
    juce::Component::SafePointer<GraphEditorPanel> safeThis (this);

    // The description has two inputs and six outputs. The callback may run after the panel is
    // gone, hence the SafePointer. Once the node is bound, updateMute lets the owner apply its
    // mute state.
    graph->addPlugin (ownProcessorDescription ("Kestle Gain PlugIn", 2, 6), { 0.0, 0.0 }, [safeThis] (int id)
    {
        if (auto* self = safeThis.getComponent())
        {
            self->slots[(size_t) self->kestleSlot]->setNodeId ((juce::uint32) id);
            if (self->updateMute)
                self->updateMute (self);
        }
    });

    if (withLufsMeter)
    {
        // Only panels built with a meter request one; otherwise the meter slot stays empty.
        graph->addPlugin (ownProcessorDescription ("LUFS Meter PlugIn", 2, 2), { 0.0, 0.0 }, [safeThis] (int id)
        {
            if (auto* self = safeThis.getComponent())
                self->slots[(size_t) self->lufsSlot]->setNodeId ((juce::uint32) id);
        });
    }

    // The slot size before scaling; resized stacks copies of it 23 pixels apart.
    slotBounds = { 0, 0, 70, 19 };
}

GraphEditorPanel::~GraphEditorPanel()
{
    {
        // The lock makes the look-and-feel change run with the message thread locked, even if the
        // panel is destroyed off that thread.
        const juce::MessageManagerLock lock;
        setLookAndFeel (nullptr);
    }

    // The owner's callbacks are cleared first, so none of them can run against a panel that is
    // being torn down.
    pluginCountChanged = nullptr;
    addItemsBeforeKnownPlugins = nullptr;
    addItemsAfterKnownPlugins = nullptr;
    addMonitorItemsAfterKnownPlugins = nullptr;
    refreshConnections = nullptr;
    clearConnections = nullptr;
    updateMute = nullptr;
    getScale = nullptr;
    inputNodes.clear();
    outputNodes.clear();

    // The nodes stay: they belong to the session graph.
    for (int i = numSlots; --i >= 0;)
        slots[(size_t) i].reset();
}

float GraphEditorPanel::getScaleOrDefault() const
{
    // Without a getScale callback installed, layout uses scale 1.
    return getScale ? getScale() : 1.0f;
}

void GraphEditorPanel::resized()
{
    const auto s = getScaleOrDefault();
    // Only the soundboard panel may start its rows at firstRowSlot, which is 1 on an input panel
    // and otherwise 2; every other panel lays out slots 1 to 4.
    const int first = panelType == samplerPanel ? firstRowSlot : 1;

    // Rows are 23 unscaled pixels apart: starting at slot 1, slot 1 sits at y 0, slot 2 at 23 and
    // slot 4 at 69, before scaling.
    for (int slot = first, row = 0; slot <= 4; ++slot, ++row)
        slots[(size_t) slot]->setBounds (scaled (slotBounds.withY (slotBounds.getY() + 23 * row), s));
}

void GraphEditorPanel::createInternalSamplerPlugin()
{
    juce::Component::SafePointer<GraphEditorPanel> safeThis (this);

    // No inputs and two outputs. The node arrives later, and the callback keeps it only if the
    // soundboard slot is still free.
    graph->addPlugin (ownProcessorDescription ("SamplerPlugin", 0, 2), { 0.0, 0.0 }, [safeThis] (int id)
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        // A session read may have given the slot its soundboard while this one was being made.
        auto& slot = *self->slots[(size_t) self->samplerSlot];
        // A pending kept id, or a soundboard already in the slot, makes the new node surplus, so
        // it is removed from the graph at once instead of being left unlinked.
        if (slot.kept.nodeId != 0 || isSoundboard (self->getSlotNode (self->samplerSlot)))
            self->graph->graph.removeNode (Graph::NodeID ((juce::uint32) id), Graph::UpdateKind::sync);
        else
            slot.setNodeId ((juce::uint32) id);
    });
}

void GraphEditorPanel::restoreSoundboard (juce::uint32 claimedId, bool bypass)
{
    auto& slot = *slots[(size_t) samplerSlot];
    // Unbound only: the node the slot held went with the read, and its id may be another node's now.
    slot.setNodeId (0);
    slot.kept = {};

    // A claimedId of 0 means the saved session named no soundboard node.
    auto* node = claimedId != 0 ? graph->graph.getNodeForId (Graph::NodeID (claimedId)) : nullptr;
    if (! isSoundboard (node))
    {
        // A claimed id that the graph reports as kept is recorded in kept, together with its
        // bypass flag, and the slot stays unbound. savedNodeId then still returns that id.
        if (graph->isKeptNode (claimedId))
        {
            slot.kept = { claimedId, bypass };
            return;
        }
        // Otherwise the first soundboard found anywhere in the graph is adopted.
        node = nullptr;
        for (auto* candidate : graph->graph.getNodes())
            if (isSoundboard (candidate))
            {
                node = candidate;
                break;
            }
    }

    if (node == nullptr)
    {
        // No soundboard exists anywhere, so a new one is requested; it binds itself when it
        // arrives.
        createInternalSamplerPlugin();
        return;
    }

    slot.setNodeId (node->nodeID.uid);
    // Bypass positions are one below slot numbers (position 0 is slot 1), hence the minus one.
    setPluginComponentBypassState ((unsigned int) samplerSlot - 1, bypass);
}

// The entries are copied in. Nothing in this file clears these lists before the destructor, but
// getDirectOutSource changes input entries in place.
void GraphEditorPanel::addInputNode (nodeData& entry) { inputNodes.push_back (entry); }
void GraphEditorPanel::addPluginPanelOutputNode (nodeData& entry) { outputNodes.push_back (entry); }

// Null for a slot out of range, an empty slot (id 0), or an id the graph no longer has.
Graph::Node* GraphEditorPanel::getSlotNode (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return nullptr;

    const auto id = slots[(size_t) slot]->nodeId;
    return id != 0 ? graph->graph.getNodeForId (Graph::NodeID (id)) : nullptr;
}

//==============================================================================
void GraphEditorPanel::updateComponents()
{
    // The graph's Audio Input and Output are found again by processor name on every call and bound
    // to slot 0 and the last slot.
    audioInputNode = nullptr;
    audioOutputNode = nullptr;

    for (auto* node : graph->graph.getNodes())
    {
        // Only AudioPluginInstance processors are examined; the graph's own I/O processors are of
        // that kind.
        if (dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) == nullptr)
            continue;

        const auto name = node->getProcessor()->getName();
        if (name == "Audio Input")
        {
            audioInputNode = node;
            slots[0]->setNodeId (node->nodeID.uid);
        }
        else if (name == "Audio Output")
        {
            audioOutputNode = node;
            slots[numSlots - 1]->setNodeId (node->nodeID.uid);
        }

        if (audioInputNode != nullptr && audioOutputNode != nullptr)
            break;
    }

    // With neither routing list there is nothing to route this strip to, so only the I/O binding
    // is done.
    if (inputNodes.empty() && outputNodes.empty())
        return;

    // Records whether any of slots 1 to 5 holds a node. With none, addAudioPass may wire the input
    // list straight to the output list.
    bool anyPluginSlot = false;
    for (int s = 1; s <= 5; ++s)
        anyPluginSlot = anyPluginSlot || getSlotNode (s) != nullptr;

    std::vector<Graph::Connection> chain;
    int prev = 0;

    // Each filled slot is linked to the last filled slot before it, and empty slots are skipped.
    // With only slots 2 and 4 filled, the chain is input, 2, 4, output.
    for (int s = 1; s < numSlots; ++s)
    {
        auto* node = getSlotNode (s);
        if (node == nullptr)
            continue;

        auto* prevNode = getSlotNode (prev);
        // A predecessor with one output channel feeds its channel 0 to both channels of the next
        // node.
        const bool mono = prevNode != nullptr && prevNode->getProcessor() != nullptr
                       && prevNode->getProcessor()->getTotalNumOutputChannels() == 1;

        for (int c = 0; c < 2; ++c)
            addAudioPass (chain, prev, s, c, mono ? 0 : c, anyPluginSlot);

        // MIDI links go into the graph at once, when one side produces MIDI and the other accepts
        // it; audio links are only gathered into chain.
        if (prevNode != nullptr && prevNode->getProcessor() != nullptr && node->getProcessor() != nullptr
            && prevNode->getProcessor()->producesMidi() && node->getProcessor()->acceptsMidi())
        {
            graph->graph.addConnection ({ { prevNode->nodeID, Graph::midiChannelIndex },
                                          { node->nodeID, Graph::midiChannelIndex } },
                                        Graph::UpdateKind::sync);
        }

        prev = s;
    }

    // Appended to the list that all panels share; nothing here removes older entries.
    connections.insert (connections.end(), chain.begin(), chain.end());
}

std::pair<Graph::NodeID, int> GraphEditorPanel::getDirectOutSource (const nodeData& used, int c,
                                                                    Graph::NodeID src, int channel)
{
    // After the last user plug-in, before the strip's own processors.
    for (int slot = 5; slot >= 1; --slot)
        if (auto* node = getSlotNode (slot))
            if (! isProcessorApplicationInternal (node->getProcessor(), false))
                return { node->nodeID, channel };

    // No user plug-in: the raw input, marked so the strip's mute handling can find the link.
    if (! inputNodes.empty())
    {
        // With one input entry, that entry serves both channels; otherwise channel c picks entry
        // c, capped at the last one, so with three entries c = 1 picks entry 1.
        auto& entry = inputNodes[inputNodes.size() == 1 ? 0 : juce::jmin ((size_t) c, inputNodes.size() - 1)];
        // The entry in inputNodes is changed in place, so the flag and link outlive this call.
        entry.isDirectOut = true;
        entry.directOutLink = used.directOutLink;
        return { Graph::NodeID (entry.nodeId), (int) entry.channel };
    }

    // With no input list either, the link keeps the chain's own source node and channel.
    return { src, channel };
}

// Adds the channel-c link between filled slots prev and s. At the chain's head it fans out from
// the input list; at the tail it goes to the output list; in between it links srcCh straight to c.
void GraphEditorPanel::addAudioPass (std::vector<Graph::Connection>& chain, int prev, int s, int c, int srcCh,
                                     bool anyPluginSlot)
{
    const auto src = Graph::NodeID (slots[(size_t) prev]->nodeId);
    const auto dst = Graph::NodeID (slots[(size_t) s]->nodeId);

    // Before the graph's input node exists the chain has no head to start from.
    if (getSlotNode (prev) == nullptr)
        return;

    const auto connect = [&chain] (Graph::NodeID from, int fromChannel, Graph::NodeID to, int toChannel)
    {
        chain.push_back ({ { from, fromChannel }, { to, toChannel } });
    };

    // Head and tail are recognised through the I/O nodes cached by updateComponents; when those
    // are null, every pass is a plain slot-to-slot link.
    const bool srcIsInput = audioInputNode != nullptr && src == audioInputNode->nodeID;
    const bool dstIsOutput = audioOutputNode != nullptr && dst == audioOutputNode->nodeID;

    // The chain's head: the input list, read in pairs.
    if (srcIsInput)
    {
        // Nothing is linked when there are no inputs to read, or when an input-to-output pass has
        // no output list.
        if (inputNodes.empty() || (outputNodes.empty() && dstIsOutput))
            return;

        // Entries are taken in pairs, left then right. With entries A, B, C the pairs are (A, B)
        // and (C, C).
        for (size_t first = 0; first < inputNodes.size(); first += 2)
        {
            // A lone last entry is mono: it feeds both channels.
            const auto& left = inputNodes[first];
            const auto& right = first + 1 < inputNodes.size() ? inputNodes[first + 1] : left;
            const auto& used = c == 0 ? left : right;

            // The source node is always the pair's left entry; only the channel comes from the
            // entry chosen by c. With a plug-in in the strip, or no output list, the link goes to
            // the next slot; otherwise it goes straight to the output entry for c, or to the only
            // output entry.
            if (anyPluginSlot || outputNodes.empty())
            {
                connect (Graph::NodeID (left.nodeId), used.channel, dst, c);
            }
            else
            {
                const auto& out = outputNodes[outputNodes.size() == 1 ? 0 : (size_t) c];
                connect (Graph::NodeID (left.nodeId), used.channel, Graph::NodeID (out.nodeId), out.channel);
            }
        }
        return;
    }

    // The chain's tail: the output list.
    if (dstIsOutput)
    {
        if (outputNodes.empty())
            return;

        // Links one output entry. A direct output takes its source from getDirectOutSource; any
        // other entry takes the chain's previous slot at the given channel.
        const auto tail = [&, this] (const nodeData& used, bool isDirectOut, int channel)
        {
            const auto source = isDirectOut ? getDirectOutSource (used, c, src, channel) : std::make_pair (src, channel);
            connect (source.first, source.second, audioOutputNode->nodeID, used.channel);
        };

        // A single output entry gets one link, made on pass 0, from channel 1 when useRightChannel
        // is set and otherwise from srcCh.
        if (outputNodes.size() == 1)
        {
            if (c == 0)
                tail (outputNodes[0], outputNodes[0].isDirectOut, outputNodes[0].useRightChannel ? 1 : srcCh);
            return;
        }

        // Each output pair gets its entry for c. With four entries, pass 0 links entries 0 and 2
        // and pass 1 links entries 1 and 3; with three entries, pass 1 skips the lone entry 2.
        for (size_t first = 0; first < outputNodes.size(); first += 2)
        {
            // A lone last entry of a longer list is mono: pass 0 only.
            if (c == 1 && first + 1 >= outputNodes.size())
                continue;

            // The pair's first entry decides whether the pair is a direct output.
            tail (outputNodes[first + (size_t) c], outputNodes[first].isDirectOut, srcCh);
        }
        return;
    }

    // Between two inner slots there is one link per pass, from srcCh (0 after a mono predecessor)
    // to c.
    connect (src, srcCh, dst, c);
}

//==============================================================================
void GraphEditorPanel::createPlugin (juce::PluginDescription& description, unsigned int slot)
{
    // Slots outside the panel are ignored; the index is unsigned, so a negative value wraps around
    // and is ignored as well.
    if (slot >= (unsigned int) numSlots)
        return;

    const auto start = pluginStartSettingsFor (graph->graph);
    const PluginStartRecord record (crashedPluginsFileOfUser (graph->host), description);
    juce::String error;
    auto instance = graph->getPluginFormatManager().createPluginInstance (description, start.sampleRate, start.blockSize, error);
    // A failed creation leaves both the slot and the graph untouched, and the error text is
    // dropped.
    if (instance == nullptr)
        return;

    // Buses are enabled only when creation reported no error text.
    if (error.isEmpty())
        instance->enableAllBuses();
    if (isHostedPlugin (description))
        prepareForTheFirstTime (*instance, start);

    // The node is added synchronously with a fresh id from the session. On success the slot takes
    // the id, which deletes any plug-in the slot held before (see setNodeId).
    if (auto node = graph->graph.addNode (std::move (instance), graph->idForNewNode(), Graph::UpdateKind::sync))
    {
        node->properties.set ("x", 0.0);
        node->properties.set ("y", 0.0);
        graph->changed();
        graph->hasUnsavedChanges = true;
        slots[slot]->setNodeId (node->nodeID.uid);
    }
}

// Sets a two-state parameter of the slot's own processor to 0 or 1 without telling listeners. A
// slot without an InternalPlugin, or an index out of range, is ignored.
void GraphEditorPanel::setInternalPluginParameterDiscrete (int parameterIndex, bool value, int slot)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (getSlotNode (slot) != nullptr ? getSlotNode (slot)->getProcessor() : nullptr))
    {
        const auto& parameters = internal->getInnerProcessor()->getParameters();
        if (juce::isPositiveAndBelow (parameterIndex, parameters.size()))
            if (auto* parameter = parameters[parameterIndex])
                parameter->setValue (value ? 1.0f : 0.0f);
    }
}

void GraphEditorPanel::setInternalPluginParameterContinuous (int parameterIndex, float value, int slot, bool notify)
{
    auto* node = getSlotNode (slot);
    auto* internal = dynamic_cast<InternalPlugin*> (node != nullptr ? node->getProcessor() : nullptr);
    if (internal == nullptr)
        return;

    auto* inner = internal->getInnerProcessor();
    // When notify is requested, only the gain processor is touched; for any other processor the
    // call does nothing.
    if (notify && dynamic_cast<KestleGainProcessor*> (inner) == nullptr)
        return;

    const auto& parameters = inner->getParameters();
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return;

    if (auto* parameter = parameters[parameterIndex])
    {
        parameter->setValue (value);
        if (notify)
            parameter->sendValueChangedMessageToListeners (value);
    }
}

void GraphEditorPanel::setKestlePan (float position)
{
    auto* node = getSlotNode (kestleSlot);
    auto* internal = dynamic_cast<InternalPlugin*> (node != nullptr ? node->getProcessor() : nullptr);
    auto* kestle = dynamic_cast<KestleGainProcessor*> (internal != nullptr ? internal->getInnerProcessor() : nullptr);
    if (kestle == nullptr)
        return;

    if (auto* pan = dynamic_cast<juce::RangedAudioParameter*> (kestle->getParameters()[KestleGainProcessor::panIndex]))
    {
        // The position is multiplied by 100 into the pan parameter's own range and then
        // normalised, so 0.25 becomes 25 in that range. Listeners are told the unscaled position.
        pan->setValue (pan->convertTo0to1 (100.0f * position));
        pan->sendValueChangedMessageToListeners (position);
    }
}

void GraphEditorPanel::setAudioRecorder (StripRecorder* recorder, eDevicesClients client)
{
    auto* node = getSlotNode (kestleSlot);
    if (auto* internal = dynamic_cast<InternalPlugin*> (node != nullptr ? node->getProcessor() : nullptr))
    {
        if (auto* kestle = dynamic_cast<KestleGainProcessor*> (internal->getInnerProcessor()))
        {
            // The client first: a block that sees the new recorder must also see its client.
            kestle->recorderClient = (int) client;
            kestle->audioRecorder = recorder;
        }
    }
}

void GraphEditorPanel::setPluginTitleHeader (juce::String header)
{
    for (auto& slot : slots)
        slot->setPluginTitleHeader (header);
}

InternalPlugin* GraphEditorPanel::getMainInternalPlugin (InternalPluginType type)
{
    // Any other type maps to slot -1, for which getSlotNode returns null.
    const auto slot = type == kestleGainPlugin ? kestleSlot : type == lufsMeterPlugin ? lufsSlot : -1;
    auto* node = getSlotNode (slot);
    return dynamic_cast<InternalPlugin*> (node != nullptr ? node->getProcessor() : nullptr);
}

void GraphEditorPanel::setPluginComponentBypassState (unsigned int position, bool bypassed)
{
    // Position p is slot p + 1. Positions above 5 are ignored, and a slot beyond the panel yields
    // no node.
    if (position > 5)
        return;

    const auto slot = (int) position + 1;
    auto* node = getSlotNode (slot);
    if (node == nullptr)
        return;

    if (auto* processor = node->getProcessor())
        setBypassParameter (*processor, bypassed);

    // The processor's bypass parameter, the graph node's flag and the slot's pictures are all set,
    // so the three agree.
    node->setBypassed (bypassed);
    slots[(size_t) slot]->setBypassed (bypassed);
}

// Uses the same name test as updateComponents, but neither caches the result nor binds it to a
// slot.
Graph::Node* GraphEditorPanel::getMainAudioInputNode()
{
    for (auto* node : graph->graph.getNodes())
        if (dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) != nullptr
            && node->getProcessor()->getName() == "Audio Input")
            return node;
    return nullptr;
}

Graph::Node* GraphEditorPanel::getMainAudioOutputNode()
{
    for (auto* node : graph->graph.getNodes())
        if (dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) != nullptr
            && node->getProcessor()->getName() == "Audio Output")
            return node;
    return nullptr;
}

// Returns the last filled slot from 5 downwards, counting the strip's own processors too.
Graph::Node* GraphEditorPanel::getLastPluginNode()
{
    for (int slot = 5; slot >= 1; --slot)
        if (auto* node = getSlotNode (slot))
            return node;
    return nullptr;
}

// Empties slots 0 to 5, except those whose processor isProcessorApplicationInternal reports as the
// application's own. removePlugIn does nothing on an empty slot, and each real removal notifies
// the owner.
void GraphEditorPanel::removeAllPlugins (bool, bool)
{
    for (int slot = 0; slot <= 5; ++slot)
    {
        auto* node = getSlotNode (slot);
        auto* processor = node != nullptr ? node->getProcessor() : nullptr;

        if (! isProcessorApplicationInternal (processor, false))
            slots[(size_t) slot]->removePlugIn();
    }
}

// Counts filled slots whose processor is not one of the strip's own (graph I/O, meter, gain,
// soundboard). A slot whose id is set but whose node is gone still counts.
int GraphEditorPanel::getNumExternalPlugins()
{
    int count = 0;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (slots[(size_t) slot]->nodeId == 0)
            continue;

        auto* node = getSlotNode (slot);
        if (node != nullptr && isOwnProcessor (node->getProcessor()))
            continue;

        ++count;
    }

    return count;
}

//==============================================================================
GraphEditorPanel::CustomButton::CustomButton (const juce::String& buttonName, PluginComponent* o)
    : DrawableButton (buttonName, DrawableButton::ImageStretched),
      owner (o)
{
}

GraphEditorPanel::CustomButton::~CustomButton() = default;

// A left press starts a drag of this button with an empty description and records where the press
// began, for mouseUp.
void GraphEditorPanel::CustomButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        // The framework draws a snapshot of the button while it is dragged.
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            container->startDragging ({}, this);

        mouseDownPosition = e.position;
    }

    DrawableButton::mouseDown (e);
}

void GraphEditorPanel::CustomButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        const auto distance = e.position - mouseDownPosition;
        // A release more than half the button's width or height away from the press counts as
        // dragged out: on a 40-by-20 button a move of 21 pixels to the right counts, 20 does not.
        const bool draggedOut = std::abs (distance.x) > (float) getWidth() * 0.5f
                             || std::abs (distance.y) > (float) getHeight() * 0.5f;
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

        // The plug-in is removed only when the drag is still active and the release was far enough
        // away.
        if (draggedOut && container != nullptr && container->isDragAndDropActive() && owner != nullptr)
            owner->pluginDraggedOut();
    }

    DrawableButton::mouseUp (e);
}

//==============================================================================
GraphEditorPanel::PluginComponent::PluginComponent (GraphEditorPanel& p, unsigned int index, juce::String& name)
    : Component (name),
      panel (p),
      graph (*p.graph),
      slotIndex ((int) index),
      lookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    // Each slot owns its own menu, which buildPluginMenu rebuilds on every open.
    menu = std::make_unique<juce::PopupMenu>();
    menu->setLookAndFeel (lookAndFeel);

    const auto& images = StaticImagesHolder::get();
    using Images = StaticImagesHolder;

    const auto makeButton = [&] (const char* buttonName, Images::ButtonKind kind)
    {
        auto button = std::make_unique<CustomButton> (buttonName, this);
        addAndMakeVisible (*button);
        button->setWantsKeyboardFocus (false);
        button->setClickingTogglesState (false);
        button->setLookAndFeel (lookAndFeel);
        button->addListener (this);

        // Every button starts with the light, empty picture; darkModeInternalChanged swaps the
        // pictures when the slot state or the mode changes.
        const auto* image = images.getImage (false, Images::State::empty, Images::Kind::hostedPlugin, kind);
        // The same drawable serves all eight button states, so the picture depends on the slot's
        // state, not on hover or press.
        button->setImages (image, image, image, image, image, image, image, image);
        return button;
    };

    onOffButton = makeButton ("onOffButton", Images::ButtonKind::onOff);
    arrowButton = makeButton ("arrowButton", Images::ButtonKind::arrow);
    selectButton = makeButton ("selectButton", Images::ButtonKind::select);

    if (graph.host != nullptr)
        graph.host->addDarkModeListener (this); // joins once
}

GraphEditorPanel::PluginComponent::~PluginComponent()
{
    // Listeners and look-and-feel come off before the buttons are destroyed. The dark-mode
    // listener also leaves, as EngineHost requires before destruction.
    for (auto* button : { onOffButton.get(), arrowButton.get(), selectButton.get() })
    {
        button->removeListener (this);
        button->setLookAndFeel (nullptr);
    }

    if (graph.host != nullptr)
        graph.host->removeDarkModeListener (this);

    // The menu's look-and-feel is cleared before the menu itself is released.
    menu->setLookAndFeel (nullptr);

    arrowButton.reset();
    onOffButton.reset();
    selectButton.reset();
    menu.reset();
}

void GraphEditorPanel::PluginComponent::resized()
{
    const auto s = panel.getScaleOrDefault();
    onOffButton->setBounds (scaled (onOffBounds, s));
    selectButton->setBounds (scaled (selectBounds, s));
    arrowButton->setBounds (scaled (arrowBounds, s));
}

Graph::Node* GraphEditorPanel::PluginComponent::getNode() const
{
    // The graph is asked each time, so a node removed elsewhere gives null here even while nodeId
    // is still set.
    return nodeId != 0 ? graph.graph.getNodeForId (Graph::NodeID (nodeId)) : nullptr;
}

bool GraphEditorPanel::PluginComponent::isDarkModeOn() const
{
    return graph.host != nullptr && graph.host->isDarkModeOn();
}

juce::String GraphEditorPanel::PluginComponent::getIdentifierSuffix (const juce::PluginDescription& description)
{
    // The suffix is a dash, the hex hash of the file or identifier, a dash, then the hex unique
    // id. buildPluginMenu ticks an internal type whose suffix ends pluginIdentifier.
    return "-" + juce::String::toHexString (description.fileOrIdentifier.hashCode())
         + "-" + juce::String::toHexString (description.uniqueId);
}

void GraphEditorPanel::PluginComponent::detachAndRemoveNode (juce::uint32 id)
{
    const auto nodeToRemove = graph.graph.getNodeForId (Graph::NodeID (id));
    if (nodeToRemove == nullptr)
        return;

    // The graph is taken off each parameter's listeners first, so no parameter change from the
    // departing node reaches it.
    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (nodeToRemove->getProcessor()))
        for (auto* parameter : instance->getParameters())
            parameter->removeListener (&graph);

    graph.graph.removeNode (Graph::NodeID (id), Graph::UpdateKind::sync);
}

void GraphEditorPanel::PluginComponent::setNodeId (juce::uint32 newNodeId, bool)
{
    // The same id changes nothing, not even the pictures.
    if (newNodeId == nodeId)
        return;

    const bool heldIONode = (panel.audioInputNode != nullptr && panel.audioInputNode->nodeID.uid == nodeId)
                         || (panel.audioOutputNode != nullptr && panel.audioOutputNode->nodeID.uid == nodeId);

    // Moving from one node to another deletes the old node from the graph, unless it is the
    // graph's input or output. Setting 0 only unbinds.
    if (newNodeId != 0 && nodeId != 0 && ! heldIONode)
        detachAndRemoveNode (nodeId);

    nodeId = newNodeId;
    // A real node replaces any pending kept id.
    if (newNodeId != 0)
        kept = {};
    // Every rebinding, including to 0, clears the bypass look and refreshes the name, tooltip and
    // pictures.
    setBypassed (false);
    setOccupied (newNodeId != 0);
}

juce::uint32 GraphEditorPanel::PluginComponent::savedNodeId() const
{
    // Returns the id to save: the bound node, or when unbound the pending kept id.
    return nodeId != 0 ? nodeId : kept.nodeId;
}

bool GraphEditorPanel::PluginComponent::savedBypassState()
{
    return nodeId != 0 ? getBypassState() : kept.bypass;
}

void GraphEditorPanel::PluginComponent::getPluginName()
{
    auto* node = getNode();
    if (node == nullptr || node->getProcessor() == nullptr)
        return;

    // With no bound node, the name and identifier keep their earlier values.
    pluginName = pluginNameOf (*node->getProcessor());

    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()))
        pluginIdentifier = getIdentifierSuffix (instance->getPluginDescription());
    else
        pluginIdentifier = {};
}

void GraphEditorPanel::PluginComponent::setOccupied (bool occupied)
{
    getPluginName();
    selectButton->setTooltip (occupied ? pluginName : juce::String (noPluginName));

    for (auto* button : { selectButton.get(), onOffButton.get(), arrowButton.get() })
        button->isOccupied = occupied;

    // Redraws in the current mode so the pictures follow the new state.
    darkModeInternalChanged (isDarkModeOn());
}

void GraphEditorPanel::PluginComponent::setBypassed (bool bypassed)
{
    getPluginName();
    selectButton->setTooltip (bypassed ? "Bypassed: " + pluginName : pluginName);

    for (auto* button : { selectButton.get(), onOffButton.get(), arrowButton.get() })
        button->isBypassed = bypassed;

    darkModeInternalChanged (isDarkModeOn());
}

void GraphEditorPanel::PluginComponent::darkModeInternalChanged (bool isDark)
{
    using Images = StaticImagesHolder;

    // Bypassed takes precedence, then active when occupied, else empty. getResourceName gives
    // empty pictures the same name for every kind.
    const auto state = selectButton->isBypassed ? Images::State::bypassed
                     : selectButton->isOccupied ? Images::State::active
                                                : Images::State::empty;
    // Two processors are recognised by display name and get their own picture sets; every other
    // name uses the hosted-plugin set.
    const auto kind = pluginName == "Voice Lumace"    ? Images::Kind::voiceLumace
                    : pluginName == "Voice Tressel" ? Images::Kind::voiceTressel
                                                    : Images::Kind::hostedPlugin;

    const auto& images = Images::get();
    const std::pair<CustomButton*, Images::ButtonKind> buttons[] = { { onOffButton.get(), Images::ButtonKind::onOff },
                                                                      { selectButton.get(), Images::ButtonKind::select },
                                                                      { arrowButton.get(), Images::ButtonKind::arrow } };
    for (const auto& [button, buttonKind] : buttons)
    {
        const auto* image = images.getImage (isDark, state, kind, buttonKind);
        button->setImages (image, image, image, image, image, image, image, image);
    }

    repaint();
}

bool GraphEditorPanel::PluginComponent::getBypassState()
{
    auto* node = getNode();
    if (node == nullptr)
        return false;

    // A bypass parameter decides when there is one: any value other than 0 counts as bypassed.
    // Otherwise the node's own flag is used.
    if (auto* processor = node->getProcessor())
        if (auto* bypass = processor->getBypassParameter())
            return ! juce::approximatelyEqual (bypass->getValue(), 0.0f);

    return node->isBypassed();
}

void GraphEditorPanel::PluginComponent::buttonClicked (juce::Button* button)
{
    // The arrow always opens the menu; the other two buttons open it as well when the slot is
    // empty.
    if (button == arrowButton.get())
    {
        showPluginMenuAndInstantiateAPlugin();
        return;
    }

    auto* node = getNode();
    if (node == nullptr)
    {
        showPluginMenuAndInstantiateAPlugin();
        return;
    }

    if (button == onOffButton.get())
    {
        auto* processor = node->getProcessor();
        auto* bypass = processor != nullptr ? processor->getBypassParameter() : nullptr;
        // Works out the next state. A parameter at 0 means the plug-in is running now, so the
        // press bypasses it; without a parameter the node's flag is inverted.
        const bool bypassed = bypass != nullptr ? juce::approximatelyEqual (bypass->getValue(), 0.0f) : ! node->isBypassed();

        if (processor != nullptr)
            setBypassParameter (*processor, bypassed);

        node->setBypassed (bypassed);
        setBypassed (bypassed);
        return;
    }

    if (button == selectButton.get())
    {
        auto& windows = graph.pluginWindows;
        bool anyOpen = false;
        // This first pass only checks whether any window of this node is open.
        for (int i = windows.size(); --i >= 0;)
            anyOpen = anyOpen || windows.getUnchecked (i)->node.get() == node;

        // Select toggles. With no window, it opens one; otherwise every open window of this node
        // is closed and marked closed in the node's properties.
        if (! anyOpen)
        {
            showPluginWindow();
            return;
        }

        // Walks backwards so that removing window i leaves the indices still to visit unchanged.
        for (int i = windows.size(); --i >= 0;)
        {
            auto* window = windows.getUnchecked (i);
            if (window->node.get() == node)
            {
                node->properties.set (PluginWindow::getOpenProp (window->type), false);
                windows.remove (i);
            }
        }
    }
}

void GraphEditorPanel::PluginComponent::parameterValueChanged (int, float)
{
    repaint();
}

// The type argument is ignored; the normal window is always used.
void GraphEditorPanel::PluginComponent::showPluginWindow (PluginWindow::Type)
{
    auto* node = getNode();
    if (node == nullptr)
        return;

    if (! GraphEditorPanel::multiplePluginWindows)
        graph.closeAnyOpenPluginWindows (false);

    auto* window = graph.getOrCreateWindowFor (node, PluginWindow::Type::normal);
    if (window == nullptr)
        return;

    // A modal component that would not let the new window take events is taken off the desktop
    // before the window is brought to the front.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (! modal->isParentOf (window) && ! modal->canModalEventBeSentToComponent (window))
            modal->removeFromDesktop();

    window->setName (titleHeader + " - " + pluginName);
    window->toFront (true);
}

void GraphEditorPanel::PluginComponent::setPluginTitleHeader (juce::String header)
{
    titleHeader = header;

    auto* node = getNode();
    if (node == nullptr)
        return;

    // Acts only when a window of this node is open; it then renames the normal window and stops
    // after the first match.
    for (auto* window : graph.pluginWindows)
    {
        if (window->node.get() == node)
        {
            if (auto* normalWindow = graph.getOrCreateWindowFor (node, PluginWindow::Type::normal))
                normalWindow->setName (titleHeader + " - " + pluginName);
            return;
        }
    }
}

void GraphEditorPanel::PluginComponent::notifyPanelOfChange()
{
    // Connections are cleared, then rebuilt, then the number of user plug-ins is reported; any
    // callback the owner has not installed is skipped.
    if (panel.clearConnections)
        panel.clearConnections();
    if (panel.refreshConnections)
        panel.refreshConnections();
    if (panel.pluginCountChanged)
        panel.pluginCountChanged (panel.getNumExternalPlugins());
}

void GraphEditorPanel::PluginComponent::removePlugIn (bool)
{
    // An empty slot has nothing to remove and sends no change.
    if (nodeId == 0)
        return;

    // The node is deleted here and the fields are then reset by hand, because setNodeId deletes
    // nothing when the id becomes 0.
    detachAndRemoveNode (nodeId);

    pluginName = noPluginName;
    pluginIdentifier = {};
    nodeId = 0;
    setBypassed (false);
    setOccupied (false);

    notifyPanelOfChange();
}

void GraphEditorPanel::PluginComponent::pluginDraggedOut()
{
    // Letting go of an empty slot's button changes nothing, so the session stays as it was.
    if (nodeId == 0)
        return;

    removePlugIn();
    graph.changed();
}

bool GraphEditorPanel::PluginComponent::buildPluginMenu()
{
    // The menu is rebuilt from scratch. Without a menu source it stays empty and is not shown.
    menu->clear();

    auto* plugins = findPluginMenuSource (graph);
    if (plugins == nullptr)
        return false;

    // A filled slot's menu starts with its plug-in's name as a disabled heading.
    if (pluginName != noPluginName)
    {
        juce::PopupMenu::Item heading (pluginName);
        heading.setEnabled (false);
        menu->addItem (heading);
        menu->addSeparator();
    }

    // Id -1 is an active Remove entry when a hosted plug-in is present; otherwise it is a
    // disabled, ticked entry. pluginMenuItemChosen removes on -1 only for a filled slot.
    if (pluginIdentifier.isNotEmpty())
        menu->addItem (-1, "Remove Plug-in", true, false);
    else
        menu->addItem (-1, noPluginName, false, true);
    menu->addSeparator();

    // Internal types take ids 1, 2, 3 and so on, in the order offered; a type is ticked when the
    // slot's identifier ends with its suffix.
    int lastItemId = 0;
    for (const auto& description : plugins->getInternalTypesOffered())
    {
        ++lastItemId;
        menu->addItem (lastItemId, description.name, true,
                       pluginIdentifier.endsWithIgnoreCase (getIdentifierSuffix (description)));
    }

    menu->addSeparator();

    auto& descriptions = plugins->getListedPlugins();
    // The source's listed array is overwritten with all known plug-ins; getChosenType later
    // resolves menu ids against this same array.
    descriptions = plugins->getKnownPlugins().getTypes();

    // The owner may add its own items ahead of the list, given lastItemId so it can number them
    // after the internal types.
    if (panel.addItemsBeforeKnownPlugins)
        panel.addItemsBeforeKnownPlugins (*menu, descriptions, lastItemId, pluginIdentifier);

    // Internal-format entries are dropped, so this part of the menu holds only hosted plug-ins.
    descriptions.removeIf ([] (const juce::PluginDescription& d) { return d.pluginFormatName == InternalPluginFormat::formatName; });

    juce::KnownPluginList::addToMenu (*menu, descriptions, plugins->getPluginSortMethod(), pluginIdentifier);

    if (panel.addItemsAfterKnownPlugins)
        panel.addItemsAfterKnownPlugins (*menu);
    if (panel.addMonitorItemsAfterKnownPlugins)
        panel.addMonitorItemsAfterKnownPlugins (*menu);

    return true;
}

void GraphEditorPanel::PluginComponent::showPluginMenuAndInstantiateAPlugin()
{
    if (! buildPluginMenu())
        return;

    PopupMenuQuickSearchOptions quickSearchOptions;
    // The menu opens as a normal menu, keeps repeated texts, and shows at most 60 matches while
    // searching.
    quickSearchOptions.openInSearchMode = false;
    quickSearchOptions.dropDuplicateTexts = false;
    quickSearchOptions.maxShownMatches = 60;

    juce::Component::SafePointer<PluginComponent> safeThis (this);

    // Deletes itself once it has reported.
    new PopupMenuQuickSearch (*menu, juce::PopupMenu::Options().withTargetComponent (selectButton.get()),
                              [safeThis] (int result)
                              {
                                  // The slot may be gone by the time the menu reports, hence the
                                  // SafePointer.
                                  if (auto* self = safeThis.getComponent())
                                      self->pluginMenuItemChosen (result);
                              },
                              quickSearchOptions);
}

void GraphEditorPanel::PluginComponent::pluginMenuItemChosen (int result)
{
    // Ids from 1 up are plug-ins to add and -1 asks for removal; 0 and anything else is a
    // dismissal.
    if (result >= 1)
    {
        auto* plugins = findPluginMenuSource (graph);
        if (plugins == nullptr)
            return;

        const auto description = plugins->getChosenType (result);
        const auto width = (double) panel.getWidth();
        const auto height = (double) panel.getHeight();
        // Stores the slot's position as a fraction of the panel: a slot at (35, 46) in a 70-by-184
        // panel gives (0.5, 0.25), and a panel with no size gives 0.
        const juce::Point<double> position (width > 0.0 ? getX() / width : 0.0, height > 0.0 ? getY() / height : 0.0);

        juce::Component::SafePointer<PluginComponent> safeThis (this);

        // The plug-in's creation holds the message thread; the window first paints what changed,
        // the place of the menu that closed among it.
        if (auto* top = getTopLevelComponent())
            top->repaint();
        runAfterNextPaint ([safeThis, description, position]
        {
            if (auto* self = safeThis.getComponent())
            {
                // The session is marked changed when the node arrives; a failed creation changes nothing.
                self->graph.addPlugin (description, position, [safeThis] (int newNodeId)
                {
                    // The node is bound only if the slot still exists when it arrives.
                    if (auto* slot = safeThis.getComponent())
                        slot->pluginAdded (newNodeId);
                });
            }
        });
        return;
    }

    if (result == -1 && nodeId != 0)
    {
        removePlugIn();
        // A removal chosen from the menu marks the session unsaved directly.
        graph.hasUnsavedChanges = true;
    }

    // Dismissed: nothing changed, so nothing is marked.
}

void GraphEditorPanel::PluginComponent::pluginAdded (int newNodeId)
{
    // Binding deletes any plug-in the slot held before, and setNodeId already refreshes occupancy;
    // the setOccupied call repeats that refresh.
    setNodeId ((juce::uint32) newNodeId);
    setOccupied (true);
    notifyPanelOfChange();

    // Opening the plug-in's window holds the message thread too: the filled slot shows first.
    juce::Component::SafePointer<PluginComponent> safeThis (this);
    runAfterNextPaint ([safeThis, newNodeId]
    {
        // The window opens only if the slot still holds this node when the work runs, not a node
        // chosen in the meantime.
        if (auto* self = safeThis.getComponent(); self != nullptr && self->nodeId == (juce::uint32) newNodeId)
            self->showPluginWindow();
    });
}

void GraphEditorPanel::PluginComponent::runAfterNextPaint (std::function<void()> work)
{
    // A slot that is not showing will not be painted, so the work runs at once.
    if (! isShowing())
    {
        work();
        return;
    }

    // Queued work runs all together after the next paint of this slot.
    afterPaint.push_back (std::move (work));
    repaint();

    // A slot scrolled out of sight is not painted: the work waits no longer than this.
    juce::Component::SafePointer<PluginComponent> safeThis (this);
    // A 100 ms fallback. Whichever comes first, paint or timer, runs the queue; the later one
    // finds it empty.
    OneShotTimers::callAfterDelay (100, [safeThis]
    {
        if (auto* self = safeThis.getComponent())
            self->runWorkAfterPaint();
    });
}

void GraphEditorPanel::PluginComponent::runWorkAfterPaint()
{
    // The queue is swapped out before running, so work queued by a running item waits for the next
    // paint instead of joining this loop.
    for (const auto& work : std::exchange (afterPaint, {}))
        work();
}

void GraphEditorPanel::PluginComponent::paint (juce::Graphics&)
{
    // The painted picture reaches the screen when this paint is over.
    if (afterPaint.empty())
        return;

    juce::Component::SafePointer<PluginComponent> safeThis (this);
    // Runs from a posted message, after this paint call has returned.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* self = safeThis.getComponent())
            self->runWorkAfterPaint();
    });
}

//==============================================================================
namespace
{
// One image set is shared by all slots and made on first use; the holder resets this pointer when
// it is destroyed.
GraphEditorPanel::PluginComponent::StaticImagesHolder* imagesInstance = nullptr;
}

GraphEditorPanel::PluginComponent::StaticImagesHolder& GraphEditorPanel::PluginComponent::StaticImagesHolder::get()
{
    if (imagesInstance == nullptr)
        imagesInstance = new StaticImagesHolder();
    return *imagesInstance;
}

juce::String GraphEditorPanel::PluginComponent::StaticImagesHolder::getResourceName (bool dark, State state, Kind kind,
                                                                                       ButtonKind button)
{
    // Names follow the pattern slot_, button, light or dark, then either _empty_svg or
    // active/bypassed plus the kind and _svg.
    juce::String name ("slot_");
    name << (button == ButtonKind::onOff ? "onoff" : button == ButtonKind::select ? "select" : "arrow");
    name << (dark ? "_dark" : "_light");

    // Empty pictures do not depend on kind, so all three kinds share one name.
    if (state == State::empty)
        return name + "_empty_svg";

    name << (state == State::active ? "_active" : "_bypassed");
    name << (kind == Kind::voiceTressel ? "_tressel" : kind == Kind::voiceLumace ? "_lumace" : "_fx");
    return name + "_svg";
}

GraphEditorPanel::PluginComponent::StaticImagesHolder::StaticImagesHolder()
{
    // Tries all 54 combinations, but the empty states repeat names, so 6 empty and 36 filled
    // distinct names are looked up. A name with no embedded resource is simply absent from the
    // map.
    for (const auto dark : { false, true })
        for (const auto state : { State::empty, State::active, State::bypassed })
            for (const auto kind : { Kind::hostedPlugin, Kind::voiceTressel, Kind::voiceLumace })
                for (const auto button : { ButtonKind::onOff, ButtonKind::select, ButtonKind::arrow })
                {
                    const auto name = getResourceName (dark, state, kind, button);
                    if (images.count (name) != 0)
                        continue;

                    int size = 0;
                    if (const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size))
                        images[name] = juce::Drawable::createFromImageData (data, (size_t) size);
                }
}

GraphEditorPanel::PluginComponent::StaticImagesHolder::~StaticImagesHolder()
{
    images.clear();
    // Resetting the shared pointer lets a later get build a fresh holder.
    imagesInstance = nullptr;
}

const juce::Drawable* GraphEditorPanel::PluginComponent::StaticImagesHolder::getImage (bool dark, State state, Kind kind,
                                                                                       ButtonKind button) const
{
    const auto found = images.find (getResourceName (dark, state, kind, button));
    // Returns null when the resource was absent from the embedded data.
    return found != images.end() ? found->second.get() : nullptr;
}
