#include "devices/VelmorAudioDeviceSettingsPanel.h"

double VelmorAudioDeviceSettingsPanel::getMasterClockSampleRate() const
{
    return masterClockNominalSampleRate > 0.0 ? masterClockNominalSampleRate : 44100.0;
}
