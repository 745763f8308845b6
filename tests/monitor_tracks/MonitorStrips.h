#pragma once

#include "RoutingTestSupport.h"

#include "engine/PluginGraph.h"

namespace monitortest
{
// The four monitor strips in the document's pool, built and placed as the document builds them:
// layout mode 2, strip D's small box under strip C; true once every strip's own processors arrived.
inline bool addMonitorStrips (GraphDocumentComponent& document, PluginGraph& graph)
{
    for (int i = 0; i < GraphDocumentComponent::numMonitorTracks; ++i)
    {
        auto* strip = new MonitorTrack ("Monitor" + juce::String (i), (eDevicesClients) (eDevicesClientsMonitorTrack0 + i), i, document,
                                        *document.deviceSettingsPanel, document.graphPlayer, graph);
        document.monitorTracks.add (strip);
        strip->layoutMode = 2;
        document.addAndMakeVisible (strip);
        if (i == 3)
            strip->setTrackPosition (0, 352, 104, 52);
        else
            strip->setTrackPosition (0, 14, 104, 395);
        strip->setBounds (8 + 112 * std::min (i, 2), strip->trackY, strip->trackWidth, strip->trackHeight);
        strip->trackIsVisible = true;
    }
    auto& b = *document.monitorTracks[1];
    b.trackIsVisible = false;
    b.setVisible (false);

    return pravel::test::runMessageLoopUntil ([&document]
    {
        for (auto* s : document.monitorTracks)
            if (s->pluginPanel->getMainInternalPlugin (GraphEditorPanel::kestleGainPlugin) == nullptr
                || s->pluginPanel->getMainInternalPlugin (GraphEditorPanel::lufsMeterPlugin) == nullptr)
                return false;
        return true;
    });
}
} // namespace monitortest
