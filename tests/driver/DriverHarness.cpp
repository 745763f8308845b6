/*
 * Test harness that loads the driver binary with dlopen, creates its plug-in through the factory
 * entry point, and initialises it with a RecordingHost whose callback table records
 * property-change notifications, saves storage writes in a shared Storage and queues
 * configuration-change requests. Driver wraps the interface's vtable calls in typed getters that
 * report failures through gtest, and it lets a test finish queued configuration changes by
 * performing or aborting them. Because each Driver::start loads a new copy of the binary, every
 * Driver gets its own static state, while a Storage passed in can outlive one driver and be given
 * to the next. The Core Foundation helpers at the end return owned objects, except cfSet, which
 * consumes the value it is given.
 */
#include "DriverHarness.h"

#include <CoreFoundation/CFPlatformHooks.h>
#include <dispatch/dispatch_test.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace orbrook::test
{
// The most significant byte comes first and the result is quoted, so 0x61626364 gives "'abcd'".
std::string fourCC (UInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += (char) ((code >> shift) & 0xFF);
    return "'" + text + "'";
}

std::string bundleFolder()
{
    return ORBROOK_DRIVER_BUNDLE;
}

std::string bundleBinary()
{
    return bundleFolder() + "/Contents/MacOS/OrbrookPravelDynamicDriver";
}

//==============================================================================
Storage::~Storage()
{
    // Each stored value is a deep copy this object owns.
    for (auto& [key, value] : values)
        CFRelease (value);
}

CFPropertyListRef Storage::copy (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    auto it = values.find (key);
    if (it == values.end())
        return nullptr;
    // The caller gets its own deep copy under the Create rule, or null for a key that was never
    // written.
    return CFPropertyListCreateDeepCopy (kCFAllocatorDefault, it->second, kCFPropertyListImmutable);
}

void Storage::write (const std::string& key, CFPropertyListRef value)
{
    // The copy is made before the lock is taken, so the lock is held only while the maps change;
    // the caller keeps ownership of value.
    CFPropertyListRef stored = CFPropertyListCreateDeepCopy (kCFAllocatorDefault, value, kCFPropertyListImmutable);
    std::lock_guard<std::mutex> lock (mutex);
    if (auto it = values.find (key); it != values.end())
        CFRelease (it->second);
    values[key] = stored;
    // Counted on every write, even one that stores the same value again.
    ++writes[key];
}

int Storage::writeCount (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    auto it = writes.find (key);
    return it == writes.end() ? 0 : it->second;
}

bool Storage::contains (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return values.count (key) != 0;
}

//==============================================================================
RecordingHost::RecordingHost (std::shared_ptr<Storage> storage) : store (std::move (storage))
{
    // Points each host callback at a static function; glue.self lets those functions find this
    // object from the host reference the driver passes back.
    glue.iface.PropertiesChanged = propertiesChanged;
    glue.iface.CopyFromStorage = copyFromStorage;
    glue.iface.WriteToStorage = writeToStorage;
    glue.iface.DeleteFromStorage = deleteFromStorage;
    glue.iface.RequestDeviceConfigurationChange = requestConfigurationChange;
    glue.self = this;
}

RecordingHost& RecordingHost::from (AudioServerPlugInHostRef host)
{
    // Casts the host reference back to the Glue it was built from and follows its self pointer.
    return *reinterpret_cast<const Glue*> (host)->self;
}

OSStatus RecordingHost::propertiesChanged (AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                           const AudioObjectPropertyAddress addresses[])
{
    auto& self = from (host);
    std::function<void (AudioObjectID)> hook;
    {
        std::lock_guard<std::mutex> lock (self.mutex);
        // The addresses are copied, since the driver's array is only valid for the length of the
        // call.
        self.recorded.push_back ({ object, std::vector<AudioObjectPropertyAddress> (addresses, addresses + count) });
        hook = self.hook;
    }
    // The hook is called after the lock is released, so it can call changes() or other locked
    // members without deadlocking on the non-recursive mutex.
    if (hook)
        hook (object);
    return 0;
}

OSStatus RecordingHost::copyFromStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* out)
{
    *out = from (host).store->copy (stdString (key));
    return 0;
}

