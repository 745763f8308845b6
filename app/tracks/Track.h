#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/GraphEditorPanel.h"

#include <memory>

class GraphDocumentComponent;
class PluginGraph;

// The base of every channel strip. So far it carries the strip's plug-in chain panel and the
// hooks that tie the panel to the mixer document.
class Track : public juce::Component
{
public:
    Track (GraphDocumentComponent& document, PluginGraph& graph);
    ~Track() override;

    // Gives the panel its owner callbacks: clear and rewire the connections, the strip's mute, the scale.
    void initPluginPanel();
    // Lets the panel report its number of plug-ins, which the strip's view button shows.
    void setViewStateProvider();
    void setViewState (bool hasPlugins);

    // The strip's default name, used while its name label is empty.
    virtual juce::String getTrackInitialName() { return "none"; }

    // Appends a copy of the entry to the panel's output connection list.
    void addPluginPanelOutputNode (nodeData& entry);

    // The strip's position in its pool.
    int index = 0;

    GraphDocumentComponent& graphDocument;
    PluginGraph& pluginGraph;
    std::unique_ptr<GraphEditorPanel> pluginPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Track)
};
