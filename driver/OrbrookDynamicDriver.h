// OrbrookPravelDynamicDriver: an audio-server plug-in that publishes loopback virtual devices.
//
// The audio server reaches the driver only through the interface table handed out by Orbrook_Create;
// everything here is private to the plug-in binary (only the factory and the version symbols are exported).
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>

#include <pthread.h>

#include <atomic>
#include <ctime>
#include <vector>

#include "OrbrookClientsMap.h"

//==============================================================================
// Object ids and table sizes.
enum : AudioObjectID
{
    kObjectID_PlugIn = 1,
    kObjectID_Box = 2,
    kObjectID_ControlDevice = 3
};

constexpr int kNumDeviceSlots = 9;              // a device, its two streams, six control-list entries
constexpr int kMaxDeviceRecords = 1800;         // device table, indexed by device id
constexpr int kMaxObjectEntries = 16200;        // object map, indexed by object id
constexpr SInt32 kLastCreatableId = 1792;       // no device is made once the last id handed out reaches this
constexpr UInt32 kRingFrames = 65536;           // loopback ring length, also the zero-time-stamp period
constexpr UInt32 kRingBytesPerChannel = kRingFrames * sizeof (Float32);
// Rings start on a cache line, so vector loads and stores of the IO path never straddle two lines.
constexpr size_t kRingAlignment = 64;
// Behind a ring's samples, one bit per frame: set while the frame has been read and not written since.
constexpr size_t kRingTakenMapBytes = kRingFrames / 8;
constexpr SInt32 kMinChannels = 1;
constexpr SInt32 kMaxChannels = 64;
constexpr size_t kMaxStringBytes = 255;        // 254 bytes of UTF-8 and the terminator

// Device slots.
enum DeviceSlot
{
    kSlot_Device = 0,
    kSlot_InputStream = 1,
    kSlot_InputControlA = 2,
    kSlot_InputControlB = 3,
    kSlot_InputDataSource = 4,
    kSlot_OutputStream = 5,
    kSlot_OutputControlA = 6,
    kSlot_OutputControlB = 7,
    kSlot_OutputDataSource = 8
};

extern const Float64 kSupportedSampleRates[6];
bool isSupportedSampleRate (Float64 rate);

//==============================================================================
// Strings of the driver.
#define kOrbrook_ControlDeviceUID "OrbrookPravelDynamicDriver_UID"
#define kOrbrook_ControlDeviceName "Orbrook Pravel Dynamic"
#define kOrbrook_DefaultDeviceUID "OrbrookDriverA_UID2"
#define kOrbrook_DefaultDeviceName "PRAVEL Stream Mix 1"
#define kOrbrook_BoxUID "OrbrookPravelDynamicDriverBox_UID"
#define kOrbrook_ModelUID "OrbrookPravelDynamicDriver_ModelUID"
#define kOrbrook_Manufacturer "Quenby Audio"
#define kOrbrook_BoxModelName "Quenby Audio Model"
#define kOrbrook_BoxInitialName "Orbrook Box"
#define kOrbrook_IconName "OrbrookPravelDynamicDriver.icns"
#define kOrbrook_BundleIdentifier "com.quenbyaudio.OrbrookPravelDynamicDriver"

//==============================================================================
// The driver protocol: custom properties of the global scope, element 0, carrying one CFArray of CFDictionary.
enum : AudioObjectPropertySelector
{
    kOrbrookSelector_CreateDriver = 'newd',
    kOrbrookSelector_DeleteDriver = 'deld',
    kOrbrookSelector_RenameDriver = 'rnam',
    kOrbrookSelector_TurnOn = 'don ',
    kOrbrookSelector_TurnOff = 'doff',
    kOrbrookSelector_IsHidden = 'hddn',
    kOrbrookSelector_IsVisible = 'vsbl',
    kOrbrookSelector_NumChannels = 'uncl',
    kOrbrookSelector_DriversList = 'drvl',
    kOrbrookSelector_ApplicationsVolumes = 'apsv',
    kOrbrookSelector_ApplicationsRouting = 'rout',
    kOrbrookSelector_ClientAdded = 'clad',
    kOrbrookSelector_ClientRemoved = 'clrm',
    kOrbrookSelector_ClientStartIO = 'csio',
    kOrbrookSelector_ClientStopIO = 'csti',
    kOrbrookSelector_ClearBuffer = 'clrb'
};

