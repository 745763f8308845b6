#include "recorder/AudioRecorderComponent.h"

#include "recorder/AudioRecorder.h"

AudioRecorderComponent::AudioRecorderComponent (VelmorAudioDeviceSettingsPanel& routing, GraphDocumentComponent& document)
    : audioRecorder (std::make_unique<AudioRecorder> (&routing, &document))
{
}

AudioRecorderComponent::~AudioRecorderComponent() = default;

void AudioRecorderComponent::setClientArmed (eDevicesClients client, bool armed)
{
    for (auto& [key, description] : fileDescriptions)
        if (description.client == client)
            description.armed = armed;
}
