#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of an input strip: a hardware input's channels into the mixer. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class InputTrack : public Track
{
public:
    InputTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~InputTrack() override;

    StripSessionChunk sessionChunk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputTrack)
};
