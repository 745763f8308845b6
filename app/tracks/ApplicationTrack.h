#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of an application strip: one application's captured audio. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class ApplicationTrack : public Track
{
public:
    ApplicationTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~ApplicationTrack() override;

    StripSessionChunk sessionChunk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationTrack)
};
