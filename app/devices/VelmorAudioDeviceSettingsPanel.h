#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The device-routing service. So far it holds only the master clock's sample rate, which the
// session file records and restores.
class VelmorAudioDeviceSettingsPanel : public juce::Component
{
public:
    VelmorAudioDeviceSettingsPanel() = default;

    // The nominal sample rate of the master-clock device; 44100 when no master clock is set.
    double getMasterClockSampleRate() const;

    // The master-clock device's nominal rate as the audio system reports it; 0 while no master
    // clock device is chosen.
    double masterClockNominalSampleRate = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioDeviceSettingsPanel)
};
