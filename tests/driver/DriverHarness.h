// A small audio-server host for the driver: loads the plug-in binary with dlopen, calls its factory,
// asks for the driver interface and initialises it with a recording host that keeps storage in memory.
#pragma once

#include <CoreAudio/AudioServerPlugIn.h>
#include <CoreFoundation/CoreFoundation.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbrook::test
{
constexpr AudioObjectID kPlugIn = 1;
constexpr AudioObjectID kBox = 2;
constexpr AudioObjectID kControlDevice = 3;
constexpr AudioObjectID kDefaultDevice = 12;

inline AudioObjectPropertyAddress address (AudioObjectPropertySelector selector,
                                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                           AudioObjectPropertyElement element = kAudioObjectPropertyElementMain)
{
    return { selector, scope, element };
}

// A four-character code as text, for messages.
std::string fourCC (UInt32 code);

//==============================================================================
// The audio server's per-plug-in storage, kept across "restarts" of the driver.
class Storage
{
public:
    ~Storage();
    // +1 deep copy, or null.
    CFPropertyListRef copy (const std::string& key) const;
    void write (const std::string& key, CFPropertyListRef value);
    int writeCount (const std::string& key) const;
    bool contains (const std::string& key) const;

private:
    mutable std::mutex mutex;
    std::map<std::string, CFPropertyListRef> values;
    std::map<std::string, int> writes;
};

struct Change
{
    AudioObjectID object;
    std::vector<AudioObjectPropertyAddress> addresses;
};

//==============================================================================
// The host interface the driver is initialised with; records everything it is told.
class RecordingHost
{
public:
    explicit RecordingHost (std::shared_ptr<Storage> storage);

    AudioServerPlugInHostRef ref() const { return &glue.iface; }
    Storage& storage() { return *store; }

    std::vector<Change> changes() const;
    void clearChanges();
    // How many notifications named this property of this object.
    int changeCount (AudioObjectID object, AudioObjectPropertySelector selector) const;
    std::vector<std::pair<AudioObjectID, UInt64>> configurationRequests() const;

    // A configuration change the driver asked for, with the info it handed over.
    struct ConfigurationRequest
    {
        AudioObjectID device;
        UInt64 action;
        void* info;
    };
    // The requests not yet taken, in order; taking them forgets them.
    std::vector<ConfigurationRequest> takeConfigurationRequests();
    // Makes RequestDeviceConfigurationChange answer this status (0: accept); refused requests are not recorded.
    void answerConfigurationRequests (OSStatus status);

    // Runs inside PropertiesChanged, on the thread that called it.
    void onPropertiesChanged (std::function<void (AudioObjectID)> hook);

private:
    struct Glue
    {
        AudioServerPlugInHostInterface iface;
        RecordingHost* self;
    };

    static RecordingHost& from (AudioServerPlugInHostRef host);
    static OSStatus propertiesChanged (AudioServerPlugInHostRef, AudioObjectID, UInt32, const AudioObjectPropertyAddress[]);
    static OSStatus copyFromStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef*);
    static OSStatus writeToStorage (AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef);
    static OSStatus deleteFromStorage (AudioServerPlugInHostRef, CFStringRef);
    static OSStatus requestConfigurationChange (AudioServerPlugInHostRef, AudioObjectID, UInt64, void*);

    Glue glue;
    std::shared_ptr<Storage> store;
    mutable std::mutex mutex;
    std::vector<Change> recorded;
    std::vector<ConfigurationRequest> requests;
    OSStatus requestAnswer = 0;
    std::function<void (AudioObjectID)> hook;
};

//==============================================================================
// One loaded copy of the driver binary. Its state lives in the binary's globals, so every load is a
// fresh copy of the file: one "start of the audio server".
class LoadedDriver
{
public:
    // Loads a fresh copy and resolves the factory; nothing is called yet.
    static std::unique_ptr<LoadedDriver> loadFreshCopy();
    // Loads the bundle's own binary, once per process (later calls answer the same driver).
    static LoadedDriver& loadBundleBinary();

    void* symbol (const char* name) const;
    using Factory = void* (*) (CFAllocatorRef, CFUUIDRef);
    Factory factory() const;

private:
    explicit LoadedDriver (void* handle) : handle (handle) {}
    void* handle;
};

