/*
 * Defines the audio component lookup functions over a registry built from the AudioComponents
 * arrays in the info dictionaries of the .component bundles in the components folder under the
 * home folder. The registry fills lazily on the first lookup or test registration, and every entry
 * point takes its mutex. A handle is a raw pointer to a record that is kept for the life of the
 * process. Lookups walk the registered list in order, so bundle components come in path order,
 * followed by test registrations.
 */
#include "system/AudioComponents.h"

#include "system/HomeFolder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

// The record a handle points at. The description stored here always has its flags mask set to
// zero.
struct OpaqueAudioComponent
{
    AudioComponentDescription description {};
    std::string name; // UTF-8
    UInt32 version = 0;
    bool registered = true;
};

namespace pravel::platform
{
namespace
{
constexpr OSStatus noError = 0;
constexpr OSStatus parameterError = -50;

// registered gives the lookup order; everCreated owns every record ever made and only grows.
struct Registry
{
    std::mutex lock;
    bool loaded = false;
    // Components are never freed: a handle kept across a reset stays a valid address and is
    // simply no longer registered.
    std::vector<std::unique_ptr<OpaqueAudioComponent>> everCreated;
    std::vector<OpaqueAudioComponent*> registered;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// A linear search of the live list, so a handle from before a reset, or any other pointer, counts
// as unregistered.
bool isRegistered (const Registry& r, AudioComponent component)
{
    return component != nullptr
           && std::find (r.registered.begin(), r.registered.end(), component) != r.registered.end();
}

// A zero type, subtype or manufacturer in want matches any value, and flags are compared only
// under want's mask. For example, a set type with subtype 0 and mask 0 matches every component of
// that type.
bool matches (const AudioComponentDescription& have, const AudioComponentDescription& want)
{
    return (want.componentType == 0 || want.componentType == have.componentType)
           && (want.componentSubType == 0 || want.componentSubType == have.componentSubType)
           && (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer)
           && (have.componentFlags & want.componentFlagsMask) == (want.componentFlags & want.componentFlagsMask);
}

AudioComponent addComponent (Registry& r, const AudioComponentDescription& description, std::string name, UInt32 version)
{
    // Registering a triple again returns the first record, and the later name and version are
    // dropped.
    for (auto* existing : r.registered)
        if (existing->description.componentType == description.componentType
            && existing->description.componentSubType == description.componentSubType
            && existing->description.componentManufacturer == description.componentManufacturer)
            return existing; // the first registration of a code triple holds

    auto component = std::make_unique<OpaqueAudioComponent>();
    component->description = description;
    // Because the stored mask is zero, AudioComponentGetDescription reports no mask.
    component->description.componentFlagsMask = 0;
    component->name = std::move (name);
    component->version = version;
    r.registered.push_back (component.get());
    r.everCreated.push_back (std::move (component));
    return r.registered.back();
}

std::string utf8 (CFStringRef text)
{
    if (text == nullptr)
        return {};
    // The worst-case UTF-8 size plus one for the terminator. An empty string gives 1, which
    // returns an empty result.
    const CFIndex capacity = CFStringGetMaximumSizeForEncoding (CFStringGetLength (text), kCFStringEncodingUTF8) + 1;
    if (capacity <= 1)
        return {};
    std::vector<char> buffer ((size_t) capacity, 0);
    if (! CFStringGetCString (text, buffer.data(), capacity, kCFStringEncodingUTF8))
        return {};
    // Builds the string up to the first NUL the conversion wrote.
    return buffer.data();
}

CFStringRef stringValue (CFDictionaryRef dictionary, CFStringRef key)
{
    const void* value = CFDictionaryGetValue (dictionary, key);
    // A missing key and a value that is not a string both give null, which callers treat as no
    // text.
    return value != nullptr && CFGetTypeID ((CFTypeRef) value) == CFStringGetTypeID() ? (CFStringRef) value : nullptr;
}

// A four-character code as a bundle writes it: one to four characters of one byte each,
// padded with blanks. Anything else gives 0, which the caller treats as no code.
OSType fourCharCode (CFStringRef text)
{
    const auto s = utf8 (text);
    if (s.empty() || s.size() > 4)
        return 0;
    OSType code = 0;
    // For example, "ab" gives the bytes 'a', 'b', blank, blank, with the first character in the
    // highest byte.
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < s.size() ? (unsigned char) s[i] : (unsigned char) ' ');
    return code;
}

UInt32 versionValue (CFDictionaryRef dictionary)
{
    const void* value = CFDictionaryGetValue (dictionary, CFSTR ("version"));
    if (value == nullptr || CFGetTypeID ((CFTypeRef) value) != CFNumberGetTypeID())
        return 0;
    SInt64 number = 0;
    // A negative value or one above 32 bits gives 0 rather than a truncated version.
    if (! CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt64Type, &number) || number < 0 || number > 0xffffffffLL)
        return 0;
    return (UInt32) number;
}

void registerComponentsOfBundle (Registry& r, const std::string& path)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation (kCFAllocatorDefault, (const UInt8*) path.data(),
                                                            (CFIndex) path.size(), true);
    if (url == nullptr)
        return;
    CFBundleRef bundle = CFBundleCreate (kCFAllocatorDefault, url);
    CFRelease (url);
    if (bundle == nullptr)
        return;

