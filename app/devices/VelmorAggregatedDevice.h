#pragma once

#include <juce_core/juce_core.h>

#include <CoreAudio/AudioHardware.h>

#include <functional>

class VelmorAudioDeviceSettingsPanel;

// The text that stands for no device in every device menu, lookup and assignment: "<< none >>",
// with "none" translated.
juce::String getNoDeviceString();
// True for an empty name and for the no-device text.
bool isNoDevice (const juce::String& name);

// The process-wide helper for the application's aggregate devices: drift compensation on their
// sub-devices, their main sub-device, destruction by name, and the names of those created.
class VelmorAggregatedDevice
{
public:
    static VelmorAggregatedDevice& getInstance();

    // Drift compensation on every sub-device but the master clock's.
    void setAggregateDeviceSubDevicesDrift (const juce::String& aggregateName, bool isInput);
    // Makes the named device the aggregate's clock; the write's status, 0 when nothing was written.
    OSStatus setAggregateDeviceMasterClock (const juce::String& aggregateName, unsigned aggregateId, bool isInput,
                                            juce::String mainDeviceName);
    void destroyAggregateDevice (const juce::StringArray& names, bool isInput);

    // The routing service the operations use; cleared by that service when it goes, and without it
    // the operations do nothing.
    VelmorAudioDeviceSettingsPanel* settingsPanel = nullptr;
    juce::StringArray inputAggregateNames;
    juce::StringArray outputAggregateNames;
    // Destroyed in reverse order at exit: the callbacks before the name lists.
    std::function<void (bool)> onDriftPending;
    std::function<void (bool)> onMasterClockPending;

private:
    VelmorAggregatedDevice() = default;
    JUCE_DECLARE_NON_COPYABLE (VelmorAggregatedDevice)
};
