/*
 * Passes the stored id and the caller's address straight to the matching AudioObject function,
 * turning every status other than kAudioHardwareNoError into a CAException that carries that
 * status. HasProperty is the one call that takes a bool from the framework instead of checking a
 * status. The class and name getters read into a local set to 0 or null, passing its size in and
 * out.
 */
#include "hal/CAHALAudioObject.h"

namespace
{
// The single point where a failing status becomes an exception, so callers never see a status
// code.
void throwIfError (OSStatus status)
{
    if (status != kAudioHardwareNoError)
        throw CAException (status);
}
} // namespace

AudioClassID CAHALAudioObject::GetClassID() const
{
    AudioClassID classID = 0;
    UInt32 size = sizeof classID;
    GetPropertyData ({ kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain }, 0,
                     nullptr, size, &classID);
    return classID;
}

CFStringRef CAHALAudioObject::CopyName() const
{
    CFStringRef name = nullptr;
    UInt32 size = sizeof name;
    GetPropertyData ({ kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain }, 0,
                     nullptr, size, &name);
    return name;
}

bool CAHALAudioObject::HasProperty (const AudioObjectPropertyAddress& inAddress) const
{
    // The framework's answer carries no status, so this call never throws; any non-zero value
    // counts as true.
    return AudioObjectHasProperty (mObjectID, &inAddress) != 0;
}

bool CAHALAudioObject::IsPropertySettable (const AudioObjectPropertyAddress& inAddress) const
{
    Boolean settable = false;
    // A failed call throws before settable is used, so the false it starts with is never returned
    // on error.
    throwIfError (AudioObjectIsPropertySettable (mObjectID, &inAddress, &settable));
    return settable != 0;
}

UInt32 CAHALAudioObject::GetPropertyDataSize (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,
                                              const void* inQualifierData) const
{
    UInt32 size = 0;
    throwIfError (AudioObjectGetPropertyDataSize (mObjectID, &inAddress, inQualifierDataSize, inQualifierData, &size));
    return size;
}

void CAHALAudioObject::GetPropertyData (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,
                                        const void* inQualifierData, UInt32& ioDataSize, void* outData) const
{
    // ioDataSize goes in as the room at outData and comes back as the number of bytes the
    // framework wrote.
    throwIfError (AudioObjectGetPropertyData (mObjectID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize,
                                              outData));
}

void CAHALAudioObject::SetPropertyData (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,
                                        const void* inQualifierData, UInt32 inDataSize, const void* inData)
{
    throwIfError (AudioObjectSetPropertyData (mObjectID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                              inData));
}

void CAHALAudioObject::AddPropertyListener (const AudioObjectPropertyAddress& inAddress,
                                            AudioObjectPropertyListenerProc inListenerProc, void* inClientData)
{
    throwIfError (AudioObjectAddPropertyListener (mObjectID, &inAddress, inListenerProc, inClientData));
}

void CAHALAudioObject::RemovePropertyListener (const AudioObjectPropertyAddress& inAddress,
                                               AudioObjectPropertyListenerProc inListenerProc, void* inClientData)
{
    throwIfError (AudioObjectRemovePropertyListener (mObjectID, &inAddress, inListenerProc, inClientData));
}
