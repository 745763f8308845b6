#include "tracks/ApplicationTrack.h"

ApplicationTrack::ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track (document, graph)
{
    index = poolIndex;
    sessionChunk.index = poolIndex;
}

ApplicationTrack::~ApplicationTrack() = default;
