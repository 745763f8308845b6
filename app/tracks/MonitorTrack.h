#pragma once

#include "mixer/StripSessionChunk.h"
#include "tracks/Track.h"

// The least form of a monitor strip: one of the mixer's four outputs. It keeps its session element in a
// StripSessionChunk until the strip's own controls read and write it.
class MonitorTrack : public Track
{
public:
    MonitorTrack (int poolIndex, GraphDocumentComponent& document, PluginGraph& graph);
    ~MonitorTrack() override;

    juce::String getTrackInitialName() override;

    StripSessionChunk sessionChunk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorTrack)
};
