/*
 * Implements the plug-in's entry points and the device table behind them. Orbrook_Create hands the
 * host the address of the interface-table pointer, and every entry point checks that reference
 * with isOurDriver. Initialize stores the host, reads stored box state once and loads the device
 * list. Each device has one record in mapDeviceId, indexed by device id, and is published through
 * mapIdToDevice, where each of its nine consecutive object ids points back to it; fillNewDevice
 * and resetMapDeviceId write both under the driver-wide lock, while resolveObject reads the map
 * without locking. Notifications and configuration-change requests reach the host either directly
 * or from a global dispatch queue.
 */
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <dispatch/dispatch.h>
#include <mach/mach_time.h>

#include <cstdlib>
#include <cstring>

//==============================================================================
// Exports.
extern "C"
{
// Both version symbols are marked used, so they are emitted even though nothing in this code
// refers to them.
__attribute__ ((used)) const double OrbrookPravelDynamicDriverVersionNumber = 2.0;
__attribute__ ((used)) const unsigned char OrbrookPravelDynamicDriverVersionString[] =
    "@(#)PROGRAM:OrbrookPravelDynamicDriver  PROJECT:OrbrookDynamicDriver-2.0.8\n";
}

//==============================================================================
// Constants.
const Float64 kSupportedSampleRates[6] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// The rate must match one of the six exactly: 48000.0 passes, 47999.9 does not.
bool isSupportedSampleRate (Float64 rate)
{
    for (Float64 r : kSupportedSampleRates)
        if (rate == r)
            return true;
    return false;
}

// Every protocol address is in the global scope on the main element; the macro only builds these
// constants and is undefined right after.
#define ORBROOK_ADDRESS(selector) { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain }
const AudioObjectPropertyAddress kOrbrookCreateDriverAddress = ORBROOK_ADDRESS (kOrbrookSelector_CreateDriver);
const AudioObjectPropertyAddress kOrbrookDeleteDriverAddress = ORBROOK_ADDRESS (kOrbrookSelector_DeleteDriver);
const AudioObjectPropertyAddress kOrbrookRenameDriverAddress = ORBROOK_ADDRESS (kOrbrookSelector_RenameDriver);
const AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOnAddress = ORBROOK_ADDRESS (kOrbrookSelector_TurnOn);
const AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOffAddress = ORBROOK_ADDRESS (kOrbrookSelector_TurnOff);
const AudioObjectPropertyAddress kOrbrookIsHiddenAddress = ORBROOK_ADDRESS (kOrbrookSelector_IsHidden);
const AudioObjectPropertyAddress kOrbrookIsVisibleAddress = ORBROOK_ADDRESS (kOrbrookSelector_IsVisible);
const AudioObjectPropertyAddress kOrbrookUpdateDriverNumChannelsAddress = ORBROOK_ADDRESS (kOrbrookSelector_NumChannels);
const AudioObjectPropertyAddress kOrbrookDriversListAddress = ORBROOK_ADDRESS (kOrbrookSelector_DriversList);
const AudioObjectPropertyAddress kOrbrookApplicationsVolumesAddress = ORBROOK_ADDRESS (kOrbrookSelector_ApplicationsVolumes);
const AudioObjectPropertyAddress kOrbrookApplicationsRoutingAddress = ORBROOK_ADDRESS (kOrbrookSelector_ApplicationsRouting);
const AudioObjectPropertyAddress kOrbrookClientAddedAddress = ORBROOK_ADDRESS (kOrbrookSelector_ClientAdded);
const AudioObjectPropertyAddress kOrbrookClearBufferAddress = ORBROOK_ADDRESS (kOrbrookSelector_ClearBuffer);
// Uses the standard name selector, so a rename can be reported to the host as an ordinary name
// change.
const AudioObjectPropertyAddress kOrbrookDriverNameUpdateAddress = ORBROOK_ADDRESS (kAudioObjectPropertyName);
#undef ORBROOK_ADDRESS

