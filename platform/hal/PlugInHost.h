#pragma once

// Driver plug-ins: a bundle folder (Contents/Info.plist, Contents/MacOS/<executable>) loaded with
// dlopen and driven only through its driver interface. The plug-in's objects appear to clients
// under the server's own ids; property calls are forwarded to the plug-in with ids translated both
// ways, and the host interface (storage, change notices, configuration changes) is answered here.

#include "hal/AudioServer.h"
#include "hal/IOEngine.h"

#include <CoreAudio/AudioServerPlugIn.h>

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

namespace pravel::hal
{
class PlugInDevice;
class JackBridge;

class PlugIn : public std::enable_shared_from_this<PlugIn>
{
public:
    // Loads, initialises and scans the bundle; null with `error` set when it cannot be used.
    static std::shared_ptr<PlugIn> load (AudioServer& server, const std::string& bundleFolder, std::string& error);
    ~PlugIn();

    // Releases the driver and forgets its objects. The plug-in must have no pending work.
    void unload();

    const std::string& bundleID() const { return identifier; }
    const std::string& bundleFolder() const { return folder; }
    AudioObjectID plugInObjectID() const { return plugInObject; }
    AudioServerPlugInDriverRef driverRef() const { return driver; }
    std::string storagePath() const;

    // Ids: the plug-in's to the server's (a proxy is made for an object met for the first time) and back.
    AudioObjectID toServer (AudioObjectID plugInID, AudioObjectID ownerDevice = 0);
    AudioObjectID toPlugIn (AudioObjectID serverID);

    // Reads the plug-in's device list and brings the server's devices in line with it.
    void rescanDevices();

    // Every call into the driver holds this shared; unloading takes it exclusively.
    std::shared_lock<std::shared_mutex> callGuard() { return std::shared_lock<std::shared_mutex> (callLock); }
    bool isLoaded() const { return loaded; }

    // Host interface, reached through the host reference handed to the driver.
    OSStatus propertiesChanged (AudioObjectID objectID, UInt32 count, const AudioObjectPropertyAddress* addresses);
    OSStatus copyFromStorage (CFStringRef key, CFPropertyListRef* data);
    OSStatus writeToStorage (CFStringRef key, CFPropertyListRef data);
    OSStatus deleteFromStorage (CFStringRef key);
    OSStatus requestConfigurationChange (AudioObjectID deviceID, UInt64 action, void* info);

    AudioServer& server;

private:
    PlugIn (AudioServer& owner, std::string bundleFolder);
    bool open (std::string& error);
    void loadStorage();
    void saveStorageLocked();
    void forgetDevice (AudioObjectID serverDeviceID);

    std::string folder;
    std::string identifier;
    std::string executablePath;
    void* library = nullptr;
    AudioServerPlugInDriverRef driver = nullptr;
    AudioServerPlugInHostInterface hostInterface {};
    AudioObjectID plugInObject = 0;

    std::shared_mutex callLock;
    std::atomic<bool> loaded { false };

    std::mutex idLock;
    std::map<AudioObjectID, AudioObjectID> plugInToServer;
    std::map<AudioObjectID, AudioObjectID> serverToPlugIn;
    std::map<AudioObjectID, AudioObjectID> ownerOf; // server sub-object id to its server device id
    std::vector<AudioObjectID> deviceIDs;           // server ids of the plug-in's devices, in its order

    std::mutex storageLock;
    CFMutableDictionaryRef storage = nullptr;
};

// Any object of a plug-in: every property call goes to the driver, with object ids translated.
// Selectors outside the platform's standard set reach the driver only when the object declares
// them in its custom property list.
template <typename Base>
class Forwarded : public Base
{
public:
    Forwarded (std::shared_ptr<PlugIn> owner, AudioObjectID serverID, AudioObjectID plugInID, AudioClassID objectClass);

    AudioClassID classID() const override { return objectClass; }
    AudioObjectID plugInObjectID() const { return plugInID; }
    const std::shared_ptr<PlugIn>& owner() const { return plugIn; }
    void refreshCustomProperties();

    bool hasProperty (const AudioObjectPropertyAddress& address) override;
    OSStatus isPropertySettable (const AudioObjectPropertyAddress& address, Boolean& settable) override;
    OSStatus getPropertyDataSize (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                  const void* qualifier, UInt32& size) override;
    OSStatus getPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                              const void* qualifier, UInt32& ioSize, void* data) override;
    OSStatus setPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                              const void* qualifier, UInt32 size, const void* data) override;