extern const AudioObjectPropertyAddress kOrbrookCreateDriverAddress;
extern const AudioObjectPropertyAddress kOrbrookDeleteDriverAddress;
extern const AudioObjectPropertyAddress kOrbrookRenameDriverAddress;
extern const AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOnAddress;
extern const AudioObjectPropertyAddress kOrbrookUpdateDeviceTurnOffAddress;
extern const AudioObjectPropertyAddress kOrbrookIsHiddenAddress;
extern const AudioObjectPropertyAddress kOrbrookIsVisibleAddress;
extern const AudioObjectPropertyAddress kOrbrookUpdateDriverNumChannelsAddress;
extern const AudioObjectPropertyAddress kOrbrookDriversListAddress;
extern const AudioObjectPropertyAddress kOrbrookApplicationsVolumesAddress;
extern const AudioObjectPropertyAddress kOrbrookApplicationsRoutingAddress;
extern const AudioObjectPropertyAddress kOrbrookClientAddedAddress;
extern const AudioObjectPropertyAddress kOrbrookClearBufferAddress;
extern const AudioObjectPropertyAddress kOrbrookDriverNameUpdateAddress;

// The custom properties every device lists in kAudioObjectPropertyCustomPropertyInfoList, in order.
constexpr UInt32 kNumCustomProperties = 15;
extern const AudioObjectPropertySelector kCustomPropertySelectors[kNumCustomProperties];
bool isCustomPropertySelector (AudioObjectPropertySelector selector);
// The protocol properties a client sets with a message; the rest are read-only or notices.
bool isSetSelector (AudioObjectPropertySelector selector);

//==============================================================================
// One record of the device table.
struct deviceDesc
{
    SInt32 objectIds[kNumDeviceSlots] = { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    SInt32 numChannels = 0;
    char uid[kMaxStringBytes] = {};
    char name[kMaxStringBytes] = {};
    char iconName[kMaxStringBytes] = {};
    bool isAlive = false;
    bool isNotHidden = true;
    struct tm creationTime = {};
    Float64 sampleRate = 44100.0;
    Float32 mixGains[2] = { 1.0f, 1.0f };
    SInt32 inputDataSourceItem = 0;
    SInt32 outputDataSourceItem = 0;
    bool inputStreamIsActive = true;
    bool outputStreamIsActive = true;
    Float32* ringBuffer = nullptr;
    pthread_mutex_t ioMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_t stateMutex = PTHREAD_MUTEX_INITIALIZER;
    UInt64 ioRunCount = 0;
    Float64 hostTicksPerFrame = 0.0;
    UInt64 timeStampCount = 0;
    UInt64 anchorHostTime = 0;
    // A channel count waiting for the host's configuration change, with its silent ring and the ticket of the
    // request that carries it (0 and null: none). Guarded by the driver-wide lock.
    SInt32 pendingNumChannels = 0;
    Float32* pendingRingBuffer = nullptr;
    UInt64 pendingChangeTicket = 0;

    bool inUse() const { return objectIds[kSlot_Device] != -1; }
};

// One entry of the object map. Written under the driver-wide lock and read lock-free by the IO path,
// so both fields are atomic; a device publishes its entries only after its record is complete.
struct ObjectEntry
{
    std::atomic<SInt32> deviceIndex { -1 };
    std::atomic<UInt32> slotFlags { 0 }; // bit k: the object is slot k of its device
};

// What an object id stands for.
enum class ObjectKind
{
    Unknown,
    PlugIn,
    Box,
    Device,
    InputStream,
    OutputStream,
    InputControl,
    OutputControl
};

struct ResolvedObject
{
    ObjectKind kind = ObjectKind::Unknown;
    AudioObjectID deviceId = 0; // owning device for devices, streams and controls
};

// A property change to tell the host about once no lock of the driver is held.
struct PendingNotification
{
    AudioObjectID objectId;
    std::vector<AudioObjectPropertyAddress> addresses;
};

using PendingNotifications = std::vector<PendingNotification>;

//==============================================================================
// Driver state: file-scope globals shared by the driver's source files.
extern deviceDesc mapDeviceId[kMaxDeviceRecords];
extern ObjectEntry mapIdToDevice[kMaxObjectEntries];
extern SInt32 nextAvailableId;

// The driver-wide lock: guards the device table (records' ids, names, UIDs, channel counts, switches, rings),
// the object map and the device count. Lock order: driver-wide, then a device's stateMutex, then its ioMutex.
extern pthread_mutex_t gDriverWideMutex;

extern AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface;
extern AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr;

//==============================================================================
class Orbrook
{
public:
    virtual ~Orbrook();

