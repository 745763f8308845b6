// The driver protocol: custom properties through which the application manages the virtual devices.
#include "OrbrookCFHelpers.h"
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <CoreAudio/AudioHardware.h>

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace orbrook;

bool isSetSelector (AudioObjectPropertySelector s)
{
    switch (s)
    {
        case kOrbrookSelector_CreateDriver:
        case kOrbrookSelector_DeleteDriver:
        case kOrbrookSelector_RenameDriver:
        case kOrbrookSelector_TurnOn:
        case kOrbrookSelector_TurnOff:
        case kOrbrookSelector_IsHidden:
        case kOrbrookSelector_IsVisible:
        case kOrbrookSelector_NumChannels:
        case kOrbrookSelector_ApplicationsVolumes:
        case kOrbrookSelector_ApplicationsRouting:
            return true;
        default:
            return false;
    }
}

namespace
{
// Builds an address for the main element, in global scope unless a scope is given.
constexpr AudioObjectPropertyAddress globalAddress (AudioObjectPropertySelector selector,
                                                    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    return { selector, scope, kAudioObjectPropertyElementMain };
}

// A notification on the plug-in object that its device list changed. It is queued whenever a
// device is created, deleted, turned on or off, hidden or shown.
PendingNotification deviceListChanged()
{
    return { kObjectID_PlugIn, { globalAddress (kAudioPlugInPropertyDeviceList) } };
}

// One device message element.
struct DeviceElement
{
    // Filled by copyCFStringToUTF8 and not initialised otherwise, so name and uid are used only
    // once namesConverted is true.
    char name[kMaxStringBytes];
    char uid[kMaxStringBytes];
    // True only when both "nam" and "uid" converted; every handler rejects an element for which it
    // is false.
    bool namesConverted = false;
    // Channels and sampleRate start at 0 and are read only by the handlers that need them:
    // creation reads both, a channel change reads channels.
    SInt32 channels = 0;
    Float64 sampleRate = 0.0;
};

void readNames (CFDictionaryRef dict, DeviceElement& element)
{
    // Both conversions run even when the first fails, and the result is combined afterwards.
    const bool nameOk = copyCFStringToUTF8 (valueFor (dict, "nam"), element.name);
    const bool uidOk = copyCFStringToUTF8 (valueFor (dict, "uid"), element.uid);
    element.namesConverted = nameOk && uidOk;
}

bool isDictionary (CFTypeRef value)
{
    // The null test comes first because CFGetTypeID must not be given a null reference.
    return value != nullptr && CFGetTypeID (value) == CFDictionaryGetTypeID();
}

// Calls visit (dict) for each dictionary of a message, in order; other elements are skipped.
// Stops at, and returns, the first status other than kAudioHardwareNoError.
template <typename Visit>
OSStatus forEachDictionary (CFArrayRef elements, Visit&& visit)
{
    const CFIndex count = CFArrayGetCount (elements);
    for (CFIndex i = 0; i < count; ++i)
    {
        CFTypeRef value = CFArrayGetValueAtIndex (elements, i);
        // A message holding no dictionaries visits nothing and succeeds with nothing changed.
        if (! isDictionary (value))
            continue;
        const OSStatus status = visit ((CFDictionaryRef) value);
        // Changes made by earlier elements are not undone when a later element fails.
        if (status != kAudioHardwareNoError)
            return status;
    }
    return kAudioHardwareNoError;
}

// Numbers that reach an allocation or a division are checked for the whole message before anything changes.
bool numbersAreValid (CFArrayRef elements, AudioObjectPropertySelector selector)
{
    // Only creation and channel changes carry numbers. Creation needs both "nch" and "smrt"; a
    // channel change needs only "nch".
    const bool needsChannels = selector == kOrbrookSelector_CreateDriver || selector == kOrbrookSelector_NumChannels;
    const bool needsRate = selector == kOrbrookSelector_CreateDriver;
    if (! needsChannels && ! needsRate)
        return true;

    const OSStatus status = forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        SInt32 channels = 0;
        // A missing or unreadable "nch" fails the whole message, the same as an out-of-range one.
        // For example, if the second of two creation elements lacks "nch", the first is not
        // created either.
        if (needsChannels && (! readSInt32 (dict, "nch", channels) || channels < kMinChannels || channels > kMaxChannels))
            return kAudioHardwareIllegalOperationError;
        Float64 rate = 0.0;
        // The rate must be one that isSupportedSampleRate accepts. A missing "smrt" is rejected
        // too.
        if (needsRate && (! readFloat64 (dict, "smrt", rate) || ! isSupportedSampleRate (rate)))
            return kAudioHardwareIllegalOperationError;
        return kAudioHardwareNoError;
    });
    return status == kAudioHardwareNoError;
}

