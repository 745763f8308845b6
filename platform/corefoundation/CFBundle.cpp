// Bundles: a folder, its Info.plist and its resources. There is no system-wide bundle registry here,
// so the bundles findable by identifier are those a loader registered, and the main bundle.
#include "CFInternal.h"

#include <CoreFoundation/CFPlatformHooks.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <unistd.h>

using namespace pravel::cf;
namespace fs = std::filesystem;

namespace pravel::cf {
namespace {

// Models a bundle as a folder path plus an Info.plist dictionary that is read once when the bundle
// is created, and finds the bundle, resources, executable and resource URLs by probing a fixed
// list of layouts on disk. One process-wide Registry, guarded by one mutex, holds the
// loader-registered bundles keyed by canonical folder, the main bundle (built lazily) and the main
// bundles that setMainBundleFolder displaced. CFBundleCreate hands back a retained registered
// bundle when the folder matches one, and otherwise builds a fresh unregistered bundle. Identifier
// lookups scan the registered bundles before the main bundle. A setMainBundleFolder call takes
// effect at the next CFBundleGetMainBundle.
void finalizeBundle(__CFObject* o);
std::string describeBundle(const __CFObject* o);
const Class bundleClass { kTypeIDBundle, "CFBundle", finalizeBundle, nullptr, nullptr, describeBundle };

} // namespace
} // namespace pravel::cf

// folder is the path given at creation; the registry and CFBundleCreate paths pass it through
// canonicalFolder first. info is owned: the destructor drops the single reference that
// readInfoDictionary returned.
struct __CFBundle : __CFObject {
    std::string folder;
    CFDictionaryRef info;

    __CFBundle(std::string f, CFDictionaryRef i) : __CFObject(&bundleClass), folder(std::move(f)), info(i) {}
    ~__CFBundle() { CFRelease(info); }
};

