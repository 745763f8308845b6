/*
 * Runs the process's one audio server and the global slot that holds it: acquire() builds it
 * lazily from the world provider or the default world, start() replaces it and stop() empties the
 * slot and shuts the old one down. A server keeps an object table keyed by id and an ordered
 * device list. deviceListMayHaveChanged() derives the visible list and the three defaults from
 * that list and notifies the system object. The application and client records are mirrored into
 * the capture device. A thread tells IO overloads, and settle() and waitUntilPublished() wait on
 * the worker, the listener registry and the dispatch queues until all are quiet. constructionLock
 * is always taken before lifecycleLock.
 */
#include "hal/AudioServer.h"
#include "hal/AggregateDevice.h"
#include "hal/Publication.h"

#include "hal/CaptureDevice.h"
#include "hal/HalConfiguration.h"
#include "hal/HardwareDevice.h"
#include "hal/IOEngine.h"
#include "hal/JackHost.h"
#include "hal/PlugInHost.h"
#include "hal/SystemObject.h"
#include "system/HomeFolder.h"

#include <dispatch/dispatch_test.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace pravel::hal
{
namespace
{
// acquire() copies the provider under this lock and calls it outside every lock, so a provider
// never runs while this lock is held.
std::mutex lifecycleLock; // the running server's slot and the world provider: held only briefly
// Serializes making and ending servers. Joining JACK (which waits for the server's first cycle)
// happens under this one, never under the lifecycle lock.
std::mutex& constructionLock()
{
    // Allocated once and never freed, so the lock stays usable while statics are destroyed at
    // exit.
    static auto* lock = new std::mutex();
    return *lock;
}
std::function<WorldDescription()> worldProvider;

// The running server, read with atomic_load. Never destroyed at exit: its threads may still run.
std::shared_ptr<AudioServer>& runningServerSlot()
{
    // Read and written only through std::atomic_load, atomic_store and atomic_exchange.
    static auto* slot = new std::shared_ptr<AudioServer>();
    return *slot;
}

// Guards configuredDataFolder.
std::mutex folderLock;
std::string configuredDataFolder;

bool endsWith (const std::string& text, const std::string& suffix)
{
    // The size check comes first so the compare's start position cannot underflow; an empty suffix
    // matches any text.
    return text.size() >= suffix.size() && text.compare (text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

std::string dataFolder()
{
    std::lock_guard<std::mutex> guard (folderLock);
    // An empty configured folder means the default, so setDataFolder("") restores it.
    return configuredDataFolder.empty() ? platform::pathInHome ("Library/Preferences/Audio") : configuredDataFolder;
}

void setDataFolder (const std::string& folder)
{
    std::lock_guard<std::mutex> guard (folderLock);
    configuredDataFolder = folder;
}

std::string executableFolder()
{
    char path[4096] = {};
    // readlink does not terminate the text, so one byte is kept back and the buffer starts zeroed;
    // the length n is used instead.
    const ssize_t n = readlink ("/proc/self/exe", path, sizeof path - 1);
    // A failed readlink returns -1, and the current folder is used.
    if (n <= 0)
        return ".";
    std::string text (path, (size_t) n);
    // Example: "/opt/app/bin/tool" gives "/opt/app/bin"; with no '/' find_last_of returns npos and
    // the whole text is kept.
    return text.substr (0, text.find_last_of ('/'));
}

//==================================================================================================

AudioServer& AudioServer::get()
{
    return *acquire();
}

std::shared_ptr<AudioServer> AudioServer::acquire()
{
    // Fast path: no lock once a server is running.
    if (auto server = std::atomic_load (&runningServerSlot()))
        return server;

    std::function<WorldDescription()> provider;
    {
        std::lock_guard<std::mutex> guard (lifecycleLock);
        provider = worldProvider;
    }
    // The world is computed before the construction lock is taken, so a slow provider does not
    // hold up stop() or start().
    const WorldDescription world = provider ? provider() : defaultWorld();

    std::lock_guard<std::mutex> building (constructionLock());
    // Another thread may have built a server while the world was computed; that server wins and
    // this world is dropped.
    if (auto server = std::atomic_load (&runningServerSlot())) // started meanwhile
        return server;
    auto server = std::make_shared<AudioServer> (world);
    // The server enters the slot only after loadWorld returns, so current() shows no half-loaded
    // server.
    server->loadWorld();
    std::lock_guard<std::mutex> guard (lifecycleLock);
    std::atomic_store (&runningServerSlot(), server);
    return server;
}

std::shared_ptr<AudioServer> AudioServer::current()
{
    return std::atomic_load (&runningServerSlot());
}

void AudioServer::start (const WorldDescription& world)
{
    // stop() takes the construction lock itself, so it must run before that lock is taken here:
    // the std::mutex is not recursive.
    stop();
    std::lock_guard<std::mutex> building (constructionLock());
    auto server = std::make_shared<AudioServer> (world);
    server->loadWorld();
    {
        std::lock_guard<std::mutex> guard (lifecycleLock);
        std::atomic_store (&runningServerSlot(), server);
    }
    // What starting announced reaches the listeners there are now, not those added afterwards.
    if (! listeners().onNotificationThread())
        listeners().waitUntilDelivered();
}

void AudioServer::stop()
{
    std::shared_ptr<AudioServer> old;
    {
        std::lock_guard<std::mutex> building (constructionLock()); // a server being made is ended once made
        std::lock_guard<std::mutex> guard (lifecycleLock);
        // The slot is left empty; holders of the old shared_ptr keep it alive until they let go.
        old = std::atomic_exchange (&runningServerSlot(), std::shared_ptr<AudioServer> {});
    }
    if (old == nullptr)
        return;
    // Shutdown runs outside both locks, so acquire() and current() are not held up by it.
    old->shutdown();
    // Only the system object's listeners survive, as after a restart of the platform's server.
    listeners().removeAllExcept (kAudioObjectSystemObject);
    // Listeners of the system object learn that the device list changed to empty.
    listeners().post (kAudioObjectSystemObject, { { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0 } });
    // Waiting on the notification thread itself would wait for its own delivery, so the wait is
    // skipped there.
    if (! listeners().onNotificationThread())
        listeners().waitUntilDelivered();
}

void AudioServer::setWorldProvider (std::function<WorldDescription()> provider)
{
    std::lock_guard<std::mutex> guard (lifecycleLock);
    worldProvider = std::move (provider);
}

ListenerRegistry& AudioServer::listeners()
{
    static auto* registry = new ListenerRegistry(); // outlives every server, also at exit
    return *registry;
}

AudioObjectID AudioServer::newObjectID()
{
    // Never reused, not even by a restarted server, so stale ids stay stale.
    static std::atomic<AudioObjectID> next { 40 };
    // Each call returns a new id from one process-wide counter, also across servers.
    return next++;
}

bool DeviceObject::isRunning()
{
    auto* engine = ioEngine();
    // A device without an engine counts as not running.
    return engine != nullptr && engine->isRunning();
}

AudioServer::AudioServer (const WorldDescription& world)
    : description (world), epochHostTime (mach_absolute_time())
{
    // The system object is in the table under its fixed id before any device; shutdown puts it
    // back after clearing.
    system = std::make_shared<SystemObject> (*this);
    objects[kAudioObjectSystemObject] = system;
    // The teller thread runs from construction on, so the destructor must stop and join it.
    overloadTeller = std::thread ([this] { tellOverloads(); });
}

AudioServer::~AudioServer()
{
    // Overloads seen from now on stay untold: the server they would be told through is going.
    tellerQuits = true;
    // The beat wakes the teller if it is blocked in waitPast; having seen tellerQuits, it returns
    // instead of telling.
    overloadSeen();
    overloadTeller.join();
    shutdown();
}

void AudioServer::overloadSeen() noexcept
{
    overloadPulse.beat (1);
}

void AudioServer::tellOverloads()
{
    pthread_setname_np (pthread_self(), "HAL overloads");
    for (;;)
    {
        // The count is taken before telling: any beat after this read makes waitPast return at
        // once, so no beat is missed.
        const uint32_t seen = overloadPulse.count();
        if (tellerQuits)
            return;
        IOEngine::tellOverloadsOf (*this);
        // An IO thread leaves its overload untold before it beats, so every beat up to `seen` is told.
        overloadsToldUpTo.store (seen);
        overloadPulse.waitPast (seen);
    }
}

void AudioServer::loadWorld()
{
    // Devices are added unannounced here; the one deviceListMayHaveChanged below covers them all.
    if (description.simulatedHardware)
        for (auto& d : description.devices)
            addDevice (std::make_shared<HardwareDevice> (*this, newObjectID(), d), false);
    // The capture device is known before JACK's worker starts (it reads it), and listed after the
    // host's devices.
    std::shared_ptr<CaptureDevice> device;
    if (description.captureDevice)
    {
        device = std::make_shared<CaptureDevice> (*this, newObjectID(), *description.captureDevice, description.applications);
        std::lock_guard<std::mutex> guard (captureLock);
        // Only a weak reference is kept (read with lock()); the device list owns the device.
        capture = device;
    }
    // The host's devices follow the simulated ones, when a JACK server answers now.
    if (description.jack.use)
    {
        jackHost = std::make_shared<JackHost> (*this, description.jack);
        jackHost->start();
    }
    runningApplications = description.applications;
    if (device != nullptr)
        addDevice (device, false);

    // Plug-ins load before the listing, so their devices are in the first visible list.
    loadPlugIns();
    // The visible list must exist before the defaults below: setDefaultDevice refuses a device not
    // in it.
    deviceListMayHaveChanged();

    // The world's defaults, when it names them.
    auto pick = [this] (const std::string& uid, AudioObjectPropertySelector which) {
        // A UID that finds no published device, or whose device cannot be that default, is
        // ignored: setDefaultDevice's error is dropped.
        if (! uid.empty())
            if (auto id = deviceForUID (uid))
                setDefaultDevice (which, id);
    };
    pick (description.defaultInputUID, kAudioHardwarePropertyDefaultInputDevice);
    pick (description.defaultOutputUID, kAudioHardwarePropertyDefaultOutputDevice);
    // The system output follows the world's output UID as well.
    pick (description.defaultOutputUID, kAudioHardwarePropertyDefaultSystemOutputDevice);

    // The host's programs join the world's applications only now.
    if (jackHost != nullptr)
        jackHost->worldLoaded();
}

void AudioServer::loadPlugIns()
{
    // The world's bundles load first, then the .driver entries found beside the executable.
    std::vector<std::string> bundles = description.driverBundles;
    if (description.driversBesideExecutable)
    {
        const std::string folder = executableFolder();
        // When the folder cannot be opened only the world's bundles are loaded.
        if (DIR* dir = opendir (folder.c_str()))
        {
            std::vector<std::string> found;
            while (dirent* entry = readdir (dir))
            {
                const std::string name = entry->d_name;
                if (endsWith (name, ".driver"))
                    found.push_back (folder + "/" + name);
            }
            closedir (dir);
            // Sorted by path so the load order does not depend on readdir's order.
            std::sort (found.begin(), found.end());
            bundles.insert (bundles.end(), found.begin(), found.end());
        }
    }

    for (auto& bundle : bundles)
    {
        std::string error;
        auto plugIn = PlugIn::load (*this, bundle, error);
        if (plugIn == nullptr)
        {
            // A bundle that fails to load is reported on stderr and skipped; the rest still load.
            std::fprintf (stderr, "Audio server: %s\n", error.c_str());
            continue;
        }
        std::lock_guard<std::mutex> guard (plugInsLock);
        loadedPlugIns.push_back (plugIn);
    }
}

void AudioServer::unloadPlugIns()
{
    std::vector<std::shared_ptr<PlugIn>> plugIns;
    {
        std::lock_guard<std::mutex> guard (plugInsLock);
        // The list is emptied under the lock and the plug-ins unloaded outside it, so plugIns()
        // returns an empty list meanwhile.
        plugIns.swap (loadedPlugIns);
    }
    for (auto& p : plugIns)
        p->unload();
}

void AudioServer::shutdown()
{
    // The host's devices go first, and with them JACK's clock.
    if (jackHost != nullptr)
        jackHost->stop();
    // Let queued plug-in work finish before the plug-ins go, then let nothing new start.
    settle (5000);
    for (auto& d : allDevices()) // aggregates first: they run the other devices' IO
        if (d->isAggregate())
            d->deviceRemoved();
    // Every device, aggregates included, is told again here and once more after the tables are
    // emptied, so deviceRemoved runs more than once for a device.
    for (auto& d : allDevices())
        d->deviceRemoved();
    unloadPlugIns();
    settle (5000);

    std::vector<std::shared_ptr<DeviceObject>> devices;
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        devices.swap (deviceOrder);
        visibleDevices.clear();
        // Listeners of every object but the system object are dropped, matching stop().
        for (auto& entry : objects)
            if (entry.first != kAudioObjectSystemObject)
                listeners().removeObject (entry.first);
        objects.clear();
        if (system)
            objects[kAudioObjectSystemObject] = system;
    }
    for (auto& d : devices)
        d->deviceRemoved();
    // Waits for work that deviceRemoved posted to the worker.
    worker.waitUntilIdle();
}

std::shared_ptr<CaptureDevice> AudioServer::captureDevice()
{
    std::lock_guard<std::mutex> guard (captureLock);
    return capture.lock();
}

AudioObjectID AudioServer::recreateCaptureDevice()
{
    auto original = captureDevice();
    if (original == nullptr)
        return kAudioObjectUnknown;
    // The replacement gets a new id and is built from the original device.
    auto replacement = std::make_shared<CaptureDevice> (*this, newObjectID(), *original);
    {
        std::lock_guard<std::mutex> guard (captureLock);
        // The slot is switched before the list changes, so captureDevice() already returns the
        // replacement when the change is announced.
        capture = replacement;
    }
    // The replacement takes the original's place in the device order.
    replaceDevice (original->objectID(), replacement);
    return replacement->objectID();
}

std::vector<ApplicationDescription> AudioServer::applications()
{
    std::lock_guard<std::mutex> guard (applicationsLock);
    return runningApplications;
}

bool AudioServer::addApplication (const ApplicationDescription& application)
{
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        // A process already recorded is refused and nothing changes.
        for (auto& a : runningApplications)
            if (a.processID == application.processID)
                return false;
        runningApplications.push_back (application);
    }
    // The capture device is told outside applicationsLock, one addClient per audio client of the
    // application.
    if (auto device = captureDevice())
        for (auto& client : application.audioClients)
            device->addClient (application.processID, application.bundleID, client);
    applicationsChanged();
    return true;
}

bool AudioServer::removeApplication (pid_t processID)
{
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        auto found = std::find_if (runningApplications.begin(), runningApplications.end(),
                                   [&] (const ApplicationDescription& a) { return a.processID == processID; });
        // An unknown process returns false and nothing is told.
        if (found == runningApplications.end())
            return false;
        runningApplications.erase (found);
    }
    if (auto device = captureDevice())
        device->removeClientsOf (processID);
    applicationsChanged();
    return true;
}

bool AudioServer::addAudioClient (pid_t processID, const AudioClientDescription& client)
{
    std::string bundleID;
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        auto found = std::find_if (runningApplications.begin(), runningApplications.end(),
                                   [&] (const ApplicationDescription& a) { return a.processID == processID; });
        if (found == runningApplications.end())
            return false;
        found->audioClients.push_back (client);
        // The bundle id is copied under the lock because addClient runs after it is released.
        bundleID = found->bundleID;
    }
    auto device = captureDevice();
    return device != nullptr && device->addClient (processID, bundleID, client);
}

