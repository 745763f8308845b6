// Standard properties of the plug-in, the box, the devices, their streams and their data-source controls.
#include "OrbrookDynamicDriver.h"
#include "OrbrookLocks.h"

#include <syslog.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

//==============================================================================
// Box state: one lock of its own.
static pthread_mutex_t gBoxMutex = PTHREAD_MUTEX_INITIALIZER;
// Starts true until readBoxAcquiredFromStorage or a set changes it. While it is false, both device
// lists are empty and the plug-in owns only the box.
static bool gBox_Acquired = true;
// When non-null, it holds one retain that SetBoxPropertyData swaps out and releases.
static CFStringRef gBox_Name = nullptr; // null stands for the initial name

// Reads under the box lock only. Callers such as collectDeviceList take it before the driver-wide
// lock, never while holding it.
static bool boxIsAcquired()
{
    ScopedLock lock (gBoxMutex);
    return gBox_Acquired;
}

// Always returns a +1 reference: either a freshly created initial-name string or the stored name
// retained under the lock. The caller therefore always releases what it gets.
static CFStringRef copyBoxName()
{
    ScopedLock lock (gBoxMutex);
    if (gBox_Name == nullptr)
        return CFStringCreateWithCString (kCFAllocatorDefault, kOrbrook_BoxInitialName, kCFStringEncodingUTF8);
    CFRetain (gBox_Name);
    return gBox_Name;
}

// Reads the persisted flag. A CFBoolean or a number is accepted, with any nonzero number meaning
// acquired. A value of another type is ignored but still released. With nothing stored, the
// current value stays. The host pointer is used without a null check.
void readBoxAcquiredFromStorage (AudioServerPlugInHostRef host)
{
    CFPropertyListRef value = nullptr;
    host->CopyFromStorage (host, CFSTR ("box acquired"), &value);
    if (value == nullptr)
        return;

    ScopedLock lock (gBoxMutex);
    if (CFGetTypeID (value) == CFBooleanGetTypeID())
    {
        gBox_Acquired = CFBooleanGetValue ((CFBooleanRef) value);
    }
    else if (CFGetTypeID (value) == CFNumberGetTypeID())
    {
        SInt32 number = 0;
        CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt32Type, &number);
        gBox_Acquired = number != 0;
    }
    CFRelease (value);
}

