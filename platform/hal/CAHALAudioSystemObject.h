#pragma once

#include "hal/CAHALAudioObject.h"

class CAHALAudioSystemObject : public CAHALAudioObject
{
public:
    CAHALAudioSystemObject() : CAHALAudioObject (kAudioObjectSystemObject) {}

    UInt32 GetNumberAudioDevices() const;
    // Fills up to ioNumberAudioDevices ids and sets it to the number written.
    void GetAudioDevices (UInt32& ioNumberAudioDevices, AudioObjectID* outAudioDevices) const;
    AudioObjectID GetAudioDeviceForUID (CFStringRef inUID) const; // kAudioObjectUnknown when none

    AudioObjectID GetDefaultAudioDevice (bool inIsInput, bool inIsSystem) const;
    void SetDefaultAudioDevice (bool inIsInput, bool inIsSystem, AudioObjectID inNewDefaultDevice);
};