bool uidIsTaken (const char* uid)
{
    // The control device's UID is compared directly, so a new device cannot take it.
    return findDeviceByUID (uid) != 0 || std::strcmp (uid, mapDeviceId[kObjectID_ControlDevice].uid) == 0;
}

//==============================================================================
// 'newd' and 'deld'. Caller holds the driver-wide lock.
OSStatus createOrDeleteDevices (CFArrayRef elements, bool create, bool& changed)
{
    return forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        DeviceElement element;
        readNames (dict, element);
        // The channel and rate values were already checked by numbersAreValid under the same lock.
        readSInt32 (dict, "nch", element.channels);
        readFloat64 (dict, "smrt", element.sampleRate);
        if (! element.namesConverted)
            return kAudioHardwareBadObjectError;

        if (create)
        {
            // A UID names one device: a second device with it could never be found.
            if (uidIsTaken (element.uid))
                return kAudioHardwareBadObjectError;
            // An id of 0 is treated as having no id to give, and it fails this element.
            const AudioObjectID deviceId = nextDeviceIdToCreate();
            if (deviceId == 0)
                return kAudioHardwareBadObjectError;

            // The creation time is the local time of this call. It is stored with the record and
            // later reported as format1 to format6.
            const time_t now = time (nullptr);
            struct tm created {};
            localtime_r (&now, &created);
            if (! fillNewDevice (deviceId, element.uid, element.name, element.channels, element.sampleRate, true, true,
                                 created))
                return kAudioHardwareBadObjectError;
            // Set as each device is made, so the caller still announces and saves the list when a
            // later element fails.
            changed = true;
        }
        else if (const AudioObjectID deviceId = findDeviceByUID (element.uid))
        {
            // Deleting a UID that matches no device is silently skipped and is not an error.
            resetMapDeviceId (deviceId);
            changed = true;
        }
        return kAudioHardwareNoError;
    });
}

// 'rnam'. Caller holds the driver-wide lock.
OSStatus renameDevices (CFArrayRef elements, PendingNotifications& notifications)
{
    return forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        DeviceElement element;
        readNames (dict, element);
        // A name that fails to convert gives kAudioHardwareIllegalOperationError here, where the
        // other handlers give kAudioHardwareBadObjectError.
        if (! element.namesConverted)
            return kAudioHardwareIllegalOperationError;

        if (const AudioObjectID deviceId = findDeviceByUID (element.uid))
        {
            auto& record = mapDeviceId[deviceId];
            copyDeviceString (record.name, element.name);
            // Each renamed device gets its own notification on its own object, not the plug-in's
            // device-list notice.
            notifications.push_back ({ deviceId, { kOrbrookDriverNameUpdateAddress } });
        }
        // The list is saved once for every dictionary, even when the UID matched no device.
        Orbrook::SaveDriversList();
        return kAudioHardwareNoError;
    });
}

// 'don ', 'doff', 'hddn' and 'vsbl'. Caller holds the driver-wide lock.
OSStatus switchDevices (CFArrayRef elements, AudioObjectPropertySelector selector, PendingNotifications& notifications)
{
    // The selector picks the flag and its target value. For example, 'hddn' gives aliveSwitch
    // false and wanted false, so isNotHidden is set to false. 'don ' gives true and true, so
    // isAlive is set to true.
    const bool aliveSwitch = selector == kOrbrookSelector_TurnOn || selector == kOrbrookSelector_TurnOff;
    const bool wanted = selector == kOrbrookSelector_TurnOn || selector == kOrbrookSelector_IsVisible;

    return forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        DeviceElement element;
        readNames (dict, element);
        if (! element.namesConverted)
            return kAudioHardwareBadObjectError;

        const AudioObjectID deviceId = findDeviceByUID (element.uid);
        if (deviceId == 0)
            return kAudioHardwareNoError;
        auto& record = mapDeviceId[deviceId];
        bool& flag = aliveSwitch ? record.isAlive : record.isNotHidden;
        // Asking for the state a device already has fails the message, though devices switched by
        // earlier elements stay switched.
        if (flag == wanted)
            return kAudioHardwareBadObjectError;

        flag = wanted;
        if (aliveSwitch)
            Orbrook::numAudioDevices += wanted ? 1 : -1;
        notifications.push_back (deviceListChanged());
        Orbrook::SaveDriversList();
        return kAudioHardwareNoError;
    });
}