bool AudioServer::removeAudioClient (UInt32 clientID)
{
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        // The client is removed from every application holding that id; the result reflects only
        // the capture device.
        for (auto& a : runningApplications)
            a.audioClients.erase (std::remove_if (a.audioClients.begin(), a.audioClients.end(),
                                                  [&] (const AudioClientDescription& c) { return c.clientID == clientID; }),
                                  a.audioClients.end());
    }
    auto device = captureDevice();
    return device != nullptr && device->removeClient (clientID);
}

bool AudioServer::setAudioClientDoingIO (UInt32 clientID, bool doingIO)
{
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        // Every recorded client with that id is updated; the result comes from the capture device
        // alone, false when there is none.
        for (auto& a : runningApplications)
            for (auto& c : a.audioClients)
                if (c.clientID == clientID)
                    c.doingIO = doingIO;
    }
    auto device = captureDevice();
    return device != nullptr && device->setClientDoingIO (clientID, doingIO);
}

int AudioServer::addApplicationsListener (std::function<void()> listener)
{
    std::lock_guard<std::mutex> guard (applicationsLock);
    applicationsListeners.emplace_back (nextListenerToken, std::move (listener));
    // Tokens count up from nextListenerToken; the caller passes the token back to remove the
    // listener.
    return nextListenerToken++;
}