// The order here is the order devices report in their custom-property info list. ClearBuffer has
// an address above but is not in this list, so isCustomPropertySelector returns false for it.
const AudioObjectPropertySelector kCustomPropertySelectors[kNumCustomProperties] = {
    kOrbrookSelector_ApplicationsVolumes, kOrbrookSelector_ClientAdded, kOrbrookSelector_ClientRemoved,
    kOrbrookSelector_ClientStartIO,       kOrbrookSelector_ClientStopIO, kOrbrookSelector_ApplicationsRouting,
    kOrbrookSelector_RenameDriver,        kOrbrookSelector_CreateDriver, kOrbrookSelector_DeleteDriver,
    kOrbrookSelector_DriversList,         kOrbrookSelector_NumChannels,  kOrbrookSelector_TurnOff,
    kOrbrookSelector_TurnOn,              kOrbrookSelector_IsHidden,     kOrbrookSelector_IsVisible
};

bool isCustomPropertySelector (AudioObjectPropertySelector selector)
{
    for (auto s : kCustomPropertySelectors)
        if (s == selector)
            return true;
    return false;
}

//==============================================================================
// Driver state.
deviceDesc mapDeviceId[kMaxDeviceRecords];
// Indexed by object id. A device with id d owns entries d through d + 8, and each entry holds d
// and the bit of its slot.
ObjectEntry mapIdToDevice[kMaxObjectEntries];
// Holds the last object id handed out, not the next free one. After the control device (id 3,
// objects 3 to 11) it is 11, and nextDeviceIdToCreate returns 12.
SInt32 nextAvailableId = kObjectID_ControlDevice;
pthread_mutex_t gDriverWideMutex = PTHREAD_MUTEX_INITIALIZER;

// QueryInterface and AddRef add one and Release subtracts one, saturating at both ends; reaching
// zero frees nothing.
static UInt32 gPlugIn_RefCount = 0;
static pthread_mutex_t gPlugInGlobal_StateMutex = PTHREAD_MUTEX_INITIALIZER;
// The factory's outcome is computed once and replayed on later calls, all under the driver-wide
// lock.
static bool gFactoryDone = false;
static bool gFactoryResult = false;
// Set by the first Initialize, so the device list loads once per loaded copy of the driver.
static bool gInitialized = false;

// Atomic because dispatch callbacks and notification senders read it with no driver lock held;
// null until Initialize.
std::atomic<AudioServerPlugInHostRef> Orbrook::sHost { nullptr };
std::atomic<SInt32> Orbrook::numAudioDevices { 0 };
Orbrook* Orbrook::sInstance = nullptr;
pthread_once_t Orbrook::sStaticInitializer = PTHREAD_ONCE_INIT;

// Entry order is fixed by the interface struct; the leading null fills its reserved first field.
AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface = {
    nullptr,
    Orbrook::QueryInterface,
    Orbrook::AddRef,
    Orbrook::Release,
    Orbrook::Initialize,
    Orbrook::CreateDevice,
    Orbrook::DestroyDevice,
    Orbrook::AddDeviceClient,
    Orbrook::RemoveDeviceClient,
    Orbrook::PerformDeviceConfigurationChange,
    Orbrook::AbortDeviceConfigurationChange,
    Orbrook::HasProperty,
    Orbrook::IsPropertySettable,
    Orbrook::GetPropertyDataSize,
    Orbrook::GetPropertyData,
    Orbrook::SetPropertyData,
    Orbrook::StartIO,
    Orbrook::StopIO,
    Orbrook::GetZeroTimeStamp,
    Orbrook::WillDoIOOperation,
    Orbrook::BeginIOOperation,
    Orbrook::DoIOOperation,
    Orbrook::EndIOOperation
};
// The host receives the address of this pointer, not the table, as the driver reference and passes
// it back on every call.
AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr = &gAudioServerPlugInDriverInterface;

static inline bool isOurDriver (const void* inDriver)
{
    return inDriver == &gAudioServerPlugInDriverInterfacePtr;
}