OSStatus RecordingHost::writeToStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef value)
{
    from (host).store->write (stdString (key), value);
    return 0;
}

OSStatus RecordingHost::deleteFromStorage (AudioServerPlugInHostRef, CFStringRef)
{
    // Any call fails the test that is running.
    ADD_FAILURE() << "the driver never deletes from storage";
    return 0;
}

OSStatus RecordingHost::requestConfigurationChange (AudioServerPlugInHostRef host, AudioObjectID device, UInt64 action,
                                                    void* info)
{
    auto& self = from (host);
    std::lock_guard<std::mutex> lock (self.mutex);
    // A nonzero answer refuses the request and records nothing, which is how tests simulate a
    // server that refuses.
    if (self.requestAnswer != 0)
        return self.requestAnswer;
    self.requests.push_back ({ device, action, info });
    return 0;
}

std::vector<RecordingHost::ConfigurationRequest> RecordingHost::takeConfigurationRequests()
{
    std::lock_guard<std::mutex> lock (mutex);
    // Empties the queue under the lock, so every request is handed out once.
    return std::exchange (requests, {});
}

void RecordingHost::answerConfigurationRequests (OSStatus status)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Setting 0 makes the host accept and queue requests again.
    requestAnswer = status;
}

std::vector<Change> RecordingHost::changes() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return recorded;
}

void RecordingHost::clearChanges()
{
    std::lock_guard<std::mutex> lock (mutex);
    recorded.clear();
    // Pending configuration requests are dropped together with the recorded notifications.
    requests.clear();
}

int RecordingHost::changeCount (AudioObjectID object, AudioObjectPropertySelector selector) const
{
    std::lock_guard<std::mutex> lock (mutex);
    int n = 0;
    // Counts every matching address across all notifications, so one notification that lists the
    // selector twice counts 2.
    for (const auto& c : recorded)
        if (c.object == object)
            for (const auto& a : c.addresses)
                n += a.mSelector == selector ? 1 : 0;
    return n;
}

std::vector<std::pair<AudioObjectID, UInt64>> RecordingHost::configurationRequests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    std::vector<std::pair<AudioObjectID, UInt64>> result;
    // Looks at the queue without emptying it, and leaves out each request's info pointer.
    for (const auto& r : requests)
        result.emplace_back (r.device, r.action);
    return result;
}

void RecordingHost::onPropertiesChanged (std::function<void (AudioObjectID)> newHook)
{
    std::lock_guard<std::mutex> lock (mutex);
    // An empty function turns the hook off.
    hook = std::move (newHook);
}

