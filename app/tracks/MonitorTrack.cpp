#include "tracks/MonitorTrack.h"

MonitorTrack::MonitorTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track (document, graph)
{
    index = poolIndex;
    sessionChunk.index = poolIndex;
}

MonitorTrack::~MonitorTrack() = default;

juce::String MonitorTrack::getTrackInitialName()
{
    return "Output " + juce::String (index);
}
