// The object model shared by the Core Foundation sources: every object starts with __CFObject.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct __CFObject;

namespace pravel::cf {

// Type ids, stable for the life of the library.
enum : CFTypeID {
    kTypeIDNotAType = 0,
    kTypeIDAllocator = 2,
    kTypeIDNull = 3,
    kTypeIDString = 7,
    kTypeIDDictionary = 18,
    kTypeIDArray = 19,
    kTypeIDData = 20,
    kTypeIDBoolean = 21,
    kTypeIDNumber = 22,
    kTypeIDURL = 29,
    kTypeIDBundle = 31,
    kTypeIDUUID = 34,
    kTypeIDDate = 42,
    kTypeIDRunLoop = 43,
    kTypeIDRunLoopSource = 44,
    kTypeIDError = 45,
    kTypeIDMachPort = 46,
};

// What a type does with its objects. Missing equal/hash mean identity; missing describe means "<name 0x...>".
struct Class {
    CFTypeID typeID;
    const char* name;
    void (*finalize)(__CFObject* object); // frees the object
    bool (*equal)(const __CFObject* a, const __CFObject* b);
    CFHashCode (*hash)(const __CFObject* object);
    std::string (*describe)(const __CFObject* object);
};

struct ImmortalTag {};

void countCreated();

} // namespace pravel::cf

struct __CFObject {
    const pravel::cf::Class* cls;
    bool immortal;
    std::atomic<CFIndex> refCount;

    // A counted object that starts with one reference (the creator's).
    explicit __CFObject(const pravel::cf::Class* c) : cls(c), immortal(false), refCount(1) { pravel::cf::countCreated(); }
    // A constant: retain and release do nothing, it is never freed and not counted.
    constexpr __CFObject(const pravel::cf::Class* c, pravel::cf::ImmortalTag) : cls(c), immortal(true), refCount(1) {}
};

namespace pravel::cf {

inline const __CFObject* object(CFTypeRef cf) { return static_cast<const __CFObject*>(cf); }

inline bool isType(CFTypeRef cf, CFTypeID typeID) { return cf != nullptr && object(cf)->cls->typeID == typeID; }

// The object as its concrete type, or nullptr when it is NULL or of another type.
template <typename T> const T* as(CFTypeRef cf, CFTypeID typeID)
{
    return isType(cf, typeID) ? static_cast<const T*>(object(cf)) : nullptr;
}
template <typename T> T* asMutable(CFTypeRef cf, CFTypeID typeID)
{
    return isType(cf, typeID) ? const_cast<T*>(static_cast<const T*>(object(cf))) : nullptr;
}

// Turns a counted object into a constant (for objects kept for the rest of the process).
void makeImmortal(__CFObject* object);

std::string describe(CFTypeRef cf);

// UTF-8 text of a string object (empty for anything else).
const std::string& stringText(CFStringRef string);
// A new immutable string from UTF-8 text the caller has checked.
CFStringRef makeString(std::string utf8);
CFMutableStringRef makeMutableString(std::string utf8);
bool isValidUTF8(const char* text, size_t length);
void appendUTF8(std::string& out, uint32_t codePoint);

CFHashCode hashBytes(const void* data, size_t length);

// Creates CFError values for failures reported through CFErrorRef out-parameters.
CFErrorRef makeError(CFStringRef domain, CFIndex code, const std::string& debugDescription);

// Property-list text of a value, used by CFCopyDescription of collections.
std::string formatDouble(double value);

} // namespace pravel::cf