//==============================================================================
std::unique_ptr<LoadedDriver> LoadedDriver::loadFreshCopy()
{
    // The bundle is registered, so the driver finds its own resources by identifier: at every load,
    // since a simulated server that loaded the bundle unregisters it when it stops.
    EXPECT_NE (pravel::platform::registerBundle (bundleFolder()), nullptr);

    // Each load goes through its own temporary folder, so the path differs every time and dlopen
    // maps a new image with new statics instead of handing back the one already loaded.
    char folder[] = "/tmp/orbrook-driver-XXXXXX";
    if (mkdtemp (folder) == nullptr)
        return nullptr;
    const std::string copy = std::string (folder) + "/OrbrookPravelDynamicDriver";
    {
        std::ifstream in (bundleBinary(), std::ios::binary);
        std::ofstream out (copy, std::ios::binary);
        out << in.rdbuf();
    }
    void* handle = dlopen (copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror is read straight away, before the unlink and rmdir calls.
    const char* error = handle == nullptr ? dlerror() : nullptr;
    // Once loaded, the image stays mapped, so the copy and its folder can be removed at once.
    unlink (copy.c_str());
    rmdir (folder);
    EXPECT_NE (handle, nullptr) << (error != nullptr ? error : "");
    if (handle == nullptr)
        return nullptr;
    return std::unique_ptr<LoadedDriver> (new LoadedDriver (handle));
}

LoadedDriver& LoadedDriver::loadBundleBinary()
{
    // The bundle is registered on every call, but the binary is opened once per process by the
    // function-local static and kept for the rest of the process.
    pravel::platform::registerBundle (bundleFolder());
    static LoadedDriver* loaded = [] {
        void* handle = dlopen (bundleBinary().c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (handle, nullptr) << dlerror();
        return new LoadedDriver (handle);
    }();
    return *loaded;
}

void* LoadedDriver::symbol (const char* name) const
{
    // Null for any name when the binary failed to load.
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

LoadedDriver::Factory LoadedDriver::factory() const
{
    return reinterpret_cast<Factory> (symbol ("Orbrook_Create"));
}

//==============================================================================
std::unique_ptr<Driver> Driver::start (std::shared_ptr<Storage> storage)
{
    auto driver = std::unique_ptr<Driver> (new Driver());
    driver->binary = LoadedDriver::loadFreshCopy();
    if (driver->binary == nullptr)
        return nullptr;
    // A storage passed in is shared, so a test can start a later driver on what an earlier one
    // wrote.
    driver->store = storage != nullptr ? std::move (storage) : std::make_shared<Storage>();
    driver->recordingHost = new RecordingHost (driver->store);

    auto factory = driver->binary->factory();
    EXPECT_NE (factory, nullptr);
    if (factory == nullptr)
        return nullptr;
    // Each failure from here on records a gtest failure and returns null, so callers only need to
    // check for null.
    void* created = factory (kCFAllocatorDefault, kAudioServerPlugInTypeUUID);
    EXPECT_NE (created, nullptr);
    if (created == nullptr)
        return nullptr;

    // The created object is a COM-style interface whose first word points to its IUnknown vtable;
    // QueryInterface gives the driver interface.
    auto unknown = static_cast<IUnknownVTbl**> (created);
    void* driverInterface = nullptr;
    EXPECT_EQ ((*unknown)->QueryInterface (unknown, CFUUIDGetUUIDBytes (kAudioServerPlugInDriverInterfaceUUID),
                                           &driverInterface),
               S_OK);
    driver->driverRef = static_cast<AudioServerPlugInDriverRef> (driverInterface);
    if (driver->driverRef == nullptr)
        return nullptr;
    // Initialize receives the recording host, so from here on every host callback the driver makes
    // is recorded.
    EXPECT_EQ (driver->vt().Initialize (driver->driverRef, driver->recordingHost->ref()), 0);
    return driver;
}

bool Driver::has (AudioObjectID object, const AudioObjectPropertyAddress& a) const
{
    // Every wrapper below passes 0 as the client process id.
    return vt().HasProperty (driverRef, object, 0, &a);
}

OSStatus Driver::settable (AudioObjectID object, const AudioObjectPropertyAddress& a, Boolean& out) const
{
    return vt().IsPropertySettable (driverRef, object, 0, &a, &out);
}

OSStatus Driver::size (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32& out, UInt32 qualifierSize,
                       const void* qualifier) const
{
    return vt().GetPropertyDataSize (driverRef, object, 0, &a, qualifierSize, qualifier, &out);
}

OSStatus Driver::get (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 bufferSize, UInt32& outSize,
                      void* data, UInt32 qualifierSize, const void* qualifier) const
{
    return vt().GetPropertyData (driverRef, object, 0, &a, qualifierSize, qualifier, bufferSize, &outSize, data);
}

OSStatus Driver::set (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 size, const void* data) const
{
    // Sets take no qualifier.
    return vt().SetPropertyData (driverRef, object, 0, &a, 0, nullptr, size, data);
}

UInt32 Driver::u32 (AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) const
{
    // Preset to a nonzero value, so a get that writes nothing doesn't pass as 0.
    UInt32 value = 0xDEADBEEF, written = 0;
    EXPECT_EQ (get (object, address (selector, scope), sizeof (value), written, &value), 0)
        << fourCC (selector) << " of " << object;
    EXPECT_EQ (written, sizeof (value)) << fourCC (selector) << " of " << object;
    return value;
}

Float64 Driver::f64 (AudioObjectID object, AudioObjectPropertySelector selector) const
{
    Float64 value = -1.0;
    UInt32 written = 0;
    EXPECT_EQ (get (object, address (selector), sizeof (value), written, &value), 0) << fourCC (selector);
    EXPECT_EQ (written, sizeof (value));
    return value;
}

std::string Driver::string (AudioObjectID object, AudioObjectPropertySelector selector,
                            AudioObjectPropertyElement element) const
{
    CFStringRef text = nullptr;
    UInt32 written = 0;
    const OSStatus status =
        get (object, address (selector, kAudioObjectPropertyScopeGlobal, element), sizeof (text), written, &text);
    EXPECT_EQ (status, 0) << fourCC (selector) << " of " << object;
    // "<error>" stands for both a failed get and a null string, so the caller always gets text
    // back.
    if (status != 0 || text == nullptr)
        return "<error>";
    EXPECT_EQ (written, sizeof (text));
    std::string result = stdString (text);
    // The string the get returns is owned by the caller and is released once copied.
    CFRelease (text);
    return result;
}

std::vector<AudioObjectID> Driver::ids (AudioObjectID object, AudioObjectPropertySelector selector,
                                        AudioObjectPropertyScope scope) const
{
    // The call gets 512 slots; the result is cut down to what the driver wrote, so a longer list
    // would come back truncated.
    std::vector<AudioObjectID> result (512);
    UInt32 written = 0;
    EXPECT_EQ (get (object, address (selector, scope), (UInt32) (result.size() * sizeof (AudioObjectID)), written,
                    result.data()),
               0)
        << fourCC (selector) << " of " << object;
    result.resize (written / sizeof (AudioObjectID));
    return result;
}

AudioStreamBasicDescription Driver::format (AudioObjectID stream) const
{
    AudioStreamBasicDescription f {};
    UInt32 written = 0;
    EXPECT_EQ (get (stream, address (kAudioStreamPropertyVirtualFormat), sizeof (f), written, &f), 0);
    return f;
}

AudioObjectID Driver::deviceForUID (const std::string& uid) const
{
    CFStringRef text = cfString (uid);
    AudioObjectID device = 0;
    UInt32 written = 0;
    // The UID string goes in as the qualifier, passed by the address of its reference.
    EXPECT_EQ (get (kPlugIn, address (kAudioPlugInPropertyTranslateUIDToDevice), sizeof (device), written, &device,
                    sizeof (text), &text),
               0);
    CFRelease (text);
    return device;
}

OSStatus Driver::send (AudioObjectPropertySelector selector, CFTypeRef message, AudioObjectID target) const
{
    // The message reference is passed by address as a pointer-sized value.
    return set (target, address (selector), sizeof (message), &message);
}

std::vector<Driver::ListedDevice> Driver::list() const
{
    std::vector<ListedDevice> result;
    CFArrayRef array = nullptr;
    UInt32 written = 0;
    // Reads the device list from the control device as an array that the caller then owns.
    EXPECT_EQ (get (kControlDevice, address ('drvl'), sizeof (array), written, &array), 0);
    EXPECT_EQ (written, sizeof (array));
    if (array == nullptr)
        return result;
    EXPECT_EQ (CFGetTypeID (array), CFArrayGetTypeID());
    for (CFIndex i = 0; i < CFArrayGetCount (array); ++i)
    {
        auto dict = (CFDictionaryRef) CFArrayGetValueAtIndex (array, i);
        ListedDevice d;
        auto value = [&] (const char* key) {
            CFStringRef k = cfString (key);
            CFTypeRef v = CFDictionaryGetValue (dict, k);
            CFRelease (k);
            return v;
        };
        d.name = stdString ((CFStringRef) value ("nam"));
        d.uid = stdString ((CFStringRef) value ("uid"));
        CFNumberGetValue ((CFNumberRef) value ("nch"), kCFNumberSInt32Type, &d.channels);
        d.alive = CFBooleanGetValue ((CFBooleanRef) value ("liv"));
        d.hidden = CFBooleanGetValue ((CFBooleanRef) value ("hid"));
        // Reads six numbers, under the keys format1 to format6, into created[0] to created[5].
        for (int k = 0; k < 6; ++k)
        {
            const std::string key = "format" + std::to_string (k + 1);
            CFNumberGetValue ((CFNumberRef) value (key.c_str()), kCFNumberSInt32Type, &d.created[k]);
        }
        result.push_back (d);
    }
    // Released because the get handed over ownership.
    CFRelease (array);
    return result;
}

std::vector<std::string> uids (const std::vector<Driver::ListedDevice>& list)
{
    std::vector<std::string> result;
    for (const auto& d : list)
        result.push_back (d.uid);
    return result;
}

bool sameList (const std::vector<Driver::ListedDevice>& a, const std::vector<Driver::ListedDevice>& b)
{
    if (a.size() != b.size())
        return false;
    // Order matters: the same devices in a different order don't count as the same list.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].uid != b[i].uid || a[i].channels != b[i].channels || a[i].alive != b[i].alive
            || a[i].hidden != b[i].hidden || ! std::equal (a[i].created, a[i].created + 6, b[i].created))
            return false;
    return true;
}

std::vector<OSStatus> Driver::finishConfigurationChanges (ConfigurationCall call)
{
    // Dispatch queues are drained first, so requests the driver makes asynchronously reach the
    // host before the queue is taken.
    pravel::platform::drainDispatchQueues();
    std::vector<OSStatus> statuses;
    for (const auto& r : recordingHost->takeConfigurationRequests())
        statuses.push_back ((vt().*call) (driverRef, r.device, r.action, r.info));
    return statuses;
}

std::vector<OSStatus> Driver::performConfigurationChanges()
{
    return finishConfigurationChanges (&AudioServerPlugInDriverInterface::PerformDeviceConfigurationChange);
}

std::vector<OSStatus> Driver::abortConfigurationChanges()
{
    return finishConfigurationChanges (&AudioServerPlugInDriverInterface::AbortDeviceConfigurationChange);
}

OSStatus Driver::doIO (AudioObjectID device, AudioObjectID stream, UInt32 operation, Float64 sampleTime, UInt32 frames,
                       float* buffer) const
{
    // One IO cycle that uses the same sample time for input and output, with a client id of 1 and
    // no secondary buffer.
    AudioServerPlugInIOCycleInfo cycle {};
    cycle.mNominalIOBufferFrameSize = frames;
    cycle.mInputTime.mSampleTime = sampleTime;
    cycle.mOutputTime.mSampleTime = sampleTime;
    return vt().DoIOOperation (driverRef, device, stream, 1, operation, frames, &cycle, buffer, nullptr);
}

//==============================================================================
CFStringRef cfString (const std::string& text)
{
    return CFStringCreateWithCString (kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

CFNumberRef cfInt (SInt32 value)
{
    return CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt32Type, &value);
}

CFNumberRef cfDouble (Float64 value)
{
    return CFNumberCreate (kCFAllocatorDefault, kCFNumberFloat64Type, &value);
}

CFMutableDictionaryRef cfDictionary()
{
    return CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks);
}

void cfSet (CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    CFStringRef k = cfString (key);
    CFDictionarySetValue (dict, k, value);
    CFRelease (k);
    // The value is released as well, so the caller hands in a new object it doesn't use
    // afterwards, such as the result of cfInt().
    CFRelease (value);
}

std::string stdString (CFStringRef text)
{
    // Null and non-string values both give an empty string.
    if (text == nullptr || CFGetTypeID (text) != CFStringGetTypeID())
        return {};
    // UTF-8 needs at most 3 bytes per UTF-16 unit, so 4 per unit plus the terminator is always
    // enough: a length of 5 gives 21 bytes.
    std::vector<char> buffer ((size_t) CFStringGetLength (text) * 4 + 1);
    if (! CFStringGetCString (text, buffer.data(), (CFIndex) buffer.size(), kCFStringEncodingUTF8))
        return {};
    return buffer.data();
}

CFArrayRef deviceMessage (const std::vector<DeviceSpec>& devices)
{
    CFMutableArrayRef array = CFArrayCreateMutable (kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& d : devices)
    {
        CFMutableDictionaryRef dict = cfDictionary();
        cfSet (dict, "nam", cfString (d.name));
        cfSet (dict, "uid", cfString (d.uid));
        cfSet (dict, "nch", cfInt (d.channels));
        cfSet (dict, "smrt", cfDouble (d.sampleRate));
        CFArrayAppendValue (array, dict);
        CFRelease (dict);
    }
    // Each device becomes one dictionary holding the name, UID, channel count and sample rate; the
    // caller owns the array.
    return array;
}
} // namespace orbrook::test