// An object the device table knows: a device or one of its answering sub-objects (not the plug-in or the box).
static inline bool isDeviceOwnedObject (AudioObjectID objectId)
{
    // resolveObject names only devices, streams and the two data-source slots. The control-list
    // slots 2, 3, 6 and 7 resolve as unknown, so they are rejected here.
    const ObjectKind kind = resolveObject (objectId).kind;
    return kind != ObjectKind::Unknown && kind != ObjectKind::PlugIn && kind != ObjectKind::Box;
}

//==============================================================================
// Factory.
extern "C" void* Orbrook_Create (CFAllocatorRef, CFUUIDRef inRequestedTypeUUID)
{
    // A request for any other plug-in type gets null.
    if (inRequestedTypeUUID == nullptr || ! CFEqual (inRequestedTypeUUID, kAudioServerPlugInTypeUUID))
        return nullptr;

    // The factory may be asked more than once; the control device is made the first time only.
    ScopedLock lock (gDriverWideMutex);
    if (! gFactoryDone)
    {
        gFactoryDone = true;
        // Makes the control device at id 3 with two channels at 44.1 kHz. If this fails, every
        // later factory call also returns null.
        gFactoryResult = createInitialDriver (kObjectID_ControlDevice, kOrbrook_ControlDeviceUID, kOrbrook_ControlDeviceName);
    }
    return gFactoryResult ? &gAudioServerPlugInDriverInterfacePtr : nullptr;
}

//==============================================================================
// The singleton.
Orbrook::~Orbrook() = default;

void Orbrook::StaticInitializer()
{
    // Runs once through pthread_once, so concurrent first calls to GetInstance all see the same
    // instance.
    sInstance = new Orbrook();
}

Orbrook* Orbrook::GetInstance()
{
    pthread_once (&sStaticInitializer, StaticInitializer);
    return sInstance;
}

void Orbrook::DeleteInstance()
{
    // After this, GetInstance returns null, since the once-guard does not run StaticInitializer
    // again.
    delete sInstance;
    sInstance = nullptr;
}

// The real audio server never unloads its drivers; the simulated one does when it stops, and a
// process may start it again with a fresh copy. What this copy allocated for its life goes with it
// then: the rings of every device whose IO has stopped and, once no IO runs at all, the singleton.
// At process exit with IO still running (nothing unloads it) the rings that IO may touch stay.
__attribute__ ((destructor)) static void releaseWhenUnloaded()
{
    ScopedLock lock (gDriverWideMutex);
    bool ioRuns = false;
    for (auto& record : mapDeviceId)
    {
        // Each record's IO lock is taken after the driver-wide lock, which follows the lock order.
        // A nonzero run count keeps that record's rings and, through ioRuns, the singleton.
        ScopedLock io (record.ioMutex);
        if (record.ioRunCount != 0)
        {
            ioRuns = true;
            continue;
        }
        std::free (record.ringBuffer);
        std::free (record.pendingRingBuffer);
        record.ringBuffer = record.pendingRingBuffer = nullptr;
    }
    if (! ioRuns)
        Orbrook::DeleteInstance();
}

//==============================================================================
// IUnknown.
HRESULT Orbrook::QueryInterface (void* inDriver, REFIID inUUID, LPVOID* outInterface)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (outInterface == nullptr)
        return kAudioHardwareIllegalOperationError;

    // The interface id arrives as raw bytes. It is turned into a CFUUID only to compare it with
    // the two interfaces the driver answers for, then released.
    CFUUIDRef requested = CFUUIDCreateFromUUIDBytes (nullptr, inUUID);
    if (requested == nullptr)
        return kAudioHardwareIllegalOperationError;

    const bool known = CFEqual (requested, IUnknownUUID) || CFEqual (requested, kAudioServerPlugInDriverInterfaceUUID);
    CFRelease (requested);

    if (! known)
    {
        *outInterface = nullptr;
        return E_NOINTERFACE;
    }

    {
        // A successful query counts as a reference, as AddRef does, and hands back the same driver
        // reference.
        ScopedLock lock (gPlugInGlobal_StateMutex);
        if (gPlugIn_RefCount < UINT32_MAX)
            ++gPlugIn_RefCount;
    }
    *outInterface = inDriver;
    return S_OK;
}