    // A get-rule value owned by the bundle, so it is used before the bundle is released and is not
    // released itself.
    CFTypeRef entries = CFBundleGetValueForInfoDictionaryKey (bundle, CFSTR ("AudioComponents"));
    if (entries != nullptr && CFGetTypeID (entries) == CFArrayGetTypeID())
    {
        const CFIndex count = CFArrayGetCount ((CFArrayRef) entries);
        for (CFIndex i = 0; i < count; ++i)
        {
            const void* entry = CFArrayGetValueAtIndex ((CFArrayRef) entries, i);
            if (entry == nullptr || CFGetTypeID ((CFTypeRef) entry) != CFDictionaryGetTypeID())
                continue;
            const auto dictionary = (CFDictionaryRef) entry;

            AudioComponentDescription description {};
            description.componentType = fourCharCode (stringValue (dictionary, CFSTR ("type")));
            description.componentSubType = fourCharCode (stringValue (dictionary, CFSTR ("subtype")));
            description.componentManufacturer = fourCharCode (stringValue (dictionary, CFSTR ("manufacturer")));
            // An entry is skipped when any of the three codes is missing or longer than four
            // bytes.
            if (description.componentType == 0 || description.componentSubType == 0 || description.componentManufacturer == 0)
                continue;

            addComponent (r, description, utf8 (stringValue (dictionary, CFSTR ("name"))), versionValue (dictionary));
        }
    }
    CFRelease (bundle);
}

void loadIfNeeded (Registry& r)
{
    if (r.loaded)
        return;
    // Set before scanning, so a scan that finds nothing or fails is not repeated until a reset.
    r.loaded = true;

    std::vector<std::string> bundles;
    std::error_code error;
    // A missing or unreadable folder gives no bundles. An error partway through stops the scan but
    // keeps the bundles already found.
    for (std::filesystem::directory_iterator it (audioComponentsFolder(), error), end; ! error && it != end; it.increment (error))
        if (it->path().extension() == ".component" && it->is_directory (error))
            bundles.push_back (it->path().string());
    // Because the first registration of a triple holds, sorting makes A.component win over
    // B.component in whatever order the directory lists them.
    std::sort (bundles.begin(), bundles.end()); // a stable order, whatever the file system's

    for (const auto& path : bundles)
        registerComponentsOfBundle (r, path);
}

