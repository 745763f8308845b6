/*
 * Holds a strip's session element and its five plug-in slot bindings between reading and writing a
 * session. setTrackChunk copies the element and claims each saved node id through the plug-in
 * graph. getTrackChunk writes the index and replays the kept attributes and children, leaving out
 * the index and slot attributes. It then writes only the slots whose node is still in the graph.
 */
#include "mixer/StripSessionChunk.h"

#include "engine/PluginGraph.h"
#include "engine/SessionFile.h"

namespace
{
// Index and slot attributes are rewritten from the current state, so the copied ones are skipped;
// the prefix match covers every numbered slot name.
bool isBindingAttribute (const juce::Identifier& name)
{
    const auto text = name.toString();
    return text == "index" || text.startsWith ("pluginUid") || text.startsWith ("pluginBypass");
}
} // namespace

void StripSessionChunk::getTrackChunk (juce::XmlElement* element, const PluginGraph& graph) const
{
    if (element == nullptr)
        return;

    element->setAttribute ("index", index);

    if (kept != nullptr)
    {
        for (int i = 0; i < kept->getNumAttributes(); ++i)
            if (! isBindingAttribute (kept->getAttributeName (i)))
                element->setAttribute (kept->getAttributeName (i), kept->getAttributeValue (i));

        for (auto* child : kept->getChildIterator())
            element->addChildElement (new juce::XmlElement (*child));
    }

    for (int j = 0; j < numBindings; ++j)
    {
        const auto id = pluginUid[(size_t) j];
        // Empty slots and ids whose node has left the graph are not written, so the element never
        // names a node the graph lacks.
        if (id == 0 || graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)) == nullptr)
            continue;

        element->setAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j), (int) id);
        element->setAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", j), pluginBypass[(size_t) j] ? 1 : 0);
    }
}

void StripSessionChunk::setTrackChunk (const juce::XmlElement* element, PluginGraph& graph)
{
    if (element == nullptr)
        return;

    // The whole element is kept, bindings included; getTrackChunk filters the bindings out again
    // when writing.
    kept = std::make_unique<juce::XmlElement> (*element);

    for (int j = 0; j < numBindings; ++j)
    {
        // The session reader has checked these attributes.
        const auto saved = (juce::uint32) element->getIntAttribute (SessionFile::stripSlotAttributeName ("pluginUid", j));
        const auto id = graph.claimRestoredNode (saved);
        // A slot is bound only if the claim returns a non-zero id that names a node in the graph.
        // Otherwise the slot is emptied and its bypass is cleared.
        const bool bound = id != 0 && graph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (id)) != nullptr;

        pluginUid[(size_t) j] = bound ? id : 0;
        pluginBypass[(size_t) j] = bound && element->getBoolAttribute (SessionFile::stripSlotAttributeName ("pluginBypass", j));
    }
}

void StripSessionChunk::emptyPluginSlots()
{
    // Only the bindings are cleared: index, listenTo and the kept element stay as they are.
    pluginUid.fill (0);
    pluginBypass.fill (false);
}