//==============================================================================
// A started driver: factory, QueryInterface and Initialize done, with a recording host.
class Driver
{
public:
    // A fresh driver over the given storage (a new empty one when null).
    static std::unique_ptr<Driver> start (std::shared_ptr<Storage> storage = nullptr);

    AudioServerPlugInDriverRef ref() const { return driverRef; }
    AudioServerPlugInDriverInterface& vt() const { return **driverRef; }
    RecordingHost& host() { return *recordingHost; }
    std::shared_ptr<Storage> storage() const { return store; }

    // Property calls.
    bool has (AudioObjectID object, const AudioObjectPropertyAddress& a) const;
    OSStatus settable (AudioObjectID object, const AudioObjectPropertyAddress& a, Boolean& out) const;
    OSStatus size (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32& out, UInt32 qualifierSize = 0,
                   const void* qualifier = nullptr) const;
    OSStatus get (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 bufferSize, UInt32& outSize, void* data,
                  UInt32 qualifierSize = 0, const void* qualifier = nullptr) const;
    OSStatus set (AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 size, const void* data) const;

    // Typed reads that expect success (test failures otherwise).
    UInt32 u32 (AudioObjectID object, AudioObjectPropertySelector selector,
                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    Float64 f64 (AudioObjectID object, AudioObjectPropertySelector selector) const;
    std::string string (AudioObjectID object, AudioObjectPropertySelector selector,
                        AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) const;
    std::vector<AudioObjectID> ids (AudioObjectID object, AudioObjectPropertySelector selector,
                                    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) const;
    AudioStreamBasicDescription format (AudioObjectID stream) const;
    AudioObjectID deviceForUID (const std::string& uid) const;

    // The driver protocol.
    OSStatus send (AudioObjectPropertySelector selector, CFTypeRef message, AudioObjectID target = kControlDevice) const;

    struct ListedDevice
    {
        std::string name, uid;
        SInt32 channels = 0;
        bool alive = false, hidden = false;
        SInt32 created[6] = {};
    };
    std::vector<ListedDevice> list() const;

    // The host's side of configuration changes: waits for the driver's queued requests, then performs
    // (or aborts) each of them in order, as the audio server does once the device's IO has stopped.
    // Answers the driver's statuses.
    std::vector<OSStatus> performConfigurationChanges();
    std::vector<OSStatus> abortConfigurationChanges();

    // IO.
    OSStatus doIO (AudioObjectID device, AudioObjectID stream, UInt32 operation, Float64 sampleTime, UInt32 frames,
                   float* buffer) const;

private:
    using ConfigurationCall = OSStatus (*AudioServerPlugInDriverInterface::*) (AudioServerPlugInDriverRef, AudioObjectID,
                                                                              UInt64, void*);
    std::vector<OSStatus> finishConfigurationChanges (ConfigurationCall call);

    std::unique_ptr<LoadedDriver> binary;
    std::shared_ptr<Storage> store;
    RecordingHost* recordingHost = nullptr; // kept for the process: dispatched work may still reach it
    AudioServerPlugInDriverRef driverRef = nullptr;
};

// The UIDs of a device list, in order.
std::vector<std::string> uids (const std::vector<Driver::ListedDevice>& list);
// Two device lists that agree in every listed field.
bool sameList (const std::vector<Driver::ListedDevice>& a, const std::vector<Driver::ListedDevice>& b);

//==============================================================================
// Protocol messages.
struct DeviceSpec
{
    std::string name, uid;
    SInt32 channels = 2;
    Float64 sampleRate = 44100.0;
};

// A +1 CFArray with one device dictionary per entry ({"nam", "uid", "nch", "smrt"}).
CFArrayRef deviceMessage (const std::vector<DeviceSpec>& devices);

// Small CF builders (+1).
CFStringRef cfString (const std::string& text);
CFNumberRef cfInt (SInt32 value);
CFNumberRef cfDouble (Float64 value);
CFMutableDictionaryRef cfDictionary();
void cfSet (CFMutableDictionaryRef dict, const char* key, CFTypeRef value); // consumes value
std::string stdString (CFStringRef text);

// Releases a CF object at the end of a scope.
struct CFReleaser
{
    void operator() (CFTypeRef object) const
    {
        if (object != nullptr)
            CFRelease (object);
    }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

// Process-wide: the registered bundle folder and the binary inside it.
std::string bundleFolder();
std::string bundleBinary();
} // namespace orbrook::test
