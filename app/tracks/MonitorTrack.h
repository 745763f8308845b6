#pragma once

#include <CoreAudio/AudioHardware.h>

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

    // Refreshes the output drop-down (the base's main drop-down) from the routing's pending device
    // changes; flags 0x2, or 0x402 after a restore. The boolean is not read.
    void addNamesToDeviceBoxOutputDropDown (int& flags, bool);

    // The device the strip's output label names.
    void getDeviceName (juce::String& name) override;

    // Monitor output C follows the volume and mute of a device that has them; recorded here until the
    // strip's fader and mute act on them.
    void setOutputVolumeIsControlledFromOutside (bool controlled) { outputVolumeIsControlledFromOutside = controlled; }
    void setOutputVolumeMute (bool muted) { outputVolumeMuted = muted; }
    bool outputVolumeIsControlledFromOutside = false;
    bool outputVolumeMuted = false;
    double savedLevel = 0.0;
    AudioObjectID captureDeviceId = 0;

    StripSessionChunk sessionChunk;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorTrack)
};