protected:
    // Properties the server answers itself for this object (kAudioHardwareUnknownPropertyError: none).
    virtual OSStatus readOwn (const AudioObjectPropertyAddress&, UInt32, const void*, PropertyReply&)
    {
        return kAudioHardwareUnknownPropertyError;
    }
    virtual bool settableOwn (const AudioObjectPropertyAddress&) { return false; }
    virtual OSStatus writeOwn (const AudioObjectPropertyAddress&, UInt32, const void*, UInt32, const void*)
    {
        return kAudioHardwareUnknownPropertyError;
    }

    bool reachesDriver (AudioObjectPropertySelector selector);
    // True when the server answers this property of the object itself.
    bool answersOwn (const AudioObjectPropertyAddress& address);

    // Calls call (driver) under the plug-in's call guard; `unloaded` is the answer once the driver is gone.
    template <typename Result, typename Call>
    Result callDriver (Result unloaded, Call&& call)
    {
        auto guard = plugIn->callGuard();
        if (! plugIn->isLoaded())
            return unloaded;
        return call (plugIn->driverRef());
    }

    std::shared_ptr<PlugIn> plugIn;
    const AudioObjectID plugInID;
    const AudioClassID objectClass;
    std::mutex customLock;
    std::set<AudioObjectPropertySelector> customSelectors;
};

using PlugInObject = Forwarded<HalObject>;

// A device of a plug-in. Besides what the driver answers, the server answers the C-string name,
// the stream configuration per side and the IO buffer size, as the platform's server does.
class PlugInDevice : public Forwarded<DeviceObject>, public IOEndpoint
{
public:
    PlugInDevice (std::shared_ptr<PlugIn> owner, AudioObjectID serverID, AudioObjectID plugInID, AudioClassID objectClass,
                  std::string uid);

    std::string deviceUID() override { return uid; }
    std::string deviceName() override;
    bool isHidden() override { return hidden; }
    UInt32 channelCount (bool input) override;
    bool refreshHidden(); // true when it changed

    Float64 nominalSampleRate();
    UInt32 bufferFrameSize() const { return bufferFrames; }

    // Carries out a configuration change the driver asked for (on the server's work thread).
    void performConfigurationChange (UInt64 action, void* info);

    // The device as a JACK client sees it (JackHost.h): what is played into the device also goes to
    // JACK, and what JACK plays into it is heard on its input with the loopback's audio. Set with
    // the device's IO halted; null for none.
    void setJackBridge (std::shared_ptr<JackBridge> bridge);

    void deviceRemoved() override;
    IOEndpoint* ioEndpoint() override { return this; }
    IOEngine* ioEngine() override { return engine.get(); }

    // IO endpoint: the driver's IO entry points, in the order the platform's server calls them.
    Float64 ioSampleRate() override { return nominalSampleRate(); }
    std::vector<UInt32> ioStreams (bool input) override;
    OSStatus beginIO (UInt32 client) override;
    void endIO (UInt32 client) override;
    Float64 sampleTimeAt (UInt64 hostTime) override;
    void cycleStarts (const IOCycle& cycle) override;
    void readInput (const IOCycle& cycle, float* const* streams) override;
    void writeOutput (const IOCycle& cycle, float* const* streams) override;

protected:
    OSStatus readOwn (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                      PropertyReply& reply) override;
    bool settableOwn (const AudioObjectPropertyAddress& address) override;
    OSStatus writeOwn (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                       UInt32 size, const void* data) override;

    // Streams of one side, as the driver lists them, with their channel counts.
    std::vector<std::pair<AudioObjectID, UInt32>> streams (bool input);
    std::string readDriverString (AudioObjectPropertySelector selector);

    AudioServerPlugInIOCycleInfo cycleInfo (const IOCycle& cycle) const;
    void runOperation (UInt32 operation, const IOCycle& cycle, const std::vector<AudioObjectID>& streamIDs,
                       float* const* streams);

    const std::string uid;
    std::atomic<bool> hidden { false };
    std::atomic<UInt32> bufferFrames { 512 };
    std::unique_ptr<IOEngine> engine;

    // Set while no engine runs the device, read by IO threads.
    std::mutex ioLock;
    int ioClients = 0;
    std::vector<AudioObjectID> inputStreamIDs, outputStreamIDs;
    std::vector<UInt32> inputStreamChannels, outputStreamChannels;
    bool willRead = false, willWrite = false;
    std::shared_ptr<JackBridge> jackBridge; // changed only while no engine runs the device
};
} // namespace pravel::hal
