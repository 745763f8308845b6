/*
 * Answers and sets the system object's properties using the audio server: the visible device list,
 * the three default devices, UID-to-device lookups and the plug-in list. read serves both passes
 * of a PropertyReply, first measuring the size and then filling the client's buffer. Selectors it
 * does not handle fall through to the common object properties. Only the default-device selectors
 * are settable, and a write hands the new device id to the server.
 */
#include "hal/SystemObject.h"

#include "hal/AudioServer.h"
#include "hal/PlugInHost.h"

namespace pravel::hal
{
// These three selectors are the only ones settable on the system object, and read answers all
// three through defaultDevice.
static bool isDefaultDeviceSelector (AudioObjectPropertySelector selector)
{
    return selector == kAudioHardwarePropertyDefaultInputDevice || selector == kAudioHardwarePropertyDefaultOutputDevice
        || selector == kAudioHardwarePropertyDefaultSystemOutputDevice;
}

// The system object's properties live in the global scope; the wildcard scope reaches them too.
static bool globalScope (const AudioObjectPropertyAddress& address)
{
    return scopeMatches (address.mScope, kAudioObjectPropertyScopeGlobal);
}

OSStatus SystemObject::read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                             PropertyReply& reply)
{
    // An address in any other scope is refused before its selector is examined, so even the common
    // properties answer only in the global or wildcard scope.
    if (! globalScope (address))
        return kAudioHardwareUnknownPropertyError;

    switch (address.mSelector)
    {
        case kAudioHardwarePropertyDevices:
        {
            // The measured size is the whole visible list. The copy below can write fewer ids, and
            // the size it sets always matches the count actually written.
            if (reply.measuring())
            {
                reply.setSize (server.visibleDeviceCount() * (UInt32) sizeof (AudioObjectID));
                return kAudioHardwareNoError;
            }
            // Capacity is rounded down to whole ids: a 10-byte buffer holds two 4-byte ids, and
            // its last 2 bytes stay untouched.
            const UInt32 room = reply.capacity() / (UInt32) sizeof (AudioObjectID);
            const UInt32 written = server.copyVisibleDeviceIDs (static_cast<AudioObjectID*> (reply.destination()), room);
            reply.setSize (written * (UInt32) sizeof (AudioObjectID));
            return kAudioHardwareNoError;
        }

        case kAudioHardwarePropertyDefaultInputDevice:
        case kAudioHardwarePropertyDefaultOutputDevice:
        case kAudioHardwarePropertyDefaultSystemOutputDevice:
            // The selector itself tells the server which of the three defaults to return.
            return reply.scalar<AudioObjectID> (server.defaultDevice (address.mSelector));

        case kAudioHardwarePropertyDeviceForUID:
        {
            // An AudioValueTranslation from a CFString reference to a device id.
            if (reply.measuring())
                return reply.scalar (AudioValueTranslation {});
            // The translation struct arrives in the data buffer, so its size must match exactly.
            // Its input must be one CFStringRef and its output room one AudioObjectID, with
            // neither pointer null.
            if (reply.capacity() != sizeof (AudioValueTranslation))
                return kAudioHardwareBadPropertySizeError;
            auto* translation = static_cast<AudioValueTranslation*> (reply.destination());
            if (translation->mInputDataSize != sizeof (CFStringRef) || translation->mOutputDataSize != sizeof (AudioObjectID)
                || translation->mInputData == nullptr || translation->mOutputData == nullptr)
                return kAudioHardwareBadPropertySizeError;
            const auto uid = *static_cast<const CFStringRef*> (translation->mInputData);
            const AudioObjectID found = server.deviceForUID (stringFromCF (uid));
            // The found id goes into the client's output area, while the reply size stays that of
            // the whole translation struct.
            std::memcpy (translation->mOutputData, &found, sizeof found);
            reply.setSize (sizeof (AudioValueTranslation));
            return kAudioHardwareNoError;
        }

        case kAudioHardwarePropertyTranslateUIDToDevice:
        {
            // Unlike DeviceForUID, this selector takes the UID as the qualifier and returns the id
            // as the property value itself.
            if (reply.measuring())
                return reply.scalar<AudioObjectID> (0);
            if (qualifierSize != sizeof (CFStringRef) || qualifier == nullptr)
                return kAudioHardwareBadPropertySizeError;
            const auto uid = *static_cast<const CFStringRef*> (qualifier);
            return reply.scalar<AudioObjectID> (server.deviceForUID (stringFromCF (uid)));
        }

        case kAudioHardwarePropertyPlugInList:
        {
            std::vector<AudioObjectID> ids;
            // The ids are collected into a temporary vector in the server's plug-in order before
            // being handed to reply.list.
            for (auto& p : server.plugIns())
                ids.push_back (p->plugInObjectID());
            return reply.list (ids.data(), ids.size());
        }

        // Remaining selectors are treated as common object properties, answered with the base
        // object class and no owner.
        default: return readCommon (address, kAudioObjectClassID, kAudioObjectUnknown, reply);
    }
}

bool SystemObject::settable (const AudioObjectPropertyAddress& address)
{
    return isDefaultDeviceSelector (address.mSelector);
}

OSStatus SystemObject::write (const AudioObjectPropertyAddress& address, UInt32, const void*, UInt32 size,
                              const void* data)
{
    AudioObjectID device = 0;
    // A nonzero status from readValue is returned at once, leaving the defaults unchanged.
    // Otherwise the selector chooses which default setDefaultDevice changes.
    if (const OSStatus status = readValue (size, data, device))
        return status;
    return server.setDefaultDevice (address.mSelector, device);
}
} // namespace pravel::hal
