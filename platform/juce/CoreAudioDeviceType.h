#pragma once

// The framework's "CoreAudio" device type, over the HAL client calls only, as a Mac build has it:
// device names in the system's order (duplicates numbered " (1)", " (2)" ...), default devices from
// the system's default input and output, channel names from the devices, and devices that run the
// callback on the audio server's IO thread with only the active channels, in ascending order.
// An input and an output on different devices are combined: the input device's IO thread runs the
// callback and its output reaches the output device through a FIFO.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace pravel::platform
{
std::unique_ptr<juce::AudioIODeviceType> createCoreAudioDeviceType();

// True for devices made by the type above.
bool isCoreAudioDevice (const juce::AudioIODevice* device);
} // namespace pravel::platform