// A channel change waiting for the host to perform it.
struct ChannelChangeRequest
{
    AudioObjectID deviceId;
    // The ticket from stageChannelCount, passed back unchanged with the host configuration
    // request.
    UInt64 ticket;
};

// 'uncl'. Caller holds the driver-wide lock. IO in flight keeps the count it started with: the new count
// and its ring wait for the host's configuration change, which runs with the device's IO stopped.
OSStatus changeChannelCounts (CFArrayRef elements, std::vector<ChannelChangeRequest>& requests)
{
    return forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        DeviceElement element;
        readNames (dict, element);
        readSInt32 (dict, "nch", element.channels);
        if (! element.namesConverted)
            return kAudioHardwareBadObjectError;

        const AudioObjectID deviceId = findDeviceByUID (element.uid);
        if (deviceId == 0)
            return kAudioHardwareNoError;
        UInt64 ticket = 0;
        // Only a staged count needs the host. Unchanged and dropped outcomes need nothing further,
        // and a failed one aborts the message.
        switch (stageChannelCount (deviceId, element.channels, ticket))
        {
            case ChannelCountStage::failed:
                return kAudioHardwareBadObjectError;
            case ChannelCountStage::staged:
                requests.push_back ({ deviceId, ticket });
                break;
            case ChannelCountStage::unchanged:
            case ChannelCountStage::dropped:
                break;
        }
        return kAudioHardwareNoError;
    });
}

// 'apsv' and 'rout'. Caller holds the driver-wide lock, which also guards the client map.
void updateClients (CFArrayRef elements, AudioObjectPropertySelector selector)
{
    OrbrookClientsMap& clients = Orbrook::GetInstance()->clients();
    // Every visit returns kAudioHardwareNoError, so all dictionaries are processed and the result
    // is ignored.
    forEachDictionary (elements, [&] (CFDictionaryRef dict) -> OSStatus {
        SInt32 clientId = 0;
        // An element without a readable "cid" is skipped.
        if (! readSInt32 (dict, "cid", clientId))
            return kAudioHardwareNoError;
        if (selector == kOrbrookSelector_ApplicationsVolumes)
        {
            Float32 volume = 0.0f;
            // An element without a readable "vol" leaves that client's volume as it was.
            if (readFloat32 (dict, "vol", volume))
                clients.setApplicationVolume ((UInt32) clientId, volume);
        }
        else
        {
            SInt32 first = 0, second = 1;
            readSInt32 (dict, "rt1", first);
            readSInt32 (dict, "rt2", second);
            const UInt32 routing[2] = { (UInt32) first, (UInt32) second };
            // Both routing values go in one two-element array: "rt1" first, then "rt2".
            clients.setApplicationRouting ((UInt32) clientId, routing);
        }
        return kAudioHardwareNoError;
    });
}
} // namespace

//==============================================================================
CFArrayRef Orbrook::getDriversMapAsCACFArray()
{
    // Created with the CF create rule, so the caller owns the array. getCustomPropertyData hands
    // it on through outData.
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (array == nullptr)
        return nullptr;
    // Visits kObjectID_ControlDevice + kNumDeviceSlots, then + 2 × kNumDeviceSlots, and so on
    // below kMaxDeviceRecords. The control device's own record is never listed.
    for (AudioObjectID d = kObjectID_ControlDevice + kNumDeviceSlots; d < (AudioObjectID) kMaxDeviceRecords;
         d += kNumDeviceSlots)
    {
        deviceDesc& record = mapDeviceId[d];
        if (! record.inUse())
            continue;
        CFMutableDictionaryRef dict = newDictionary();
        // If a dictionary cannot be allocated, that device is left out of the list and no error is
        // reported.
        if (dict == nullptr)
            continue;
        setString (dict, "nam", record.name);
        setString (dict, "uid", record.uid);
        setSInt32 (dict, "nch", record.numChannels);
        setBool (dict, "liv", record.isAlive);
        // "hid" is the inverse of isNotHidden.
        setBool (dict, "hid", ! record.isNotHidden);
        for (int k = 0; k < 6; ++k)
        {
            char key[8];
            // "format6" is 7 characters plus the terminator, which fills the 8-byte key exactly.
            std::snprintf (key, sizeof (key), "format%d", k + 1);
            setSInt32 (dict, key, *creationTimeField (record.creationTime, k));
        }
        CFArrayAppendValue (array, dict);
        // The array retained the dictionary through kCFTypeArrayCallBacks, so the local reference
        // is released.
        CFRelease (dict);
    }
    return array;
}

