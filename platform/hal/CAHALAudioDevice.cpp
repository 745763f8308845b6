/*
 * Turns device properties into typed reads and writes by building a property address and handing
 * it to the base class's calls, which throw CAException on a failing status. Device-wide
 * properties use the global scope and main element, while volume and mute take the caller's scope
 * and use the channel as the element. A getter reads into a zeroed local whose size goes in and
 * out, so it never returns that default after a read that failed.
 */
#include "hal/CAHALAudioDevice.h"

#include "hal/CAHALAudioSystemObject.h"

#include <vector>

namespace
{
// Address of a device-wide property (global scope, main element), for the getters below that take
// no scope or channel.
AudioObjectPropertyAddress global (AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}
} // namespace

// Looks the device up by UID through a temporary system object and adopts the id it gets; an id of
// kAudioObjectUnknown becomes kAudioHardwareBadDeviceError, so no wrapper is left holding an
// unusable id.
CAHALAudioDevice::CAHALAudioDevice (CFStringRef inUID)
    : CAHALAudioObject (CAHALAudioSystemObject().GetAudioDeviceForUID (inUID))
{
    if (mObjectID == kAudioObjectUnknown)
        throw CAException (kAudioHardwareBadDeviceError);
}

CFStringRef CAHALAudioDevice::CopyDeviceUID() const
{
    CFStringRef uid = nullptr;
    UInt32 size = sizeof uid;
    GetPropertyData (global (kAudioDevicePropertyDeviceUID), 0, nullptr, size, &uid);
    return uid;
}

bool CAHALAudioDevice::IsAlive() const
{
    UInt32 alive = 0;
    UInt32 size = sizeof alive;
    GetPropertyData (global (kAudioDevicePropertyDeviceIsAlive), 0, nullptr, size, &alive);
    // Any non-zero value counts as alive.
    return alive != 0;
}

UInt32 CAHALAudioDevice::GetTotalNumberChannels (bool inIsInput) const
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyStreamConfiguration,
                                               inIsInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                               kAudioObjectPropertyElementMain };
    // Two steps: ask how many bytes the stream configuration of that direction takes, then read it
    // and add up the channels of every buffer; for example, buffers of 2 and 1 channels give 3.
    UInt32 size = GetPropertyDataSize (address);
    // The storage is zero-filled and at least one AudioBufferList long, so when the device reports
    // less data than that, mNumberBuffers reads as 0 and the count as 0.
    std::vector<unsigned char> storage (std::max<UInt32> (size, sizeof (AudioBufferList)));
    GetPropertyData (address, 0, nullptr, size, storage.data());
    const auto* list = reinterpret_cast<const AudioBufferList*> (storage.data());
    UInt32 channels = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        channels += list->mBuffers[i].mNumberChannels;
    return channels;
}

Float64 CAHALAudioDevice::GetNominalSampleRate() const
{
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    GetPropertyData (global (kAudioDevicePropertyNominalSampleRate), 0, nullptr, size, &rate);
    return rate;
}

void CAHALAudioDevice::SetNominalSampleRate (Float64 inSampleRate)
{
    SetPropertyData (global (kAudioDevicePropertyNominalSampleRate), 0, nullptr, sizeof inSampleRate, &inSampleRate);
}

bool CAHALAudioDevice::HasVolumeControl (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    // The channel is used as the property element, so 0 asks about the main element rather than
    // one channel; HasProperty answers false instead of throwing.
    return HasProperty ({ kAudioDevicePropertyVolumeScalar, inScope, inChannel });
}

bool CAHALAudioDevice::VolumeControlIsSettable (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    return IsPropertySettable ({ kAudioDevicePropertyVolumeScalar, inScope, inChannel });
}

Float32 CAHALAudioDevice::GetVolumeControlScalarValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    Float32 value = 0;
    UInt32 size = sizeof value;
    GetPropertyData ({ kAudioDevicePropertyVolumeScalar, inScope, inChannel }, 0, nullptr, size, &value);
    return value;
}

Float32 CAHALAudioDevice::GetVolumeControlDecibelValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    Float32 value = 0;
    UInt32 size = sizeof value;
    GetPropertyData ({ kAudioDevicePropertyVolumeDecibels, inScope, inChannel }, 0, nullptr, size, &value);
    return value;
}

void CAHALAudioDevice::SetVolumeControlScalarValue (AudioObjectPropertyScope inScope, UInt32 inChannel, Float32 inValue)
{
    SetPropertyData ({ kAudioDevicePropertyVolumeScalar, inScope, inChannel }, 0, nullptr, sizeof inValue, &inValue);
}

void CAHALAudioDevice::SetVolumeControlDecibelValue (AudioObjectPropertyScope inScope, UInt32 inChannel, Float32 inValue)
{
    SetPropertyData ({ kAudioDevicePropertyVolumeDecibels, inScope, inChannel }, 0, nullptr, sizeof inValue, &inValue);
}

bool CAHALAudioDevice::HasMuteControl (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    return HasProperty ({ kAudioDevicePropertyMute, inScope, inChannel });
}

bool CAHALAudioDevice::MuteControlIsSettable (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    return IsPropertySettable ({ kAudioDevicePropertyMute, inScope, inChannel });
}

bool CAHALAudioDevice::GetMuteControlValue (AudioObjectPropertyScope inScope, UInt32 inChannel) const
{
    UInt32 value = 0;
    UInt32 size = sizeof value;
    GetPropertyData ({ kAudioDevicePropertyMute, inScope, inChannel }, 0, nullptr, size, &value);
    return value != 0;
}

void CAHALAudioDevice::SetMuteControlValue (AudioObjectPropertyScope inScope, UInt32 inChannel, bool inValue)
{
    // Mute travels as a UInt32, so the bool is written as 1 or 0 and any non-zero value reads back
    // as true.
    const UInt32 value = inValue ? 1 : 0;
    SetPropertyData ({ kAudioDevicePropertyMute, inScope, inChannel }, 0, nullptr, sizeof value, &value);
}
