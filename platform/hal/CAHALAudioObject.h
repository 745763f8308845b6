/*
 * Declares the base wrapper: it stores one object id, gives typed reads of the class and name, and
 * forwards property queries, reads, writes and listener registration for that id, passing
 * qualifier data through untouched.
 */
#pragma once

// Thin owners of an audio object id whose calls throw CAException on any status other than 0, for
// code that wraps its audio-system calls in catch-all handlers.

#include <CoreAudio/AudioHardware.h>

#include "CAException.h"

class CAHALAudioObject
{
public:
    explicit CAHALAudioObject (AudioObjectID inObjectID) : mObjectID (inObjectID) {}
    virtual ~CAHALAudioObject() = default;

    AudioObjectID GetObjectID() const { return mObjectID; }
    // Points the wrapper at another object; no check is made that the id exists.
    void SetObjectID (AudioObjectID inObjectID) { mObjectID = inObjectID; }
    AudioClassID GetClassID() const;
    CFStringRef CopyName() const; // the caller releases it

    bool HasProperty (const AudioObjectPropertyAddress& inAddress) const;
    bool IsPropertySettable (const AudioObjectPropertyAddress& inAddress) const;
    // The qualifier defaults to none, for properties that need no qualifier.
    UInt32 GetPropertyDataSize (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize = 0,
                                const void* inQualifierData = nullptr) const;
    void GetPropertyData (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,
                          const void* inQualifierData, UInt32& ioDataSize, void* outData) const;
    void SetPropertyData (const AudioObjectPropertyAddress& inAddress, UInt32 inQualifierDataSize,
                          const void* inQualifierData, UInt32 inDataSize, const void* inData);

    void AddPropertyListener (const AudioObjectPropertyAddress& inAddress, AudioObjectPropertyListenerProc inListenerProc,
                              void* inClientData);
    void RemovePropertyListener (const AudioObjectPropertyAddress& inAddress,
                                 AudioObjectPropertyListenerProc inListenerProc, void* inClientData);

protected:
    // Protected so that subclasses can test it after construction, as the device's UID constructor
    // does.
    AudioObjectID mObjectID;
};