//==============================================================================
namespace
{
// Short local name for the success status used by every answer.
constexpr OSStatus kNoErr = kAudioHardwareNoError;

// Returns a +1 string, or null on failure. Answer::cf turns null into its whenMissing status.
CFStringRef makeString (const char* text)
{
    return CFStringCreateWithCString (kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// Writes one property answer, or only reports its size when no data buffer is given.
class Answer
{
public:
    // A null outData puts the answer in size-only mode. GetPropertyDataSize builds it that way,
    // with capacity 0.
    Answer (UInt32 inDataSize, UInt32* outDataSize, void* outData)
        : capacity (inDataSize), outSize (outDataSize), out (outData)
    {
    }

    // Every writer must check this before touching out, since size-only answers have no buffer.
    bool sizeOnly() const { return out == nullptr; }
    UInt32 bufferSize() const { return capacity; }

    // Fixed-size answers never truncate. For example, a Float64 against a 4-byte buffer returns
    // kAudioHardwareBadPropertySizeError and leaves outSize unwritten.
    OSStatus value (const void* data, UInt32 size)
    {
        if (sizeOnly())
            return setSize (size);
        if (capacity < size)
            return kAudioHardwareBadPropertySizeError;
        std::memcpy (out, data, size);
        return setSize (size);
    }

    // Copies through a by-value parameter, so callers can pass temporaries and computed values.
    OSStatus u32 (UInt32 v) { return value (&v, sizeof (v)); }
    OSStatus f64 (Float64 v) { return value (&v, sizeof (v)); }

    // A Core Foundation object handed out retained; made only when it will be handed out.
    template <typename Make>
    OSStatus cf (Make&& make, OSStatus whenMissing = kAudioHardwareUnspecifiedError)
    {
        // In size-only mode make is never called, so asking only for the size creates and leaks no
        // object.
        if (sizeOnly())
            return setSize (sizeof (CFTypeRef));
        if (capacity < sizeof (CFTypeRef))
            return kAudioHardwareBadPropertySizeError;
        // make runs only after the capacity check, so a retained object is never created without a
        // place to hand it over. A null result returns whenMissing and leaves outSize unset.
        CFTypeRef object = make();
        if (object == nullptr)
            return whenMissing;
        // Stores the reference itself; the retain made by make passes to the caller.
        std::memcpy (out, &object, sizeof (object));
        return setSize (sizeof (CFTypeRef));
    }

    // A list shortened to the whole entries the buffer holds.
    OSStatus list (const void* items, UInt32 itemSize, UInt32 count)
    {
        // Size-only mode reports the full list size so the caller can allocate. A short data
        // buffer truncates instead of failing. For example, three 4-byte ids into a 10-byte buffer
        // gives n = 2, writes 8 bytes and reports 8.
        if (sizeOnly())
            return setSize (itemSize * count);
        // itemSize must not be zero because it divides the capacity; every caller passes a sizeof.
        const UInt32 n = std::min (count, capacity / itemSize);
        if (n > 0)
            std::memcpy (out, items, (size_t) n * itemSize);
        return setSize (n * itemSize);
    }

    OSStatus empty() { return setSize (0); }
    // For variable-size answers computed by the caller, such as the channel layout.
    OSStatus sizeIs (UInt32 size) { return setSize (size); }
    // Used after the caller has filled data() directly; only the size is recorded.
    OSStatus writtenInPlace (UInt32 size) { return setSize (size); }

    void* data() const { return out; }
    UInt32* outputSize() const { return outSize; }

private:
    // outSize is written without a null check; the public entry points reject a null outDataSize
    // before building an Answer.
    OSStatus setSize (UInt32 size)
    {
        *outSize = size;
        return kNoErr;
    }

    UInt32 capacity;
    UInt32* outSize;
    void* out;
};

// Ids of the switched-on devices in ascending order, empty while the box is not acquired.
UInt32 collectDeviceList (AudioObjectID (&ids)[kMaxDeviceRecords / kNumDeviceSlots + 1])
{
    // The box flag is read under its own lock before the driver-wide lock is taken, so the two
    // locks are never held together here.
    if (! boxIsAcquired())
        return 0;
    UInt32 n = 0;
    ScopedLock lock (gDriverWideMutex);
    // Starts at the control device, so it is listed while alive. Only isAlive filters; hidden
    // devices are still listed.
    for (AudioObjectID d = kObjectID_ControlDevice; d < (AudioObjectID) kMaxDeviceRecords; d += kNumDeviceSlots)
        if (mapDeviceId[d].inUse() && mapDeviceId[d].isAlive)
            ids[n++] = d;
    return n;
}

// True only for input or output scope; global and any other scope give false.
bool isScoped (AudioObjectPropertyScope scope)
{
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// Describes packed 32-bit float linear PCM with no non-interleaved flag. For example, 2 channels
// gives 8 bytes per frame and per packet. SetStreamPropertyData checks incoming formats against
// these same fields.
AudioStreamBasicDescription streamFormat (Float64 rate, SInt32 channels)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    f.mBytesPerPacket = 4 * (UInt32) channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4 * (UInt32) channels;
    f.mChannelsPerFrame = (UInt32) channels;
    f.mBitsPerChannel = 32;
    return f;
}

// sampleRate is guarded by the record's own stateMutex. In this file that mutex is always taken
// with the driver-wide lock already held, so the order is driver-wide lock first.
Float64 readSampleRate (AudioObjectID deviceId)
{
    auto& record = mapDeviceId[deviceId];
    ScopedLock state (record.stateMutex);
    return record.sampleRate;
}

// The driver's own bundle, found by its identifier (the loader registers the bundles it loads).
CFBundleRef copyOwnBundle()
{
    // A Get-rule lookup, so it is retained here to give the caller an owned reference, which
    // copyIconURL releases.
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier (CFSTR (kOrbrook_BundleIdentifier));
    if (bundle != nullptr)
        CFRetain (bundle);
    return bundle;
}

// Returns a +1 URL, or null when the bundle, the name string or the resource is missing.
// Answer::cf turns null into kAudioHardwareUnspecifiedError.
CFURLRef copyIconURL (const char* iconName)
{
    CFBundleRef bundle = copyOwnBundle();
    if (bundle == nullptr)
        return nullptr;
    CFStringRef resource = makeString (iconName);
    // With no type and no subdirectory given, iconName is looked up as a full resource file name.
    CFURLRef url = resource != nullptr ? CFBundleCopyResourceURL (bundle, resource, nullptr, nullptr) : nullptr;
    if (resource != nullptr)
        CFRelease (resource);
    CFRelease (bundle);
    return url;
}

//==============================================================================
// Plug-in (object 1).
bool plugInKnows (AudioObjectPropertySelector s)
{
    // The selectors the plug-in object answers. knows() passes them through unchanged for both
    // HasProperty and the other calls.
    switch (s)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioPlugInPropertyResourceBundle:
        case kAudioPlugInPropertyBoxList:
        case kAudioPlugInPropertyDeviceList:
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyTranslateUIDToDevice:
            return true;
        default:
            return false;
    }
}

// Never takes the driver-wide lock itself; only the device list and the UID-to-device search below
// do.
OSStatus plugInAnswer (const AudioObjectPropertyAddress& a, UInt32 qualifierSize, const void* qualifier, Answer& answer)
{
    switch (a.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return answer.u32 (kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return answer.u32 (kAudioPlugInClassID);
        case kAudioObjectPropertyOwner:
            // The plug-in sits at the top of the object tree, so it has no owner.
            return answer.u32 (kAudioObjectUnknown);
        case kAudioObjectPropertyManufacturer:
            return answer.cf ([] { return makeString (kOrbrook_Manufacturer); });
        case kAudioObjectPropertyOwnedObjects:
        {
            // The box, and while it is acquired the control device that carries the protocol.
            const AudioObjectID owned[2] = { kObjectID_Box, kObjectID_ControlDevice };
            // Evaluated on each call, so the reported count follows the acquired flag at that
            // moment.
            return answer.list (owned, sizeof (AudioObjectID), boxIsAcquired() ? 2 : 1);
        }
        case kAudioPlugInPropertyResourceBundle:
            return answer.cf ([] { return makeString (""); });
        case kAudioPlugInPropertyBoxList:
        {
            const AudioObjectID box = kObjectID_Box;
            return answer.list (&box, sizeof (box), 1);
        }
        case kAudioPlugInPropertyDeviceList:
        {
            // Sized for one id per device stride across all records, enough for every device
            // collectDeviceList can return.
            AudioObjectID ids[kMaxDeviceRecords / kNumDeviceSlots + 1];
            const UInt32 n = collectDeviceList (ids);
            return answer.list (ids, sizeof (AudioObjectID), n);
        }
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyTranslateUIDToDevice:
        {
            // The dummy 0 only makes the size-only answer report the 4 bytes of an AudioObjectID.
            if (answer.sizeOnly())
                return answer.u32 (0);
            // The qualifier must be exactly one CFStringRef, and the buffer must hold one
            // AudioObjectID; otherwise a size error is returned.
            if (qualifierSize != sizeof (CFStringRef) || qualifier == nullptr || answer.bufferSize() < sizeof (AudioObjectID))
                return kAudioHardwareBadPropertySizeError;
            CFStringRef wanted = nullptr;
            // The qualifier carries the string reference itself, which is neither retained nor
            // released here.
            std::memcpy (&wanted, qualifier, sizeof (wanted));
            char uid[kMaxStringBytes];
            // An unconvertible string or a UID with no match still succeeds, answering
            // kAudioObjectUnknown.
            AudioObjectID found = kAudioObjectUnknown;
            if (copyCFStringToUTF8 (wanted, uid))
            {
                if (a.mSelector == kAudioPlugInPropertyTranslateUIDToBox)
                {
                    found = std::strcmp (uid, kOrbrook_BoxUID) == 0 ? (AudioObjectID) kObjectID_Box : kAudioObjectUnknown;
                }
                else
                {
                    // Searches every in-use record, including the control device, whether or not
                    // it is alive. A switched-off device therefore still translates even though
                    // the device lists leave it out.
                    ScopedLock lock (gDriverWideMutex);
                    for (AudioObjectID d = kObjectID_ControlDevice; d < (AudioObjectID) kMaxDeviceRecords; d += kNumDeviceSlots)
                        if (mapDeviceId[d].inUse() && std::strcmp (mapDeviceId[d].uid, uid) == 0)
                        {
                            found = d;
                            break;
                        }
                }
            }
            return answer.u32 (found);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

//==============================================================================
// Box (object 2).
bool boxKnows (AudioObjectPropertySelector s)
{
    // Box selectors. Of these, only name, identify and acquired are settable.
    switch (s)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyModelName:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertySerialNumber:
        case kAudioObjectPropertyFirmwareVersion:
        case kAudioObjectPropertyIdentify:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioBoxPropertyBoxUID:
        case kAudioBoxPropertyTransportType:
        case kAudioBoxPropertyHasAudio:
        case kAudioBoxPropertyHasVideo:
        case kAudioBoxPropertyHasMIDI:
        case kAudioBoxPropertyIsProtected:
        case kAudioBoxPropertyAcquired:
        case kAudioBoxPropertyAcquisitionFailed:
        case kAudioBoxPropertyDeviceList:
            return true;
        default:
            return false;
    }
}

bool boxSettable (AudioObjectPropertySelector s)
{
    return s == kAudioObjectPropertyName || s == kAudioObjectPropertyIdentify || s == kAudioBoxPropertyAcquired;
}

// Box answers use only the box lock, never the driver-wide lock, except through collectDeviceList.
OSStatus boxAnswer (const AudioObjectPropertyAddress& a, Answer& answer)
{
    switch (a.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return answer.u32 (kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return answer.u32 (kAudioBoxClassID);
        case kAudioObjectPropertyOwner:
            return answer.u32 (kObjectID_PlugIn);
        case kAudioObjectPropertyName:
            return answer.cf ([] { return copyBoxName(); });
        case kAudioObjectPropertyModelName:
            return answer.cf ([] { return makeString (kOrbrook_BoxModelName); });
        case kAudioObjectPropertyManufacturer:
            return answer.cf ([] { return makeString (kOrbrook_Manufacturer); });
        case kAudioObjectPropertySerialNumber:
            return answer.cf ([] { return makeString ("00000001"); });
        case kAudioObjectPropertyFirmwareVersion:
            return answer.cf ([] { return makeString ("1.0"); });
        case kAudioObjectPropertyIdentify:
            // Always reads 0. Setting it only posts a notification.
            return answer.u32 (0);
        case kAudioObjectPropertyOwnedObjects:
            // The box owns no objects; the devices name the plug-in as their owner.
            return answer.empty();
        case kAudioBoxPropertyBoxUID:
            return answer.cf ([] { return makeString (kOrbrook_BoxUID); });
        case kAudioBoxPropertyTransportType:
            return answer.u32 (kAudioDeviceTransportTypeVirtual);
        case kAudioBoxPropertyHasAudio:
            return answer.u32 (1);
        case kAudioBoxPropertyHasVideo:
        case kAudioBoxPropertyHasMIDI:
        case kAudioBoxPropertyIsProtected:
        case kAudioBoxPropertyAcquisitionFailed:
            return answer.u32 (0);
        case kAudioBoxPropertyAcquired:
            return answer.u32 (boxIsAcquired() ? 1 : 0);
        case kAudioBoxPropertyDeviceList:
        {
            AudioObjectID ids[kMaxDeviceRecords / kNumDeviceSlots + 1];
            const UInt32 n = collectDeviceList (ids);
            return answer.list (ids, sizeof (AudioObjectID), n);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

//==============================================================================
// Devices. Called with the driver-wide lock held and the record in use.
bool deviceKnows (AudioObjectPropertySelector s, AudioObjectPropertyScope scope, bool forHasProperty)
{
    // Called both for HasProperty (forHasProperty true) and for reads and settability (false). The
    // second group is reported by HasProperty only in input or output scope, but is answered in
    // any scope. For example, Latency in global scope gives false from HasProperty, while
    // GetPropertyData still returns 0. Selectors not listed fall through to
    // isCustomPropertySelector.
    switch (s)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyName:
        case kAudioObjectPropertyManufacturer:
        case kAudioObjectPropertyElementName:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioObjectPropertyControlList:
        case kAudioObjectPropertyCustomPropertyInfoList:
        case kAudioDevicePropertyDeviceUID:
        case kAudioDevicePropertyModelUID:
        case kAudioDevicePropertyTransportType:
        case kAudioDevicePropertyRelatedDevices:
        case kAudioDevicePropertyClockDomain:
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyDeviceIsRunning:
        case kAudioDevicePropertyStreams:
        case kAudioDevicePropertyNominalSampleRate:
        case kAudioDevicePropertyAvailableNominalSampleRates:
        case kAudioDevicePropertyZeroTimeStampPeriod:
        case kAudioDevicePropertyIcon:
        case kAudioDevicePropertyIsHidden:
            return true;
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
        case kAudioDevicePropertyPreferredChannelsForStereo:
        case kAudioDevicePropertyPreferredChannelLayout:
            return ! forHasProperty || isScoped (scope);
        default:
            return isCustomPropertySelector (s);
    }
}

// The nominal rate plus whatever isSetSelector accepts.
bool deviceSettable (AudioObjectPropertySelector s)
{
    return s == kAudioDevicePropertyNominalSampleRate || isSetSelector (s);
}

// Uses offsetof rather than sizeof because the struct already declares one description. Example:
// with a 12-byte header and 20-byte descriptions, 2 channels gives 12 + 40 = 52 bytes.
UInt32 channelLayoutSize (SInt32 channels)
{
    return (UInt32) (offsetof (AudioChannelLayout, mChannelDescriptions) + (size_t) channels * sizeof (AudioChannelDescription));
}

OSStatus deviceAnswer (AudioObjectID deviceId, const AudioObjectPropertyAddress& a, Answer& answer)
{
    // The reference stays valid because answerProperty holds the driver-wide lock and has already
    // checked that the record is in use.
    const deviceDesc& record = mapDeviceId[deviceId];
    switch (a.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return answer.u32 (kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return answer.u32 (kAudioDeviceClassID);
        case kAudioObjectPropertyOwner:
            return answer.u32 (kObjectID_PlugIn);
        case kAudioObjectPropertyName:
            // The lambda captures the record by reference and runs inside cf while the lock is
            // still held, so the name cannot change during the copy.
            return answer.cf ([&] { return makeString (record.name); });
        case kAudioObjectPropertyManufacturer:
            return answer.cf ([] { return makeString (kOrbrook_Manufacturer); });
        case kAudioObjectPropertyElementName:
            return answer.cf ([&] {
                char text[kMaxStringBytes + 16];
                // For example, name "Mix" with element 2 gives "Mix: 2". The 16 extra bytes cover
                // ": ", up to ten digits and the terminator, so snprintf truncates only overlong
                // names.
                std::snprintf (text, sizeof (text), "%s: %u", record.name, (unsigned) a.mElement);
                return makeString (text);
            });
        case kAudioObjectPropertyOwnedObjects:
        {
            // The owned objects are the eight ids right after the device id. Input scope lists the
            // first four, output scope the next four, and any other scope all eight.
            AudioObjectID ids[8];
            for (int k = 0; k < 8; ++k)
                ids[k] = deviceId + 1 + (AudioObjectID) k;
            if (a.mScope == kAudioObjectPropertyScopeInput)
                return answer.list (ids, sizeof (AudioObjectID), 4);
            if (a.mScope == kAudioObjectPropertyScopeOutput)
                return answer.list (ids + 4, sizeof (AudioObjectID), 4);
            return answer.list (ids, sizeof (AudioObjectID), 8);
        }
        case kAudioObjectPropertyControlList:
        {
            // These are the six control object ids, named by their slot offsets from the device
            // id.
            const AudioObjectID ids[6] = { deviceId + kSlot_InputControlA,  deviceId + kSlot_InputControlB,
                                           deviceId + kSlot_InputDataSource, deviceId + kSlot_OutputControlA,
                                           deviceId + kSlot_OutputControlB, deviceId + kSlot_OutputDataSource };
            return answer.list (ids, sizeof (AudioObjectID), 6);
        }
        case kAudioObjectPropertyCustomPropertyInfoList:
        {
            // Each custom selector is declared as a CFPropertyList with no qualifier, matching the
            // one-CFTypeRef size that answerProperty reports for them.
            AudioServerPlugInCustomPropertyInfo info[kNumCustomProperties];
            for (UInt32 i = 0; i < kNumCustomProperties; ++i)
            {
                info[i].mSelector = kCustomPropertySelectors[i];
                info[i].mPropertyDataType = kAudioServerPlugInCustomPropertyDataTypeCFPropertyList;
                info[i].mQualifierDataType = kAudioServerPlugInCustomPropertyDataTypeNone;
            }
            return answer.list (info, sizeof (AudioServerPlugInCustomPropertyInfo), kNumCustomProperties);
        }
        case kAudioDevicePropertyDeviceUID:
            return answer.cf ([&] { return makeString (record.uid); });
        case kAudioDevicePropertyModelUID:
            return answer.cf ([] { return makeString (kOrbrook_ModelUID); });
        case kAudioDevicePropertyTransportType:
            return answer.u32 (kAudioDeviceTransportTypeVirtual);
        case kAudioDevicePropertyRelatedDevices:
            // The device lists only itself as related.
            return answer.list (&deviceId, sizeof (AudioObjectID), 1);
        case kAudioDevicePropertyClockDomain:
            return answer.u32 (0);
        case kAudioDevicePropertyDeviceIsAlive:
            // Reports 1 for any in-use record; isAlive affects only membership in the device
            // lists.
            return answer.u32 (1);
        case kAudioDevicePropertyDeviceIsRunning:
        {
            // Size-only calls skip the state lock; the 4-byte size is all they need.
            if (answer.sizeOnly())
                return answer.u32 (0);
            auto& r = mapDeviceId[deviceId];
            ScopedLock state (r.stateMutex);
            // Counts as running while ioRunCount is nonzero.
            return answer.u32 (r.ioRunCount != 0 ? 1 : 0);
        }
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
            return answer.u32 (1);
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
            return answer.u32 (0);
        case kAudioDevicePropertyStreams:
        {
            const AudioObjectID streams[2] = { deviceId + kSlot_InputStream, deviceId + kSlot_OutputStream };
            // Input scope lists only the input stream, output scope only the output stream, and
            // other scopes both.
            if (a.mScope == kAudioObjectPropertyScopeInput)
                return answer.list (streams, sizeof (AudioObjectID), 1);
            if (a.mScope == kAudioObjectPropertyScopeOutput)
                return answer.list (streams + 1, sizeof (AudioObjectID), 1);
            return answer.list (streams, sizeof (AudioObjectID), 2);
        }
        case kAudioDevicePropertyNominalSampleRate:
            // Size-only calls report 8 bytes without reading the rate under the state lock.
            return answer.sizeOnly() ? answer.f64 (0.0) : answer.f64 (readSampleRate (deviceId));
        case kAudioDevicePropertyAvailableNominalSampleRates:
        {
            AudioValueRange ranges[6];
            // Each range has min equal to max, so the rates are offered as separate values, not
            // spans.
            for (int i = 0; i < 6; ++i)
                ranges[i] = { kSupportedSampleRates[i], kSupportedSampleRates[i] };
            return answer.list (ranges, sizeof (AudioValueRange), 6);
        }
        case kAudioDevicePropertyZeroTimeStampPeriod:
            // The zero-timestamp period equals kRingFrames.
            return answer.u32 (kRingFrames);
        case kAudioDevicePropertyIcon:
            // The cast gives the lambda the CFTypeRef return type; a missing icon becomes
            // kAudioHardwareUnspecifiedError.
            return answer.cf ([&] { return (CFTypeRef) copyIconURL (record.iconName); });
        case kAudioDevicePropertyIsHidden:
            // The control device is always hidden; other devices are hidden when isNotHidden is
            // false.
            return answer.u32 (deviceId == kObjectID_ControlDevice || ! record.isNotHidden ? 1 : 0);
        case kAudioDevicePropertyPreferredChannelsForStereo:
        {
            const UInt32 channels[2] = { 1, 2 };
            // value() needs the whole 8 bytes; a shorter buffer is a size error, not a truncation.
            return answer.value (channels, sizeof (channels));
        }
        case kAudioDevicePropertyPreferredChannelLayout:
        {
            // One description per channel, so that the size reported and the data written always agree.
            const UInt32 size = channelLayoutSize (record.numChannels);
            if (answer.sizeOnly())
                return answer.sizeIs (size);
            if (answer.bufferSize() < size)
                return kAudioHardwareBadPropertySizeError;
            auto* layout = static_cast<AudioChannelLayout*> (answer.data());
            // Zeroing the whole size clears every description's flags and coordinates, so only the
            // labels need setting below.
            std::memset (layout, 0, size);
            layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
            layout->mChannelBitmap = 0;
            layout->mNumberChannelDescriptions = (UInt32) record.numChannels;
            // For example, 3 channels are labelled Left, Right, Unknown.
            for (SInt32 c = 0; c < record.numChannels; ++c)
                layout->mChannelDescriptions[c].mChannelLabel =
                    c == 0 ? kAudioChannelLabel_Left : c == 1 ? kAudioChannelLabel_Right : kAudioChannelLabel_Unknown;
            return answer.writtenInPlace (size);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

//==============================================================================
// Streams.
bool streamKnows (AudioObjectPropertySelector s)
{
    // Stream selectors, the same for input and output streams.
    switch (s)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioStreamPropertyIsActive:
        case kAudioStreamPropertyDirection:
        case kAudioStreamPropertyTerminalType:
        case kAudioStreamPropertyStartingChannel:
        case kAudioStreamPropertyLatency:
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats:
            return true;
        default:
            return false;
    }
}

// Both format selectors share one handler in SetStreamPropertyData.
bool streamSettable (AudioObjectPropertySelector s)
{
    return s == kAudioStreamPropertyIsActive || s == kAudioStreamPropertyVirtualFormat
           || s == kAudioStreamPropertyPhysicalFormat;
}

OSStatus streamAnswer (const ResolvedObject& object, const AudioObjectPropertyAddress& a, Answer& answer)
{
    // Valid because the caller holds the driver-wide lock and checked the record with recordInUse.
    auto& record = mapDeviceId[object.deviceId];
    const bool isInput = object.kind == ObjectKind::InputStream;
    switch (a.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            return answer.u32 (kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return answer.u32 (kAudioStreamClassID);
        case kAudioObjectPropertyOwner:
            return answer.u32 (object.deviceId);
        case kAudioObjectPropertyOwnedObjects:
            return answer.empty();
        case kAudioStreamPropertyIsActive:
        {
            if (answer.sizeOnly())
                return answer.u32 (0);
            ScopedLock state (record.stateMutex);
            // The object kind picks which of the record's two flags is read.
            return answer.u32 ((isInput ? record.inputStreamIsActive : record.outputStreamIsActive) ? 1 : 0);
        }
        case kAudioStreamPropertyDirection:
            // 1 for the input stream, 0 for the output stream.
            return answer.u32 (isInput ? 1 : 0);
        case kAudioStreamPropertyTerminalType:
            return answer.u32 (isInput ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeSpeaker);
        case kAudioStreamPropertyStartingChannel:
            // Both streams start at channel 1 and each carries all numChannels channels.
            return answer.u32 (1);
        case kAudioStreamPropertyLatency:
            return answer.u32 (0);
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        {
            // In size-only mode the rate is left at 0 without locking, since the size of the
            // description does not depend on it.
            const Float64 rate = answer.sizeOnly() ? 0.0 : readSampleRate (object.deviceId);
            const AudioStreamBasicDescription f = streamFormat (rate, record.numChannels);
            return answer.value (&f, sizeof (f));
        }
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats:
        {
            // One format per supported rate, all with the device's current channel count.
            AudioStreamRangedDescription formats[6];
            for (int i = 0; i < 6; ++i)
            {
                formats[i].mFormat = streamFormat (kSupportedSampleRates[i], record.numChannels);
                formats[i].mSampleRateRange = { kSupportedSampleRates[i], kSupportedSampleRates[i] };
            }
            return answer.list (formats, sizeof (AudioStreamRangedDescription), 6);
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

//==============================================================================
// Data-source selector controls.
bool controlKnows (AudioObjectPropertySelector s)
{
    // Selectors of the data-source controls, the same for input and output.
    switch (s)
    {
        case kAudioObjectPropertyBaseClass:
        case kAudioObjectPropertyClass:
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioControlPropertyScope:
        case kAudioControlPropertyElement:
        case kAudioSelectorControlPropertyAvailableItems:
        case kAudioSelectorControlPropertyCurrentItem:
        case kAudioSelectorControlPropertyItemName:
            return true;
        default:
            return false;
    }
}

bool controlSettable (AudioObjectPropertySelector s)
{
    return s == kAudioSelectorControlPropertyCurrentItem;
}

OSStatus controlAnswer (const ResolvedObject& object, const AudioObjectPropertyAddress& a, UInt32 qualifierSize,
                        const void* qualifier, Answer& answer)
{
    auto& record = mapDeviceId[object.deviceId];
    const bool isInput = object.kind == ObjectKind::InputControl;
    switch (a.mSelector)
    {
        case kAudioObjectPropertyBaseClass:
            // The base class is the selector control and the class is data source; the control
            // offers a single item, 0.
            return answer.u32 (kAudioSelectorControlClassID);
        case kAudioObjectPropertyClass:
            return answer.u32 (kAudioDataSourceControlClassID);
        case kAudioObjectPropertyOwner:
            return answer.u32 (object.deviceId);
        case kAudioObjectPropertyOwnedObjects:
            return answer.empty();
        case kAudioControlPropertyScope:
            return answer.u32 (isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput);
        case kAudioControlPropertyElement:
            // Every control sits on element 0.
            return answer.u32 (0);
        case kAudioSelectorControlPropertyAvailableItems:
        {
            const UInt32 item = 0;
            // The only item offered is id 0.
            return answer.list (&item, sizeof (item), 1);
        }
        case kAudioSelectorControlPropertyCurrentItem:
        {
            if (answer.sizeOnly())
                return answer.u32 (0);
            ScopedLock state (record.stateMutex);
            // The stored SInt32 item is answered as a UInt32.
            return answer.u32 ((UInt32) (isInput ? record.inputDataSourceItem : record.outputDataSourceItem));
        }
        case kAudioSelectorControlPropertyItemName:
        {
            if (answer.sizeOnly())
                return answer.cf ([] { return (CFTypeRef) nullptr; });
            // The qualifier must be exactly one UInt32 item id, and the buffer must hold one
            // CFStringRef.
            if (qualifierSize != sizeof (UInt32) || qualifier == nullptr || answer.bufferSize() < sizeof (CFStringRef))
                return kAudioHardwareBadPropertySizeError;
            UInt32 item = 0;
            std::memcpy (&item, qualifier, sizeof (item));
            // Any item other than 0 is rejected, matching the single available item.
            if (item != 0)
                return kAudioHardwareIllegalOperationError;
            // The one item is named after the device.
            return answer.cf ([&] { return makeString (record.name); });
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

//==============================================================================
// Dispatch by object kind. Returns '!obj' for objects that are not (or no longer) there.
bool recordInUse (const ResolvedObject& object)
{
    // A device-kind object exists only while its record is in use and the first entry of objectIds
    // equals the resolved device id; anything else is treated as a missing object.
    return mapDeviceId[object.deviceId].inUse() && mapDeviceId[object.deviceId].objectIds[0] == (SInt32) object.deviceId;
}

// Routes to the per-kind list. Unknown objects know nothing.
bool knows (const ResolvedObject& object, const AudioObjectPropertyAddress& a, bool forHasProperty)
{
    switch (object.kind)
    {
        case ObjectKind::PlugIn:
            return plugInKnows (a.mSelector);
        case ObjectKind::Box:
            return boxKnows (a.mSelector);
        case ObjectKind::Device:
            return deviceKnows (a.mSelector, a.mScope, forHasProperty);
        case ObjectKind::InputStream:
        case ObjectKind::OutputStream:
            return streamKnows (a.mSelector);
        case ObjectKind::InputControl:
        case ObjectKind::OutputControl:
            return controlKnows (a.mSelector);
        case ObjectKind::Unknown:
            break;
    }
    return false;
}

// The plug-in and unknown objects fall to the default, so none of their properties are settable.
bool settable (const ResolvedObject& object, AudioObjectPropertySelector s)
{
    switch (object.kind)
    {
        case ObjectKind::Box:
            return boxSettable (s);
        case ObjectKind::Device:
            return deviceSettable (s);
        case ObjectKind::InputStream:
        case ObjectKind::OutputStream:
            return streamSettable (s);
        case ObjectKind::InputControl:
        case ObjectKind::OutputControl:
            return controlSettable (s);
        default:
            return false;
    }
}

// Answers a property of any kind; the device kinds are answered under the driver-wide lock.
OSStatus answerProperty (AudioObjectID objectId, const AudioObjectPropertyAddress& a, UInt32 qualifierSize,
                         const void* qualifier, Answer& answer)
{
    // Resolves the id again rather than trusting the earlier check, since the driver-wide lock was
    // not held in between.
    const ResolvedObject object = resolveObject (objectId);
    switch (object.kind)
    {
        case ObjectKind::Unknown:
            return kAudioHardwareBadObjectError;
        // The plug-in and the box are answered without the driver-wide lock.
        case ObjectKind::PlugIn:
            return plugInAnswer (a, qualifierSize, qualifier, answer);
        case ObjectKind::Box:
            return boxAnswer (a, answer);
        default:
            break;
    }

    // The protocol's properties take the driver's locks themselves.
    if (object.kind == ObjectKind::Device && isCustomPropertySelector (a.mSelector))
    {
        // Every custom property reports the size of one CFTypeRef, without any lock.
        if (answer.sizeOnly())
            return answer.sizeIs (sizeof (CFTypeRef));
        // Passes the raw buffer through; getCustomPropertyData sets outDataSize itself.
        return getCustomPropertyData (object.deviceId, a.mSelector, answer.bufferSize(), answer.outputSize(),
                                      answer.data());
    }

    // Held through the whole answer, including string creation inside cf lambdas, so record fields
    // cannot change while they are copied.
    ScopedLock lock (gDriverWideMutex);
    // Checked again because the record may have been released after checkObjectAndProperty dropped
    // the lock.
    if (! recordInUse (object))
        return kAudioHardwareBadObjectError;
    switch (object.kind)
    {
        case ObjectKind::Device:
            return deviceAnswer (object.deviceId, a, answer);
        case ObjectKind::InputStream:
        case ObjectKind::OutputStream:
            return streamAnswer (object, a, answer);
        case ObjectKind::InputControl:
        case ObjectKind::OutputControl:
            return controlAnswer (object, a, qualifierSize, qualifier, answer);
        default:
            return kAudioHardwareBadObjectError;
    }
}

// Known kind and property for the checks every property call starts with.
OSStatus checkObjectAndProperty (AudioObjectID objectId, const AudioObjectPropertyAddress& a, ResolvedObject& object)
{
    // Returns kAudioHardwareBadObjectError, kAudioHardwareUnknownPropertyError or success. Any
    // lock is released before returning, so later steps must check again.
    object = resolveObject (objectId);
    if (object.kind == ObjectKind::Unknown)
        return kAudioHardwareBadObjectError;
    if (object.kind != ObjectKind::PlugIn && object.kind != ObjectKind::Box)
    {
        ScopedLock lock (gDriverWideMutex);
        if (! recordInUse (object))
            return kAudioHardwareBadObjectError;
    }
    // With forHasProperty false, the scope-dependent device selectors are accepted in any scope.
    return knows (object, a, false) ? kNoErr : kAudioHardwareUnknownPropertyError;
}
} // namespace

//==============================================================================
static inline bool isOurDriverRef (const void* inDriver)
{
    // Only the address of this driver's own interface pointer is accepted.
    return inDriver == &gAudioServerPlugInDriverInterfacePtr;
}

Boolean Orbrook::HasProperty (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                              const AudioObjectPropertyAddress* inAddress)
{
    if (! isOurDriverRef (inDriver) || inAddress == nullptr)
        return false;
    ResolvedObject object;
    // An unknown property is not rejected here; the stricter knows(true) below decides it. For
    // example, device Latency in global scope passes the check but returns false.
    if (checkObjectAndProperty (inObjectID, *inAddress, object) == kAudioHardwareBadObjectError)
        return false;
    return knows (object, *inAddress, true);
}

OSStatus Orbrook::IsPropertySettable (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                      const AudioObjectPropertyAddress* inAddress, Boolean* outIsSettable)
{
    if (! isOurDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (inAddress == nullptr || outIsSettable == nullptr)
        return kAudioHardwareIllegalOperationError;
    ResolvedObject object;
    // Any nonzero status from the check is returned unchanged.
    if (OSStatus status = checkObjectAndProperty (inObjectID, *inAddress, object))
        return status;
    *outIsSettable = settable (object, inAddress->mSelector);
    return kNoErr;
}

OSStatus Orbrook::GetPropertyDataSize (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                       const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                       const void* inQualifierData, UInt32* outDataSize)
{
    if (! isOurDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (inAddress == nullptr || outDataSize == nullptr)
        return kAudioHardwareIllegalOperationError;
    ResolvedObject object;
    if (OSStatus status = checkObjectAndProperty (inObjectID, *inAddress, object))
        return status;
    // A capacity of 0 with no buffer puts the answer in size-only mode.
    Answer answer (0, outDataSize, nullptr);
    return answerProperty (inObjectID, *inAddress, inQualifierDataSize, inQualifierData, answer);
}

OSStatus Orbrook::GetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                   const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                   const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData)
{
    if (! isOurDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    // A data buffer is required here; size-only mode is left to GetPropertyDataSize.
    if (inAddress == nullptr || outDataSize == nullptr || outData == nullptr)
        return kAudioHardwareIllegalOperationError;
    ResolvedObject object;
    if (OSStatus status = checkObjectAndProperty (inObjectID, *inAddress, object))
        return status;
    Answer answer (inDataSize, outDataSize, outData);
    return answerProperty (inObjectID, *inAddress, inQualifierDataSize, inQualifierData, answer);
}

//==============================================================================
// Setters.
OSStatus Orbrook::SetBoxPropertyData (const AudioObjectPropertyAddress& a, UInt32 inDataSize, const void* inData,
                                      std::vector<AudioObjectPropertyAddress>& changed)
{
    switch (a.mSelector)
    {
        case kAudioBoxPropertyAcquired:
        {
            // The data must be exactly one UInt32; any nonzero value means acquired.
            if (inDataSize != sizeof (UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 raw = 0;
            std::memcpy (&raw, inData, sizeof (raw));
            const bool acquired = raw != 0;
            {
                ScopedLock lock (gBoxMutex);
                // Setting the current value again returns with no storage write and no
                // notification.
                if (acquired == gBox_Acquired)
                    return kNoErr;
                gBox_Acquired = acquired;
                // Written while the box lock is held, so stored values land in the same order as
                // the flag changes.
                if (AudioServerPlugInHostRef host = sHost.load())
                    host->WriteToStorage (host, CFSTR ("box acquired"), acquired ? kCFBooleanTrue : kCFBooleanFalse);
            }
            // The changed list is sent on the box by SetPropertyData. The plug-in's device list
            // belongs to another object, so it is posted separately.
            changed.push_back ({ kAudioBoxPropertyAcquired, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });
            changed.push_back ({ kAudioBoxPropertyDeviceList, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });
            postNotification (kObjectID_PlugIn,
                              { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });
            return kNoErr;
        }
        case kAudioObjectPropertyIdentify:
        {
            // Logged before the size check, so a set with the wrong size is still logged.
            syslog (LOG_NOTICE, "The identify property has been set on the Box implemented by the Orbrook driver.");
            if (inDataSize != sizeof (UInt32))
                return kAudioHardwareBadPropertySizeError;
            postNotification (kObjectID_Box,
                              { kAudioObjectPropertyIdentify, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
                              2000000000LL);
            return kNoErr;
        }
        case kAudioObjectPropertyName:
        {
            if (inDataSize != sizeof (CFStringRef))
                return kAudioHardwareBadPropertySizeError;
            CFStringRef name = nullptr;
            std::memcpy (&name, inData, sizeof (name));
            // A null reference or any non-string object is rejected before it is retained.
            if (name == nullptr || CFGetTypeID (name) != CFStringGetTypeID())
                return kAudioHardwareIllegalOperationError;
            // The retain becomes gBox_Name's reference. After the swap, name holds the old one,
            // which is released once the lock is dropped; a null old name has nothing to release.
            CFRetain (name);
            {
                ScopedLock lock (gBoxMutex);
                std::swap (name, gBox_Name);
            }
            if (name != nullptr)
                CFRelease (name);
            changed.push_back ({ kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });
            return kNoErr;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus Orbrook::SetDevicePropertyData (AudioObjectID deviceId, const AudioObjectPropertyAddress& a, UInt32 inDataSize,
                                         const void* inData)
{
    // Custom selectors go straight through, without the checks below and without the driver-wide
    // lock.
    if (isCustomPropertySelector (a.mSelector))
        return setCustomPropertyData (deviceId, a.mSelector, inDataSize, inData);

    if (a.mSelector != kAudioDevicePropertyNominalSampleRate)
        return kAudioHardwareUnknownPropertyError;

    // The data must be exactly one Float64, and only rates that isSupportedSampleRate accepts get
    // past the next check.
    if (inDataSize != sizeof (Float64))
        return kAudioHardwareBadPropertySizeError;
    Float64 rate = 0.0;
    std::memcpy (&rate, inData, sizeof (rate));
    if (! isSupportedSampleRate (rate))
        return kAudioHardwareIllegalOperationError;

    {
        ScopedLock lock (gDriverWideMutex);
        if (! mapDeviceId[deviceId].inUse())
            return kAudioHardwareBadObjectError;
        // Setting the current rate returns at once. The lock is released before the change request
        // below.
        if (readSampleRate (deviceId) == rate)
            return kNoErr;
    }
    // The rate is passed as an integer, so 44100.0 becomes 44100. No changed entries are produced
    // here.
    requestConfigurationChange (deviceId, (UInt64) rate);
    return kNoErr;
}

OSStatus Orbrook::SetStreamPropertyData (const ResolvedObject& object, const AudioObjectPropertyAddress& a,
                                         UInt32 inDataSize, const void* inData,
                                         std::vector<AudioObjectPropertyAddress>& changed)
{
    // The caller holds the driver-wide lock and has checked the record with recordInUse.
    auto& record = mapDeviceId[object.deviceId];
    switch (a.mSelector)
    {
        case kAudioStreamPropertyIsActive:
        {
            if (inDataSize != sizeof (UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 raw = 0;
            std::memcpy (&raw, inData, sizeof (raw));
            const bool active = raw != 0;
            ScopedLock state (record.stateMutex);
            bool& flag = object.kind == ObjectKind::InputStream ? record.inputStreamIsActive : record.outputStreamIsActive;
            // Only a real change adds a notification; setting the same value again produces none.
            if (flag != active)
            {
                flag = active;
                changed.push_back ({ kAudioStreamPropertyIsActive, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain });
            }
            return kNoErr;
        }
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
        {
            if (inDataSize != sizeof (AudioStreamBasicDescription))
                return kAudioHardwareBadPropertySizeError;
            AudioStreamBasicDescription f;
            std::memcpy (&f, inData, sizeof (f));
            const UInt32 channels = (UInt32) record.numChannels;
            // The format must match field for field what streamFormat produces for the current
            // channel count; for example, 2 channels needs 8 bytes per frame. A mismatch is
            // reported before the rate is looked at.
            if (f.mFormatID != kAudioFormatLinearPCM || f.mFormatFlags != (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)
                || f.mBytesPerPacket != 4 * channels || f.mFramesPerPacket != 1 || f.mBytesPerFrame != 4 * channels
                || f.mChannelsPerFrame != channels || f.mBitsPerChannel != 32)
                return kAudioDeviceUnsupportedFormatError;
            if (! isSupportedSampleRate (f.mSampleRate))
                return kAudioHardwareIllegalOperationError;
            // A different supported rate is not applied here; it becomes a configuration-change
            // request, so nothing is added to changed.
            if (readSampleRate (object.deviceId) != f.mSampleRate)
                requestConfigurationChange (object.deviceId, (UInt64) f.mSampleRate);
            return kNoErr;
        }
        default:
            return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus Orbrook::SetControlPropertyData (const ResolvedObject& object, const AudioObjectPropertyAddress& a,
                                          UInt32 inDataSize, const void* inData,
                                          std::vector<AudioObjectPropertyAddress>& changed)
{
    if (a.mSelector != kAudioSelectorControlPropertyCurrentItem)
        return kAudioHardwareUnknownPropertyError;
    if (inDataSize != sizeof (UInt32))
        return kAudioHardwareBadPropertySizeError;
    UInt32 item = 0;
    std::memcpy (&item, inData, sizeof (item));
    // Only item 0 can be chosen. Choosing it when it is already current changes nothing and sends
    // no notification.
    if (item != 0)
        return kAudioHardwareIllegalOperationError;

    auto& record = mapDeviceId[object.deviceId];
    ScopedLock state (record.stateMutex);
    SInt32& current = object.kind == ObjectKind::InputControl ? record.inputDataSourceItem : record.outputDataSourceItem;
    if (current != (SInt32) item)
    {
        current = (SInt32) item;
        changed.push_back ({ kAudioSelectorControlPropertyCurrentItem, kAudioObjectPropertyScopeGlobal,
                             kAudioObjectPropertyElementMain });
    }
    return kNoErr;
}

OSStatus Orbrook::SetPropertyData (AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t,
                                   const AudioObjectPropertyAddress* inAddress, UInt32, const void*, UInt32 inDataSize,
                                   const void* inData)
{
    if (! isOurDriverRef (inDriver))
        return kAudioHardwareBadObjectError;
    if (inAddress == nullptr)
        return kAudioHardwareIllegalOperationError;

    // The qualifier arguments are ignored; each setter reads only the data.
    const ResolvedObject object = resolveObject (inObjectID);
    // The plug-in has no settable properties, so every set on it is an unknown property.
    if (object.kind == ObjectKind::PlugIn)
        return kAudioHardwareUnknownPropertyError;
    if (object.kind == ObjectKind::Unknown)
        return kAudioHardwareBadObjectError;
    // A property that is known but not settable passes this check; the per-kind setters then
    // answer kAudioHardwareUnknownPropertyError for it.
    if (! knows (object, *inAddress, false))
        return kAudioHardwareUnknownPropertyError;
    // Null data with size 0 is a size error; null data with a nonzero size is an illegal
    // operation.
    if (inData == nullptr)
        return inDataSize == 0 ? kAudioHardwareBadPropertySizeError : kAudioHardwareIllegalOperationError;

    std::vector<AudioObjectPropertyAddress> changed;
    OSStatus status = kNoErr;
    switch (object.kind)
    {
        case ObjectKind::Box:
            status = SetBoxPropertyData (*inAddress, inDataSize, inData, changed);
            break;
        case ObjectKind::Device:
            // Device sets return directly and notify nothing through changed; rate changes go
            // through requestConfigurationChange instead.
            return SetDevicePropertyData (object.deviceId, *inAddress, inDataSize, inData);
        case ObjectKind::InputStream:
        case ObjectKind::OutputStream:
        {
            // The lock lasts only for this case block, so it is already released when
            // sendNotification runs below.
            ScopedLock lock (gDriverWideMutex);
            if (! recordInUse (object))
                return kAudioHardwareBadObjectError;
            status = SetStreamPropertyData (object, *inAddress, inDataSize, inData, changed);
            break;
        }
        case ObjectKind::InputControl:
        case ObjectKind::OutputControl:
        {
            ScopedLock lock (gDriverWideMutex);
            if (! recordInUse (object))
                return kAudioHardwareBadObjectError;
            status = SetControlPropertyData (object, *inAddress, inDataSize, inData, changed);
            break;
        }
        default:
            return kAudioHardwareBadObjectError;
    }

    // Runs whatever the setter's status was, with whatever changed collected, which may be empty.
    sendNotification (inObjectID, changed);
    return status;
}
