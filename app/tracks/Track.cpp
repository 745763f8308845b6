#include "tracks/Track.h"

#include "mixer/GraphDocumentComponent.h"

Track::Track (GraphDocumentComponent& document, PluginGraph& graph)
    : graphDocument (document),
      pluginGraph (graph)
{
}

Track::~Track() = default;

void Track::initPluginPanel()
{
    auto* document = &graphDocument;

    pluginPanel->clearConnections = [document] { document->clearAllGraphConnectionsAndCaches(); };
    pluginPanel->refreshConnections = [document]
    {
        document->refreshAllPravelInputConnections();
        document->refreshAllPravelOutputConnections();
    };
    pluginPanel->updateMute = [document] (GraphEditorPanel* panel) { document->updateMute (panel); };
    pluginPanel->getScale = [document] { return document->applicationScale / 100.0f; };
}

void Track::setViewStateProvider()
{
    pluginPanel->pluginCountChanged = [this] (int numPlugins) { setViewState (numPlugins > 0); };
    setViewState (false);
}

void Track::setViewState (bool)
{
    // The view button and its with- and without-plug-ins icons come with the strip's own images.
    repaint();
}

void Track::addPluginPanelOutputNode (nodeData& entry)
{
    pluginPanel->addPluginPanelOutputNode (entry);
}
