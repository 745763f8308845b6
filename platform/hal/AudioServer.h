#pragma once

// The simulated audio server: one per process, started on first use. It owns every audio object
// (the system object, simulated hardware, the capture device, driver plug-ins and their devices,
// aggregate devices), hands out object ids, keeps the system's device list and default devices, and
// delivers property-change notifications on its own thread.

#include "hal/HalObject.h"
#include "hal/Notifications.h"
#include "hal/Pulse.h"

#include <chrono>
#include "hal/World.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pravel::hal
{
class PlugIn;
class SystemObject;
class CaptureDevice;
class IOEndpoint;
class IOEngine;
class JackHost;

// What the server needs of every device, whoever simulates it.
class DeviceObject : public HalObject
{
public:
    using HalObject::HalObject;

    bool isDevice() const override { return true; }
    virtual std::string deviceUID() = 0;
    virtual std::string deviceName() = 0;
    virtual bool isHidden() = 0;
    virtual UInt32 channelCount (bool input) = 0;
    virtual bool canBeDefault (bool input) { return channelCount (input) > 0; }
    virtual bool isAggregate() const { return false; }
    // Not yet announced (an aggregate just created): neither listed nor found by UID.
    virtual bool isPublished() { return true; }
    bool isRunning();
    // Called when the server drops the device (unplugged, switched off, destroyed).
    virtual void deviceRemoved() {}
    // Called when other devices came or went (an aggregate looks for its members).
    virtual void devicesChanged() {}

    // IO: what the device contributes to a cycle, and the engine that runs its own cycles.
    virtual IOEndpoint* ioEndpoint() { return nullptr; }
    virtual IOEngine* ioEngine() { return nullptr; }
};

class AudioServer
{
public:
    // The running server; starts one with the configured world when none runs.
    static AudioServer& get();
    static std::shared_ptr<AudioServer> acquire(); // the same, kept alive while the caller holds it
    static std::shared_ptr<AudioServer> current(); // null when none runs
    static void start (const WorldDescription& world);
    static void stop();
    // Where the world comes from when a client call starts the server (the default world unless set).
    static void setWorldProvider (std::function<WorldDescription()> provider);

    explicit AudioServer (const WorldDescription& world);
    ~AudioServer();
    void shutdown(); // unloads plug-ins and drops every object

    const WorldDescription& world() const { return description; }
    // Host time at which the simulated hardware clocks read sample time 0.
    UInt64 epoch() const { return epochHostTime; }

    // Objects ----------------------------------------------------------------------------------
    std::shared_ptr<HalObject> find (AudioObjectID id);
    std::shared_ptr<DeviceObject> findDevice (AudioObjectID id);
    static AudioObjectID newObjectID();
    void addObject (const std::shared_ptr<HalObject>& object);
    void removeObject (AudioObjectID id);
    SystemObject& systemObject() { return *system; }

    // Devices: `addDevice` appends to the system's device order and announces the change.
    void addDevice (const std::shared_ptr<DeviceObject>& device, bool announce = true);
    void removeDevice (AudioObjectID id, bool announce = true);
    void replaceDevice (AudioObjectID oldID, const std::shared_ptr<DeviceObject>& device); // keeps the position
    std::vector<std::shared_ptr<DeviceObject>> allDevices();
    // The system's device list: every device not hidden, in the system's order.
    UInt32 copyVisibleDeviceIDs (AudioObjectID* ids, UInt32 capacity);
    UInt32 visibleDeviceCount();
    AudioObjectID deviceForUID (const std::string& uid); // hidden devices too; 0 when unknown
    // Re-reads which devices are visible and announces a changed list (and moved defaults).
    void deviceListMayHaveChanged();

    AudioObjectID defaultDevice (AudioObjectPropertySelector which);
    OSStatus setDefaultDevice (AudioObjectPropertySelector which, AudioObjectID device);

    // Running applications and their audio clients (which play into the capture device) -----------
    std::vector<ApplicationDescription> applications();
    bool addApplication (const ApplicationDescription& application);
    bool removeApplication (pid_t processID);
    bool addAudioClient (pid_t processID, const AudioClientDescription& client);
    bool removeAudioClient (UInt32 clientID);
    bool setAudioClientDoingIO (UInt32 clientID, bool doingIO);
    std::shared_ptr<CaptureDevice> captureDevice();
    // Re-creates the capture device as itself under a new object id; the new id, or 0 without one.
    AudioObjectID recreateCaptureDevice();
    // Told (on the server's work thread) whenever an application starts or quits.
    int addApplicationsListener (std::function<void()> listener);
    void removeApplicationsListener (int token);

    // Plug-ins ---------------------------------------------------------------------------------
    std::vector<std::shared_ptr<PlugIn>> plugIns();

    // The host's JACK server, when the world asks to join one (null otherwise) ----------------------
    std::shared_ptr<JackHost> jack() const { return jackHost; }

    // Notifications and background work -----------------------------------------------------------
    void notify (AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses);
    // (The JACK host hears of device changes through notify.)
    void notify (AudioObjectID object, AudioObjectPropertySelector selector,
                 AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                 AudioObjectPropertyElement element = kAudioObjectPropertyElementMain)
    {
        notify (object, std::vector<AudioObjectPropertyAddress> { { selector, scope, element } });
    }
    // From an IO thread that saw a processor overload and left it untold on its engine: wakes the
    // thread that tells it (telling allocates and takes locks). Takes no lock, allocates nothing.
    void overloadSeen() noexcept;
    // Listeners outlive a server restart; those of the system object stay registered.
    static ListenerRegistry& listeners();
    SerialWorker& work() { return worker; }
    bool isWorkThread() const { return worker.isCurrentThread(); }
    // Waits until plug-ins' queued work, the server's work and notifications are all done.
    bool settle (int timeoutMs = 10000);
    // The same within a deadline, also waiting for delayed aggregate listings; false when time ran
    // out first.
    bool waitUntilPublished (std::chrono::steady_clock::time_point deadline);

private:
    void loadWorld();
    void loadPlugIns();
    void unloadPlugIns();
    void fixDefaultsLocked (std::vector<AudioObjectPropertySelector>& moved);
    std::vector<AudioObjectID> computeVisibleLocked();

    const WorldDescription description;
    const UInt64 epochHostTime;

    SerialWorker worker { "HAL server" };

    std::shared_mutex objectsLock; // objects, device order, visible list, defaults
    std::unordered_map<AudioObjectID, std::shared_ptr<HalObject>> objects;
    std::vector<std::shared_ptr<DeviceObject>> deviceOrder;
    std::vector<AudioObjectID> visibleDevices;
    AudioObjectID defaultInput = 0, defaultOutput = 0, defaultSystemOutput = 0;
    std::shared_ptr<SystemObject> system;

    std::shared_ptr<JackHost> jackHost; // set before the server runs, kept until it is destroyed

    void tellOverloads();
    // Whether an overload seen may not be told yet (settle waits for it as for a notification).
    bool overloadsUntold() const;
    Pulse overloadPulse; // beaten by overloadSeen
    std::atomic<uint32_t> overloadsToldUpTo { 0 }; // the pulse's count whose overloads are all told
    std::atomic<bool> tellerQuits { false };
    std::thread overloadTeller;

    std::mutex plugInsLock;
    std::vector<std::shared_ptr<PlugIn>> loadedPlugIns;

    std::mutex applicationsLock;
    std::vector<ApplicationDescription> runningApplications;
    std::mutex captureLock; // JACK's worker reads the capture device while it may be made again
    std::weak_ptr<CaptureDevice> capture;
    std::vector<std::pair<int, std::function<void()>>> applicationsListeners;
    int nextListenerToken = 1;
    void applicationsChanged();
};

std::string executableFolder();
} // namespace pravel::hal
