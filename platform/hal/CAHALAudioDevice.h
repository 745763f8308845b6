/*
 * Wraps a device id with typed accessors for its identity, stream channels, sample rate and
 * per-channel volume and mute, each turning a failing status into CAException.
 */
#pragma once

#include "hal/CAHALAudioObject.h"

class CAHALAudioDevice : public CAHALAudioObject
{
public:
    // Takes the id as given, without checking that a device has it; only the UID constructor
    // checks.
    explicit CAHALAudioDevice (AudioObjectID inAudioDevice) : CAHALAudioObject (inAudioDevice) {}
    explicit CAHALAudioDevice (CFStringRef inUID); // throws when no device has that UID

    CFStringRef CopyDeviceUID() const; // the caller releases it
    bool IsAlive() const;
    // Sums the channels over every stream of the chosen direction.
    UInt32 GetTotalNumberChannels (bool inIsInput) const;

    Float64 GetNominalSampleRate() const;
    void SetNominalSampleRate (Float64 inSampleRate);

    // inChannel is used as the property element within the given scope.
    bool HasVolumeControl (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    bool VolumeControlIsSettable (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    Float32 GetVolumeControlScalarValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    Float32 GetVolumeControlDecibelValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    void SetVolumeControlScalarValue (AudioObjectPropertyScope inScope, UInt32 inChannel, Float32 inValue);
    void SetVolumeControlDecibelValue (AudioObjectPropertyScope inScope, UInt32 inChannel, Float32 inValue);

    bool HasMuteControl (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    bool MuteControlIsSettable (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    bool GetMuteControlValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const;
    void SetMuteControlValue (AudioObjectPropertyScope inScope, UInt32 inChannel, bool inValue);
};
