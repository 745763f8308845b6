#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

class PluginGraph;

// What a strip keeps of its session element until the strip pools exist: the element as it was
// read, written back unchanged, and the strip's five plug-in bindings, claimed and renumbered on
// reading as the strip's own slots would be, so the plug-ins they name stay in the session.
class StripSessionChunk
{
public:
    static constexpr int numBindings = 5;

    // Writes "index", the kept attributes and children, then the bindings whose node still exists.
    void getTrackChunk (juce::XmlElement* element, const PluginGraph& graph) const;

    // Keeps the element and binds "pluginUid0", "pluginUid01" .. "pluginUid01234" under the session's slot claim rule.
    void setTrackChunk (const juce::XmlElement* element, PluginGraph& graph);

    // Unbinds all five slots: the session being read does not restore this strip.
    void emptyPluginSlots();

    // The strip's position in its pool.
    int index = 0;
    // The listen-to toggle (monitor strips 0 to 2).
    bool listenTo = false;
    // Bound node ids (0: empty) and their bypass state.
    std::array<juce::uint32, numBindings> pluginUid {};
    std::array<bool, numBindings> pluginBypass {};

private:
    std::unique_ptr<juce::XmlElement> kept;
};
