// Reference counting, type ids, allocators, equality, hashing and descriptions common to every object.
#include "CFInternal.h"

#include <CoreFoundation/CFTestHooks.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pravel::cf {
namespace {

// Objects counted as alive. countCreated raises it, while makeImmortal and the release that drops
// a count to zero lower it, and cfLiveObjectCount reads it. Relaxed order is enough because it is
// only a tally and guards no other data.
std::atomic<long> liveObjects { 0 };

std::string describeNull(const __CFObject*) { return "<null>"; }
std::string describeAllocator(const __CFObject*) { return "<CFAllocator>"; }

// These classes have no finalize, equal or hash hook. Their objects are built immortal, so
// CFRelease never reaches the null finalize, and CFEqual and CFHash fall back to identity for
// them.
const Class allocatorClass { kTypeIDAllocator, "CFAllocator", nullptr, nullptr, nullptr, describeAllocator };
const Class nullClass { kTypeIDNull, "CFNull", nullptr, nullptr, nullptr, describeNull };

} // namespace

void countCreated() { liveObjects.fetch_add(1, std::memory_order_relaxed); }

// Takes an object out of reference counting and out of the live tally. The flag check means a
// second call does not lower the tally twice.
void makeImmortal(__CFObject* object)
{
    if (object != nullptr && !object->immortal) {
        object->immortal = true;
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
    }
}

CFHashCode hashBytes(const void* data, size_t length)
{
    // FNV-1a: cheap and good enough for dictionary keys.
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return static_cast<CFHashCode>(hash);
}

// Null gives "(null)" and a class describe hook wins. Otherwise the class name and address are
// printed, such as "<CFFoo 0x1234>", and snprintf cuts anything past 95 characters.
std::string describe(CFTypeRef cf)
{
    if (cf == nullptr)
        return "(null)";
    const auto* o = object(cf);
    if (o->cls->describe != nullptr)
        return o->cls->describe(o);
    char text[96];
    std::snprintf(text, sizeof text, "<%s %p>", o->cls->name, cf);
    return text;
}

} // namespace pravel::cf

using namespace pravel::cf;

struct __CFAllocator : __CFObject {
    bool allocates;
    constexpr explicit __CFAllocator(bool a) : __CFObject(&allocatorClass, ImmortalTag {}), allocates(a) {}
};

struct __CFNull : __CFObject {
    constexpr __CFNull() : __CFObject(&nullClass, ImmortalTag {}) {}
};

namespace {
__CFAllocator systemAllocator { true };
__CFAllocator nullAllocator { false };
__CFNull nullObject;
} // namespace

