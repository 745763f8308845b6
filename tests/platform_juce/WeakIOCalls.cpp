// Until the simulated server runs IO, its IO calls answer "unsupported"; the server's own
// definitions replace these as soon as it has them.
#include <CoreAudio/AudioHardware.h>

extern "C" {
__attribute__ ((weak)) OSStatus AudioDeviceCreateIOProcID (AudioObjectID, AudioDeviceIOProc, void*, AudioDeviceIOProcID*)
{
    return kAudioHardwareUnsupportedOperationError;
}
__attribute__ ((weak)) OSStatus AudioDeviceDestroyIOProcID (AudioObjectID, AudioDeviceIOProcID)
{
    return kAudioHardwareUnsupportedOperationError;
}
__attribute__ ((weak)) OSStatus AudioDeviceStart (AudioObjectID, AudioDeviceIOProcID)
{
    return kAudioHardwareUnsupportedOperationError;
}
__attribute__ ((weak)) OSStatus AudioDeviceStop (AudioObjectID, AudioDeviceIOProcID)
{
    return kAudioHardwareUnsupportedOperationError;
}
}
