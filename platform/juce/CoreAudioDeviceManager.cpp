/*
 * Makes every audio device manager of the program offer only the CoreAudio device type, which the
 * factory below builds as its first and sole type.
 */
#include "juce/CoreAudioDeviceManager.h"

#include "juce/CoreAudioDeviceType.h"

namespace pravel::platform
{
void CoreAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    types.add (createCoreAudioDeviceType().release());
}

std::unique_ptr<juce::AudioDeviceManager> createAudioDeviceManager()
{
    return std::make_unique<CoreAudioDeviceManager>();
}
} // namespace pravel::platform
