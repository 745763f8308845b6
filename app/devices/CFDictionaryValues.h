#pragma once

// Reading the values of the dictionaries the driver and the capture device answer with: each value
// only when it is there and of the expected Core Foundation type.

#include <juce_core/juce_core.h>

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

namespace cfvalues
{
// The value under the key, or null when it is missing or of another type.
inline CFTypeRef valueOfType (CFDictionaryRef element, const char* key, CFTypeID type)
{
    const auto keyString = CFStringCreateWithCString (kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    const auto value = CFDictionaryGetValue (element, keyString);
    CFRelease (keyString);
    return value != nullptr && CFGetTypeID (value) == type ? value : nullptr;
}

inline juce::String stringOf (CFStringRef s)
{
    const auto length = CFStringGetMaximumSizeForEncoding (CFStringGetLength (s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer ((size_t) length, 0);
    return CFStringGetCString (s, buffer.data(), length, kCFStringEncodingUTF8) ? juce::String::fromUTF8 (buffer.data())
                                                                                 : juce::String();
}

// Calls fn with every dictionary element of the array; other elements, or a list that is no array,
// are passed over.
template <typename Function>
void forEachDictionary (CFArrayRef list, Function&& fn)
{
    if (list == nullptr || CFGetTypeID (list) != CFArrayGetTypeID())
        return;
    for (CFIndex i = 0; i < CFArrayGetCount (list); ++i)
    {
        const auto element = (CFDictionaryRef) CFArrayGetValueAtIndex (list, i);
        if (element != nullptr && CFGetTypeID (element) == CFDictionaryGetTypeID())
            fn (element);
    }
}

// An integer number under the key; false when it is missing, not a number or a floating-point one.
inline bool integerOf (CFDictionaryRef element, const char* key, SInt32& value)
{
    const auto number = (CFNumberRef) valueOfType (element, key, CFNumberGetTypeID());
    if (number == nullptr || CFNumberIsFloatType (number))
        return false;
    CFNumberGetValue (number, kCFNumberSInt32Type, &value);
    return true;
}

// A dictionary holding the given integers, the caller's to release.
inline CFMutableDictionaryRef dictionaryOf (std::initializer_list<std::pair<const char*, CFNumberRef>> entries)
{
    auto dictionary = CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, number] : entries)
    {
        const auto keyString = CFStringCreateWithCString (kCFAllocatorDefault, key, kCFStringEncodingUTF8);
        CFDictionarySetValue (dictionary, keyString, number);
        CFRelease (keyString);
        CFRelease (number);
    }
    return dictionary;
}

inline CFNumberRef numberOf (SInt32 value)
{
    return CFNumberCreate (kCFAllocatorDefault, kCFNumberSInt32Type, &value);
}

inline CFNumberRef numberOf (Float32 value)
{
    return CFNumberCreate (kCFAllocatorDefault, kCFNumberFloat32Type, &value);
}
} // namespace cfvalues
