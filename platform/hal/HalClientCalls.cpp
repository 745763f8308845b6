// The HAL client calls, answered by the simulated audio server.

#include "hal/AggregateDevice.h"
#include "hal/AudioServer.h"
#include "hal/Diagnostics.h"
#include "hal/IOEngine.h"

#include <dispatch/dispatch.h>

using pravel::hal::AudioServer;
using pravel::hal::test::Call;
namespace diagnostics = pravel::hal::diagnostics;

namespace
{
// Runs one property call against the object; unknown (or stale) ids answer '!obj'.
template <typename Operation>
OSStatus onObject (Call call, AudioObjectID id, const AudioObjectPropertyAddress* address, Operation&& operation)
{
    // A fault injected for this call returns its status before the lookup and is not journaled.
    OSStatus status = kAudioHardwareNoError;
    if (diagnostics::checkFault (call, id, address, status))
        return status;

    // A null address is refused before the lookup, and the operation runs only for an id the
    // server finds.
    if (address == nullptr)
        status = kAudioHardwareIllegalOperationError;
    else if (auto object = AudioServer::acquire()->find (id))
        status = operation (*object);
    else
        status = kAudioHardwareBadObjectError;

    // Every call that gets this far is journaled with its final status, refusals included.
    diagnostics::journal (call, id, address, status);
    return status;
}
} // namespace

