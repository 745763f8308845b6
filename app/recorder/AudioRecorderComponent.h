#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "devices/DevicesClients.h"

#include <map>
#include <memory>

class AudioRecorder;
class GraphDocumentComponent;
class VelmorAudioDeviceSettingsPanel;

// The recorder panel. So far it holds the table of recordable files whose armed flags the strips set.
class AudioRecorderComponent : public juce::Component
{
public:
    // One recordable file: the endpoint it records and whether it is armed.
    struct FileDescription
    {
        eDevicesClients client = eDevicesClientsNone;
        bool armed = false;
    };

    AudioRecorderComponent (VelmorAudioDeviceSettingsPanel& routing, GraphDocumentComponent& document);
    ~AudioRecorderComponent() override;

    // Arms or disarms every file of the endpoint; nothing else happens until recording starts.
    void setClientArmed (eDevicesClients client, bool armed);

    std::map<int, FileDescription> fileDescriptions;
    // The recorder the strips' gain processors and the soundboard feed.
    std::unique_ptr<AudioRecorder> audioRecorder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorderComponent)
};
