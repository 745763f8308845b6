// The device list in the audio server's storage, under "devices".
#include "OrbrookCFHelpers.h"
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <cstdio>
#include <cstring>

using namespace orbrook;

namespace
{
// Stored entries that could not be loaded. They are written back unchanged with every save, so a
// damaged or surplus entry never costs the user the devices stored after it. Guarded by the driver-wide lock.
CFMutableArrayRef gUnloadedEntries = nullptr;

// Appends one raw stored entry to the list that every later save writes back, and creates that
// array on first use. If the array cannot be created, the entry is dropped and will be missing
// from the next save.
void keepUnloadedEntry (CFTypeRef entry)
{
    if (gUnloadedEntries == nullptr)
        gUnloadedEntries = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (gUnloadedEntries != nullptr)
        CFArrayAppendValue (gUnloadedEntries, entry);
}

// Builds the stored form of one in-use record and returns a dictionary the caller must release. If
// any key fails to set, it releases the partial dictionary and returns null. Both channel keys get
// the same numChannels value, and readStoredDevice reads back only "channels-in".
CFMutableDictionaryRef storedDictionaryFor (deviceDesc& record)
{
    CFMutableDictionaryRef dict = newDictionary();
    if (dict == nullptr)
        return nullptr;
    bool ok = setString (dict, "name", record.name) && setString (dict, "uid", record.uid)
              && setSInt32 (dict, "channels-in", record.numChannels) && setSInt32 (dict, "channels-out", record.numChannels)
              && setBool (dict, "alive", record.isAlive) && setBool (dict, "not-hidden", record.isNotHidden);
    // Six integer fields reached through creationTimeField go under "format1" to "format6".
    // Because ok is tested on each pass, the loop stops at the first key that fails.
    for (int k = 0; ok && k < 6; ++k)
    {
        // Eight bytes fit "format", one digit and the terminator, as in "format6" plus its null.
        char key[8];
        std::snprintf (key, sizeof (key), "format%d", k + 1);
        ok = setSInt32 (dict, key, *creationTimeField (record.creationTime, k));
    }
    if (! ok)
    {
        CFRelease (dict);
        return nullptr;
    }
    return dict;
}

// One stored device, checked before it can reach the table.
struct StoredDevice
{
    char name[kMaxStringBytes];
    char uid[kMaxStringBytes];
    SInt32 channels = 0;
    bool isAlive = true;
    bool isNotHidden = true;
    struct tm creationTime {};
};

// Checks an entry in order: it must be a dictionary, both strings must convert, channels-in must
// lie within kMinChannels..kMaxChannels, and the UID must not be the control device's. Any failure
// returns false, possibly with device half filled, and the caller then keeps the raw entry
// unloaded.
bool readStoredDevice (CFTypeRef entry, StoredDevice& device)
{
    if (entry == nullptr || CFGetTypeID (entry) != CFDictionaryGetTypeID())
        return false;
    auto dict = (CFDictionaryRef) entry;
    if (! copyCFStringToUTF8 (valueFor (dict, "name"), device.name) || ! copyCFStringToUTF8 (valueFor (dict, "uid"), device.uid))
        return false;
    if (! readSInt32 (dict, "channels-in", device.channels) || device.channels < kMinChannels || device.channels > kMaxChannels)
        return false;
    if (std::strcmp (device.uid, kOrbrook_ControlDeviceUID) == 0)
        return false;
    // Missing flags default to true, the same as the field defaults.
    device.isAlive = readBool (dict, "alive", true);
    device.isNotHidden = readBool (dict, "not-hidden", true);
    for (int k = 0; k < 6; ++k)
    {
        char key[8];
        std::snprintf (key, sizeof (key), "format%d", k + 1);
        SInt32 v = 0;
        // The read result is ignored, so a missing or unreadable key does not reject the entry.
        readSInt32 (dict, key, v);
        *creationTimeField (device.creationTime, k) = v;
    }
    return true;
}

// Applies one stored device: updates the device with its UID in place, else creates it. Caller holds the lock.
bool applyStoredDevice (const StoredDevice& stored)
{
    // A UID already in the table keeps its object id and is updated in place. A changed channel
    // count reallocates the ring first; if that fails, the record is left untouched and the entry
    // is kept unloaded.
    if (const AudioObjectID existing = findDeviceByUID (stored.uid))
    {
        auto& record = mapDeviceId[existing];
        if (record.numChannels != stored.channels && ! reallocateDeviceRing (existing, stored.channels))
            return false;
        copyDeviceString (record.name, stored.name);
        // The alive count changes only on a transition. For example, an alive record loaded with
        // alive false gives -1, and loading the same state again gives 0.
        if (record.isAlive != stored.isAlive)
            Orbrook::numAudioDevices += stored.isAlive ? 1 : -1;
        record.isAlive = stored.isAlive;
        record.isNotHidden = stored.isNotHidden;
        record.creationTime = stored.creationTime;
        return true;
    }

    // A zero id is treated as no id being available, so the entry is kept unloaded.
    const AudioObjectID deviceId = nextDeviceIdToCreate();
    if (deviceId == 0)
        return false;
    // New devices from storage always start at 44100 Hz, because no rate is stored.
    return fillNewDevice (deviceId, stored.uid, stored.name, stored.channels, 44100.0, stored.isAlive, stored.isNotHidden,
                          stored.creationTime);
}
} // namespace