extern "C" {

// Every constant except kCFAllocatorNull points at the same malloc-backed allocator, so any two of
// them compare equal by pointer.
const CFAllocatorRef kCFAllocatorSystemDefault = &systemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &systemAllocator;
const CFAllocatorRef kCFAllocatorMallocZone = &systemAllocator;
const CFAllocatorRef kCFAllocatorNull = &nullAllocator;
const CFAllocatorRef kCFAllocatorUseContext = &systemAllocator;
const CFNullRef kCFNull = &nullObject;

CFTypeID CFAllocatorGetTypeID(void) { return kTypeIDAllocator; }
CFAllocatorRef CFAllocatorGetDefault(void) { return kCFAllocatorSystemDefault; }

// The hint flags are ignored. kCFAllocatorNull, or a size of zero or less, returns null without
// allocating.
void* CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags)
{
    if (allocator == kCFAllocatorNull || size <= 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

// A size of zero or less frees ptr and returns null. kCFAllocatorNull returns null and leaves ptr
// untouched.
void* CFAllocatorReallocate(CFAllocatorRef allocator, void* ptr, CFIndex newsize, CFOptionFlags)
{
    if (allocator == kCFAllocatorNull)
        return nullptr;
    if (newsize <= 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, static_cast<size_t>(newsize));
}

// With kCFAllocatorNull nothing is freed, which lets callers hand over buffers they still own.
void CFAllocatorDeallocate(CFAllocatorRef allocator, void* ptr)
{
    if (allocator != kCFAllocatorNull)
        std::free(ptr);
}

CFTypeID CFNullGetTypeID(void) { return kTypeIDNull; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf == nullptr ? kTypeIDNotAType : object(cf)->cls->typeID; }

// Returns a new string the caller must release, or null for an id not in the table.
CFStringRef CFCopyTypeIDDescription(CFTypeID typeID)
{
    static const struct {
        CFTypeID id;
        const char* name;
    } names[] = { { kTypeIDAllocator, "CFAllocator" }, { kTypeIDNull, "CFNull" }, { kTypeIDString, "CFString" },
        { kTypeIDDictionary, "CFDictionary" }, { kTypeIDArray, "CFArray" }, { kTypeIDData, "CFData" },
        { kTypeIDBoolean, "CFBoolean" }, { kTypeIDNumber, "CFNumber" }, { kTypeIDURL, "CFURL" },
        { kTypeIDBundle, "CFBundle" }, { kTypeIDUUID, "CFUUID" }, { kTypeIDDate, "CFDate" },
        { kTypeIDRunLoop, "CFRunLoop" }, { kTypeIDRunLoopSource, "CFRunLoopSource" }, { kTypeIDError, "CFError" } };
    for (const auto& entry : names)
        if (entry.id == typeID)
            return makeString(entry.name);
    return nullptr;
}

// NULL is tolerated (and ignored) rather than trapping.
CFTypeRef CFRetain(CFTypeRef cf)
{
    // Immortal objects skip the count, so retains and releases on shared constants cost only one
    // check.
    if (cf != nullptr) {
        auto* o = const_cast<__CFObject*>(object(cf));
        if (!o->immortal)
            o->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    if (cf == nullptr)
        return;
    auto* o = const_cast<__CFObject*>(object(cf));
    if (o->immortal)
        return;
    // fetch_sub returns the previous count, so 1 means this call dropped the last reference.
    // acq_rel makes writes from other threads visible before finalize runs. Finalize may free the
    // object, so nothing may touch o afterwards.
    if (o->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
        o->cls->finalize(o);
    }
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    if (cf == nullptr)
        return 0;
    const auto* o = object(cf);
    // Immortal objects report the largest CFIndex rather than a real count.
    if (o->immortal)
        return std::numeric_limits<CFIndex>::max();
    return o->refCount.load(std::memory_order_relaxed);
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2)
{
    if (cf1 == cf2)
        return true;
    if (cf1 == nullptr || cf2 == nullptr)
        return false;
    const auto* a = object(cf1);
    const auto* b = object(cf2);
    // Objects of different classes are never equal. A class with no equal hook is equal only by
    // identity, which the pointer check above already covers.
    if (a->cls != b->cls || a->cls->equal == nullptr)
        return false;
    return a->cls->equal(a, b);
}

CFHashCode CFHash(CFTypeRef cf)
{
    if (cf == nullptr)
        return 0;
    const auto* o = object(cf);
    if (o->cls->hash != nullptr)
        return o->cls->hash(o);
    // Without a hash hook the address is hashed, which matches identity equality. The shift drops
    // low bits that alignment tends to make alike.
    return static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(cf) >> 4);
}

CFStringRef CFCopyDescription(CFTypeRef cf)
{
    if (cf == nullptr)
        return nullptr;
    return makeString(describe(cf));
}

// Objects carry no allocator, so every object reports the system default.
CFAllocatorRef CFGetAllocator(CFTypeRef) { return kCFAllocatorSystemDefault; }

void CFShow(CFTypeRef obj)
{
    std::fprintf(stderr, "%s\n", describe(obj).c_str());
}

} // extern "C"

namespace pravel::platform {
long cfLiveObjectCount() { return pravel::cf::liveObjects.load(std::memory_order_relaxed); }
} // namespace pravel::platform