void AudioServer::removeApplicationsListener (int token)
{
    {
        std::lock_guard<std::mutex> guard (applicationsLock);
        applicationsListeners.erase (std::remove_if (applicationsListeners.begin(), applicationsListeners.end(),
                                                     [&] (const auto& entry) { return entry.first == token; }),
                                     applicationsListeners.end());
    }
    // A call of it that already started ends before the caller goes on.
    if (! worker.isCurrentThread())
        worker.waitUntilIdle();
}

void AudioServer::applicationsChanged()
{
    // Listeners are called on the worker thread, never on the caller's.
    worker.post ([this] {
        std::vector<std::function<void()>> toCall;
        {
            std::lock_guard<std::mutex> guard (applicationsLock);
            // Listeners are copied under the lock and called outside it, so a listener can add or
            // remove listeners without deadlocking on applicationsLock.
            for (auto& entry : applicationsListeners)
                toCall.push_back (entry.second);
        }
        for (auto& call : toCall)
            call();
    });
}

std::vector<std::shared_ptr<PlugIn>> AudioServer::plugIns()
{
    std::lock_guard<std::mutex> guard (plugInsLock);
    return loadedPlugIns;
}

//==================================================================================================

std::shared_ptr<HalObject> AudioServer::find (AudioObjectID id)
{
    // Lookups share the lock; only table changes take it exclusively.
    std::shared_lock<std::shared_mutex> guard (objectsLock);
    auto found = objects.find (id);
    return found == objects.end() ? nullptr : found->second;
}

