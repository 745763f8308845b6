#include "sampler/SamplerTrack.h"

#include "mixer/GraphDocumentComponent.h"

SamplerTrack::SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph)
    : Track ("Sampler", eDevicesClientsSampler, eDevicesClientsSamplerDirectOut, poolIndex, document,
             *document.deviceSettingsPanel, document.graphPlayer, graph)
{
    trackType = eTrackTypeSampler;
    sessionChunk.index = poolIndex;
}

void SamplerTrack::setSamplerEditor (juce::AudioProcessorEditor* editor)
{
    if (editor == samplerEditor.get())
        return;
    samplerEditor.reset (editor);
    if (samplerEditor != nullptr)
        addAndMakeVisible (*samplerEditor);
}

SamplerTrack::~SamplerTrack() = default;
