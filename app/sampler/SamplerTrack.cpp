#include "sampler/SamplerTrack.h"

#include "mixer/GraphDocumentComponent.h"

SamplerTrack::SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Sampler", eDevicesClientsSampler, eDevicesClientsSamplerDirectOut, poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeSampler;
    sessionChunk.index = poolIndex;
}

SamplerTrack::~SamplerTrack() = default;