std::shared_ptr<DeviceObject> AudioServer::findDevice (AudioObjectID id)
{
    auto object = find (id);
    // An object that is not a device gives nullptr, as does an unknown id.
    return object != nullptr && object->isDevice() ? std::static_pointer_cast<DeviceObject> (object) : nullptr;
}

void AudioServer::addObject (const std::shared_ptr<HalObject>& object)
{
    std::unique_lock<std::shared_mutex> guard (objectsLock);
    // An object with the same id is replaced.
    objects[object->objectID()] = object;
}

void AudioServer::removeObject (AudioObjectID id)
{
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        objects.erase (id);
    }
    listeners().removeObject (id);
}

void AudioServer::addDevice (const std::shared_ptr<DeviceObject>& device, bool announce)
{
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        objects[device->objectID()] = device;
        deviceOrder.push_back (device);
    }
    if (announce)
        deviceListMayHaveChanged();
}

void AudioServer::removeDevice (AudioObjectID id, bool announce)
{
    std::shared_ptr<DeviceObject> removed;
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        auto found = std::find_if (deviceOrder.begin(), deviceOrder.end(),
                                   [&] (const std::shared_ptr<DeviceObject>& d) { return d->objectID() == id; });
        // An unknown id changes nothing and announces nothing.
        if (found == deviceOrder.end())
            return;
        removed = *found;
        deviceOrder.erase (found);
        objects.erase (id);
    }
    // The device is told outside the lock, after it has left both tables.
    removed->deviceRemoved();
    listeners().removeObject (id);
    // Aggregates drop the device from their IO at once, before its plug-in may go.
    for (auto& device : allDevices())
        device->devicesChanged();
    if (announce)
        deviceListMayHaveChanged();
}