namespace pravel::cf {
namespace {

// Deleting runs ~__CFBundle, so finalizing a bundle also releases its info dictionary.
void finalizeBundle(__CFObject* o) { delete static_cast<__CFBundle*>(o); }
std::string describeBundle(const __CFObject* o) { return "CFBundle <" + static_cast<const __CFBundle*>(o)->folder + ">"; }

// Every public function below treats a null result here as "not a bundle" and returns null itself.
__CFBundle* asBundle(CFTypeRef cf) { return asMutable<__CFBundle>(cf, kTypeIDBundle); }

// The error_code overload turns permission errors and bad paths into false instead of throwing.
bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Turns the path absolute, resolves symlinks and dot segments through weakly_canonical, and drops
// trailing slashes, so "/opt/app/" and "/opt/app" become the same registry key. On any filesystem
// error the text is kept as given.
std::string canonicalFolder(const std::string& folder)
{
    std::error_code ec;
    auto canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    std::string text = ec ? folder : canonical.string();
    // The size > 1 guard keeps the root "/" from becoming an empty string.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The three layouts are probed in order and the first existing file wins. A folder that has both
// Contents/Info.plist and Info.plist uses the Contents one. The result is empty when none of them
// exist.
std::string infoPlistPath(const std::string& folder)
{
    for (const char* candidate : { "/Contents/Info.plist", "/Resources/Info.plist", "/Info.plist" })
        if (exists(folder + candidate))
            return folder + candidate;
    return {};
}

// The bundle's information dictionary; an empty one when the file is missing or unreadable.
CFDictionaryRef readInfoDictionary(const std::string& folder)
{
    CFDictionaryRef result = nullptr;
    std::string path = infoPlistPath(folder);
    if (!path.empty()) {
        // Binary mode keeps the bytes exactly as stored, which matters for binary property lists.
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const std::string bytes = text.str();
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
        CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
        CFRelease(data);
        // A plist that parses to something other than a dictionary, such as a top-level array, is
        // released, and the empty dictionary below takes its place.
        if (CFGetTypeID(plist) == kTypeIDDictionary)
            result = static_cast<CFDictionaryRef>(plist);
        else
            CFRelease(plist);
    }
    // The fallback uses the CF-type callbacks, so lookups on it behave like lookups on a parsed
    // dictionary. Either way the caller receives one reference.
    if (result == nullptr)
        result = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    return result;
}

// The choice depends only on which top folder exists. A bundle with Contents but no
// Contents/Resources still gets the Contents/Resources path. A flat bundle with neither uses the
// bundle folder itself.
std::string resourcesFolder(const std::string& folder)
{
    if (isDirectory(folder + "/Contents"))
        return folder + "/Contents/Resources";
    if (isDirectory(folder + "/Resources"))
        return folder + "/Resources";
    return folder;
}

// The mutex guards every field below. An empty mainFolder means the main bundle comes from the
// executable's folder.
struct Registry {
    std::mutex mutex;
    std::map<std::string, __CFBundle*> registered; // each holds one reference
    __CFBundle* mainBundle = nullptr;
    // Main bundles that another main folder replaced: kept, since callers may still hold them.
    std::vector<__CFBundle*> formerMainBundles;
    std::string mainFolder;
};

Registry& registry()
{
    // The Registry is allocated and never destroyed, so calls made during process exit still find
    // a valid object.
    static auto* r = new Registry();
    return *r;
}

// Returns null for anything that is not an existing directory. The caller owns the new bundle.
__CFBundle* createBundle(const std::string& folder)
{
    if (!isDirectory(folder))
        return nullptr;
    return new __CFBundle(folder, readInfoDictionary(folder));
}

std::string executableFolder()
{
    char path[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length n, with
    // one byte of the buffer left spare.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "/";
    std::string exe(path, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin". An executable at the root, or a readlink failure above,
    // gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : exe.substr(0, slash);
}

// The identifier is returned without a retain and lives as long as the info dictionary. A value
// that is not a string counts as no identifier.
CFStringRef identifierOf(const __CFBundle* b)
{
    auto value = CFDictionaryGetValue(b->info, kCFBundleIdentifierKey);
    return CFGetTypeID(value) == kTypeIDString ? static_cast<CFStringRef>(value) : nullptr;
}

CFURLRef folderURL(const std::string& path)
{
    // The final true marks the URL as a directory.
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
}

} // namespace
} // namespace pravel::cf

extern "C" {

// Info.plist key names; identifierOf and CFBundleCopyExecutableURL look values up with these
// constants.
const CFStringRef kCFBundleInfoDictionaryVersionKey = __CFStringMakeConstantString("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = __CFStringMakeConstantString("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = __CFStringMakeConstantString("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = __CFStringMakeConstantString("CFBundleVersion");
const CFStringRef kCFBundleDevelopmentRegionKey = __CFStringMakeConstantString("CFBundleDevelopmentRegion");
const CFStringRef kCFBundleNameKey = __CFStringMakeConstantString("CFBundleName");

CFTypeID CFBundleGetTypeID(void) { return kTypeIDBundle; }

// The lock is held through the disk reads, so concurrent first callers build exactly one main
// bundle.
CFBundleRef CFBundleGetMainBundle(void)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.mainBundle == nullptr) {
        std::string folder = r.mainFolder.empty() ? executableFolder() : r.mainFolder;
        r.mainBundle = createBundle(folder);
        // When the folder is not a directory, the bundle is still built, with an empty info
        // dictionary, so this function does not return null.
        if (r.mainBundle == nullptr)
            r.mainBundle = new __CFBundle(folder, readInfoDictionary(folder));
        // Kept for the life of the process, like the platform's main bundle.
        makeImmortal(r.mainBundle);
        // The info dictionary is pinned too, because CFBundleGetInfoDictionary hands it out
        // unretained.
        makeImmortal(const_cast<__CFObject*>(object(r.mainBundle->info)));
    }
    return r.mainBundle;
}

// Follows the Get rule, so the bundle comes back unretained. Registered bundles are visited in map
// order, which sorts by folder path, so when two registered bundles share an identifier the one
// with the smaller path wins.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    if (CFGetTypeID(bundleID) != kTypeIDString)
        return nullptr;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto& [folder, bundle] : r.registered)
            if (CFEqual(identifierOf(bundle), bundleID))
                return bundle;
    }
    // The scope above has already released the mutex; CFBundleGetMainBundle locks the same
    // non-recursive mutex, and calling it inside that scope would deadlock.
    CFBundleRef main = CFBundleGetMainBundle();
    return CFEqual(identifierOf(main), bundleID) ? main : nullptr;
}

// The allocator is ignored. The caller owns a reference either way: a registered bundle is
// retained, and an unregistered folder produces a new, separate object on every call.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    UInt8 path[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(bundleURL, true, path, sizeof path))
        return nullptr;
    std::string folder = canonicalFolder(reinterpret_cast<const char*>(path));
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.registered.find(folder);
        if (found != r.registered.end())
            return static_cast<CFBundleRef>(const_cast<void*>(CFRetain(found->second)));
    }
    // The disk work runs outside the lock, and the result is not added to the registry.
    return createBundle(folder);
}

// Copy rule: the caller releases the new URL.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    const auto* b = asBundle(bundle);
    return b != nullptr ? folderURL(b->folder) : nullptr;
}