// Reads what a registered component holds, under the registry's lock: a parameter error for no
// place to put it or a handle that is no longer registered.
template <typename T, typename Read>
OSStatus readRegistered (AudioComponent component, T* out, Read read)
{
    if (out == nullptr)
        return parameterError;
    auto& r = registry();
    // The lock stays held through the read, so a reset cannot run between the check and the copy.
    std::lock_guard<std::mutex> g (r.lock);
    if (! isRegistered (r, component))
        return parameterError;
    *out = read (*component);
    return noError;
}
} // namespace

std::string audioComponentsFolder()
{
    return pathInHome ("Library/Audio/Plug-Ins/Components");
}

AudioComponent registerAudioComponentForTesting (const AudioComponentDescription& description,
                                                 const std::string& name,
                                                 UInt32 version)
{
    auto& r = registry();
    std::lock_guard<std::mutex> g (r.lock);
    // Bundles load first, so a test registration of a triple a bundle already has returns the
    // bundle's record.
    loadIfNeeded (r);
    return addComponent (r, description, name, version);
}

void resetAudioComponentsForTesting()
{
    auto& r = registry();
    std::lock_guard<std::mutex> g (r.lock);
    // Records stay in everCreated, so old handles remain valid addresses. Clearing loaded makes
    // the next call rescan the folder and make new records.
    for (auto* component : r.registered)
        component->registered = false;
    r.registered.clear();
    r.loaded = false;
}
} // namespace pravel::platform

using pravel::platform::registry;

extern "C" AudioComponent AudioComponentFindNext (AudioComponent inComponent, const AudioComponentDescription* inDesc)
{
    if (inDesc == nullptr)
        return nullptr;
    auto& r = registry();
    std::lock_guard<std::mutex> g (r.lock);
    pravel::platform::loadIfNeeded (r);

    auto it = r.registered.begin();
    if (inComponent != nullptr)
    {
        // Iteration continues after inComponent. A handle not in the list, including one from
        // before a reset, ends the iteration with null.
        it = std::find (r.registered.begin(), r.registered.end(), inComponent);
        if (it == r.registered.end())
            return nullptr;
        ++it;
    }
    for (; it != r.registered.end(); ++it)
        if (pravel::platform::matches ((*it)->description, *inDesc))
            return *it;
    return nullptr;
}

extern "C" UInt32 AudioComponentCount (const AudioComponentDescription* inDesc)
{
    if (inDesc == nullptr)
        return 0;
    auto& r = registry();
    std::lock_guard<std::mutex> g (r.lock);
    pravel::platform::loadIfNeeded (r);
    // Counts with the same rule AudioComponentFindNext uses to match.
    return (UInt32) std::count_if (r.registered.begin(), r.registered.end(),
                                   [&] (auto* c) { return pravel::platform::matches (c->description, *inDesc); });
}

extern "C" OSStatus AudioComponentCopyName (AudioComponent inComponent, CFStringRef* outName)
{
    // Cleared first, so every failure leaves null. A name CoreFoundation cannot make into a string
    // becomes a parameter error, and the caller owns the string that is created.
    if (outName != nullptr)
        *outName = nullptr;
    const auto status = pravel::platform::readRegistered (inComponent, outName, [] (const OpaqueAudioComponent& c) {
        return CFStringCreateWithCString (kCFAllocatorDefault, c.name.c_str(), kCFStringEncodingUTF8);
    });
    return status == pravel::platform::noError && *outName == nullptr ? pravel::platform::parameterError : status;
}

extern "C" OSStatus AudioComponentGetDescription (AudioComponent inComponent, AudioComponentDescription* outDesc)
{
    return pravel::platform::readRegistered (inComponent, outDesc, [] (const OpaqueAudioComponent& c) { return c.description; });
}

extern "C" OSStatus AudioComponentGetVersion (AudioComponent inComponent, UInt32* outVersion)
{
    return pravel::platform::readRegistered (inComponent, outVersion, [] (const OpaqueAudioComponent& c) { return c.version; });
}