void AudioServer::replaceDevice (AudioObjectID oldID, const std::shared_ptr<DeviceObject>& device)
{
    std::shared_ptr<DeviceObject> removed;
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        auto found = std::find_if (deviceOrder.begin(), deviceOrder.end(),
                                   [&] (const std::shared_ptr<DeviceObject>& d) { return d->objectID() == oldID; });
        // An old id that is not listed makes this an append; the new device is still announced.
        if (found == deviceOrder.end())
        {
            deviceOrder.push_back (device);
        }
        else
        {
            removed = *found;
            *found = device;
            objects.erase (oldID);
        }
        objects[device->objectID()] = device;
    }
    if (removed)
    {
        removed->deviceRemoved();
        listeners().removeObject (oldID);
    }
    // Always announces, so defaults pointing at the old id move on.
    deviceListMayHaveChanged();
}

std::vector<std::shared_ptr<DeviceObject>> AudioServer::allDevices()
{
    std::shared_lock<std::shared_mutex> guard (objectsLock);
    return deviceOrder;
}

UInt32 AudioServer::copyVisibleDeviceIDs (AudioObjectID* ids, UInt32 capacity)
{
    std::shared_lock<std::shared_mutex> guard (objectsLock);
    // At most `capacity` ids are copied and the count copied is returned, not the total; with
    // capacity 0 the buffer is not touched.
    const UInt32 n = std::min<UInt32> (capacity, (UInt32) visibleDevices.size());
    if (n > 0)
        std::memcpy (ids, visibleDevices.data(), n * sizeof (AudioObjectID));
    return n;
}