// The URL comes from resourcesFolder's layout choice and may name a folder that does not exist.
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    const auto* b = asBundle(bundle);
    return b != nullptr ? folderURL(resourcesFolder(b->folder)) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
{
    const auto* b = asBundle(bundle);
    if (b == nullptr)
        return nullptr;
    auto name = CFDictionaryGetValue(b->info, kCFBundleExecutableKey);
    if (CFGetTypeID(name) != kTypeIDString)
        return nullptr;
    const std::string& file = stringText(static_cast<CFStringRef>(name));
    // Rejecting any slash and ".." keeps the lookup inside the bundle folder.
    if (file.empty() || file.find('/') != std::string::npos || file == "..")
        return nullptr;
    // For CFBundleExecutable "tool" in "/opt/App", this checks "/opt/App/Contents/MacOS/tool" and
    // then "/opt/App/tool".
    for (const std::string& candidate : { b->folder + "/Contents/MacOS/" + file, b->folder + "/" + file }) {
        if (exists(candidate))
            return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(candidate.data()),
                static_cast<CFIndex>(candidate.size()), false);
    }
    return nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType, CFStringRef subDirName)
{
    const auto* b = asBundle(bundle);
    if (b == nullptr || CFGetTypeID(resourceName) != kTypeIDString)
        return nullptr;
    std::string file = stringText(resourceName);
    std::string type = stringText(resourceType);
    // The leading dot is stripped, so a type of "png" or ".png" both turn "icon" into "icon.png".
    if (!type.empty() && type[0] == '.')
        type.erase(0, 1);
    if (!type.empty())
        file += "." + type;
    std::string sub = stringText(subDirName);
    // Names come from callers, not the user, but never let one climb out of the bundle.
    auto climbs = [](const std::string& part) {
        // Matches "..", "../x", "x/../y" and "x/..", while a name like "a..b" still passes.
        return part == ".." || part.compare(0, 3, "../") == 0 || part.find("/../") != std::string::npos
            || (part.size() >= 3 && part.compare(part.size() - 3, 3, "/..") == 0);
    };
    // Absolute names and subfolders are rejected as well, because they would ignore the resources
    // prefix.
    if (file.empty() || file[0] == '/' || climbs(file) || (!sub.empty() && (sub[0] == '/' || climbs(sub))))
        return nullptr;
    const std::string resources = resourcesFolder(b->folder);
    const std::string relative = sub.empty() ? file : sub + "/" + file;
    // Only these folders are searched, in this order, and the first hit wins; other localizations
    // are never consulted.
    for (const std::string& folder : { resources, resources + "/Base.lproj", resources + "/en.lproj", resources + "/English.lproj" }) {
        std::string candidate = folder + "/" + relative;
        // The directory flag is taken from the file found, so a folder resource yields a directory
        // URL.
        if (exists(candidate))
            return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(candidate.data()),
                static_cast<CFIndex>(candidate.size()), isDirectory(candidate));
    }
    return nullptr;
}

// Returned unretained; the dictionary is valid for as long as the bundle is.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    const auto* b = asBundle(bundle);
    return b != nullptr ? b->info : nullptr;
}

// There is no local info dictionary, so this always returns null.
CFDictionaryRef CFBundleGetLocalInfoDictionary(CFBundleRef) { return nullptr; }

// Only the Info.plist values are searched, and the result is unretained.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    const auto* b = asBundle(bundle);
    return b != nullptr ? CFDictionaryGetValue(b->info, key) : nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    const auto* b = asBundle(bundle);
    return b != nullptr ? identifierOf(b) : nullptr;
}

// Reads the plist directly, without canonicalizing the path or creating or registering a bundle.
// The caller owns the result. A directory with no Info.plist yields an empty dictionary, and a
// path that is not a directory yields null.
CFDictionaryRef CFBundleCopyInfoDictionaryInDirectory(CFURLRef bundleURL)
{
    UInt8 path[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(bundleURL, true, path, sizeof path))
        return nullptr;
    std::string folder(reinterpret_cast<const char*>(path));
    return isDirectory(folder) ? readInfoDictionary(folder) : nullptr;
}

// Plug-in instance bookkeeping only matters for unloading, which this system never does.
void CFPlugInAddInstanceForFactory(CFUUIDRef) {}
void CFPlugInRemoveInstanceForFactory(CFUUIDRef) {}

} // extern "C"

namespace pravel::platform {

// The registry keeps one reference, and the caller gets the bundle unretained. The lookup and the
// insert take the lock separately, so the Info.plist read happens outside the mutex.
CFBundleRef registerBundle(const std::string& bundleFolder)
{
    const std::string folder = canonicalFolder(bundleFolder);
    auto& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.registered.find(folder);
        if (found != r.registered.end())
            return found->second;
    }
    // Another thread may register the same folder while this read runs; emplace below settles
    // which bundle is kept.
    __CFBundle* bundle = createBundle(folder);
    if (bundle == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(r.mutex);
    auto [it, inserted] = r.registered.emplace(folder, bundle);
    if (!inserted)
        CFRelease(bundle); // registered by another thread meanwhile
    return it->second;
}

// Unknown folders are ignored. The release happens after the lock is dropped, so the mutex is not
// held while the bundle may be finalized.
void unregisterBundle(const std::string& bundleFolder)
{
    const std::string folder = canonicalFolder(bundleFolder);
    __CFBundle* bundle = nullptr;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto found = r.registered.find(folder);
        if (found == r.registered.end())
            return;
        bundle = found->second;
        r.registered.erase(found);
    }
    CFRelease(bundle);
}

// The next CFBundleGetMainBundle builds the main bundle from this folder.
void setMainBundleFolder(const std::string& bundleFolder)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.mainFolder = canonicalFolder(bundleFolder);
    // The previous main bundle stays alive: callers may hold it without a reference.
    if (r.mainBundle != nullptr)
        r.formerMainBundles.push_back(r.mainBundle);
    r.mainBundle = nullptr;
}

} // namespace pravel::platform