    static Orbrook* GetInstance();
    // Only as the driver is unloaded, with no IO running.
    static void DeleteInstance();
    OrbrookClientsMap& clients() { return clientsMap; }

    // Driver interface entry points.
    static HRESULT QueryInterface (void* inDriver, REFIID inUUID, LPVOID* outInterface);
    static ULONG AddRef (void* inDriver);
    static ULONG Release (void* inDriver);
    static OSStatus Initialize (AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
    static OSStatus CreateDevice (AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                                  const AudioServerPlugInClientInfo* inClientInfo, AudioObjectID* outDeviceObjectID);
    static OSStatus DestroyDevice (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
    static OSStatus AddDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                     const AudioServerPlugInClientInfo* inClientInfo);
    static OSStatus RemoveDeviceClient (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                        const AudioServerPlugInClientInfo* inClientInfo);
    static OSStatus PerformDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                      UInt64 inChangeAction, void* inChangeInfo);
    static OSStatus AbortDeviceConfigurationChange (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                    UInt64 inChangeAction, void* inChangeInfo);
    static Boolean HasProperty (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress);
    static OSStatus IsPropertySettable (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                        pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                        Boolean* outIsSettable);
    static OSStatus GetPropertyDataSize (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                         pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                         UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize);
    static OSStatus GetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                                     const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                     const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData);
    static OSStatus SetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                                     const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                     const void* inQualifierData, UInt32 inDataSize, const void* inData);
    static OSStatus StartIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
    static OSStatus StopIO (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
    static OSStatus GetZeroTimeStamp (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                      Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
    static OSStatus WillDoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                       UInt32 inOperationID, Boolean* outWillDo, Boolean* outWillDoInPlace);
    static OSStatus BeginIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                      UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                      const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
    static OSStatus DoIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                   AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                                   UInt32 inIOBufferFrameSize, const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                                   void* ioMainBuffer, void* ioSecondaryBuffer);
    static OSStatus EndIOOperation (AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                    UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                    const AudioServerPlugInIOCycleInfo* inIOCycleInfo);

    // Setters by object kind (the host is told about the changes they list once they return).
    static OSStatus SetBoxPropertyData (const AudioObjectPropertyAddress& address, UInt32 inDataSize, const void* inData,
                                        std::vector<AudioObjectPropertyAddress>& changed);
    static OSStatus SetDevicePropertyData (AudioObjectID deviceId, const AudioObjectPropertyAddress& address,
                                           UInt32 inDataSize, const void* inData);
    static OSStatus SetStreamPropertyData (const ResolvedObject& object, const AudioObjectPropertyAddress& address,
                                           UInt32 inDataSize, const void* inData,
                                           std::vector<AudioObjectPropertyAddress>& changed);
    static OSStatus SetControlPropertyData (const ResolvedObject& object, const AudioObjectPropertyAddress& address,
                                            UInt32 inDataSize, const void* inData,
                                            std::vector<AudioObjectPropertyAddress>& changed);

    // Device list persistence.
    static OSStatus SaveDriversList();
    static OSStatus LoadDriversList();
    static CFArrayRef getDriversMapAsCACFArray();

    static std::atomic<AudioServerPlugInHostRef> sHost;
    static std::atomic<SInt32> numAudioDevices;

private:
    Orbrook() = default;
    static void StaticInitializer();

    static Orbrook* sInstance;
    static pthread_once_t sStaticInitializer;

    OrbrookClientsMap clientsMap;
};

//==============================================================================
// Helpers shared by the driver's source files.

// Resolves an object id through the object map (ids 1 and 2 by value). Lock-free; inline, as every IO
// operation resolves its device and its stream.
inline ResolvedObject resolveObject (AudioObjectID objectId)
{
    ResolvedObject result;
    if (objectId == kObjectID_PlugIn)
    {
        result.kind = ObjectKind::PlugIn;
        return result;
    }
    if (objectId == kObjectID_Box)
    {
        result.kind = ObjectKind::Box;
        return result;
    }
    if (objectId >= (AudioObjectID) kMaxObjectEntries)
        return result;

    const auto& entry = mapIdToDevice[objectId];
    const SInt32 owner = entry.deviceIndex.load (std::memory_order_acquire);
    const UInt32 flags = entry.slotFlags.load (std::memory_order_acquire);
    if (owner < 0 || owner >= kMaxDeviceRecords)
        return result;

    result.deviceId = (AudioObjectID) owner;
    if (flags & (1u << kSlot_Device))
        result.kind = ObjectKind::Device;
    else if (flags & (1u << kSlot_InputStream))
        result.kind = ObjectKind::InputStream;
    else if (flags & (1u << kSlot_OutputStream))
        result.kind = ObjectKind::OutputStream;
    else if (flags & (1u << kSlot_InputDataSource))
        result.kind = ObjectKind::InputControl;
    else if (flags & (1u << kSlot_OutputDataSource))
        result.kind = ObjectKind::OutputControl;
    return result;
}