ULONG Orbrook::AddRef (void* inDriver)
{
    if (! isOurDriver (inDriver))
        return 0;
    ScopedLock lock (gPlugInGlobal_StateMutex);
    if (gPlugIn_RefCount < UINT32_MAX)
        ++gPlugIn_RefCount;
    return gPlugIn_RefCount;
}

ULONG Orbrook::Release (void* inDriver)
{
    if (! isOurDriver (inDriver))
        return 0;
    ScopedLock lock (gPlugInGlobal_StateMutex);
    // The count never goes below zero, and reaching zero tears nothing down.
    if (gPlugIn_RefCount > 0)
        --gPlugIn_RefCount;
    return gPlugIn_RefCount;
}

//==============================================================================
// Lifecycle.
extern void readBoxAcquiredFromStorage (AudioServerPlugInHostRef host);

OSStatus Orbrook::Initialize (AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (inHost == nullptr)
        return kAudioHardwareIllegalOperationError;

    // Stored on every call, so a later Initialize replaces the host even though the rest of this
    // method runs only once.
    sHost.store (inHost);

    {
        // The device list is read once per driver life.
        ScopedLock lock (gDriverWideMutex);
        if (gInitialized)
            return kAudioHardwareNoError;
        gInitialized = true;
    }

    // Box state is read before the control device's timing is set and before the device list
    // loads.
    readBoxAcquiredFromStorage (inHost);

    {
        auto& control = mapDeviceId[kObjectID_ControlDevice];
        ScopedLock state (control.stateMutex);
        ScopedLock io (control.ioMutex);
        // Recomputes the control device's ticks per frame from its current rate, under both of its
        // locks in lock order.
        control.hostTicksPerFrame = computeHostTicksPerFrame (control.sampleRate);
    }

    // Called for its side effect: the singleton exists before LoadDriversList runs.
    GetInstance();
    LoadDriversList();
    return kAudioHardwareNoError;
}

