/*
 * Loads an audio server driver bundle. It reads the bundle's Info.plist to find the factory for
 * the audio server plug-in type, loads the executable, gets the driver interface and initialises
 * it with a host table that belongs to this plug-in. The driver's object ids are mapped to server
 * ids when first met (toServer), and devices come in only through rescanDevices. Each device or
 * object is wrapped in a Forwarded proxy, which answers some properties itself and passes the rest
 * to the driver under the plug-in's call guard, translating any object ids it returns. Driver
 * callbacks find their plug-in by the host table's address, and the slower reactions are posted to
 * the server's work thread. Storage is one property-list file per plug-in, rewritten whole on
 * every change.
 */
#include "hal/PlugInHost.h"

#include "hal/AudioClock.h"
#include "hal/HalConfiguration.h"
#include "hal/JackBridge.h"

#include <CoreFoundation/CFPlatformHooks.h>
#include <CoreFoundation/CFPlugIn.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pravel::hal
{
namespace
{
// The largest storage file read (far above what a driver keeps).
constexpr std::streamsize maxStorageBytes = 64ll * 1024 * 1024;

// A free name beside `path` for a kept copy: "<path>.unreadable", else "<path> (2).unreadable", ...
std::string keptCopyPath (const std::string& path)
{
    // lstat counts a dangling symlink as a taken name. With x.unreadable and x (2).unreadable both
    // present, it returns x (3).unreadable.
    struct stat existing {};
    std::string candidate = path + ".unreadable";
    for (int n = 2; lstat (candidate.c_str(), &existing) == 0; ++n)
        candidate = path + " (" + std::to_string (n) + ").unreadable";
    return candidate;
}

//==================================================================================================
// The host interface: every plug-in gets its own table, and a callback finds its plug-in by the
// table's address, so a late call from a released plug-in finds nothing instead of a freed object.

std::mutex hostsLock;
std::map<const AudioServerPlugInHostInterface*, std::weak_ptr<PlugIn>>& hosts()
{
    // A function-local static, so the table exists whenever a callback arrives. It holds weak
    // pointers, so it never keeps a plug-in alive, and it is guarded by hostsLock.
    static std::map<const AudioServerPlugInHostInterface*, std::weak_ptr<PlugIn>> table;
    return table;
}

std::shared_ptr<PlugIn> plugInFor (AudioServerPlugInHostRef host)
{
    std::lock_guard<std::mutex> guard (hostsLock);
    auto found = hosts().find (host);
    // unload erases the entry under the same lock, so a callback after that gets null. The shared
    // pointer returned keeps the plug-in alive until the callback has finished.
    return found == hosts().end() ? nullptr : found->second.lock();
}

OSStatus hostPropertiesChanged (AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                const AudioObjectPropertyAddress addresses[])
{
    auto p = plugInFor (host);
    // Each host function passes the call to the plug-in method with the same purpose. If the table
    // is unknown or its plug-in is gone, it returns kAudioHardwareBadObjectError.
    return p ? p->propertiesChanged (object, count, addresses) : kAudioHardwareBadObjectError;
}

OSStatus hostCopyFromStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* data)
{
    auto p = plugInFor (host);
    return p ? p->copyFromStorage (key, data) : kAudioHardwareBadObjectError;
}

OSStatus hostWriteToStorage (AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data)
{
    auto p = plugInFor (host);
    return p ? p->writeToStorage (key, data) : kAudioHardwareBadObjectError;
}

OSStatus hostDeleteFromStorage (AudioServerPlugInHostRef host, CFStringRef key)
{
    auto p = plugInFor (host);
    return p ? p->deleteFromStorage (key) : kAudioHardwareBadObjectError;
}

OSStatus hostRequestDeviceConfigurationChange (AudioServerPlugInHostRef host, AudioObjectID device, UInt64 action,
                                               void* info)
{
    auto p = plugInFor (host);
    return p ? p->requestConfigurationChange (device, action, info) : kAudioHardwareBadObjectError;
}

//==================================================================================================

// Selectors whose answer is a list of object ids (or one id): translated from the plug-in's ids.
bool answersObjectIDs (AudioObjectPropertySelector selector)
{
    // Only these selectors have their data rewritten in getPropertyData. A custom selector that
    // returns ids is passed on as the driver wrote it.
    switch (selector)
    {
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kAudioObjectPropertyControlList:
        case kAudioDevicePropertyStreams:
        case kAudioDevicePropertyRelatedDevices:
        case kAudioPlugInPropertyDeviceList:
        case kAudioPlugInPropertyBoxList:
        case kAudioPlugInPropertyTranslateUIDToDevice:
        case kAudioPlugInPropertyTranslateUIDToBox:
        case kAudioPlugInPropertyClockDeviceList:
        case kAudioPlugInPropertyTranslateUIDToClockDevice:
        case kAudioBoxPropertyDeviceList:
        case kAudioBoxPropertyClockDeviceList: return true;
        default: return false;
    }
}

// The platform's own selectors, which reach a plug-in object whether or not it lists them as custom.
bool isStandardSelector (AudioObjectPropertySelector selector)
{
    static const AudioObjectPropertySelector standard[] = {
        // every object
        kAudioObjectPropertyBaseClass, kAudioObjectPropertyClass, kAudioObjectPropertyOwner, kAudioObjectPropertyName,
        kAudioObjectPropertyModelName, kAudioObjectPropertyManufacturer, kAudioObjectPropertyElementName,
        kAudioObjectPropertyElementCategoryName, kAudioObjectPropertyElementNumberName, kAudioObjectPropertyOwnedObjects,
        kAudioObjectPropertyIdentify, kAudioObjectPropertySerialNumber, kAudioObjectPropertyFirmwareVersion,
        kAudioObjectPropertyControlList, kAudioObjectPropertyCustomPropertyInfoList,
        // plug-ins and boxes
        kAudioPlugInPropertyBundleID, kAudioPlugInPropertyDeviceList, kAudioPlugInPropertyTranslateUIDToDevice,
        kAudioPlugInPropertyBoxList, kAudioPlugInPropertyTranslateUIDToBox, kAudioPlugInPropertyClockDeviceList,
        kAudioPlugInPropertyTranslateUIDToClockDevice, kAudioPlugInPropertyResourceBundle, kAudioBoxPropertyBoxUID,
        kAudioBoxPropertyTransportType, kAudioBoxPropertyHasAudio, kAudioBoxPropertyHasVideo, kAudioBoxPropertyHasMIDI,
        kAudioBoxPropertyIsProtected, kAudioBoxPropertyAcquired, kAudioBoxPropertyAcquisitionFailed,
        kAudioBoxPropertyDeviceList, kAudioBoxPropertyClockDeviceList,
        // devices
        kAudioDevicePropertyConfigurationApplication, kAudioDevicePropertyDeviceUID, kAudioDevicePropertyModelUID,
        kAudioDevicePropertyTransportType, kAudioDevicePropertyRelatedDevices, kAudioDevicePropertyClockDomain,
        kAudioDevicePropertyDeviceIsAlive, kAudioDevicePropertyDeviceIsRunning,
        kAudioDevicePropertyDeviceCanBeDefaultDevice, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice,
        kAudioDevicePropertyLatency, kAudioDevicePropertyStreams, kAudioDevicePropertySafetyOffset,
        kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyAvailableNominalSampleRates, kAudioDevicePropertyIcon,
        kAudioDevicePropertyIsHidden, kAudioDevicePropertyPreferredChannelsForStereo,
        kAudioDevicePropertyPreferredChannelLayout, kAudioDevicePropertyZeroTimeStampPeriod,
        kAudioDevicePropertyClockAlgorithm, kAudioDevicePropertyClockIsStable, kAudioDevicePropertyDeviceHasChanged,
        kAudioDevicePropertyStreamConfiguration, kAudioDevicePropertyVolumeScalar, kAudioDevicePropertyVolumeDecibels,
        kAudioDevicePropertyVolumeRangeDecibels, kAudioDevicePropertyMute, kAudioDevicePropertyDataSource,
        kAudioDevicePropertyDataSources, kAudioDevicePropertyClockSource, kAudioDevicePropertyClockSources,
        kAudioDevicePropertyStreamFormat, kAudioDevicePropertyStreamFormats,
        // streams
        kAudioStreamPropertyIsActive, kAudioStreamPropertyDirection, kAudioStreamPropertyTerminalType,
        kAudioStreamPropertyStartingChannel, kAudioStreamPropertyLatency, kAudioStreamPropertyVirtualFormat,
        kAudioStreamPropertyAvailableVirtualFormats, kAudioStreamPropertyPhysicalFormat,
        kAudioStreamPropertyAvailablePhysicalFormats,
        // controls
        kAudioControlPropertyScope, kAudioControlPropertyElement, kAudioSliderControlPropertyValue,
        kAudioSliderControlPropertyRange, kAudioLevelControlPropertyScalarValue, kAudioLevelControlPropertyDecibelValue,
        kAudioLevelControlPropertyDecibelRange, kAudioLevelControlPropertyConvertScalarToDecibels,
        kAudioLevelControlPropertyConvertDecibelsToScalar, kAudioBooleanControlPropertyValue,
        kAudioSelectorControlPropertyCurrentItem, kAudioSelectorControlPropertyAvailableItems,
        kAudioSelectorControlPropertyItemName, kAudioSelectorControlPropertyItemKind,
        kAudioStereoPanControlPropertyValue, kAudioStereoPanControlPropertyPanningChannels,
    };
    // A linear search over a table that is built once.
    return std::find (std::begin (standard), std::end (standard), selector) != std::end (standard);
}

pid_t clientProcessID()
{
    // Read once, then given as the client process to every driver property call in this file.
    static const pid_t pid = getpid();
    return pid;
}

// Reads one fixed-size global property of a driver object. The caller holds the plug-in's call guard.
template <typename T>
OSStatus readDriverGlobal (AudioServerPlugInDriverRef driver, AudioObjectID object, AudioObjectPropertySelector selector,
                           T& value)
{
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    UInt32 size = 0;
    // The size passed is sizeof value, so T must match the property's data type, such as Float64
    // for the nominal sample rate.
    return (*driver)->GetPropertyData (driver, object, clientProcessID(), &address, 0, nullptr, sizeof value, &size, &value);
}

// Reads a list property of a driver object: its size, then as many whole items as it holds. False, with
// no items, when either call fails or the list is empty. The caller holds the plug-in's call guard.
template <typename T>
bool readDriverList (AudioServerPlugInDriverRef driver, AudioObjectID object, const AudioObjectPropertyAddress& address,
                     std::vector<T>& items)
{
    items.clear();
    UInt32 size = 0;
    if ((*driver)->GetPropertyDataSize (driver, object, clientProcessID(), &address, 0, nullptr, &size)
        != kAudioHardwareNoError)
        return false;
    // A trailing partial item is dropped: 10 bytes of 4-byte ids gives 2 items.
    items.resize (size / sizeof (T));
    UInt32 written = 0;
    if (items.empty()
        || (*driver)->GetPropertyData (driver, object, clientProcessID(), &address, 0, nullptr,
                                       (UInt32) (items.size() * sizeof (T)), &written, items.data())
               != kAudioHardwareNoError)
    {
        items.clear();
        return false;
    }
    // The driver may write less than the size it reported, for example if the list shrank between
    // the two calls, so the result is cut to what was written.
    items.resize (written / sizeof (T));
    return true;
}

CFStringRef makeCFString (const std::string& s)
{
    // The caller owns the string returned.
    return CFStringCreateWithCString (nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// A UUID string of an Info.plist key compared with a UUID, in either letter case.
bool uuidStringIs (CFTypeRef text, CFUUIDRef uuid)
{
    // A value that is not a string, or cannot be parsed as a UUID, compares unequal. Comparing the
    // parsed bytes is what makes letter case irrelevant.
    if (text == nullptr || CFGetTypeID (text) != CFStringGetTypeID())
        return false;
    CFUUIDRef parsed = CFUUIDCreateFromString (nullptr, (CFStringRef) text);
    if (parsed == nullptr)
        return false;
    const CFUUIDBytes a = CFUUIDGetUUIDBytes (parsed), b = CFUUIDGetUUIDBytes (uuid);
    CFRelease (parsed);
    return std::memcmp (&a, &b, sizeof a) == 0;
}

struct DictionaryLookup
{
    // Context for the C callback of CFDictionaryApplyFunction, which cannot capture. found keeps
    // the first match in the dictionary's iteration order.
    CFUUIDRef uuid;
    CFTypeRef found = nullptr;
};

CFTypeRef valueForUUIDKey (CFDictionaryRef dictionary, CFUUIDRef uuid)
{
    if (dictionary == nullptr || CFGetTypeID (dictionary) != CFDictionaryGetTypeID())
        return nullptr;
    DictionaryLookup lookup { uuid };
    CFDictionaryApplyFunction (
        dictionary,
        [] (const void* key, const void* value, void* context) {
            auto* l = static_cast<DictionaryLookup*> (context);
            if (l->found == nullptr && uuidStringIs (key, l->uuid))
                l->found = value;
        },
        &lookup);
    // The value is not retained, so it is valid only while the dictionary exists.
    return lookup.found;
}

bool isPlainFileName (const std::string& name)
{
    // Rejects any name that could leave Contents/MacOS once it is appended to the path.
    return ! name.empty() && name != "." && name != ".." && name.find ('/') == std::string::npos;
}

std::string sanitisedFileName (const std::string& name)
{
    std::string out;
    for (char c : name)
        out += (std::isalnum ((unsigned char) c) || c == '.' || c == '-' || c == '_') ? c : '_';
    if (out.empty() || out[0] == '.')
        out = "_" + out;
    return out;
}

bool fileExists (const std::string& path)
{
    struct stat info {};
    // stat follows symlinks, so a link to an existing file counts as existing.
    return ::stat (path.c_str(), &info) == 0;
}

void makeFolders (const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i < path.size(); ++i)
    {
        partial += path[i];
        // Each prefix that ends in '/' is created, then the whole path, and errors such as an
        // existing folder are ignored. For '/a/b' it tries '/a/' and then '/a/b'.
        if ((path[i] == '/' && i > 0) || i + 1 == path.size())
            ::mkdir (partial.c_str(), 0755);
    }
}

// A library that is still resident after dlclose (its code is pinned) would hand the next load its
// old state; such a library is loaded from a private copy instead, which starts fresh.
std::string freshLibraryPath (const std::string& path)
{
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process.
    // That handle adds a reference, which is released at once.
    if (void* resident = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (resident);
        static std::atomic<int> copies { 0 };
        // The pid and a counter keep copies made by different processes or different loads from
        // sharing a name.
        const std::string copy = "/tmp/pravel-hal-" + std::to_string (getpid()) + "-" + std::to_string (++copies) + "-"
                               + path.substr (path.find_last_of ('/') + 1);
        std::ifstream in (path, std::ios::binary);
        std::ofstream out (copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // If the copy fails, the original path is loaded.
        if (out.good())
            return copy;
    }
    return path;
}
} // namespace

//==================================================================================================

PlugIn::PlugIn (AudioServer& owner, std::string bundleFolder) : server (owner), folder (std::move (bundleFolder))
{
    // Trailing slashes are trimmed, except a lone '/', so '/x/A.driver/' becomes '/x/A.driver' and
    // the last path component comes out right.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
}

PlugIn::~PlugIn()
{
    // The storage dictionary is released only after unload has dropped the host table entry.
    unload();
    if (storage != nullptr)
        CFRelease (storage);
}

std::shared_ptr<PlugIn> PlugIn::load (AudioServer& server, const std::string& bundleFolder, std::string& error)
{
    // A shared_ptr owns the object before open runs, because open uses weak_from_this and toServer
    // uses shared_from_this.
    std::shared_ptr<PlugIn> plugIn (new PlugIn (server, bundleFolder));
    if (! plugIn->open (error))
    {
        // A failed open may have loaded the library, created the driver or registered the host
        // entry. unload undoes whichever of these happened.
        plugIn->unload();
        return nullptr;
    }
    return plugIn;
}

std::string PlugIn::storagePath() const
{
    // An identifier com.x.driver gives <dataFolder>/com.x.driver.plist.
    return dataFolder() + "/" + sanitisedFileName (identifier) + ".plist";
}

bool PlugIn::open (std::string& error)
{
    CFStringRef path = makeCFString (folder);
    CFURLRef url = CFURLCreateWithFileSystemPath (nullptr, path, kCFURLPOSIXPathStyle, true);
    CFRelease (path);
    CFDictionaryRef info = url != nullptr ? CFBundleCopyInfoDictionaryInDirectory (url) : nullptr;
    if (url != nullptr)
        CFRelease (url);
    if (info == nullptr)
    {
        error = "no readable Contents/Info.plist in " + folder;
        return false;
    }

    identifier = stringFromCF ((CFStringRef) CFDictionaryGetValue (info, CFSTR ("CFBundleIdentifier")));
    const std::string executable = stringFromCF ((CFStringRef) CFDictionaryGetValue (info, CFSTR ("CFBundleExecutable")));
    std::string factoryName;
    // CFPlugInTypes maps type UUID strings to arrays of factory UUID strings. The first factory
    // listed for the audio server plug-in type is used, and CFPlugInFactories maps its UUID to the
    // name of the exported function.
    if (auto factories = valueForUUIDKey ((CFDictionaryRef) CFDictionaryGetValue (info, CFSTR ("CFPlugInTypes")),
                                          kAudioServerPlugInTypeUUID))
    {
        if (CFGetTypeID (factories) == CFArrayGetTypeID() && CFArrayGetCount ((CFArrayRef) factories) > 0)
        {
            CFStringRef factoryUUIDText = (CFStringRef) CFArrayGetValueAtIndex ((CFArrayRef) factories, 0);
            CFUUIDRef factoryUUID = factoryUUIDText != nullptr && CFGetTypeID (factoryUUIDText) == CFStringGetTypeID()
                                      ? CFUUIDCreateFromString (nullptr, factoryUUIDText)
                                      : nullptr;
            if (factoryUUID != nullptr)
            {
                factoryName = stringFromCF ((CFStringRef) valueForUUIDKey (
                    (CFDictionaryRef) CFDictionaryGetValue (info, CFSTR ("CFPlugInFactories")), factoryUUID));
                CFRelease (factoryUUID);
            }
        }
    }
    // Released only after the strings are copied out, because the values looked up belong to info.
    CFRelease (info);

    if (identifier.empty())
        identifier = sanitisedFileName (folder.substr (folder.find_last_of ('/') + 1));
    if (! isPlainFileName (executable))
    {
        error = "the bundle names no usable executable: " + folder;
        return false;
    }
    if (factoryName.empty())
    {
        error = "the bundle has no factory for the audio server plug-in type: " + folder;
        return false;
    }

    executablePath = folder + "/Contents/MacOS/" + executable;
    if (! fileExists (executablePath))
    {
        error = "missing executable " + executablePath;
        return false;
    }

    // The driver finds its own resources through its bundle identifier.
    platform::registerBundle (folder);

    // A private copy is loaded only when the library is still resident from an earlier load.
    const std::string loadPath = freshLibraryPath (executablePath);
    library = dlopen (loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loadPath != executablePath)
        std::remove (loadPath.c_str()); // the mapping stays
    if (library == nullptr)
    {
        // dlerror is read at once, before another dl call can replace its message.
        const char* why = dlerror();
        error = std::string ("cannot load ") + executablePath + ": " + (why != nullptr ? why : "");
        return false;
    }
    // The factory is looked up in this library only. RTLD_LOCAL keeps the library's symbols out of
    // the global namespace.
    auto factory = reinterpret_cast<CFPlugInFactoryFunction> (dlsym (library, factoryName.c_str()));
    if (factory == nullptr)
    {
        error = "the executable has no factory named " + factoryName;
        return false;
    }

    auto unknown = static_cast<AudioServerPlugInDriverRef> (factory (nullptr, kAudioServerPlugInTypeUUID));
    // The factory returns a pointer to an interface-table pointer, so both levels are checked.
    if (unknown == nullptr || *unknown == nullptr)
    {
        error = "the factory " + factoryName + " made no driver";
        return false;
    }
    void* driverInterface = nullptr;
    const HRESULT queried = (*unknown)->QueryInterface (unknown, CFUUIDGetUUIDBytes (kAudioServerPlugInDriverInterfaceUUID),
                                                        &driverInterface);
    if (queried != S_OK || driverInterface == nullptr)
    {
        error = "the driver does not offer the driver interface";
        return false;
    }
    // unload calls Release on the driver obtained here.
    driver = static_cast<AudioServerPlugInDriverRef> (driverInterface);

    // The table is a member, so its address belongs to this plug-in alone for as long as the
    // plug-in exists.
    hostInterface.PropertiesChanged = hostPropertiesChanged;
    hostInterface.CopyFromStorage = hostCopyFromStorage;
    hostInterface.WriteToStorage = hostWriteToStorage;
    hostInterface.DeleteFromStorage = hostDeleteFromStorage;
    hostInterface.RequestDeviceConfigurationChange = hostRequestDeviceConfigurationChange;
    {
        std::lock_guard<std::mutex> guard (hostsLock);
        // The table is registered and storage loaded before Initialize, so callbacks the driver
        // makes during Initialize already find this plug-in and its stored values.
        hosts()[&hostInterface] = weak_from_this();
    }

    loadStorage();
    // loaded is set before Initialize, so calls made while it runs pass the loaded checks. After a
    // failure, the unload in load clears it again.
    loaded = true;

    const OSStatus initialised = (*driver)->Initialize (driver, &hostInterface);
    if (initialised != kAudioHardwareNoError)
    {
        error = "the driver failed to initialise: " + std::to_string (initialised);
        return false;
    }

    // toServer lets the plug-in object through even though other device-class objects are refused
    // there.
    plugInObject = toServer (kAudioObjectPlugInObject);

    rescanDevices();
    return true;
}

void PlugIn::unload()
{
    {
        // Taking callLock exclusively waits until no one else holds it. From then on, any code
        // that checks loaded under the call guard sees false and skips the driver.
        std::unique_lock<std::shared_mutex> guard (callLock);
        // Returns at once when nothing is loaded, so the destructor's call after a failed load
        // does nothing.
        if (! loaded && library == nullptr)
            return;
        loaded = false;
    }

    // The id maps are copied and cleared under idLock, and the server is told afterwards without
    // idLock held.
    std::vector<AudioObjectID> devices, objects;
    {
        std::lock_guard<std::mutex> guard (idLock);
        devices = deviceIDs;
        for (auto& entry : serverToPlugIn)
            objects.push_back (entry.first);
        deviceIDs.clear();
        plugInToServer.clear();
        serverToPlugIn.clear();
        ownerOf.clear();
    }
    for (auto id : devices)
        server.removeDevice (id, false);
    for (auto id : objects)
        server.removeObject (id);
    // The server is told once about the device list, after all devices are removed.
    if (! devices.empty())
        server.deviceListMayHaveChanged();

    // The driver is released and its host entry erased before dlclose unmaps its code, so later
    // callbacks find nothing.
    if (driver != nullptr)
        (*driver)->Release (driver);
    driver = nullptr;
    {
        std::lock_guard<std::mutex> guard (hostsLock);
        hosts().erase (&hostInterface);
    }
    if (library != nullptr)
    {
        platform::unregisterBundle (folder);
        dlclose (library);
        library = nullptr;
    }
}

//==================================================================================================

AudioObjectID PlugIn::toServer (AudioObjectID plugInID, AudioObjectID ownerDevice)
{
    // kAudioObjectUnknown maps to itself without a lookup.
    if (plugInID == kAudioObjectUnknown)
        return kAudioObjectUnknown;
    {
        std::lock_guard<std::mutex> guard (idLock);
        auto found = plugInToServer.find (plugInID);
        if (found != plugInToServer.end())
            return found->second;
    }

    AudioClassID objectClass = 0;
    {
        // The class is read under the call guard. Returns unknown if the plug-in was unloaded
        // meanwhile.
        auto guard = callGuard();
        if (! loaded)
            return kAudioObjectUnknown;
        readDriverGlobal (driver, plugInID, kAudioObjectPropertyClass, objectClass);
    }
    // Devices become server objects only through the device list.
    if (objectClass == kAudioDeviceClassID && plugInID != kAudioObjectPlugInObject)
        return kAudioObjectUnknown;

    std::shared_ptr<PlugInObject> proxy;
    {
        std::lock_guard<std::mutex> guard (idLock);
        // Two threads may both miss the first lookup, so the map is checked again under idLock
        // before a proxy is made.
        auto found = plugInToServer.find (plugInID);
        if (found != plugInToServer.end())
            return found->second;
        const AudioObjectID serverID = AudioServer::newObjectID();
        proxy = std::make_shared<PlugInObject> (shared_from_this(), serverID, plugInID, objectClass);
        plugInToServer[plugInID] = serverID;
        serverToPlugIn[serverID] = plugInID;
        // ownerOf records the owning device, so forgetDevice can remove the object along with it.
        if (ownerDevice != 0)
            ownerOf[serverID] = ownerDevice;
    }
    // refreshCustomProperties takes the call guard, so it runs after idLock has been released.
    proxy->refreshCustomProperties();
    server.addObject (proxy);
    return proxy->objectID();
}

AudioObjectID PlugIn::toPlugIn (AudioObjectID serverID)
{
    std::lock_guard<std::mutex> guard (idLock);
    auto found = serverToPlugIn.find (serverID);
    // kAudioObjectUnknown for an id that was never mapped or has been forgotten.
    return found == serverToPlugIn.end() ? kAudioObjectUnknown : found->second;
}

void PlugIn::forgetDevice (AudioObjectID serverDeviceID)
{
    // gone[0] is the device itself. Every object recorded as owned by it is added after it, and
    // all of them leave both maps.
    std::vector<AudioObjectID> gone { serverDeviceID };
    {
        std::lock_guard<std::mutex> guard (idLock);
        for (auto& entry : ownerOf)
            if (entry.second == serverDeviceID)
                gone.push_back (entry.first);
        for (auto id : gone)
        {
            auto found = serverToPlugIn.find (id);
            if (found != serverToPlugIn.end())
            {
                plugInToServer.erase (found->second);
                serverToPlugIn.erase (found);
            }
            ownerOf.erase (id);
        }
        deviceIDs.erase (std::remove (deviceIDs.begin(), deviceIDs.end(), serverDeviceID), deviceIDs.end());
    }
    // The server is told outside idLock. The device is removed as a device, and the objects from
    // index 1 on are removed as objects.
    server.removeDevice (serverDeviceID, false);
    for (size_t i = 1; i < gone.size(); ++i)
        server.removeObject (gone[i]);
}

void PlugIn::rescanDevices()
{
    static std::mutex rescanLock; // one scan at a time (load and the work thread may both ask)
    std::lock_guard<std::mutex> scanGuard (rescanLock);

    std::vector<AudioObjectID> listed;
    {
        auto guard = callGuard();
        if (! loaded)
            return;
        const AudioObjectPropertyAddress address { kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal,
                                                   kAudioObjectPropertyElementMain };
        readDriverList (driver, kAudioObjectPlugInObject, address, listed); // none listed when it cannot be read
    }

    // Devices that left the list.
    std::vector<AudioObjectID> known;
    {
        std::lock_guard<std::mutex> guard (idLock);
        known = deviceIDs;
    }
    // A known device whose driver id is no longer listed is forgotten, together with its
    // sub-objects. An unreadable list forgets every device.
    for (auto serverID : known)
    {
        const AudioObjectID plugInID = toPlugIn (serverID);
        if (std::find (listed.begin(), listed.end(), plugInID) == listed.end())
            forgetDevice (serverID);
    }

    // New devices, and the hidden flag of the others.
    for (auto plugInID : listed)
    {
        AudioObjectID serverID = 0;
        {
            std::lock_guard<std::mutex> guard (idLock);
            auto found = plugInToServer.find (plugInID);
            if (found != plugInToServer.end())
                serverID = found->second;
        }
        // A device already known only has its hidden flag read again.
        if (serverID != 0)
        {
            if (auto device = std::dynamic_pointer_cast<PlugInDevice> (server.findDevice (serverID)))
                device->refreshHidden();
            continue;
        }

        CFStringRef uidText = nullptr;
        // objectClass starts as the device class, which is used if the driver does not write a
        // class.
        AudioClassID objectClass = kAudioDeviceClassID;
        {
            auto guard = callGuard();
            if (! loaded)
                return;
            // If the UID cannot be read, the device gets an empty uid.
            if (readDriverGlobal (driver, plugInID, kAudioDevicePropertyDeviceUID, uidText) != kAudioHardwareNoError)
                uidText = nullptr;
            readDriverGlobal (driver, plugInID, kAudioObjectPropertyClass, objectClass);
        }
        const std::string uid = stringFromCF (uidText);
        // The caller owns the UID string the driver returns, so it is released after being copied.
        if (uidText != nullptr)
            CFRelease (uidText);

        // The device is set up fully, including custom properties and the hidden flag, before it
        // can be found through the maps or the server.
        const AudioObjectID newID = AudioServer::newObjectID();
        auto device = std::make_shared<PlugInDevice> (shared_from_this(), newID, plugInID, objectClass, uid);
        device->refreshCustomProperties();
        device->refreshHidden();
        {
            std::lock_guard<std::mutex> guard (idLock);
            plugInToServer[plugInID] = newID;
            serverToPlugIn[newID] = plugInID;
            deviceIDs.push_back (newID);
        }
        server.addDevice (device, false);
    }

    // Reported once per scan, after every addition and removal, whether or not anything changed.
    server.deviceListMayHaveChanged();
}

//==================================================================================================

OSStatus PlugIn::propertiesChanged (AudioObjectID objectID, UInt32 count, const AudioObjectPropertyAddress* addresses)
{
    // A null array is accepted only with a count of 0. The addresses are copied, so the posted
    // task does not depend on the driver's array.
    if (addresses == nullptr && count > 0)
        return kAudioHardwareIllegalOperationError;
    std::vector<AudioObjectPropertyAddress> changed (addresses, addresses + count);

    // Handled later on the server's thread: the driver may hold its own locks while it tells us.
    std::weak_ptr<PlugIn> weak = weak_from_this();
    // A weak pointer lets a plug-in released before the task runs be skipped rather than kept
    // alive.
    server.work().post ([weak, objectID, changed = std::move (changed)] {
        auto self = weak.lock();
        if (self == nullptr || ! self->loaded)
            return;

        auto mentions = [&] (AudioObjectPropertySelector selector) {
            return std::any_of (changed.begin(), changed.end(), [&] (const AudioObjectPropertyAddress& a) {
                // A wildcard selector counts as a mention of every selector.
                return a.mSelector == selector || a.mSelector == kAudioObjectPropertySelectorWildcard;
            });
        };

        // A device-list change on the plug-in object starts a rescan before that object's
        // listeners are notified.
        if (objectID == kAudioObjectPlugInObject && mentions (kAudioPlugInPropertyDeviceList))
            self->rescanDevices();

        AudioObjectID serverID = 0;
        {
            std::lock_guard<std::mutex> guard (self->idLock);
            auto found = self->plugInToServer.find (objectID);
            if (found != self->plugInToServer.end())
                serverID = found->second;
        }
        // Changes to objects with no server id are dropped. This includes devices forgotten by the
        // rescan above.
        if (serverID == 0)
            return;
        auto device = std::dynamic_pointer_cast<PlugInDevice> (self->server.findDevice (serverID));
        // refreshHidden returns true only when the flag changed, and only then has the visible
        // device list changed.
        if (device != nullptr && mentions (kAudioDevicePropertyIsHidden) && device->refreshHidden())
            self->server.deviceListMayHaveChanged();
        // New streams or formats: IO that runs the device starts again with them.
        if (device != nullptr
            && (mentions (kAudioDevicePropertyStreamConfiguration) || mentions (kAudioDevicePropertyStreams)
                || mentions (kAudioStreamPropertyVirtualFormat)))
            IOEngine::withDeviceHalted (device.get(), [] {});
        // Listeners get the driver's addresses unchanged, under the server id.
        self->server.notify (serverID, changed);
    });
    return kAudioHardwareNoError;
}

OSStatus PlugIn::requestConfigurationChange (AudioObjectID deviceID, UInt64 action, void* info)
{
    AudioObjectID serverID = 0;
    {
        std::lock_guard<std::mutex> guard (idLock);
        auto found = plugInToServer.find (deviceID);
        // Only an id mapped to a device in deviceIDs is accepted. An id for a stream or control is
        // refused.
        if (found != plugInToServer.end()
            && std::find (deviceIDs.begin(), deviceIDs.end(), found->second) != deviceIDs.end())
            serverID = found->second;
    }
    if (serverID == 0)
        return kAudioHardwareBadObjectError;

    std::weak_ptr<PlugIn> weak = weak_from_this();
    // info is passed to the device untouched on the work thread, later than this call, so whatever
    // it points to must stay valid until then.
    server.work().post ([weak, serverID, action, info] {
        auto self = weak.lock();
        if (self == nullptr || ! self->loaded)
            return;
        if (auto device = std::dynamic_pointer_cast<PlugInDevice> (self->server.findDevice (serverID)))
            device->performConfigurationChange (action, info);
    });
    return kAudioHardwareNoError;
}

//==================================================================================================
// Storage: one property-list file per plug-in in the server's data folder.

void PlugIn::loadStorage()
{
    std::lock_guard<std::mutex> guard (storageLock);
    // Any earlier dictionary is dropped, so a second call reads the file again.
    if (storage != nullptr)
        CFRelease (storage);
    storage = nullptr;

    const std::string path = storagePath();
    std::ifstream in (path, std::ios::binary);
    if (in)
    {
        // A larger file is kept aside like an unreadable one.
        std::string bytes;
        std::vector<char> block (65536);
        // Reads in blocks of 65536 bytes. The condition also takes the last partial block, whose
        // read fails but whose gcount is positive.
        while (in.read (block.data(), (std::streamsize) block.size()) || in.gcount() > 0)
        {
            if ((std::streamsize) bytes.size() + in.gcount() > maxStorageBytes)
            {
                // Past maxStorageBytes, the bytes become a short text that does not make a
                // dictionary, so the file is set aside below like unreadable data.
                bytes.assign ("too large");
                break;
            }
            bytes.append (block.data(), (size_t) in.gcount());
        }
        CFDataRef data = CFDataCreate (nullptr, reinterpret_cast<const UInt8*> (bytes.data()), (CFIndex) bytes.size());
        CFPropertyListRef list = data != nullptr ? CFPropertyListCreateWithData (nullptr, data, kCFPropertyListMutableContainers,
                                                                                 nullptr, nullptr)
                                                 : nullptr;
        if (data != nullptr)
            CFRelease (data);
        // Only a dictionary at the top level is accepted. Host writes change the mutable copy made
        // here.
        if (list != nullptr && CFGetTypeID (list) == CFDictionaryGetTypeID())
        {
            storage = CFDictionaryCreateMutableCopy (nullptr, 0, (CFDictionaryRef) list);
        }
        else if (! bytes.empty())
        {
            // Keep what could not be read rather than overwrite it with the next write, beside any
            // copy kept before.
            const auto kept = keptCopyPath (path);
            std::rename (path.c_str(), kept.c_str());
            std::fprintf (stderr, "Audio server: the storage of %s could not be read and was set aside as %s\n",
                          identifier.c_str(), kept.c_str());
        }
        if (list != nullptr)
            CFRelease (list);
    }
    if (storage == nullptr)
        storage = CFDictionaryCreateMutable (nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

void PlugIn::saveStorageLocked()
{
    // The caller holds storageLock. The dictionary is written as XML.
    CFDataRef data = CFPropertyListCreateData (nullptr, storage, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (data == nullptr)
        return;
    const std::string path = storagePath();
    // The data folder is created on the first save.
    makeFolders (dataFolder());
    const std::string temporary = path + ".writing";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (CFDataGetBytePtr (data)), CFDataGetLength (data));
    }
    CFRelease (data);
    // The data goes to a .writing file first, then rename replaces the real file in one step, so a
    // reader never sees half a file.
    std::rename (temporary.c_str(), path.c_str());
}

OSStatus PlugIn::copyFromStorage (CFStringRef key, CFPropertyListRef* data)
{
    if (key == nullptr || data == nullptr || CFGetTypeID (key) != CFStringGetTypeID())
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (storageLock);
    CFPropertyListRef value = CFDictionaryGetValue (storage, key);
    // A copy, as if it had crossed from another process: the caller owns it.
    *data = value != nullptr ? CFPropertyListCreateDeepCopy (nullptr, value, kCFPropertyListImmutable) : nullptr;
    return kAudioHardwareNoError;
}

OSStatus PlugIn::writeToStorage (CFStringRef key, CFPropertyListRef data)
{
    if (key == nullptr || data == nullptr || CFGetTypeID (key) != CFStringGetTypeID())
        return kAudioHardwareIllegalOperationError;
    // A deep copy is made before taking the lock. The dictionary retains it and this reference is
    // then dropped.
    CFPropertyListRef copy = CFPropertyListCreateDeepCopy (nullptr, data, kCFPropertyListImmutable);
    if (copy == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (storageLock);
    CFDictionarySetValue (storage, key, copy);
    CFRelease (copy);
    // Every write rewrites the whole file.
    saveStorageLocked();
    return kAudioHardwareNoError;
}

OSStatus PlugIn::deleteFromStorage (CFStringRef key)
{
    if (key == nullptr || CFGetTypeID (key) != CFStringGetTypeID())
        return kAudioHardwareIllegalOperationError;
    std::lock_guard<std::mutex> guard (storageLock);
    CFDictionaryRemoveValue (storage, key);
    // Deleting a key that is not there still succeeds and rewrites the file.
    saveStorageLocked();
    return kAudioHardwareNoError;
}

//==================================================================================================

template <typename Base>
Forwarded<Base>::Forwarded (std::shared_ptr<PlugIn> owner, AudioObjectID serverID, AudioObjectID plugInObjectID,
                            AudioClassID cls)
    : Base (serverID), plugIn (std::move (owner)), plugInID (plugInObjectID), objectClass (cls)
{
}

// Reads the object's custom property list from the driver, if it has one, and replaces
// customSelectors with its selectors. If the plug-in is unloaded, the object has no list or the
// read fails, the old set stays.
template <typename Base>
void Forwarded<Base>::refreshCustomProperties()
{
    std::vector<AudioServerPlugInCustomPropertyInfo> infos;
    {
        auto guard = plugIn->callGuard();
        if (! plugIn->isLoaded())
            return;
        auto driver = plugIn->driverRef();
        const AudioObjectPropertyAddress address { kAudioObjectPropertyCustomPropertyInfoList,
                                                   kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
        if (! (*driver)->HasProperty (driver, plugInID, clientProcessID(), &address)
            || ! readDriverList (driver, plugInID, address, infos))
            return;
    }
    // customLock guards the set separately from the call guard, which has already been released
    // here.
    std::lock_guard<std::mutex> guard (customLock);
    customSelectors.clear();
    for (auto& info : infos)
        customSelectors.insert (info.mSelector);
}

// Standard selectors always reach the driver. Any other selector reaches it only if the driver
// listed it as custom, so other selectors are answered here as unknown without calling the driver.
template <typename Base>
bool Forwarded<Base>::reachesDriver (AudioObjectPropertySelector selector)
{
    if (isStandardSelector (selector))
        return true;
    std::lock_guard<std::mutex> guard (customLock);
    return customSelectors.count (selector) > 0;
}

template <typename Base>
bool Forwarded<Base>::answersOwn (const AudioObjectPropertyAddress& address)
{
    // readOwn runs as a size-only query. Any result other than unknown-property means this object
    // answers the address itself.
    auto reply = PropertyReply::sizeQuery();
    return readOwn (address, 0, nullptr, reply) != kAudioHardwareUnknownPropertyError;
}

template <typename Base>
bool Forwarded<Base>::hasProperty (const AudioObjectPropertyAddress& address)
{
    // The object's own answers come first, then the selector filter, then the driver.
    if (answersOwn (address))
        return true;
    if (! reachesDriver (address.mSelector))
        return false;
    return callDriver (false, [&] (AudioServerPlugInDriverRef driver) {
        return (*driver)->HasProperty (driver, plugInID, clientProcessID(), &address) != 0;
    });
}

template <typename Base>
OSStatus Forwarded<Base>::isPropertySettable (const AudioObjectPropertyAddress& address, Boolean& settable)
{
    if (answersOwn (address))
    {
        settable = settableOwn (address) ? 1 : 0;
        return kAudioHardwareNoError;
    }
    if (! reachesDriver (address.mSelector))
        return kAudioHardwareUnknownPropertyError;
    return callDriver<OSStatus> (kAudioHardwareBadObjectError, [&] (AudioServerPlugInDriverRef driver) {
        return (*driver)->IsPropertySettable (driver, plugInID, clientProcessID(), &address, &settable);
    });
}

template <typename Base>
OSStatus Forwarded<Base>::getPropertyDataSize (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                               const void* qualifier, UInt32& size)
{
    auto reply = PropertyReply::sizeQuery();
    // Own answers win, errors included. Only unknown-property falls through to the driver.
    const OSStatus own = readOwn (address, qualifierSize, qualifier, reply);
    if (own != kAudioHardwareUnknownPropertyError)
    {
        if (own == kAudioHardwareNoError)
            size = reply.size();
        return own;
    }
    if (! reachesDriver (address.mSelector))
        return kAudioHardwareUnknownPropertyError;
    return callDriver<OSStatus> (kAudioHardwareBadObjectError, [&] (AudioServerPlugInDriverRef driver) {
        return (*driver)->GetPropertyDataSize (driver, plugInID, clientProcessID(), &address, qualifierSize, qualifier,
                                               &size);
    });
}

template <typename Base>
OSStatus Forwarded<Base>::getPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                           const void* qualifier, UInt32& ioSize, void* data)
{
    auto reply = PropertyReply::dataQuery (ioSize, data);
    const OSStatus own = readOwn (address, qualifierSize, qualifier, reply);
    if (own != kAudioHardwareUnknownPropertyError)
    {
        if (own == kAudioHardwareNoError)
            ioSize = reply.size();
        return own;
    }
    if (! reachesDriver (address.mSelector))
        return kAudioHardwareUnknownPropertyError;

    UInt32 written = 0;
    const OSStatus status = callDriver<OSStatus> (kAudioHardwareBadObjectError, [&] (AudioServerPlugInDriverRef driver) {
        return (*driver)->GetPropertyData (driver, plugInID, clientProcessID(), &address, qualifierSize, qualifier, ioSize,
                                           &written, data);
    });
    if (status != kAudioHardwareNoError)
        return status;
    // written is kept apart from ioSize and ioSize is clamped to it, so the size reported never
    // exceeds the caller's buffer.
    ioSize = std::min (written, ioSize);

    // Ids are translated in place. An id not yet mapped gets a new proxy, except an unmapped
    // device, which becomes kAudioObjectUnknown.
    if (answersObjectIDs (address.mSelector) && data != nullptr)
    {
        // Sub-objects of a device belong to it; those of the plug-in object to the plug-in.
        const AudioObjectID owner = this->isDevice() ? this->objectID() : 0;
        auto* ids = static_cast<AudioObjectID*> (data);
        // Partial ids are skipped: 12 bytes gives three ids.
        for (UInt32 i = 0; i < ioSize / sizeof (AudioObjectID); ++i)
            ids[i] = plugIn->toServer (ids[i], owner);
    }
    return kAudioHardwareNoError;
}

template <typename Base>
OSStatus Forwarded<Base>::setPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                           const void* qualifier, UInt32 size, const void* data)
{
    if (answersOwn (address))
    {
        // An own property that is not settable is refused here and never reaches the driver.
        if (! settableOwn (address))
            return kAudioHardwareIllegalOperationError;
        return writeOwn (address, qualifierSize, qualifier, size, data);
    }
    if (! reachesDriver (address.mSelector))
        return kAudioHardwareUnknownPropertyError;
    // Property-list data passes by reference; the caller keeps what it sends.
    return callDriver<OSStatus> (kAudioHardwareBadObjectError, [&] (AudioServerPlugInDriverRef driver) {
        return (*driver)->SetPropertyData (driver, plugInID, clientProcessID(), &address, qualifierSize, qualifier, size,
                                           data);
    });
}

// Explicit instantiations, because the member templates are defined only in this file.
template class Forwarded<HalObject>;
template class Forwarded<DeviceObject>;

//==================================================================================================

PlugInDevice::PlugInDevice (std::shared_ptr<PlugIn> owner, AudioObjectID serverID, AudioObjectID plugInObjectID,
                            AudioClassID cls, std::string deviceUID)
    : Forwarded<DeviceObject> (std::move (owner), serverID, plugInObjectID, cls), uid (std::move (deviceUID))
{
    // The layout callback captures this and builds a layout from the current bufferFrames on each
    // call. shared_from_this requires the device to be owned by a shared_ptr by the time the
    // callback runs.
    engine = std::make_unique<IOEngine> (plugIn->server, serverID, [this] {
        IOLayout layout;
        layout.members.push_back ({ std::static_pointer_cast<DeviceObject> (shared_from_this()), this });
        layout.frames = bufferFrames;
        return layout;
    });
}

void PlugInDevice::deviceRemoved()
{
    engine->shutdown();
}

std::vector<UInt32> PlugInDevice::ioStreams (bool input)
{
    std::vector<UInt32> channels;
    for (auto& s : streams (input))
        channels.push_back (s.second);
    return channels;
}

OSStatus PlugInDevice::beginIO (UInt32 client)
{
    std::lock_guard<std::mutex> guard (ioLock);
    // Stream ids and channel counts are captured only for the first client, so later clients share
    // the layout fixed when IO started.
    if (ioClients == 0)
    {
        inputStreamIDs.clear();
        outputStreamIDs.clear();
        inputStreamChannels.clear();
        outputStreamChannels.clear();
        for (auto& s : streams (true))
        {
            inputStreamIDs.push_back (s.first);
            inputStreamChannels.push_back (s.second);
        }
        for (auto& s : streams (false))
        {
            outputStreamIDs.push_back (s.first);
            outputStreamChannels.push_back (s.second);
        }
    }
    auto driver = plugIn->driverRef();
    if (driver == nullptr)
        return kAudioHardwareBadDeviceError;
    const OSStatus status = (*driver)->StartIO (driver, plugInID, client);
    // A failed StartIO leaves ioClients unchanged.
    if (status != kAudioHardwareNoError)
        return status;
    // Whether the driver reads input and takes the mix is asked only once, for the first client.
    if (ioClients++ == 0)
    {
        Boolean willDo = false, inPlace = true;
        willRead = (*driver)->WillDoIOOperation (driver, plugInID, client, kAudioServerPlugInIOOperationReadInput, &willDo,
                                                 &inPlace)
                       == kAudioHardwareNoError
                && willDo;
        willDo = false;
        willWrite = (*driver)->WillDoIOOperation (driver, plugInID, client, kAudioServerPlugInIOOperationWriteMix, &willDo,
                                                  &inPlace)
                        == kAudioHardwareNoError
                 && willDo;
    }
    return kAudioHardwareNoError;
}

void PlugInDevice::endIO (UInt32 client)
{
    std::lock_guard<std::mutex> guard (ioLock);
    auto driver = plugIn->driverRef();
    // Does nothing when there is no driver or no client, so an extra endIO cannot take the count
    // below zero.
    if (driver == nullptr || ioClients == 0)
        return;
    (*driver)->StopIO (driver, plugInID, client);
    --ioClients;
}

Float64 PlugInDevice::sampleTimeAt (UInt64 hostTime)
{
    Float64 rate = nominalSampleRate();
    // !(rate > 0) also catches NaN, so any rate that is not positive falls back to 48000.
    if (! (rate > 0))
        rate = 48000.0;
    // The driver's time stamps follow the host clock; on another audio clock the device's time is
    // that clock's, so every engine that runs the device agrees on it however long they ran.
    if (! audioclock::isHostClock())
        return audioclock::secondsAt (hostTime) * rate;
    auto driver = plugIn->driverRef();
    Float64 zeroSample = 0;
    UInt64 zeroHost = 0, seed = 0;
    if (driver == nullptr
        || (*driver)->GetZeroTimeStamp (driver, plugInID, 0, &zeroSample, &zeroHost, &seed) != kAudioHardwareNoError)
        return 0;
    // Host time counts in nanoseconds here. With zeroSample 1000, hostTime 1 ms after zeroHost and
    // a rate of 48000, the result is 1000 + 1e6 × 48000 / 1e9 = 1048. The cast to SInt64 makes a
    // hostTime before zeroHost give a negative offset.
    return zeroSample + (Float64) (SInt64) (hostTime - zeroHost) * rate / 1.0e9;
}

void PlugInDevice::cycleStarts (const IOCycle& cycle)
{
    // The server asks for the device's time each cycle; the engine keeps its own fixed offset.
    auto driver = plugIn->driverRef();
    Float64 zeroSample = 0;
    UInt64 zeroHost = 0, seed = 0;
    (*driver)->GetZeroTimeStamp (driver, plugInID, cycle.client, &zeroSample, &zeroHost, &seed);
}

AudioServerPlugInIOCycleInfo PlugInDevice::cycleInfo (const IOCycle& cycle) const
{
    AudioServerPlugInIOCycleInfo info {};
    info.mIOCycleCounter = cycle.counter;
    info.mNominalIOBufferFrameSize = cycle.frames;
    info.mInputTime = timeStamp (cycle.inputTime, cycle.inputHostTime);
    info.mOutputTime = timeStamp (cycle.outputTime, cycle.outputHostTime);
    info.mCurrentTime = timeStamp (cycle.nowTime, cycle.hostTime);
    info.mMainHostTicksPerFrame = cycle.ticksPerFrame;
    info.mDeviceHostTicksPerFrame = cycle.ticksPerFrame;
    return info;
}

void PlugInDevice::runOperation (UInt32 operation, const IOCycle& cycle, const std::vector<AudioObjectID>& streamIDs,
                                 float* const* streams)
{
    auto driver = plugIn->driverRef();
    const AudioServerPlugInIOCycleInfo info = cycleInfo (cycle);
    (*driver)->BeginIOOperation (driver, plugInID, cycle.client, operation, cycle.frames, &info);
    for (size_t i = 0; i < streamIDs.size() && i < 16; ++i)
        if (streams[i] != nullptr)
            (*driver)->DoIOOperation (driver, plugInID, streamIDs[i], cycle.client, operation, cycle.frames, &info, streams[i],
                                      nullptr);
    (*driver)->EndIOOperation (driver, plugInID, cycle.client, operation, cycle.frames, &info);
}

void PlugInDevice::readInput (const IOCycle& cycle, float* const* streams)
{
    // The driver's input comes first, then the bridge works on the same buffers.
    if (willRead)
        runOperation (kAudioServerPlugInIOOperationReadInput, cycle, inputStreamIDs, streams);
    if (jackBridge != nullptr)
        jackBridge->addFromJack (cycle, streams, inputStreamChannels);
}

void PlugInDevice::writeOutput (const IOCycle& cycle, float* const* streams)
{
    // Before the driver takes the mix (it hands back a cleared buffer).
    if (jackBridge != nullptr)
        jackBridge->putToJack (cycle, streams, outputStreamChannels);
    if (willWrite)
        runOperation (kAudioServerPlugInIOOperationWriteMix, cycle, outputStreamIDs, streams);
}

void PlugInDevice::setJackBridge (std::shared_ptr<JackBridge> bridge)
{
    // The bridge is replaced while the device's IO is halted, so no cycle sees it change midway.
    IOEngine::withDeviceHalted (this, [&] { jackBridge = std::move (bridge); });
}

std::string PlugInDevice::readDriverString (AudioObjectPropertySelector selector)
{
    CFStringRef text = nullptr;
    {
        auto guard = plugIn->callGuard();
        if (! plugIn->isLoaded())
            return {};
        // Returns empty if the plug-in is unloaded or the read fails. The string is copied and
        // released after the call guard is dropped.
        if (readDriverGlobal (plugIn->driverRef(), plugInID, selector, text) != kAudioHardwareNoError)
            return {};
    }
    std::string result = stringFromCF (text);
    if (text != nullptr)
        CFRelease (text);
    return result;
}

std::string PlugInDevice::deviceName()
{
    return readDriverString (kAudioObjectPropertyName);
}

bool PlugInDevice::refreshHidden()
{
    UInt32 value = 0;
    {
        auto guard = plugIn->callGuard();
        if (! plugIn->isLoaded())
            return false;
        if (readDriverGlobal (plugIn->driverRef(), plugInID, kAudioDevicePropertyIsHidden, value) != kAudioHardwareNoError)
            value = 0;
    }
    // exchange stores the new flag and returns the old one, so the result is true only on a
    // change: old false with value 1 gives true.
    return hidden.exchange (value != 0) != (value != 0);
}

std::vector<std::pair<AudioObjectID, UInt32>> PlugInDevice::streams (bool input)
{
    std::vector<std::pair<AudioObjectID, UInt32>> result;
    // Holds the call guard through every read. A stream whose virtual format cannot be read is
    // left out, so the list can be shorter than the driver's.
    auto guard = plugIn->callGuard();
    if (! plugIn->isLoaded())
        return result;
    auto driver = plugIn->driverRef();
    const AudioObjectPropertyAddress address { kAudioDevicePropertyStreams,
                                               input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                               kAudioObjectPropertyElementMain };
    std::vector<AudioObjectID> ids;
    if (! readDriverList (driver, plugInID, address, ids))
        return result;

    for (auto stream : ids)
    {
        AudioStreamBasicDescription format {};
        if (readDriverGlobal (driver, stream, kAudioStreamPropertyVirtualFormat, format) == kAudioHardwareNoError)
            result.emplace_back (stream, format.mChannelsPerFrame);
    }
    return result;
}

UInt32 PlugInDevice::channelCount (bool input)
{
    UInt32 channels = 0;
    // The sum over the readable streams, 0 when the plug-in is unloaded.
    for (auto& s : streams (input))
        channels += s.second;
    return channels;
}

Float64 PlugInDevice::nominalSampleRate()
{
    // 0 when the plug-in is unloaded.
    Float64 rate = 0;
    auto guard = plugIn->callGuard();
    if (! plugIn->isLoaded())
        return rate;
    readDriverGlobal (plugIn->driverRef(), plugInID, kAudioDevicePropertyNominalSampleRate, rate);
    return rate;
}

OSStatus PlugInDevice::readOwn (const AudioObjectPropertyAddress& address, UInt32, const void*, PropertyReply& reply)
{
    // Unknown-property sends getPropertyData on to the driver.
    switch (address.mSelector)
    {
        case kAudioDevicePropertyDeviceName:
            return reply.cString (readDriverString (kAudioObjectPropertyName));
        case kAudioDevicePropertyDeviceManufacturer: return reply.cString (readDriverString (kAudioObjectPropertyManufacturer));
        case kAudioDevicePropertyStreamConfiguration:
        {
            if (! isIOScope (address.mScope))
                return kAudioHardwareUnknownPropertyError;
            const auto list = streams (address.mScope == kAudioObjectPropertyScopeInput);
            // Room for at least one AudioBuffer is allocated, but the size reported covers only
            // the real buffers. Two streams report the header offset plus two AudioBuffers; no
            // streams report only the header, with mNumberBuffers 0.
            std::vector<unsigned char> storage (offsetof (AudioBufferList, mBuffers) + std::max<size_t> (1, list.size()) * sizeof (AudioBuffer));
            auto* buffers = reinterpret_cast<AudioBufferList*> (storage.data());
            buffers->mNumberBuffers = (UInt32) list.size();
            for (size_t i = 0; i < list.size(); ++i)
                buffers->mBuffers[i] = { list[i].second, 0, nullptr };
            return reply.block (storage.data(),
                                (UInt32) (offsetof (AudioBufferList, mBuffers) + list.size() * sizeof (AudioBuffer)));
        }
        case kAudioDevicePropertyBufferFrameSize: return reply.scalar<UInt32> (bufferFrames);
        case kAudioDevicePropertyBufferFrameSizeRange: return reply.scalar (AudioValueRange { 16.0, 4096.0 });
        case kAudioDevicePropertyIOProcStreamUsage:
        {
            if (! isIOScope (address.mScope))
                return kAudioHardwareUnknownPropertyError;
            return engine->replyStreamUsage (address.mScope, reply);
        }
        default: return kAudioHardwareUnknownPropertyError;
    }
}

bool PlugInDevice::settableOwn (const AudioObjectPropertyAddress& address)
{
    return address.mSelector == kAudioDevicePropertyBufferFrameSize
        || address.mSelector == kAudioDevicePropertyIOProcStreamUsage;
}

OSStatus PlugInDevice::writeOwn (const AudioObjectPropertyAddress& address, UInt32, const void*, UInt32 size,
                                 const void* data)
{
    // Stream usage goes to the engine for the address's scope. Only the buffer frame size is
    // handled here.
    if (address.mSelector == kAudioDevicePropertyIOProcStreamUsage)
        return engine->writeStreamUsage (address.mScope, size, data);
    if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
        return kAudioHardwareIllegalOperationError;
    return IOEngine::writeBufferFrameSize (this, bufferFrames, plugIn->server, size, data);
}

void PlugInDevice::performConfigurationChange (UInt64 action, void* info)
{
    // Rate and channel counts are read before and after the change, and only those that differ are
    // announced. If nothing differs, notify gets an empty list.
    const Float64 rateBefore = nominalSampleRate();
    const UInt32 inputsBefore = channelCount (true), outputsBefore = channelCount (false);

    // The platform's order: IO stops, the driver changes, IO starts again.
    IOEngine::withDeviceHalted (this, [&] {
        callDriver<OSStatus> (kAudioHardwareBadObjectError, [&] (AudioServerPlugInDriverRef driver) {
            return (*driver)->PerformDeviceConfigurationChange (driver, plugInID, action, info);
        });
    });

    std::vector<AudioObjectPropertyAddress> changed;
    if (nominalSampleRate() != rateBefore)
        changed.push_back ({ kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0 });
    if (channelCount (true) != inputsBefore)
        changed.push_back ({ kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput, 0 });
    if (channelCount (false) != outputsBefore)
        changed.push_back ({ kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput, 0 });
    plugIn->server.notify (objectID(), std::move (changed));
}
} // namespace pravel::hal