// Host clock ticks per sample frame at a rate.
Float64 computeHostTicksPerFrame (Float64 sampleRate);

// Fills the record of a new device and publishes its nine object ids. Caller holds the driver-wide lock.
// deviceId must be the next free row; returns false (and leaves the record free) when its ring cannot be made.
bool createInitialDriver (AudioObjectID deviceId, const char* uid, const char* name);
bool fillNewDevice (AudioObjectID deviceId, const char* uid, const char* name, SInt32 numChannels, Float64 sampleRate,
                    bool isAlive, bool isNotHidden, const struct tm& creationTime);

// Returns a record to its free state and clears all nine object-map entries. Caller holds the driver-wide lock.
void resetMapDeviceId (AudioObjectID deviceId);

// Replaces a device's ring with a silent one for a channel count; the IO path never sees a released ring.
// Caller holds the driver-wide lock. False (nothing changed) when the allocation fails.
bool reallocateDeviceRing (AudioObjectID deviceId, SInt32 numChannels);

// Allocates a silent ring of 65,536 frames for a channel count (1 to 64), with its map of taken frames, every
// page touched, so the IO thread never faults on it; null on failure or a bad count.
Float32* allocateCircularBuffer (SInt32 channels);

// The id a new device would take, or 0 when the id space is spent. Caller holds the driver-wide lock.
AudioObjectID nextDeviceIdToCreate();

// The first device in use (the control device excepted) with this UID, or 0. Caller holds the driver-wide lock.
AudioObjectID findDeviceByUID (const char* uid);

// Tells the host about property changes; never called with a driver lock held.
void sendNotifications (const PendingNotifications& notifications);
void sendNotification (AudioObjectID objectId, const std::vector<AudioObjectPropertyAddress>& addresses);

// Configuration changes. A new sample rate travels as the rate itself; a new channel count as an action
// no rate can be, with the ticket of its pending change as the change info.
constexpr UInt64 kChannelCountChangeAction = kOrbrookSelector_NumChannels;

// Asks the host, from a global dispatch queue, for a configuration change of a device. A refused
// channel change is dropped.
void requestConfigurationChange (AudioObjectID deviceId, UInt64 action, UInt64 ticket = 0);

// What a new channel count does to a device before the host performs it. Caller holds the driver-wide lock.
enum class ChannelCountStage
{
    unchanged, // the count asked for is the one in effect, or already pending
    dropped,   // back to the count in effect: the pending change is gone
    staged,    // a new pending change, to be requested under `ticket`
    failed     // its ring could not be made; nothing changed
};
ChannelCountStage stageChannelCount (AudioObjectID deviceId, SInt32 channels, UInt64& ticket);

// Drops a device's pending channel change when it is still the one made under `ticket`.
void dropChannelCountChange (AudioObjectID deviceId, UInt64 ticket);

// Posts a "property changed" to the host from a global dispatch queue, optionally after a delay.
void postNotification (AudioObjectID objectId, AudioObjectPropertyAddress address, int64_t delayNanoseconds = 0);

// Copies at most 254 bytes of text into a record's string field, zero-filled.
void copyDeviceString (char (&destination)[kMaxStringBytes], const char* source);

// Converts a CFString to UTF-8 in a 255-byte buffer; false when absent, not a string or too long.
bool copyCFStringToUTF8 (CFTypeRef value, char (&buffer)[kMaxStringBytes]);

// The custom properties of the driver protocol on a device.
OSStatus getCustomPropertyData (AudioObjectID deviceId, AudioObjectPropertySelector selector, UInt32 inDataSize,
                                UInt32* outDataSize, void* outData);
OSStatus setCustomPropertyData (AudioObjectID deviceId, AudioObjectPropertySelector selector, UInt32 inDataSize,
                                const void* inData);

extern "C"
{
__attribute__ ((visibility ("default"))) void* Orbrook_Create (CFAllocatorRef inAllocator, CFUUIDRef inRequestedTypeUUID);
__attribute__ ((visibility ("default"))) extern const double OrbrookPravelDynamicDriverVersionNumber;
__attribute__ ((visibility ("default"))) extern const unsigned char OrbrookPravelDynamicDriverVersionString[];
}