OSStatus Orbrook::CreateDevice (AudioServerPlugInDriverRef inDriver, CFDictionaryRef, const AudioServerPlugInClientInfo*,
                                AudioObjectID*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    // The host cannot create devices through this entry point; a call with a valid driver
    // reference is still refused.
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Orbrook::DestroyDevice (AudioServerPlugInDriverRef inDriver, AudioObjectID)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    {
        ScopedLock lock (gDriverWideMutex);
        // Saves the device list under the driver-wide lock even though the call is then refused.
        SaveDriversList();
    }
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus Orbrook::AddDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    // No client is recorded here; the call only checks that the id belongs to a device's object.
    return isDeviceOwnedObject (inDeviceObjectID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus Orbrook::RemoveDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                      const AudioServerPlugInClientInfo*)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    return isDeviceOwnedObject (inDeviceObjectID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus Orbrook::AbortDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                  UInt64 inChangeAction, void* inChangeInfo)
{
    if (! isOurDriver (inDriver))
        return kAudioHardwareBadObjectError;
    if (! isDeviceOwnedObject (inDeviceObjectID))
        return kAudioHardwareBadObjectError;
    // The change info of a channel-count change is its ticket, so only the pending change made
    // under that ticket is dropped. Other actions need no cleanup.
    if (inChangeAction == kChannelCountChangeAction)
        dropChannelCountChange (inDeviceObjectID, (UInt64) reinterpret_cast<uintptr_t> (inChangeInfo));
    return kAudioHardwareNoError;
}

//==============================================================================
// Object map and device table.
Float64 computeHostTicksPerFrame (Float64 sampleRate)
{
    // mach_timebase_info gives nanoseconds per tick as numer/denom, so ticks per second is
    // denom/numer × 10^9. With a 125/3 timebase that is 24,000,000, or 500 ticks per frame at 48
    // kHz. A zero numerator, or a rate of zero or less, yields 0.
    mach_timebase_info_data_t timebase {};
    mach_timebase_info (&timebase);
    if (timebase.numer == 0 || sampleRate <= 0.0)
        return 0.0;
    const Float64 ticksPerSecond = (Float64) timebase.denom / (Float64) timebase.numer * 1000000000.0;
    return ticksPerSecond / sampleRate;
}

Float32* allocateCircularBuffer (SInt32 channels)
{
    // Nothing is allocated outside 1 to 64 channels.
    if (channels < kMinChannels || channels > kMaxChannels)
        return nullptr;
    // Channels lie one after another at 262,144 bytes each, followed by the 8,192-byte taken map.
    // Two channels need 532,480 bytes, a multiple of the 64-byte alignment, as aligned_alloc
    // expects.
    const size_t bytes = (size_t) channels * kRingBytesPerChannel + kRingTakenMapBytes;
    auto* ring = static_cast<Float32*> (std::aligned_alloc (kRingAlignment, bytes));
    if (ring != nullptr)
        std::memset (ring, 0, bytes);
    return ring;
}

AudioObjectID nextDeviceIdToCreate()
{
    // Once the last id handed out reaches 1792, no further device is made.
    if (nextAvailableId >= kLastCreatableId)
        return 0;
    return (AudioObjectID) (nextAvailableId + 1);
}

bool fillNewDevice (AudioObjectID deviceId, const char* uid, const char* name, SInt32 numChannels, Float64 sampleRate,
                    bool isAlive, bool isNotHidden, const struct tm& creationTime)
{
    // Checks come before allocation: a row whose nine ids would pass the table end or that is
    // already in use, bad channel counts, unsupported rates, and strings that would not fit with a
    // terminator. A refusal leaves nothing behind.
    if (deviceId + kNumDeviceSlots > (AudioObjectID) kMaxDeviceRecords || mapDeviceId[deviceId].inUse())
        return false;
    if (numChannels < kMinChannels || numChannels > kMaxChannels || ! isSupportedSampleRate (sampleRate))
        return false;
    if (std::strlen (uid) >= kMaxStringBytes || std::strlen (name) >= kMaxStringBytes)
        return false;

    // The ring is the only step that can fail after validation; if it does, the record is
    // untouched.
    Float32* ring = allocateCircularBuffer (numChannels);
    if (ring == nullptr)
        return false;

    auto& record = mapDeviceId[deviceId];
    {
        ScopedLock state (record.stateMutex);
        ScopedLock io (record.ioMutex);
        for (int k = 0; k < kNumDeviceSlots; ++k)
            record.objectIds[k] = (SInt32) deviceId + k;
        record.numChannels = numChannels;
        copyDeviceString (record.uid, uid);
        copyDeviceString (record.name, name);
        copyDeviceString (record.iconName, kOrbrook_IconName);
        record.isAlive = isAlive;
        record.isNotHidden = isNotHidden;
        record.creationTime = creationTime;
        record.sampleRate = sampleRate;
        record.mixGains[0] = record.mixGains[1] = 1.0f;
        record.inputDataSourceItem = record.outputDataSourceItem = 0;
        record.inputStreamIsActive = record.outputStreamIsActive = true;
        record.ringBuffer = ring;
        record.ioRunCount = 0;
        record.hostTicksPerFrame = computeHostTicksPerFrame (sampleRate);
        record.timeStampCount = 0;
        record.anchorHostTime = 0;
    }

    // Publish the objects only now that the record is complete.
    for (int k = 0; k < kNumDeviceSlots; ++k)
    {
        auto& entry = mapIdToDevice[deviceId + k];
        // The owner is stored last with release order, so a reader that acquires it also sees the
        // finished record and the slot flag.
        entry.slotFlags.store (1u << k, std::memory_order_release);
        entry.deviceIndex.store ((SInt32) deviceId, std::memory_order_release);
    }

    // Records the device's last object id; nextDeviceIdToCreate hands out the id after it.
    nextAvailableId = (SInt32) deviceId + kNumDeviceSlots - 1;
    // Only devices created alive count toward numAudioDevices, matching the decrement in
    // resetMapDeviceId.
    if (isAlive)
        ++Orbrook::numAudioDevices;
    return true;
}

bool createInitialDriver (AudioObjectID deviceId, const char* uid, const char* name)
{
    // The control device is accepted only as the very first row. Any other id must equal the next
    // free row, so devices are created strictly in order.
    const bool isNextRow = deviceId == kObjectID_ControlDevice
                               ? (nextAvailableId == kObjectID_ControlDevice && ! mapDeviceId[deviceId].inUse())
                               : deviceId == nextDeviceIdToCreate();
    if (! isNextRow)
        return false;
    // Initial devices always get two channels at 44.1 kHz, alive and visible, with a zeroed
    // creation time.
    return fillNewDevice (deviceId, uid, name, 2, 44100.0, true, true, tm {});
}

void resetMapDeviceId (AudioObjectID deviceId)
{
    // Id 0, ids past the table and free records are ignored, so a second reset of the same device
    // does nothing.
    if (deviceId == 0 || deviceId >= (AudioObjectID) kMaxDeviceRecords)
        return;
    auto& record = mapDeviceId[deviceId];
    if (! record.inUse())
        return;

    // Every object of the device answers as unknown from here on.
    for (int k = 0; k < kNumDeviceSlots; ++k)
    {
        // The entries are unpublished before the record is cleared, so a lock-free lookup fails
        // instead of finding a half-cleared record.
        auto& entry = mapIdToDevice[deviceId + k];
        entry.deviceIndex.store (-1, std::memory_order_release);
        entry.slotFlags.store (0, std::memory_order_release);
    }

    if (record.isAlive)
        --Orbrook::numAudioDevices;

    // The ring is detached under both locks and freed only after they are released.
    Float32* oldRing = nullptr;
    {
        // The IO path re-checks the record under its IO lock, so it can no longer reach the ring after this.
        ScopedLock state (record.stateMutex);
        ScopedLock io (record.ioMutex);
        for (auto& id : record.objectIds)
            id = -1;
        record.numChannels = 0;
        record.uid[0] = record.name[0] = record.iconName[0] = 0;
        record.isAlive = false;
        record.isNotHidden = true;
        record.creationTime = tm {};
        record.sampleRate = 44100.0;
        record.mixGains[0] = record.mixGains[1] = 1.0f;
        record.inputDataSourceItem = record.outputDataSourceItem = 0;
        record.inputStreamIsActive = record.outputStreamIsActive = true;
        oldRing = record.ringBuffer;
        record.ringBuffer = nullptr;
        // A pending channel change is discarded with the device, and its ticket returns to 0,
        // which means none.
        std::free (record.pendingRingBuffer);
        record.pendingRingBuffer = nullptr;
        record.pendingNumChannels = 0;
        record.pendingChangeTicket = 0;
        record.ioRunCount = 0;
        record.hostTicksPerFrame = 0.0;
        record.timeStampCount = 0;
        record.anchorHostTime = 0;
    }
    std::free (oldRing);
}

bool reallocateDeviceRing (AudioObjectID deviceId, SInt32 numChannels)
{
    auto& record = mapDeviceId[deviceId];
    // Allocated before any lock is taken, so a failed allocation changes nothing and the IO lock
    // covers only the swap.
    Float32* newRing = allocateCircularBuffer (numChannels);
    if (newRing == nullptr)
        return false;

    Float32* oldRing = nullptr;
    {
        ScopedLock io (record.ioMutex);
        oldRing = record.ringBuffer;
        record.ringBuffer = newRing;
        record.numChannels = numChannels;
    }
    // The old ring is freed outside the lock, after the new ring and its channel count have been
    // set together.
    std::free (oldRing);
    return true;
}

AudioObjectID findDeviceByUID (const char* uid)
{
    // Starts just past the control device and steps one whole device at a time (12, 21, 30 and so
    // on), so the control device is never matched.
    for (AudioObjectID d = kObjectID_ControlDevice + kNumDeviceSlots; d < (AudioObjectID) kMaxDeviceRecords;
         d += kNumDeviceSlots)
    {
        const auto& record = mapDeviceId[d];
        if (record.inUse() && std::strcmp (record.uid, uid) == 0)
            return d;
    }
    return 0;
}

void copyDeviceString (char (&destination)[kMaxStringBytes], const char* source)
{
    // At most 254 bytes are copied and the rest of the 255 are zeroed. A 300-byte source keeps its
    // first 254 bytes and still ends in a terminator.
    const size_t length = strnlen (source, kMaxStringBytes - 1);
    std::memcpy (destination, source, length);
    std::memset (destination + length, 0, kMaxStringBytes - length);
}

bool copyCFStringToUTF8 (CFTypeRef value, char (&buffer)[kMaxStringBytes])
{
    // Cleared first, so every failure path leaves an empty string.
    std::memset (buffer, 0, sizeof (buffer));
    if (value == nullptr || CFGetTypeID (value) != CFStringGetTypeID())
        return false;
    // CFStringGetCString fails when the UTF-8 text and its terminator need more than 255 bytes;
    // the partial result is then wiped.
    if (! CFStringGetCString ((CFStringRef) value, buffer, (CFIndex) sizeof (buffer), kCFStringEncodingUTF8))
    {
        std::memset (buffer, 0, sizeof (buffer));
        return false;
    }
    return true;
}

//==============================================================================
// Talking to the host.
void sendNotification (AudioObjectID objectId, const std::vector<AudioObjectPropertyAddress>& addresses)
{
    AudioServerPlugInHostRef host = Orbrook::sHost.load();
    // With no host yet, or nothing to report, the call does nothing.
    if (host == nullptr || addresses.empty())
        return;
    host->PropertiesChanged (host, objectId, (UInt32) addresses.size(), addresses.data());
}

void sendNotifications (const PendingNotifications& notifications)
{
    for (const auto& n : notifications)
        sendNotification (n.objectId, n.addresses);
}

namespace
{
struct PostedNotification
{
    AudioObjectID objectId;
    AudioObjectPropertyAddress address;
};

void deliverPostedNotification (void* context)
{
    // Takes ownership of the heap record made by postNotification and deletes it after delivery.
    auto* posted = static_cast<PostedNotification*> (context);
    sendNotification (posted->objectId, { posted->address });
    delete posted;
}

struct PostedConfigurationChange
{
    AudioObjectID deviceId;
    UInt64 action;
    UInt64 ticket;
};

void deliverConfigurationChangeRequest (void* context)
{
    auto* posted = static_cast<PostedConfigurationChange*> (context);
    // With no host, the request counts as refused.
    OSStatus status = kAudioHardwareNotRunningError;
    if (AudioServerPlugInHostRef host = Orbrook::sHost.load())
        status = host->RequestDeviceConfigurationChange (host, posted->deviceId, posted->action,
                                                         reinterpret_cast<void*> ((uintptr_t) posted->ticket));
    // A change the host will not perform must not linger: the device keeps the count it has.
    if (status != kAudioHardwareNoError && posted->action == kChannelCountChangeAction)
        dropChannelCountChange (posted->deviceId, posted->ticket);
    delete posted;
}
} // namespace

void postNotification (AudioObjectID objectId, AudioObjectPropertyAddress address, int64_t delayNanoseconds)
{
    // Heap-allocated because the callback runs after this function returns; the callback frees it.
    auto* posted = new PostedNotification { objectId, address };
    dispatch_queue_t queue = dispatch_get_global_queue (DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // dispatch_time takes nanoseconds, so 500000000 delays the notice by half a second; zero or a
    // negative value posts it at once.
    if (delayNanoseconds > 0)
        dispatch_after_f (dispatch_time (DISPATCH_TIME_NOW, delayNanoseconds), queue, posted, deliverPostedNotification);
    else
        dispatch_async_f (queue, posted, deliverPostedNotification);
}

void requestConfigurationChange (AudioObjectID deviceId, UInt64 action, UInt64 ticket)
{
    // The ticket travels with the request, so a refusal drops exactly the pending change it
    // carried.
    auto* posted = new PostedConfigurationChange { deviceId, action, ticket };
    dispatch_async_f (dispatch_get_global_queue (DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), posted,
                      deliverConfigurationChangeRequest);
}
