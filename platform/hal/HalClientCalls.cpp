// The HAL client calls, answered by the simulated audio server.

#include "hal/AudioServer.h"
#include "hal/Diagnostics.h"

using pravel::hal::AudioServer;
using pravel::hal::test::Call;
namespace diagnostics = pravel::hal::diagnostics;

namespace
{
// Runs one property call against the object; unknown (or stale) ids answer '!obj'.
template <typename Operation>
OSStatus onObject (Call call, AudioObjectID id, const AudioObjectPropertyAddress* address, Operation&& operation)
{
    OSStatus status = kAudioHardwareNoError;
    if (diagnostics::checkFault (call, id, address, status))
        return status;

    if (address == nullptr)
        status = kAudioHardwareIllegalOperationError;
    else if (auto object = AudioServer::acquire()->find (id))
        status = operation (*object);
    else
        status = kAudioHardwareBadObjectError;

    diagnostics::journal (call, id, address, status);
    return status;
}
} // namespace

extern "C" {

void AudioObjectShow (AudioObjectID) {}

Boolean AudioObjectHasProperty (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress)
{
    OSStatus status = 0;
    if (diagnostics::checkFault (Call::hasProperty, inObjectID, inAddress, status))
        return false;

    Boolean has = false;
    if (inAddress != nullptr)
        if (auto object = AudioServer::acquire()->find (inObjectID))
            has = object->hasProperty (*inAddress);

    diagnostics::journal (Call::hasProperty, inObjectID, inAddress, has ? 1 : 0);
    return has;
}

OSStatus AudioObjectIsPropertySettable (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        Boolean* outIsSettable)
{
    return onObject (Call::isPropertySettable, inObjectID, inAddress, [&] (pravel::hal::HalObject& object) {
        if (outIsSettable == nullptr)
            return (OSStatus) kAudioHardwareIllegalOperationError;
        Boolean settable = false;
        const OSStatus status = object.isPropertySettable (*inAddress, settable);
        if (status == kAudioHardwareNoError)
            *outIsSettable = settable;
        return status;
    });
}

OSStatus AudioObjectGetPropertyDataSize (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                         UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize)
{
    return onObject (Call::getPropertyDataSize, inObjectID, inAddress, [&] (pravel::hal::HalObject& object) {
        if (outDataSize == nullptr)
            return (OSStatus) kAudioHardwareIllegalOperationError;
        UInt32 size = 0;
        const OSStatus status = object.getPropertyDataSize (*inAddress, inQualifierDataSize, inQualifierData, size);
        if (status == kAudioHardwareNoError)
            *outDataSize = size;
        return status;
    });
}

OSStatus AudioObjectGetPropertyData (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                     UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                     void* outData)
{
    return onObject (Call::getPropertyData, inObjectID, inAddress, [&] (pravel::hal::HalObject& object) {
        if (ioDataSize == nullptr || (outData == nullptr && *ioDataSize > 0))
            return (OSStatus) kAudioHardwareIllegalOperationError;
        UInt32 size = *ioDataSize;
        const OSStatus status = object.getPropertyData (*inAddress, inQualifierDataSize, inQualifierData, size, outData);
        if (status == kAudioHardwareNoError)
            *ioDataSize = size;
        return status;
    });
}

OSStatus AudioObjectSetPropertyData (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                     UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                     const void* inData)
{
    return onObject (Call::setPropertyData, inObjectID, inAddress, [&] (pravel::hal::HalObject& object) {
        return object.setPropertyData (*inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    });
}

OSStatus AudioObjectAddPropertyListener (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                         AudioObjectPropertyListenerProc inListener, void* inClientData)
{
    return onObject (Call::addPropertyListener, inObjectID, inAddress, [&] (pravel::hal::HalObject&) {
        if (inListener == nullptr)
            return (OSStatus) kAudioHardwareIllegalOperationError;
        AudioServer::listeners().add (inObjectID, *inAddress, inListener, inClientData);
        return (OSStatus) kAudioHardwareNoError;
    });
}

OSStatus AudioObjectRemovePropertyListener (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                            AudioObjectPropertyListenerProc inListener, void* inClientData)
{
    OSStatus status = kAudioHardwareNoError;
    if (diagnostics::checkFault (Call::removePropertyListener, inObjectID, inAddress, status))
        return status;

    if (inAddress == nullptr || inListener == nullptr)
        status = kAudioHardwareIllegalOperationError;
    else if (! AudioServer::listeners().remove (inObjectID, *inAddress, inListener, inClientData)
             && AudioServer::acquire()->find (inObjectID) == nullptr)
        status = kAudioHardwareBadObjectError; // a listener of a vanished object went with it

    diagnostics::journal (Call::removePropertyListener, inObjectID, inAddress, status);
    return status;
}

OSStatus AudioHardwareUnload (void)
{
    return kAudioHardwareNoError;
}

} // extern "C"
