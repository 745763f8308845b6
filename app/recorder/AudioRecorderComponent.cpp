#include "recorder/AudioRecorderComponent.h"

AudioRecorderComponent::AudioRecorderComponent (VelmorAudioDeviceSettingsPanel&, GraphDocumentComponent&) {}

void AudioRecorderComponent::setClientArmed (eDevicesClients client, bool armed)
{
    for (auto& [key, description] : fileDescriptions)
        if (description.client == client)
            description.armed = armed;
}
