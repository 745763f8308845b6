#pragma once

// Every audio device manager of the program (the mixer's and the short-lived ones made to learn a
// device's channel names) offers the "CoreAudio" type first and only.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace pravel::platform
{
class CoreAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    CoreAudioDeviceManager() = default;
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

std::unique_ptr<juce::AudioDeviceManager> createAudioDeviceManager();
} // namespace pravel::platform
