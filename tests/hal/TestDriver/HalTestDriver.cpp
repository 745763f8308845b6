// A small audio server plug-in for the server's own tests: one hidden control device that carries
// custom properties, loopback devices kept in the host's storage, a sample-rate change carried out
// through the host, and a journal of what the host asked of it (read through a custom property).

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace
{
// The plug-in object uses the standard id, and the control device has the fixed id 2, below the
// loopback ids, which start at 10.
constexpr AudioObjectID plugInID = kAudioObjectPlugInObject;
constexpr AudioObjectID controlID = 2;
// Frames per loopback ring; also answered as the zero time stamp period.
constexpr UInt32 ringFrames = 8192;

// Custom selectors of the control device.
constexpr AudioObjectPropertySelector addDevice = 'tadd';    // set: [{uid, name, channels}]
constexpr AudioObjectPropertySelector removeDevice = 'tdel'; // set: [{uid}]
constexpr AudioObjectPropertySelector renameDevice = 'tren'; // set: [{uid, name}]
constexpr AudioObjectPropertySelector hideDevice = 'thid';   // set: [{uid, hidden}]
constexpr AudioObjectPropertySelector journalList = 'tjrn';  // get: array of strings, the caller's to release
constexpr AudioObjectPropertySelector echoCount = 'tcnt';    // set: any array; get: [count of the last one]

// One loopback device; its two streams have the ids id + 1 (input) and id + 2 (output).
struct Device
{
    AudioObjectID id = 0;
    std::string uid, name;
    UInt32 channels = 2;
    Float64 rate = 44100.0;
    bool hidden = false;
    // The number of StartIO calls not yet matched by a StopIO.
    UInt64 ioRunning = 0;
    // The host time at which the count last went from 0 to 1; zero time stamps count whole periods
    // from here.
    UInt64 anchor = 0;
    // Interleaved samples: ringFrames frames of `channels` floats each.
    std::vector<float> ring;
};

// Each entry point that touches devices, journal, refCount or lastEchoCount takes this lock first.
std::mutex stateLock;
std::map<AudioObjectID, Device> devices; // the control device is not in here
std::vector<std::string> journal;
// Advances by 10 per new device, leaving the next ids free for that device's two streams.
AudioObjectID nextDeviceID = 10;
AudioServerPlugInHostRef host = nullptr;
UInt32 refCount = 0;
// Stays -1 until the first echo set.
CFIndex lastEchoCount = -1;

AudioServerPlugInDriverInterface interfaceTable;
AudioServerPlugInDriverInterface* interfacePointer = &interfaceTable;

// Callers hold stateLock.
void note (const std::string& entry)
{
    journal.push_back (entry);
}

// Empty for a thread that has no name.
std::string threadName()
{
    char name[32] = {};
    pthread_getname_np (pthread_self(), name, sizeof name);
    return name;
}

// Empty for null, for anything that is not a string, and for text that does not fit in 511 bytes
// of UTF-8.
std::string text (CFStringRef s)
{
    char buffer[512] = {};
    if (s == nullptr || CFGetTypeID (s) != CFStringGetTypeID() || ! CFStringGetCString (s, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

// The returned string is the caller's to release.
CFStringRef makeString (const std::string& s)
{
    return CFStringCreateWithCString (nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// The code in big-endian byte order, so the nominal rate selector prints as "nsrt".
std::string fourCC (UInt32 code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += (char) ((code >> shift) & 0xFF);
    return s;
}

// The control device counts as a device even though it is not in `devices`.
bool isDevice (AudioObjectID id) { return id == controlID || devices.count (id) > 0; }
AudioObjectID deviceOfStream (AudioObjectID id)
{
    // Example: 21 gives base 20 and remainder 1, the input stream of device 20; 22 is its output
    // stream; 23, or an id whose base is not a device, gives 0.
    const AudioObjectID base = id - id % 10;
    return (id % 10 == 1 || id % 10 == 2) && devices.count (base) > 0 ? base : 0;
}

// Rewrites the whole device list under the host's "devices" storage key; the caller holds
// stateLock and the host must already be set.
void saveLocked()
{
    CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto& entry : devices)
    {
        CFMutableDictionaryRef d = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
        CFStringRef uid = makeString (entry.second.uid), name = makeString (entry.second.name);
        SInt32 channels = (SInt32) entry.second.channels;
        CFNumberRef number = CFNumberCreate (nullptr, kCFNumberSInt32Type, &channels);
        CFDictionarySetValue (d, CFSTR ("uid"), uid);
        CFDictionarySetValue (d, CFSTR ("name"), name);
        CFDictionarySetValue (d, CFSTR ("channels"), number);
        CFDictionarySetValue (d, CFSTR ("hidden"), entry.second.hidden ? kCFBooleanTrue : kCFBooleanFalse);
        CFRelease (uid);
        CFRelease (name);
        CFRelease (number);
        CFArrayAppendValue (list, d);
        CFRelease (d);
    }
    host->WriteToStorage (host, CFSTR ("devices"), list);
    CFRelease (list);
}

Device& addLocked (const std::string& uid, const std::string& name, UInt32 channels, bool hidden)
{
    Device d;
    d.id = nextDeviceID;
    nextDeviceID += 10;
    d.uid = uid;
    d.name = name;
    // Channels are held to 1 through 64: 0 becomes 1 and 100 becomes 64.
    d.channels = std::max<UInt32> (1, std::min<UInt32> (channels, 64));
    d.hidden = hidden;
    d.ring.assign ((size_t) ringFrames * d.channels, 0.0f);
    // Returns the map's own entry, which stays valid as further devices are added.
    return devices[d.id] = d;
}

// A linear search; with duplicate UIDs the lowest id wins, since the map is ordered by id.
Device* findByUID (const std::string& uid)
{
    for (auto& entry : devices)
        if (entry.second.uid == uid)
            return &entry.second;
    return nullptr;
}

// Tells the host that one property of `object` changed, on the main element.
void tellHost (AudioObjectID object, AudioObjectPropertySelector selector,
               AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal)
{
    const AudioObjectPropertyAddress address { selector, scope, kAudioObjectPropertyElementMain };
    host->PropertiesChanged (host, object, 1, &address);
}

//==================================================================================================

HRESULT QueryInterface (void* driver, REFIID uuid, LPVOID* out)
{
    // Only the driver interface and IUnknown are handed out, and each one handed out raises the
    // count.
    if (out == nullptr)
        return E_POINTER;
    CFUUIDRef asked = CFUUIDCreateFromUUIDBytes (nullptr, uuid);
    const bool known = CFEqual (asked, kAudioServerPlugInDriverInterfaceUUID) || CFEqual (asked, IUnknownUUID);
    CFRelease (asked);
    if (! known)
        return E_NOINTERFACE;
    std::lock_guard<std::mutex> guard (stateLock);
    ++refCount;
    *out = driver;
    return S_OK;
}

ULONG AddRef (void*)
{
    std::lock_guard<std::mutex> guard (stateLock);
    return ++refCount;
}

ULONG Release (void*)
{
    std::lock_guard<std::mutex> guard (stateLock);
    note ("release");
    // Each call is journaled, and the count never goes below zero.
    return refCount > 0 ? --refCount : 0;
}

OSStatus Initialize (AudioServerPlugInDriverRef, AudioServerPlugInHostRef inHost)
{
    // The host is kept for storage, change notifications and configuration requests.
    host = inHost;
    CFPropertyListRef stored = nullptr;
    // Read before the lock is taken; the stored value is released at the end.
    host->CopyFromStorage (host, CFSTR ("devices"), &stored);

    std::lock_guard<std::mutex> guard (stateLock);
    note ("initialize");
    // Stored entries that are not dictionaries are skipped, a missing channel count means 2, a
    // missing hidden flag means shown, and ids are handed out afresh in stored order.
    if (stored != nullptr && CFGetTypeID (stored) == CFArrayGetTypeID())
    {
        for (CFIndex i = 0; i < CFArrayGetCount ((CFArrayRef) stored); ++i)
        {
            auto d = (CFDictionaryRef) CFArrayGetValueAtIndex ((CFArrayRef) stored, i);
            if (d == nullptr || CFGetTypeID (d) != CFDictionaryGetTypeID())
                continue;
            SInt32 channels = 2;
            if (auto n = (CFNumberRef) CFDictionaryGetValue (d, CFSTR ("channels")))
                CFNumberGetValue (n, kCFNumberSInt32Type, &channels);
            auto hidden = (CFBooleanRef) CFDictionaryGetValue (d, CFSTR ("hidden"));
            addLocked (text ((CFStringRef) CFDictionaryGetValue (d, CFSTR ("uid"))),
                       text ((CFStringRef) CFDictionaryGetValue (d, CFSTR ("name"))), (UInt32) channels,
                       hidden != nullptr && CFBooleanGetValue (hidden));
        }
    }
    else
    {
        // Without a stored array there is one default loopback device, and it is not written to
        // storage until a custom set arrives.
        addLocked ("HalTestLoopback_UID", "Test Loopback", 2, false);
    }
    if (stored != nullptr)
        CFRelease (stored);
    return 0;
}

// Devices come only through the custom properties; creation and destruction requested by the host
// are refused.
OSStatus CreateDevice (AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*, AudioObjectID*)
{
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus DestroyDevice (AudioServerPlugInDriverRef, AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }

OSStatus AddDeviceClient (AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) { return 0; }
OSStatus RemoveDeviceClient (AudioServerPlugInDriverRef, AudioObjectID, const AudioServerPlugInClientInfo*) { return 0; }

// `action` carries the new sample rate as an integer, as SetPropertyData requests it, so 96000
// becomes the rate 96000.0; the journal entry names the calling thread.
OSStatus PerformDeviceConfigurationChange (AudioServerPlugInDriverRef, AudioObjectID device, UInt64 action, void*)
{
    std::lock_guard<std::mutex> guard (stateLock);
    note ("perform " + std::to_string (action) + " [" + threadName() + "]");
    auto found = devices.find (device);
    if (found == devices.end())
        return kAudioHardwareBadObjectError;
    found->second.rate = (Float64) action;
    return 0;
}

// Nothing needs undoing, since no change happens until Perform.
OSStatus AbortDeviceConfigurationChange (AudioServerPlugInDriverRef, AudioObjectID, UInt64, void*) { return 0; }

//==================================================================================================
// Properties

std::vector<AudioServerPlugInCustomPropertyInfo> customProperties()
{
    // Each custom property carries a property list as its data and takes no qualifier.
    std::vector<AudioServerPlugInCustomPropertyInfo> list;
    for (auto s : { addDevice, removeDevice, renameDevice, hideDevice, journalList, echoCount })
        list.push_back ({ s, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList, kAudioServerPlugInCustomPropertyDataTypeNone });
    return list;
}

bool isCustom (AudioObjectPropertySelector s)
{
    for (auto& c : customProperties())
        if (c.mSelector == s)
            return true;
    return false;
}

// Packed, interleaved 32-bit float at the device's rate: 2 channels give 8 bytes per frame and per
// packet.
AudioStreamBasicDescription formatOf (const Device& d)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = d.rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = f.mBytesPerFrame = 4 * d.channels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = d.channels;
    f.mBitsPerChannel = 32;
    return f;
}

// Writes a value of the property into `out`; answers the status; `size` gets the byte count.
template <typename T>
OSStatus put (const T& value, UInt32 room, UInt32* size, void* out)
{
    // With no buffer only the size is answered, so existence and size queries share this path.
    if (out != nullptr)
    {
        if (room < sizeof (T))
            return kAudioHardwareBadPropertySizeError;
        std::memcpy (out, &value, sizeof (T));
    }
    *size = sizeof (T);
    return 0;
}

OSStatus putList (const std::vector<AudioObjectID>& ids, UInt32 room, UInt32* size, void* out)
{
    // Size queries get the full list size; reads copy as many whole ids as fit, so 10 bytes of
    // room copies 2 ids and answers 8.
    if (out == nullptr)
    {
        *size = (UInt32) (ids.size() * sizeof (AudioObjectID));
        return 0;
    }
    const size_t n = std::min<size_t> (ids.size(), room / sizeof (AudioObjectID));
    if (n > 0)
        std::memcpy (out, ids.data(), n * sizeof (AudioObjectID));
    *size = (UInt32) (n * sizeof (AudioObjectID));
    return 0;
}

// One function answers has, size and get: `out` null means only the size is wanted.
OSStatus answer (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 qualifierSize, const void* qualifier,
                 UInt32 room, UInt32* size, void* out)
{
    const AudioObjectPropertySelector s = a.mSelector;
    if (object == plugInID)
    {
        switch (s)
        {
            case kAudioObjectPropertyBaseClass: return put<AudioClassID> (kAudioObjectClassID, room, size, out);
            case kAudioObjectPropertyClass: return put<AudioClassID> (kAudioPlugInClassID, room, size, out);
            case kAudioObjectPropertyOwner: return put<AudioObjectID> (0, room, size, out);
            case kAudioObjectPropertyManufacturer:
                // Only a real read creates a string; size queries answer the size of a reference.
                return out ? put<CFStringRef> (makeString ("Test Maker"), room, size, out) : put<CFStringRef> (nullptr, room, size, out);
            case kAudioPlugInPropertyDeviceList:
            {
                // The control device comes first, then the loopback devices in id order.
                std::vector<AudioObjectID> ids { controlID };
                for (auto& d : devices)
                    ids.push_back (d.first);
                return putList (ids, room, size, out);
            }
            case kAudioPlugInPropertyTranslateUIDToDevice:
            {
                // The UID must arrive as a qualifier holding exactly one string reference.
                if (qualifierSize != sizeof (CFStringRef) || qualifier == nullptr)
                    return kAudioHardwareBadPropertySizeError;
                const std::string uid = text (*static_cast<const CFStringRef*> (qualifier));
                // The control UID maps to the control device, and an unknown UID answers id 0 with
                // success.
                AudioObjectID id = uid == "HalTestControl_UID" ? controlID : 0;
                if (auto d = findByUID (uid))
                    id = d->id;
                return put<AudioObjectID> (id, room, size, out);
            }
            default: return kAudioHardwareUnknownPropertyError;
        }
    }

    if (isDevice (object))
    {
        const bool control = object == controlID;
        // `devices[object]` only finds an existing entry here, since isDevice has already checked
        // it.
        Device* d = control ? nullptr : &devices[object];
        const bool input = a.mScope == kAudioObjectPropertyScopeInput, output = a.mScope == kAudioObjectPropertyScopeOutput;
        switch (s)
        {
            case kAudioObjectPropertyBaseClass: return put<AudioClassID> (kAudioObjectClassID, room, size, out);
            case kAudioObjectPropertyClass: return put<AudioClassID> (kAudioDeviceClassID, room, size, out);
            case kAudioObjectPropertyOwner: return put<AudioObjectID> (plugInID, room, size, out);
            case kAudioObjectPropertyName:
                return put<CFStringRef> (out ? makeString (control ? "Test Control" : d->name) : nullptr, room, size, out);
            case kAudioDevicePropertyDeviceUID:
                return put<CFStringRef> (out ? makeString (control ? "HalTestControl_UID" : d->uid) : nullptr, room, size, out);
            case kAudioDevicePropertyDeviceIsAlive: return put<UInt32> (1, room, size, out);
            // Running while any client's IO is started.
            case kAudioDevicePropertyDeviceIsRunning: return put<UInt32> (! control && d->ioRunning > 0, room, size, out);
            case kAudioDevicePropertyIsHidden: return put<UInt32> (control || d->hidden ? 1 : 0, room, size, out);
            // The control device always answers 44100.
            case kAudioDevicePropertyNominalSampleRate: return put<Float64> (control ? 44100.0 : d->rate, room, size, out);
            case kAudioDevicePropertyStreams:
            {
                if (control)
                    return putList ({}, room, size, out);
                std::vector<AudioObjectID> ids;
                // Input scope lists only the input stream, output scope only the output stream,
                // and any other scope both: device 20 with output scope gives [22].
                if (! output)
                    ids.push_back (object + 1);
                if (! input)
                    ids.push_back (object + 2);
                return putList (ids, room, size, out);
            }
            case kAudioObjectPropertyOwnedObjects:
                return putList (control ? std::vector<AudioObjectID> {} : std::vector<AudioObjectID> { object + 1, object + 2 },
                                room, size, out);
            // One zero time stamp period is one trip round the ring.
            case kAudioDevicePropertyZeroTimeStampPeriod: return put<UInt32> (ringFrames, room, size, out);
            case kAudioObjectPropertyCustomPropertyInfoList:
            {
                if (! control)
                    return kAudioHardwareUnknownPropertyError;
                const auto list = customProperties();
                const UInt32 bytes = (UInt32) (list.size() * sizeof (AudioServerPlugInCustomPropertyInfo));
                if (out != nullptr)
                {
                    // Copies only the whole entries that fit in `room`.
                    const UInt32 n = std::min<UInt32> (bytes, room) / sizeof (AudioServerPlugInCustomPropertyInfo);
                    std::memcpy (out, list.data(), n * sizeof (AudioServerPlugInCustomPropertyInfo));
                    *size = n * sizeof (AudioServerPlugInCustomPropertyInfo);
                }
                else
                    *size = bytes;
                return 0;
            }
            default: break;
        }
        // Custom selectors exist only on the control device.
        if (control && isCustom (s))
        {
            if (s == journalList)
            {
                // A size query answers the size of one array reference.
                if (out == nullptr)
                    return put<CFArrayRef> (nullptr, room, size, out);
                CFMutableArrayRef list = CFArrayCreateMutable (nullptr, 0, &kCFTypeArrayCallBacks);
                for (auto& entry : journal)
                {
                    CFStringRef e = makeString (entry);
                    CFArrayAppendValue (list, e);
                    CFRelease (e);
                }
                // The array is handed to the caller with its single reference.
                return put<CFArrayRef> (list, room, size, out);
            }
            if (s == echoCount)
            {
                if (out == nullptr)
                    return put<CFArrayRef> (nullptr, room, size, out);
                CFNumberRef n = CFNumberCreate (nullptr, kCFNumberCFIndexType, &lastEchoCount);
                CFArrayRef list = CFArrayCreate (nullptr, (const void**) &n, 1, &kCFTypeArrayCallBacks);
                CFRelease (n);
                return put<CFArrayRef> (list, room, size, out);
            }
            // Set-only selectors answer with no data.
            *size = out != nullptr ? 0 : sizeof (CFTypeRef);
            return 0;
        }
        return kAudioHardwareUnknownPropertyError;
    }

    if (AudioObjectID owner = deviceOfStream (object))
    {
        // deviceOfStream has already checked that the owner exists.
        const Device& d = devices[owner];
        const bool isInputStream = object % 10 == 1;
        switch (s)
        {
            case kAudioObjectPropertyBaseClass: return put<AudioClassID> (kAudioObjectClassID, room, size, out);
            case kAudioObjectPropertyClass: return put<AudioClassID> (kAudioStreamClassID, room, size, out);
            case kAudioObjectPropertyOwner: return put<AudioObjectID> (owner, room, size, out);
            // Direction 1 is input and 0 is output, following the remainder of the stream id.
            case kAudioStreamPropertyDirection: return put<UInt32> (isInputStream ? 1 : 0, room, size, out);
            case kAudioStreamPropertyStartingChannel: return put<UInt32> (1, room, size, out);
            case kAudioStreamPropertyVirtualFormat:
            case kAudioStreamPropertyPhysicalFormat: return put (formatOf (d), room, size, out);
            default: return kAudioHardwareUnknownPropertyError;
        }
    }
    return kAudioHardwareBadObjectError;
}

// A property exists when a size query on it succeeds, and a null address answers false; every
// query is journaled as "has" with its selector.
Boolean HasProperty (AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a)
{
    if (a == nullptr)
        return false;
    std::lock_guard<std::mutex> guard (stateLock);
    note ("has " + fourCC (a->mSelector));
    UInt32 size = 0;
    return answer (object, *a, 0, nullptr, 0, &size, nullptr) == 0;
}

OSStatus IsPropertySettable (AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a,
                             Boolean* settable)
{
    if (a == nullptr || settable == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (stateLock);
    UInt32 size = 0;
    // A property must exist before it is judged; settable are only the nominal rate on loopback
    // devices and the control device's custom selectors other than the journal.
    const OSStatus status = answer (object, *a, 0, nullptr, 0, &size, nullptr);
    if (status != 0)
        return status;
    *settable = (a->mSelector == kAudioDevicePropertyNominalSampleRate && object != controlID)
             || (object == controlID && isCustom (a->mSelector) && a->mSelector != journalList);
    return 0;
}

OSStatus GetPropertyDataSize (AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a,
                              UInt32 qualifierSize, const void* qualifier, UInt32* size)
{
    if (a == nullptr || size == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (stateLock);
    return answer (object, *a, qualifierSize, qualifier, 0, size, nullptr);
}

OSStatus GetPropertyData (AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a,
                          UInt32 qualifierSize, const void* qualifier, UInt32 room, UInt32* size, void* out)
{
    // Reads need a buffer; size-only queries go through GetPropertyDataSize instead.
    if (a == nullptr || size == nullptr || out == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (stateLock);
    note ("get " + fourCC (a->mSelector));
    return answer (object, *a, qualifierSize, qualifier, room, size, out);
}

// Called with stateLock held and `list` already checked to be an array.
OSStatus setCustom (AudioObjectPropertySelector s, CFArrayRef list)
{
    if (s == echoCount)
    {
        // Records the element count and touches no device, so an array of three gives 3; storage
        // is not written.
        lastEchoCount = CFArrayGetCount (list);
        return 0;
    }
    bool listChanged = false;
    for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
    {
        auto d = (CFDictionaryRef) CFArrayGetValueAtIndex (list, i);
        // Elements that are not dictionaries are skipped.
        if (d == nullptr || CFGetTypeID (d) != CFDictionaryGetTypeID())
            continue;
        const std::string uid = text ((CFStringRef) CFDictionaryGetValue (d, CFSTR ("uid")));
        if (s == addDevice)
        {
            SInt32 channels = 2;
            if (auto n = (CFNumberRef) CFDictionaryGetValue (d, CFSTR ("channels")))
                CFNumberGetValue (n, kCFNumberSInt32Type, &channels);
            // Added devices are always shown and default to 2 channels; a UID already in use adds
            // a second device.
            addLocked (uid, text ((CFStringRef) CFDictionaryGetValue (d, CFSTR ("name"))), (UInt32) channels, false);
            listChanged = true;
        }
        else if (Device* device = findByUID (uid))
        {
            // The other actions apply only to an existing UID; unknown UIDs are ignored.
            if (s == removeDevice)
            {
                devices.erase (device->id);
                listChanged = true;
            }
            else if (s == renameDevice)
            {
                device->name = text ((CFStringRef) CFDictionaryGetValue (d, CFSTR ("name")));
                // A rename changes a property of the device, not the list, so only its name is
                // announced.
                tellHost (device->id, kAudioObjectPropertyName);
            }
            else if (s == hideDevice)
            {
                auto hidden = (CFBooleanRef) CFDictionaryGetValue (d, CFSTR ("hidden"));
                device->hidden = hidden != nullptr && CFBooleanGetValue (hidden);
                // Hiding changes which devices the host shows, so it counts as a list change.
                listChanged = true;
            }
        }
    }
    // Storage is rewritten after every list action, even one that matched no device.
    saveLocked();
    if (listChanged)
        tellHost (plugInID, kAudioPlugInPropertyDeviceList);
    return 0;
}

OSStatus SetPropertyData (AudioServerPlugInDriverRef, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* a,
                          UInt32, const void*, UInt32 size, const void* data)
{
    if (a == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (stateLock);
    note ("set " + fourCC (a->mSelector));
    // The journal is read-only, so sets to it fall through to the illegal operation answer below.
    if (object == controlID && isCustom (a->mSelector) && a->mSelector != journalList)
    {
        if (size < sizeof (CFTypeRef))
            return kAudioHardwareBadPropertySizeError;
        // The data holds a CFArrayRef, passed by pointer.
        auto list = *static_cast<const CFArrayRef*> (data);
        if (list == nullptr || CFGetTypeID (list) != CFArrayGetTypeID())
            return kAudioHardwareIllegalOperationError;
        return setCustom (a->mSelector, list);
    }
    if (devices.count (object) > 0 && a->mSelector == kAudioDevicePropertyNominalSampleRate)
    {
        // Exactly the size of a Float64.
        if (size != sizeof (Float64))
            return kAudioHardwareBadPropertySizeError;
        Float64 rate = 0;
        std::memcpy (&rate, data, sizeof rate);
        // Only 44100, 48000 and 96000 are accepted.
        if (rate != 44100.0 && rate != 48000.0 && rate != 96000.0)
            return kAudioHardwareIllegalOperationError;
        // The rate is not changed here: the host is asked, and it applies the change later through
        // PerformDeviceConfigurationChange, with the rate as the action; asking for the current
        // rate does nothing and still succeeds.
        if (rate != devices[object].rate)
        {
            note ("request " + std::to_string ((UInt64) rate));
            host->RequestDeviceConfigurationChange (host, object, (UInt64) rate, nullptr);
        }
        return 0;
    }
    UInt32 ignored = 0;
    // Known properties answer illegal operation, while unknown ones keep answer's code, unknown
    // property or bad object.
    const OSStatus known = answer (object, *a, 0, nullptr, 0, &ignored, nullptr);
    return known == 0 ? kAudioHardwareIllegalOperationError : known;
}

//==================================================================================================
// IO: a loopback ring per device; what is written at a sample time is read back at that time.

OSStatus StartIO (AudioServerPlugInDriverRef, AudioObjectID device, UInt32 client)
{
    std::lock_guard<std::mutex> guard (stateLock);
    note ("start " + std::to_string (client));
    auto found = devices.find (device);
    if (found == devices.end())
        return kAudioHardwareBadObjectError;
    // Only the first start sets the anchor; later starts just raise the count.
    if (found->second.ioRunning++ == 0)
        found->second.anchor = mach_absolute_time();
    return 0;
}

OSStatus StopIO (AudioServerPlugInDriverRef, AudioObjectID device, UInt32 client)
{
    std::lock_guard<std::mutex> guard (stateLock);
    note ("stop " + std::to_string (client));
    auto found = devices.find (device);
    if (found == devices.end())
        return kAudioHardwareBadObjectError;
    // A stop without a matching start is refused.
    if (found->second.ioRunning == 0)
        return kAudioHardwareIllegalOperationError;
    --found->second.ioRunning;
    return 0;
}

OSStatus GetZeroTimeStamp (AudioServerPlugInDriverRef, AudioObjectID device, UInt32, Float64* sampleTime, UInt64* hostTime,
                           UInt64* seed)
{
    std::lock_guard<std::mutex> guard (stateLock);
    auto found = devices.find (device);
    if (found == devices.end())
        return kAudioHardwareBadObjectError;
    const Device& d = found->second;
    // Treats 1e9 host ticks as one second: at 48000 a frame is about 20833 ticks, and a ring
    // period of 8192 frames is about 170.7 million ticks.
    const double ticksPerFrame = 1.0e9 / d.rate;
    const UInt64 now = mach_absolute_time();
    // Whole periods since the anchor: 400 million ticks at 48000 make 2 periods, so the sample
    // time is 16384 and the host time is the anchor plus about 341.3 million ticks.
    const UInt64 periods = now > d.anchor ? (UInt64) ((double) (now - d.anchor) / (ticksPerFrame * ringFrames)) : 0;
    *sampleTime = (Float64) (periods * ringFrames);
    *hostTime = d.anchor + (UInt64) ((double) periods * ringFrames * ticksPerFrame);
    *seed = 1;
    return 0;
}

OSStatus WillDoIOOperation (AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32 operation, Boolean* willDo,
                            Boolean* inPlace)
{
    // Only reading input and writing the mix are done, both in place in the host's buffer.
    if (willDo)
        *willDo = operation == kAudioServerPlugInIOOperationReadInput || operation == kAudioServerPlugInIOOperationWriteMix;
    if (inPlace)
        *inPlace = true;
    return 0;
}

OSStatus BeginIOOperation (AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                           const AudioServerPlugInIOCycleInfo*)
{
    return 0;
}

OSStatus DoIOOperation (AudioServerPlugInDriverRef, AudioObjectID device, AudioObjectID stream, UInt32, UInt32 operation,
                        UInt32 frames, const AudioServerPlugInIOCycleInfo* cycle, void* buffer, void*)
{
    std::lock_guard<std::mutex> guard (stateLock);
    auto found = devices.find (device);
    if (found == devices.end() || deviceOfStream (stream) != device || cycle == nullptr)
        return kAudioHardwareBadObjectError;
    Device& d = found->second;
    auto* samples = static_cast<float*> (buffer);
    if (operation == kAudioServerPlugInIOOperationReadInput)
    {
        // Input is read at the cycle's input sample time, wrapped round the ring: a start of 8190
        // with frame 3 reads ring frame 1.
        const UInt64 start = (UInt64) cycle->mInputTime.mSampleTime;
        for (UInt32 f = 0; f < frames; ++f)
            for (UInt32 c = 0; c < d.channels; ++c)
            {
                float& slot = d.ring[((start + f) % ringFrames) * d.channels + c];
                samples[f * d.channels + c] = slot;
                // Each slot is cleared once read, so a written sample is heard once and silence
                // follows wherever nothing was written.
                slot = 0.0f;
            }
    }
    else if (operation == kAudioServerPlugInIOOperationWriteMix)
    {
        // Output is added into the ring at the output sample time, so clients writing the same
        // time mix together.
        const UInt64 start = (UInt64) cycle->mOutputTime.mSampleTime;
        for (UInt32 f = 0; f < frames; ++f)
            for (UInt32 c = 0; c < d.channels; ++c)
                d.ring[((start + f) % ringFrames) * d.channels + c] += samples[f * d.channels + c];
    }
    return 0;
}

OSStatus EndIOOperation (AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                         const AudioServerPlugInIOCycleInfo*)
{
    return 0;
}
} // namespace

// Answers only the audio server plug-in type, handing back the address of the interface pointer,
// which is the driver reference the host calls through.
extern "C" __attribute__ ((visibility ("default"))) void* HalTestDriver_Create (CFAllocatorRef, CFUUIDRef type)
{
    if (! CFEqual (type, kAudioServerPlugInTypeUUID))
        return nullptr;
    // The table is filled on each call, and its first slot is the reserved pointer.
    interfaceTable = { nullptr, QueryInterface, AddRef, Release, Initialize, CreateDevice, DestroyDevice,
                       AddDeviceClient, RemoveDeviceClient, PerformDeviceConfigurationChange,
                       AbortDeviceConfigurationChange, HasProperty, IsPropertySettable, GetPropertyDataSize,
                       GetPropertyData, SetPropertyData, StartIO, StopIO, GetZeroTimeStamp, WillDoIOOperation,
                       BeginIOOperation, DoIOOperation, EndIOOperation };
    return &interfacePointer;
}
