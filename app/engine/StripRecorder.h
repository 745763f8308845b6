#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "base/DevicesClients.h"

// Where a strip's gain stage hands its block after its plug-ins while recording. Implemented by the
// recorder (AudioRecorder); handed to a chain by its strip (GraphEditorPanel::setAudioRecorder).
class StripRecorder
{
public:
    virtual ~StripRecorder() = default;

    // Audio thread: allocates nothing, takes no lock.
    virtual void writeTrackBlock (juce::AudioBuffer<float>& block, eDevicesClients client) = 0;
};