UInt32 AudioServer::visibleDeviceCount()
{
    std::shared_lock<std::shared_mutex> guard (objectsLock);
    return (UInt32) visibleDevices.size();
}

AudioObjectID AudioServer::deviceForUID (const std::string& uid)
{
    // An empty UID never matches, even a device whose UID is empty.
    if (uid.empty())
        return kAudioObjectUnknown;
    // The first published device in device order wins, so an aggregate not yet published is not
    // found by its UID.
    for (auto& device : allDevices())
        if (device->isPublished() && device->deviceUID() == uid)
            return device->objectID();
    return kAudioObjectUnknown;
}

void AudioServer::deviceListMayHaveChanged()
{
    // Ask the devices first, outside the lock: a plug-in device asks its driver.
    struct Facts
    {
        AudioObjectID id;
        bool input, output;
    };
    const auto devices = allDevices();
    // Runs before the published and hidden checks, so aggregates answer with their current
    // members.
    for (auto& device : devices) // aggregates find their members again
        device->devicesChanged();
    std::vector<Facts> visible;
    for (auto& device : devices)
        if (device->isPublished() && ! device->isHidden())
            visible.push_back ({ device->objectID(), device->canBeDefault (true), device->canBeDefault (false) });

    std::vector<AudioObjectPropertyAddress> changed;
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        std::vector<AudioObjectID> ids;
        for (auto& f : visible)
            ids.push_back (f.id);
        // The device list is announced only when the ids or their order differ.
        if (ids != visibleDevices)
        {
            visibleDevices = ids;
            changed.push_back ({ kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0 });
        }

        // A default device that went away (or can no longer be one) moves to the first that can.
        auto fix = [&] (AudioObjectID& current, bool input, AudioObjectPropertySelector selector) {
            auto usable = [&] (AudioObjectID id) {
                return std::any_of (visible.begin(), visible.end(),
                                    [&] (const Facts& f) { return f.id == id && (input ? f.input : f.output); });
            };
            // A current default that is still visible and can serve that side stays.
            if (current != 0 && usable (current))
                return;
            AudioObjectID replacement = 0;
            // Otherwise the first visible device in device order that can serve takes over, or 0
            // when none can. Example: output default 57 removed, visible 41 (input only) and 44
            // (output) gives 44 and a DefaultOutputDevice change.
            for (auto& f : visible)
                if (input ? f.input : f.output)
                {
                    replacement = f.id;
                    break;
                }
            // A default that stays 0 because nothing can serve is not announced.
            if (replacement != current)
            {
                current = replacement;
                changed.push_back ({ selector, kAudioObjectPropertyScopeGlobal, 0 });
            }
        };
        fix (defaultInput, true, kAudioHardwarePropertyDefaultInputDevice);
        fix (defaultOutput, false, kAudioHardwarePropertyDefaultOutputDevice);
        fix (defaultSystemOutput, false, kAudioHardwarePropertyDefaultSystemOutputDevice);
    }
    // Notifies outside the lock, after every change above is in place.
    notify (kAudioObjectSystemObject, std::move (changed));
}

AudioObjectID AudioServer::defaultDevice (AudioObjectPropertySelector which)
{
    std::shared_lock<std::shared_mutex> guard (objectsLock);
    switch (which)
    {
        case kAudioHardwarePropertyDefaultInputDevice: return defaultInput;
        case kAudioHardwarePropertyDefaultOutputDevice: return defaultOutput;
        // Any selector besides the two named ones reads the system output.
        default: return defaultSystemOutput;
    }
}

