#include "tracks/InputTrack.h"

InputTrack::InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track (document, graph)
{
    index = poolIndex;
    sessionChunk.index = poolIndex;
}

InputTrack::~InputTrack() = default;