extern "C" {

void AudioObjectShow (AudioObjectID) {}

Boolean AudioObjectHasProperty (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress)
{
    OSStatus status = 0;
    // An injected fault makes the call answer false; its status is discarded.
    if (diagnostics::checkFault (Call::hasProperty, inObjectID, inAddress, status))
        return false;

    Boolean has = false;
    if (inAddress != nullptr)
        if (auto object = AudioServer::acquire()->find (inObjectID))
            has = object->hasProperty (*inAddress);

    // The journal records 1 or 0 for the answer, in place of a status.
    diagnostics::journal (Call::hasProperty, inObjectID, inAddress, has ? 1 : 0);
    return has;
}

OSStatus AudioObjectIsPropertySettable (AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        Boolean* outIsSettable)
{
    return onObject (Call::isPropertySettable, inObjectID, inAddress, [&] (pravel::hal::HalObject& object) {
        // The flag is written only on success, so the caller's value is untouched on error.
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
        // outData may be null only when the caller offers zero bytes. The size is passed in, may
        // be shrunk by the object, and is written back only on success.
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
        // The listener is added only for an object that exists, through the onObject lookup.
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

    // Removal works without the object: a listener is removed by identity even after its object is
    // gone. The answer is bad-object only when nothing was removed and the id is unknown.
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

//==================================================================================================
// Aggregate devices and IO

namespace
{
// The description's values by key text: the caller may have made it without callbacks, whose
// lookups compare keys by address only.
CFTypeRef descriptionValue (CFDictionaryRef description, const char* key)
{
    // Carries the key text and the first match through the context pointer of the C callback.
    struct Search
    {
        const char* key;
        CFTypeRef found;
    } search { key, nullptr };
    CFDictionaryApplyFunction (
        description,
        [] (const void* k, const void* v, void* context) {
            auto* s = static_cast<Search*> (context);
            // Non-string keys are skipped, and only the first string key whose text equals key is
            // kept.
            if (s->found == nullptr && k != nullptr && CFGetTypeID ((CFTypeRef) k) == CFStringGetTypeID()
                && pravel::hal::stringFromCF ((CFStringRef) k) == s->key)
                s->found = v;
        },
        &search);
    return search.found;
}

std::string stringValue (CFDictionaryRef description, const char* key)
{
    auto value = descriptionValue (description, key);
    // A missing or non-string value gives an empty string.
    return value != nullptr && CFGetTypeID (value) == CFStringGetTypeID() ? pravel::hal::stringFromCF ((CFStringRef) value)
                                                                          : std::string();
}

// True for a nonzero number or a true boolean, false otherwise. A number is converted to SInt64
// first, so 0.5 becomes 0 and counts as false.
bool flagValue (CFDictionaryRef description, const char* key)
{
    auto value = descriptionValue (description, key);
    SInt64 number = 0;
    if (value != nullptr && CFGetTypeID (value) == CFNumberGetTypeID())
        CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt64Type, &number);
    else if (value != nullptr && CFGetTypeID (value) == CFBooleanGetTypeID())
        number = CFBooleanGetValue ((CFBooleanRef) value) ? 1 : 0;
    return number != 0;
}

// Holds only a weak pointer, so a device destroyed before the delay elapses is neither kept alive
// nor published.
struct PendingPublication
{
    std::weak_ptr<pravel::hal::AggregateDevice> aggregate;
};

void publishLater (void* context)
{
    // Takes ownership of the object that was handed to dispatch_after_f and frees it on return.
    // aggregatePublicationDone runs whether or not the device still exists, pairing each
    // aggregatePublicationScheduled.
    std::unique_ptr<PendingPublication> pending (static_cast<PendingPublication*> (context));
    if (auto aggregate = pending->aggregate.lock())
        aggregate->publish();
    pravel::hal::aggregatePublicationDone();
}

pravel::hal::IOEngine* engineOf (AudioObjectID device)
{
    // Null when the id names no device.
    auto found = AudioServer::acquire()->findDevice (device);
    return found != nullptr ? found->ioEngine() : nullptr;
}

template <typename Operation>
OSStatus onEngine (Call call, AudioObjectID device, Operation&& operation)
{
    OSStatus status = kAudioHardwareNoError;
    // Engine calls pass a null address to the fault check and the journal.
    if (diagnostics::checkFault (call, device, nullptr, status))
        return status;
    auto* engine = engineOf (device);
    // An unknown device answers bad-device rather than bad-object.
    status = engine != nullptr ? operation (*engine) : kAudioHardwareBadDeviceError;
    diagnostics::journal (call, device, nullptr, status);
    return status;
}
} // namespace

extern "C" {

OSStatus AudioHardwareCreateAggregateDevice (CFDictionaryRef inDescription, AudioObjectID* outDeviceID)
{
    OSStatus status = kAudioHardwareNoError;
    if (diagnostics::checkFault (Call::createAggregateDevice, kAudioObjectUnknown, nullptr, status))
        return status;

    AudioObjectID created = kAudioObjectUnknown;
    if (inDescription == nullptr || outDeviceID == nullptr || CFGetTypeID (inDescription) != CFDictionaryGetTypeID())
        status = kAudioHardwareIllegalOperationError;
    else
    {
        const std::string uid = stringValue (inDescription, kAudioAggregateDeviceUIDKey);
        std::string name = stringValue (inDescription, kAudioAggregateDeviceNameKey);
        auto server = AudioServer::acquire();
        // An empty UID counts as taken, so creation needs a UID different from every existing
        // device's.
        bool taken = uid.empty();
        for (auto& d : server->allDevices())
            taken = taken || d->deviceUID() == uid;
        if (taken)
            status = kAudioHardwareIllegalOperationError;
        else
        {
            if (name.empty())
                name = "Aggregate Device";
            auto aggregate = std::make_shared<pravel::hal::AggregateDevice> (
                *server, AudioServer::newObjectID(), uid, name, flagValue (inDescription, kAudioAggregateDeviceIsStackedKey),
                flagValue (inDescription, kAudioAggregateDeviceIsPrivateKey));
            server->addDevice (aggregate, false);
            created = aggregate->objectID();
            *outDeviceID = created;

            // The id is usable at once; listing and lookup by UID may come a little later.
            const UInt64 delay = pravel::hal::aggregatePublicationDelay();
            // A zero delay publishes before returning; otherwise the delay is in nanoseconds, as
            // dispatch_time takes it.
            if (delay == 0)
                aggregate->publish();
            else
            {
                pravel::hal::aggregatePublicationScheduled();
                dispatch_after_f (dispatch_time (DISPATCH_TIME_NOW, (int64_t) delay),
                                  dispatch_get_global_queue (DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                  new PendingPublication { aggregate }, publishLater);
            }
        }
    }
    // The journal records the new id, or kAudioObjectUnknown when nothing was created.
    diagnostics::journal (Call::createAggregateDevice, created, nullptr, status);
    return status;
}

OSStatus AudioHardwareDestroyAggregateDevice (AudioObjectID inDeviceID)
{
    OSStatus status = kAudioHardwareNoError;
    if (diagnostics::checkFault (Call::destroyAggregateDevice, inDeviceID, nullptr, status))
        return status;
    auto server = AudioServer::acquire();
    auto device = server->findDevice (inDeviceID);
    // Only aggregate devices can be destroyed; any other device is refused with illegal-operation.
    if (device == nullptr)
        status = kAudioHardwareBadObjectError;
    else if (! device->isAggregate())
        status = kAudioHardwareIllegalOperationError;
    else
        server->removeDevice (inDeviceID);
    diagnostics::journal (Call::destroyAggregateDevice, inDeviceID, nullptr, status);
    return status;
}

OSStatus AudioDeviceCreateIOProcID (AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                    AudioDeviceIOProcID* outIOProcID)
{
    return onEngine (Call::createIOProcID, inDevice,
                     [&] (pravel::hal::IOEngine& e) { return e.createProc (inProc, inClientData, outIOProcID); });
}

OSStatus AudioDeviceDestroyIOProcID (AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID)
{
    return onEngine (Call::destroyIOProcID, inDevice, [&] (pravel::hal::IOEngine& e) { return e.destroyProc (inIOProcID); });
}

OSStatus AudioDeviceStart (AudioObjectID inDevice, AudioDeviceIOProcID inProcID)
{
    return onEngine (Call::deviceStart, inDevice, [&] (pravel::hal::IOEngine& e) { return e.start (inProcID); });
}

// The start time and flags are ignored, and the device starts at once, as with AudioDeviceStart.
OSStatus AudioDeviceStartAtTime (AudioObjectID inDevice, AudioDeviceIOProcID inProcID, AudioTimeStamp*, UInt32)
{
    return AudioDeviceStart (inDevice, inProcID);
}

OSStatus AudioDeviceStop (AudioObjectID inDevice, AudioDeviceIOProcID inProcID)
{
    return onEngine (Call::deviceStop, inDevice, [&] (pravel::hal::IOEngine& e) { return e.stop (inProcID); });
}

OSStatus AudioDeviceGetCurrentTime (AudioObjectID inDevice, AudioTimeStamp* outTime)
{
    // Not routed through onEngine, so there is no fault check and no journal entry.
    if (outTime == nullptr)
        return kAudioHardwareIllegalOperationError;
    auto* engine = engineOf (inDevice);
    return engine != nullptr ? engine->currentTime (*outTime) : kAudioHardwareBadDeviceError;
}

// Time translation and the nearest start time are not simulated; both always answer unsupported.
OSStatus AudioDeviceTranslateTime (AudioObjectID, const AudioTimeStamp*, AudioTimeStamp*)
{
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus AudioDeviceGetNearestStartTime (AudioObjectID, AudioTimeStamp*, UInt32)
{
    return kAudioHardwareUnsupportedOperationError;
}

} // extern "C"
