#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of the soundboard strip. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class SamplerTrack : public Track
{
public:
    SamplerTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~SamplerTrack() override;

    // Takes the sampler's editor over from the launch (null: none), replacing the one it showed.
    void setSamplerEditor (juce::AudioProcessorEditor* editor);

    StripSessionChunk sessionChunk;
    std::unique_ptr<juce::AudioProcessorEditor> samplerEditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerTrack)
};
