#include "tracks/MonitorTrack.h"

#include "mixer/GraphDocumentComponent.h"

MonitorTrack::MonitorTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Monitor" + juce::String (poolIndex), (eDevicesClients) (eDevicesClientsMonitorTrack0 + poolIndex), eDevicesClientsNone, poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeMonitor;
    sessionChunk.index = poolIndex;
}

MonitorTrack::~MonitorTrack() = default;

juce::String MonitorTrack::getTrackInitialName()
{
    return "Output " + juce::String (trackIndex);
}
