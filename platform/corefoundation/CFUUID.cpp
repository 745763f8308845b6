// UUIDs and errors.
#include "CFInternal.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

void finalizeUUID(__CFObject* o);
bool equalUUIDs(const __CFObject* a, const __CFObject* b);
CFHashCode hashUUID(const __CFObject* o);
std::string describeUUID(const __CFObject* o);
const Class uuidClass { kTypeIDUUID, "CFUUID", finalizeUUID, equalUUIDs, hashUUID, describeUUID };

void finalizeError(__CFObject* o);
std::string describeError(const __CFObject* o);
const Class errorClass { kTypeIDError, "CFError", finalizeError, nullptr, nullptr, describeError };

using Bytes = std::array<UInt8, 16>;

} // namespace
} // namespace pravel::cf

struct __CFUUID : __CFObject {
    Bytes bytes;
    explicit __CFUUID(const Bytes& b) : __CFObject(&uuidClass), bytes(b) {}
    __CFUUID(const Bytes& b, ImmortalTag tag) : __CFObject(&uuidClass, tag), bytes(b) {}
};

struct __CFError : __CFObject {
    CFStringRef domain;
    CFIndex code;
    CFDictionaryRef userInfo;
    __CFError(CFStringRef d, CFIndex c, CFDictionaryRef info) : __CFObject(&errorClass), domain(d), code(c), userInfo(info) {}
    ~__CFError()
    {
        CFRelease(domain);
        CFRelease(userInfo);
    }
};

namespace pravel::cf {
namespace {

void finalizeUUID(__CFObject* o) { delete static_cast<__CFUUID*>(o); }
bool equalUUIDs(const __CFObject* a, const __CFObject* b) { return static_cast<const __CFUUID*>(a)->bytes == static_cast<const __CFUUID*>(b)->bytes; }
CFHashCode hashUUID(const __CFObject* o)
{
    const auto& b = static_cast<const __CFUUID*>(o)->bytes;
    return hashBytes(b.data(), b.size());
}
std::string uuidText(const Bytes& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 15]);
    }
    return out;
}
std::string describeUUID(const __CFObject* o) { return uuidText(static_cast<const __CFUUID*>(o)->bytes); }

void finalizeError(__CFObject* o) { delete static_cast<__CFError*>(o); }

std::string errorDescription(const __CFError* e)
{
    for (CFStringRef key : { kCFErrorLocalizedDescriptionKey, kCFErrorDescriptionKey, kCFErrorDebugDescriptionKey }) {
        auto value = static_cast<CFStringRef>(CFDictionaryGetValue(e->userInfo, key));
        if (CFGetTypeID(value) == kTypeIDString)
            return stringText(value);
    }
    return "The operation couldn't be completed. (" + stringText(e->domain) + " error " + std::to_string(e->code) + ".)";
}
std::string describeError(const __CFObject* o) { return errorDescription(static_cast<const __CFError*>(o)); }

std::mutex& constantsMutex()
{
    static std::mutex m;
    return m;
}
std::map<Bytes, __CFUUID*>& constants()
{
    static auto* table = new std::map<Bytes, __CFUUID*>();
    return *table;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const __CFUUID* asUUID(CFTypeRef cf) { return as<__CFUUID>(cf, kTypeIDUUID); }

} // namespace

CFErrorRef makeError(CFStringRef domain, CFIndex code, const std::string& debugDescription)
{
    CFStringRef text = makeString(debugDescription);
    const void* keys[] = { kCFErrorDebugDescriptionKey };
    const void* values[] = { text };
    CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRelease(text);
    CFErrorRef error = CFErrorCreate(nullptr, domain, code, info);
    CFRelease(info);
    return error;
}

} // namespace pravel::cf

extern "C" {

CFTypeID CFUUIDGetTypeID(void) { return kTypeIDUUID; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef)
{
    static std::mutex m;
    static std::mt19937_64 generator { std::random_device {}() ^ (static_cast<uint64_t>(std::random_device {}()) << 32) };
    Bytes b;
    {
        std::lock_guard<std::mutex> lock(m);
        uint64_t high = generator(), low = generator();
        std::memcpy(b.data(), &high, 8);
        std::memcpy(b.data() + 8, &low, 8);
    }
    b[6] = static_cast<UInt8>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<UInt8>((b[8] & 0x3F) | 0x80);
    return new __CFUUID(b);
}

CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3, UInt8 byte4, UInt8 byte5, UInt8 byte6,
    UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15)
{
    return new __CFUUID({ byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15 });
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr)
{
    if (CFGetTypeID(uuidStr) != kTypeIDString)
        return nullptr;
    std::string text = stringText(uuidStr);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return nullptr;
    Bytes b {};
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return nullptr;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return nullptr;
        b[byte++] = static_cast<UInt8>(hi * 16 + lo);
        i += 2;
    }
    return new __CFUUID(b);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid)
{
    const auto* u = asUUID(uuid);
    return u != nullptr ? makeString(uuidText(u->bytes)) : nullptr;
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3, UInt8 byte4, UInt8 byte5,
    UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9, UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14, UInt8 byte15)
{
    const Bytes b { byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15 };
    std::lock_guard<std::mutex> lock(constantsMutex());
    auto& table = constants();
    auto found = table.find(b);
    if (found != table.end())
        return found->second;
    auto* u = new __CFUUID(b, ImmortalTag {});
    table.emplace(b, u);
    return u;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    CFUUIDBytes out {};
    if (const auto* u = asUUID(uuid))
        std::memcpy(&out, u->bytes.data(), sizeof out);
    return out;
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes)
{
    Bytes b;
    std::memcpy(b.data(), &bytes, sizeof bytes);
    return new __CFUUID(b);
}

const CFErrorDomain kCFErrorDomainPOSIX = __CFStringMakeConstantString("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = __CFStringMakeConstantString("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainMach = __CFStringMakeConstantString("NSMachErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa = __CFStringMakeConstantString("NSCocoaErrorDomain");
const CFStringRef kCFErrorLocalizedDescriptionKey = __CFStringMakeConstantString("NSLocalizedDescription");
const CFStringRef kCFErrorDescriptionKey = __CFStringMakeConstantString("NSDescription");
const CFStringRef kCFErrorDebugDescriptionKey = __CFStringMakeConstantString("NSDebugDescription");

CFTypeID CFErrorGetTypeID(void) { return kTypeIDError; }

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo)
{
    if (CFGetTypeID(domain) != kTypeIDString)
        return nullptr;
    CFDictionaryRef info = CFGetTypeID(userInfo) == kTypeIDDictionary
        ? CFDictionaryCreateCopy(nullptr, userInfo)
        : CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    return new __CFError(CFStringCreateCopy(nullptr, domain), code, info);
}

CFErrorDomain CFErrorGetDomain(CFErrorRef err)
{
    const auto* e = as<__CFError>(err, kTypeIDError);
    return e != nullptr ? e->domain : nullptr;
}

CFIndex CFErrorGetCode(CFErrorRef err)
{
    const auto* e = as<__CFError>(err, kTypeIDError);
    return e != nullptr ? e->code : 0;
}

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err)
{
    const auto* e = as<__CFError>(err, kTypeIDError);
    return e != nullptr ? static_cast<CFDictionaryRef>(CFRetain(e->userInfo)) : nullptr;
}

CFStringRef CFErrorCopyDescription(CFErrorRef err)
{
    const auto* e = as<__CFError>(err, kTypeIDError);
    return e != nullptr ? makeString(errorDescription(e)) : nullptr;
}

} // extern "C"