OSStatus AudioServer::setDefaultDevice (AudioObjectPropertySelector which, AudioObjectID id)
{
    const bool input = which == kAudioHardwarePropertyDefaultInputDevice;
    auto device = findDevice (id);
    // A missing, hidden or incapable device is refused before the lock is taken.
    if (device == nullptr || device->isHidden() || ! device->canBeDefault (input))
        return kAudioHardwareBadDeviceError;

    bool changed = false;
    {
        std::unique_lock<std::shared_mutex> guard (objectsLock);
        // The device must also be in the visible list, so an unpublished device is refused.
        if (std::find (visibleDevices.begin(), visibleDevices.end(), id) == visibleDevices.end())
            return kAudioHardwareBadDeviceError;
        // Any selector besides DefaultInput and DefaultOutput sets the system output.
        AudioObjectID& slot = input ? defaultInput
                                    : (which == kAudioHardwarePropertyDefaultOutputDevice ? defaultOutput : defaultSystemOutput);
        changed = slot != id;
        slot = id;
    }
    // Setting the default it already is succeeds without a notification.
    if (changed)
        notify (kAudioObjectSystemObject, which);
    return kAudioHardwareNoError;
}

//==================================================================================================

void AudioServer::notify (AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses)
{
    // The JACK host sees every notification before the listeners do.
    if (jackHost != nullptr)
        jackHost->noticed (object, addresses);
    listeners().post (object, std::move (addresses));
}

bool AudioServer::overloadsUntold() const
{
    // True while beats have come that the teller has not yet recorded as told.
    return overloadPulse.count() != overloadsToldUpTo.load();
}

bool AudioServer::settle (int timeoutMs)
{
    // Each pass may wait up to timeoutMs per step, so settling can take longer than timeoutMs in
    // all; after 50 busy passes it gives up.
    for (int pass = 0; pass < 50; ++pass)
    {
        // The overload teller's notifications are queued on its own thread.
        const auto tellerDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        // Once the teller is quitting it tells nothing more, so this wait is skipped instead of
        // timing out.
        while (overloadsUntold() && ! tellerQuits)
        {
            if (std::chrono::steady_clock::now() > tellerDeadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // Dispatch queues are drained only off the worker and notification threads, where draining
        // would not wait on itself.
        if (! worker.isCurrentThread() && ! listeners().onNotificationThread())
            platform::drainDispatchQueues();
        const bool workDone = worker.waitUntilIdle (timeoutMs);
        const bool delivered = listeners().waitUntilDelivered (timeoutMs);
        if (! workDone || ! delivered)
            return false;
        if (! worker.isCurrentThread() && ! listeners().onNotificationThread())
            platform::drainDispatchQueues();
        // True only when worker and listeners are both idle after a whole pass; otherwise the new
        // work is waited for again.
        if (worker.isIdle() && listeners().isIdle())
            return true;
    }
    return false;
}

bool AudioServer::waitUntilPublished (std::chrono::steady_clock::time_point deadline)
{
    // On the worker or notification thread, waiting would wait for that thread itself, so it
    // returns false at once.
    if (worker.isCurrentThread() || listeners().onNotificationThread())
        return false;

    const auto left = [deadline]
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        // Negative time left is held at 0.
        return (int) std::max<decltype (ms)> (0, ms);
    };

    // Each step can make work for the others (a listing notifies, a notification's listener calls
    // the server), so they are waited for again until all are quiet at once.
    for (;;)
    {
        // Delayed aggregate listings are polled every millisecond until none is pending or the
        // deadline passes.
        if (aggregatePublicationsPending() > 0)
        {
            if (left() == 0)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }
        if (! platform::drainDispatchQueuesFor (left()) || ! worker.waitUntilIdle (left())
            || ! listeners().waitUntilDelivered (left()))
            return false;
        // True only when everything is quiet together, including a dispatch drain that needs no
        // time.
        if (aggregatePublicationsPending() == 0 && worker.isIdle() && listeners().isIdle()
            && platform::drainDispatchQueuesFor (0))
            return true;
        if (left() == 0)
            return false;
    }
}

bool waitUntilPublished (int timeoutMs)
{
    auto server = AudioServer::current();
    // No running server means nothing to wait for; a negative timeout counts as 0.
    return server == nullptr
        || server->waitUntilPublished (std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs)));
}
} // namespace pravel::hal
