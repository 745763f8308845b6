/*
    The hardware-service properties of the audio toolbox: device properties answered by the audio
    server on behalf of the device (the main volume of a multichannel output, its balance).
*/
#ifndef PRAVEL_AUDIOTOOLBOX_AUDIOSERVICES_H
#define PRAVEL_AUDIOTOOLBOX_AUDIOSERVICES_H

#pragma GCC system_header   /* four-character constants are multi-character literals */

#include <CoreAudio/AudioHardware.h>

#if defined(__cplusplus)
extern "C" {
#endif

PRAVEL_CA_ENUM(AudioObjectPropertySelector)
{
    kAudioHardwareServiceProperty_ServiceRestarted         = 'srst',
    kAudioHardwareServiceDeviceProperty_VirtualMainVolume  = 'vmvc',
    kAudioHardwareServiceDeviceProperty_VirtualMasterVolume = kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
    kAudioHardwareServiceDeviceProperty_VirtualMainBalance = 'vmbl',
    kAudioHardwareServiceDeviceProperty_VirtualMasterBalance = kAudioHardwareServiceDeviceProperty_VirtualMainBalance
};

#if defined(__cplusplus)
}
#endif

#endif