OSStatus getCustomPropertyData (AudioObjectID deviceId, AudioObjectPropertySelector selector, UInt32 inDataSize,
                                UInt32* outDataSize, void* outData)
{
    {
        // The lock is held only for the existence check and is released before the size check.
        ScopedLock lock (gDriverWideMutex);
        if (! mapDeviceId[deviceId].inUse())
            return kAudioHardwareBadObjectError;
    }
    // Every answer is written as a CFTypeRef, so the buffer must hold at least a pointer.
    if (inDataSize < sizeof (CFTypeRef))
        return kAudioHardwareBadPropertySizeError;

    // Only the control device serves the driver list. Any other device or selector falls through
    // to an empty answer.
    if (selector == kOrbrookSelector_DriversList && deviceId == kObjectID_ControlDevice)
    {
        CFArrayRef list = nullptr;
        {
            ScopedLock lock (gDriverWideMutex);
            list = Orbrook::getDriversMapAsCACFArray();
        }
        if (list == nullptr)
            return kAudioHardwareUnspecifiedError;
        // The pointer itself is copied out, and ownership of the array passes to the caller.
        std::memcpy (outData, &list, sizeof (list));
        *outDataSize = sizeof (list);
        return kAudioHardwareNoError;
    }

    // Everything else carries no value: say so with a byte count of 0 rather than leave the caller's
    // buffer to be taken for an object.
    *outDataSize = 0;
    return kAudioHardwareNoError;
}

OSStatus setCustomPropertyData (AudioObjectID deviceId, AudioObjectPropertySelector selector, UInt32 inDataSize,
                                const void* inData)
{
    // Unknown selectors are refused before the data is touched.
    if (! isSetSelector (selector))
        return kAudioHardwareUnknownPropertyError;
    if (inDataSize < sizeof (CFTypeRef))
        return kAudioHardwareBadPropertySizeError;
    CFTypeRef message = nullptr;
    // The buffer holds a CFTypeRef. memcpy reads it without assuming the buffer is aligned.
    std::memcpy (&message, inData, sizeof (message));
    // Every handler expects an array of dictionaries, so anything else is refused here.
    if (message == nullptr || CFGetTypeID (message) != CFArrayGetTypeID())
        return kAudioHardwareIllegalOperationError;
    auto elements = (CFArrayRef) message;

    PendingNotifications notifications;
    std::vector<ChannelChangeRequest> channelChanges;
    OSStatus status = kAudioHardwareNoError;
    {
        // Every list operation serialises on the driver-wide lock, whichever device received it.
        ScopedLock lock (gDriverWideMutex);
        // Returning here releases the lock through ScopedLock, and nothing has changed yet.
        if (! mapDeviceId[deviceId].inUse())
            return kAudioHardwareBadObjectError;
        // Runs before any handler, so a bad number in any element leaves the whole list untouched.
        if (! numbersAreValid (elements, selector))
            return kAudioHardwareIllegalOperationError;

        switch (selector)
        {
            case kOrbrookSelector_CreateDriver:
            case kOrbrookSelector_DeleteDriver:
            {
                bool changed = false;
                status = createOrDeleteDevices (elements, selector == kOrbrookSelector_CreateDriver, changed);
                // Whatever an earlier element of a failed message changed is still announced and stored.
                if (status == kAudioHardwareNoError || changed)
                {
                    notifications.push_back (deviceListChanged());
                    Orbrook::SaveDriversList();
                }
                break;
            }
            case kOrbrookSelector_RenameDriver:
                status = renameDevices (elements, notifications);
                break;
            case kOrbrookSelector_TurnOn:
            case kOrbrookSelector_TurnOff:
            case kOrbrookSelector_IsHidden:
            case kOrbrookSelector_IsVisible:
                status = switchDevices (elements, selector, notifications);
                break;
            case kOrbrookSelector_NumChannels:
                status = changeChannelCounts (elements, channelChanges);
                break;
            case kOrbrookSelector_ApplicationsVolumes:
            case kOrbrookSelector_ApplicationsRouting:
                updateClients (elements, selector);
                break;
            default:
                // Reached only by a selector that isSetSelector accepts but this switch does not
                // handle.
                return kAudioHardwareUnknownPropertyError;
        }
    }

    // The host may call straight back into the driver: tell it only once the lock is released.
    sendNotifications (notifications);
    // Each staged count is requested only after the lock is released, carrying its ticket. The
    // host then applies it with that device's IO stopped.
    for (const auto& change : channelChanges)
        requestConfigurationChange (change.deviceId, kChannelCountChangeAction, change.ticket);
    // This is the first failing element's status, even though earlier changes were kept and
    // announced.
    return status;
}
