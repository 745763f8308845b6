// Small typed readers and writers for the driver's property-list dictionaries.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <ctime>

namespace orbrook
{
// Builds a temporary UTF-8 key, looks it up and releases the key. The value comes back without a
// retain of its own, so it stays valid only while the dictionary holds it. Null means the key
// could not be made or is absent.
inline CFTypeRef valueFor (CFDictionaryRef dict, const char* key)
{
    CFStringRef k = CFStringCreateWithCString (kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    if (k == nullptr)
        return nullptr;
    CFTypeRef value = CFDictionaryGetValue (dict, k);
    CFRelease (k);
    return value;
}

// True only for a CFNumber that converts to the type without loss.
inline bool readSInt32 (CFDictionaryRef dict, const char* key, SInt32& out)
{
    CFTypeRef value = valueFor (dict, key);
    if (value == nullptr || CFGetTypeID (value) != CFNumberGetTypeID())
        return false;
    SInt32 v = 0;
    // The conversion fails for a value that would lose precision, such as 3.5 or 2^31. In that
    // case out is left unchanged.
    if (! CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt32Type, &v))
        return false;
    out = v;
    return true;
}

// Any CFNumber gives true here, with out holding its conversion to a 32-bit float.
inline bool readFloat32 (CFDictionaryRef dict, const char* key, Float32& out)
{
    CFTypeRef value = valueFor (dict, key);
    if (value == nullptr || CFGetTypeID (value) != CFNumberGetTypeID())
        return false;
    Float32 v = 0;
    CFNumberGetValue ((CFNumberRef) value, kCFNumberFloat32Type, &v);
    out = v;
    return true;
}

inline bool readFloat64 (CFDictionaryRef dict, const char* key, Float64& out)
{
    CFTypeRef value = valueFor (dict, key);
    if (value == nullptr || CFGetTypeID (value) != CFNumberGetTypeID())
        return false;
    Float64 v = 0;
    // False when the number cannot be represented as a 64-bit float without loss.
    if (! CFNumberGetValue ((CFNumberRef) value, kCFNumberFloat64Type, &v))
        return false;
    out = v;
    return true;
}

// A CFBoolean, or a CFNumber read as non-zero; the default for anything else.
inline bool readBool (CFDictionaryRef dict, const char* key, bool defaultValue)
{
    CFTypeRef value = valueFor (dict, key);
    if (value == nullptr)
        return defaultValue;
    if (CFGetTypeID (value) == CFBooleanGetTypeID())
        return CFBooleanGetValue ((CFBooleanRef) value);
    if (CFGetTypeID (value) == CFNumberGetTypeID())
    {
        SInt32 v = 0;
        // A number counts as true when its conversion to SInt32 is non-zero.
        CFNumberGetValue ((CFNumberRef) value, kCFNumberSInt32Type, &v);
        return v != 0;
    }
    return defaultValue;
}

// A null value is refused, so a failed CF creation in a caller comes back as false. Dictionaries
// made by newDictionary retain both key and value, which is why the key's own reference is dropped
// here.
inline bool setValue (CFMutableDictionaryRef dict, const char* key, CFTypeRef value)
{
    if (value == nullptr)
        return false;
    CFStringRef k = CFStringCreateWithCString (kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    if (k == nullptr)
        return false;
    CFDictionarySetValue (dict, k, value);
    CFRelease (k);
    return true;
}

inline bool setString (CFMutableDictionaryRef dict, const char* key, const char* text)
{
    // Creating the string fails on text that is not valid UTF-8. The caller's reference is
    // released whether or not the value was stored.
    CFStringRef s = CFStringCreateWithCString (kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    const bool ok = setValue (dict, key, s);
    if (s != nullptr)
        CFRelease (s);
    return ok;
}

inline bool setSInt32 (CFMutableDictionaryRef dict, const char* key, SInt32 v)
{
    CFNumberRef n = CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt32Type, &v);
    const bool ok = setValue (dict, key, n);
    if (n != nullptr)
        CFRelease (n);
    return ok;
}

inline bool setBool (CFMutableDictionaryRef dict, const char* key, bool v)
{
    // The boolean constants are global and are never released.
    return setValue (dict, key, v ? kCFBooleanTrue : kCFBooleanFalse);
}

inline CFMutableDictionaryRef newDictionary()
{
    // The caller owns the new dictionary and must release it. Keys and values stored in it are
    // retained by it.
    return CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks);
}

// The six exported creation-time fields, "format1" to "format6".
inline int* creationTimeField (struct tm& t, int index)
{
    // Index 0 to 5 maps in order to seconds, minutes, hours, day of month, month and year, so
    // index 4 gives tm_mon.
    int* fields[6] = { &t.tm_sec, &t.tm_min, &t.tm_hour, &t.tm_mday, &t.tm_mon, &t.tm_year };
    return fields[index];
}
} // namespace orbrook
