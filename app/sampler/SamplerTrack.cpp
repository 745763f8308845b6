#include "sampler/SamplerTrack.h"

SamplerTrack::SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track (document, graph)
{
    index = poolIndex;
    sessionChunk.index = poolIndex;
}

SamplerTrack::~SamplerTrack() = default;
