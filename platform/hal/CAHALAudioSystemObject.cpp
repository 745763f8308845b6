/*
 * Wraps the HAL system object's device list, lookup by UID and default-device properties as typed
 * calls. Each method builds a global-scope, main-element address and passes it through the
 * inherited property read and write calls. The device count is derived from the byte size of the
 * list, so a caller sizes its array with GetNumberAudioDevices before calling GetAudioDevices.
 */
#include "hal/CAHALAudioSystemObject.h"

namespace
{
AudioObjectPropertyAddress defaultDeviceAddress (bool isInput, bool isSystem)
{
    // Input takes precedence over the system flag: (true, true) selects the default input device.
    // isSystem only chooses between the system-output default and the ordinary output default.
    const AudioObjectPropertySelector selector = isInput ? kAudioHardwarePropertyDefaultInputDevice
                                               : isSystem ? kAudioHardwarePropertyDefaultSystemOutputDevice
                                                          : kAudioHardwarePropertyDefaultOutputDevice;
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

const AudioObjectPropertyAddress devicesAddress { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                  kAudioObjectPropertyElementMain };
} // namespace

UInt32 CAHALAudioSystemObject::GetNumberAudioDevices() const
{
    // Byte size divided by the id size: 32 bytes of ids give 8 devices.
    return GetPropertyDataSize (devicesAddress) / (UInt32) sizeof (AudioObjectID);
}

void CAHALAudioSystemObject::GetAudioDevices (UInt32& ioNumberAudioDevices, AudioObjectID* outAudioDevices) const
{
    // The caller's count becomes a byte capacity, the read shrinks size to the bytes written, and
    // the division turns it back into a count: room for 10 with 6 written leaves 6.
    UInt32 size = ioNumberAudioDevices * (UInt32) sizeof (AudioObjectID);
    GetPropertyData (devicesAddress, 0, nullptr, size, outAudioDevices);
    ioNumberAudioDevices = size / (UInt32) sizeof (AudioObjectID);
}

AudioObjectID CAHALAudioSystemObject::GetAudioDeviceForUID (CFStringRef inUID) const
{
    AudioObjectID device = kAudioObjectUnknown;
    // The translation carries the address of the UID as its input and the address of device as its
    // output; device starts as kAudioObjectUnknown, so an unanswered lookup returns that.
    AudioValueTranslation translation { &inUID, sizeof (CFStringRef), &device, sizeof (AudioObjectID) };
    UInt32 size = sizeof translation;
    GetPropertyData ({ kAudioHardwarePropertyDeviceForUID, kAudioObjectPropertyScopeGlobal,
                       kAudioObjectPropertyElementMain },
                     0, nullptr, size, &translation);
    return device;
}

AudioObjectID CAHALAudioSystemObject::GetDefaultAudioDevice (bool inIsInput, bool inIsSystem) const
{
    AudioObjectID device = kAudioObjectUnknown;
    UInt32 size = sizeof device;
    GetPropertyData (defaultDeviceAddress (inIsInput, inIsSystem), 0, nullptr, size, &device);
    return device;
}

void CAHALAudioSystemObject::SetDefaultAudioDevice (bool inIsInput, bool inIsSystem, AudioObjectID inNewDefaultDevice)
{
    SetPropertyData (defaultDeviceAddress (inIsInput, inIsSystem), 0, nullptr, sizeof inNewDefaultDevice,
                     &inNewDefaultDevice);
}