//==============================================================================
OSStatus Orbrook::SaveDriversList()
{
    // With no host, the array is still built but never written.
    AudioServerPlugInHostRef host = sHost.load();
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (array == nullptr)
        return paramErr;

    // Devices occupy kNumDeviceSlots consecutive ids. Starting one stride past the control device
    // leaves that device out of storage.
    for (AudioObjectID d = kObjectID_ControlDevice + kNumDeviceSlots; d < (AudioObjectID) kMaxDeviceRecords;
         d += kNumDeviceSlots)
    {
        deviceDesc& record = mapDeviceId[d];
        if (! record.inUse())
            continue;
        CFMutableDictionaryRef dict = storedDictionaryFor (record);
        if (dict == nullptr)
        {
            // One record that fails to convert aborts the whole save, so whatever storage held
            // before stays as it was.
            CFRelease (array);
            return paramErr;
        }
        CFArrayAppendValue (array, dict);
        CFRelease (dict);
    }
    // Unloaded entries go after the live devices, so they survive each save unchanged.
    if (gUnloadedEntries != nullptr)
        CFArrayAppendArray (array, gUnloadedEntries, CFRangeMake (0, CFArrayGetCount (gUnloadedEntries)));

    // The write result is not checked, so the save reports success even when there is no host.
    if (host != nullptr)
        host->WriteToStorage (host, CFSTR ("devices"), array);
    CFRelease (array);
    return kAudioHardwareNoError;
}

// Needs the host. With nothing stored it creates the default device and returns early, skipping
// the device-list notification below. A stored value that is not an array is released and
// rejected, and no device is created from it.
OSStatus Orbrook::LoadDriversList()
{
    AudioServerPlugInHostRef host = sHost.load();
    if (host == nullptr)
        return kAudioHardwareIllegalOperationError;

    CFPropertyListRef stored = nullptr;
    host->CopyFromStorage (host, CFSTR ("devices"), &stored);

    if (stored == nullptr)
    {
        // A fresh installation: one stream-mix device, stored with the first change.
        {
            ScopedLock lock (gDriverWideMutex);
            createInitialDriver (nextDeviceIdToCreate(), kOrbrook_DefaultDeviceUID, kOrbrook_DefaultDeviceName);
        }
        return kAudioHardwareNoError;
    }

    if (CFGetTypeID (stored) != CFArrayGetTypeID())
    {
        CFRelease (stored);
        return kAudioHardwareIllegalOperationError;
    }

    OSStatus status = kAudioHardwareNoError;
    {
        ScopedLock lock (gDriverWideMutex);
        auto entries = (CFArrayRef) stored;
        const CFIndex count = CFArrayGetCount (entries);
        for (CFIndex i = 0; i < count; ++i)
        {
            CFTypeRef entry = CFArrayGetValueAtIndex (entries, i);
            StoredDevice device;
            // The short-circuit means applyStoredDevice runs only for entries that passed
            // validation.
            if (! readStoredDevice (entry, device) || ! applyStoredDevice (device))
            {
                keepUnloadedEntry (entry);
                // A bad entry sets the error status but does not stop the loop, so later entries
                // still load.
                status = kAudioHardwareBadObjectError;
            }
        }
    }
    CFRelease (stored);

    // Sent after the lock is released, even when some entries failed.
    sendNotification (kObjectID_PlugIn, { { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain } });
    return status;
}
