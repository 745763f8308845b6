/* The Core Audio, host-time and dispatch headers are plain C: a driver written in C builds against them. */
#include <AudioToolbox/AudioServices.h>
#include <CoreAudio/CoreAudio.h>
#include <dispatch/dispatch.h>
#include <mach/mach_time.h>

_Static_assert(sizeof(AudioStreamBasicDescription) == 40, "stream format size");
_Static_assert(sizeof(AudioServerPlugInCustomPropertyInfo) == 12, "custom property entry size");
_Static_assert(sizeof(AudioChannelLayout) == 32, "channel layout size");

int pravelCoreAudioHeadersCompileAsC(void)
{
    AudioObjectPropertyAddress address = { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                           kAudioObjectPropertyElementMain };
    return address.mSelector == kAudioPlugInPropertyDeviceList ? 1 : 0;
}
