/*
 * Typed wrappers around the Core Audio HAL property calls. Each reader first checks with has that
 * the object has the property, catches any exception, and returns nullopt, an empty list or an
 * error code in place of a value. get reads one fixed-size value, getList reads an array,
 * getString reads a CFString, and streamChannelCounts reads the variable-length stream layout; set
 * checks that the property exists and is settable before writing.
 */
#pragma once

// Small typed readers and writers over the HAL client calls, as the device type uses them: every
// failure reads as "no value", never as an exception.

#include <CoreAudio/AudioHardware.h>
#include <CoreFoundation/CoreFoundation.h>

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <vector>

namespace pravel::platform::hal_access
{
// The defaults name the global scope and main element, so a bare selector addresses a device-wide
// property.
inline AudioObjectPropertyAddress address (AudioObjectPropertySelector selector,
                                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                           AudioObjectPropertyElement element = kAudioObjectPropertyElementMain)
{
    return { selector, scope, element };
}

inline AudioObjectPropertyScope scopeFor (bool input)
{
    return input ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

// kAudioObjectUnknown is rejected before any HAL call is made, and an exception reads as "no such
// property".
inline bool has (AudioObjectID object, const AudioObjectPropertyAddress& a)
{
    try
    {
        return object != kAudioObjectUnknown && AudioObjectHasProperty (object, &a);
    }
    catch (...)
    {
        return false;
    }
}

template <typename T>
std::optional<T> get (AudioObjectID object, const AudioObjectPropertyAddress& a)
{
    static_assert (std::is_trivially_copyable_v<T>);
    if (! has (object, a))
        return std::nullopt;
    try
    {
        T value {};
        UInt32 size = sizeof (T);
        // A reply of any size other than sizeof (T) means the property holds another type, so it
        // is refused.
        if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, &value) != kAudioHardwareNoError || size != sizeof (T))
            return std::nullopt;
        return value;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

template <typename T>
std::vector<T> getList (AudioObjectID object, const AudioObjectPropertyAddress& a)
{
    static_assert (std::is_trivially_copyable_v<T>);
    if (! has (object, a))
        return {};
    try
    {
        UInt32 size = 0;
        if (AudioObjectGetPropertyDataSize (object, &a, 0, nullptr, &size) != kAudioHardwareNoError)
            return {};
        // The byte size is rounded down to whole elements and size is reset to match. For a UInt32
        // list reporting 10 bytes, that gives 2 elements and a request of 8 bytes.
        std::vector<T> values (size / sizeof (T));
        size = (UInt32) (values.size() * sizeof (T));
        // An empty property returns at once, without a second HAL call.
        if (values.empty())
            return {};
        if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, values.data()) != kAudioHardwareNoError)
            return {};
        // The second call may return fewer bytes than first reported, so the list is cut to what
        // actually came back.
        values.resize (size / sizeof (T));
        return values;
    }
    catch (...)
    {
        return {};
    }
}

// A property whose data is a CFStringRef the caller owns.
inline std::optional<juce::String> getString (AudioObjectID object, const AudioObjectPropertyAddress& a)
{
    if (! has (object, a))
        return std::nullopt;
    try
    {
        CFStringRef string = nullptr;
        UInt32 size = sizeof (string);
        if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, &string) != kAudioHardwareNoError
            || size != sizeof (string) || string == nullptr)
            return std::nullopt;

        juce::String result;
        // An object that is not a CFString gives an empty string rather than nullopt, and it is
        // still released.
        if (CFGetTypeID (string) == CFStringGetTypeID())
        {
            const auto length = CFStringGetLength (string);
            // The buffer holds the maximum UTF-8 size for the string's length plus one byte for
            // the terminator.
            const auto capacity = CFStringGetMaximumSizeForEncoding (length, kCFStringEncodingUTF8) + 1;
            std::vector<char> utf8 ((size_t) capacity);
            if (CFStringGetCString (string, utf8.data(), capacity, kCFStringEncodingUTF8))
                result = juce::String::fromUTF8 (utf8.data());
        }
        CFRelease (string);
        return result;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

// The stream layout of one side: an AudioBufferList of variable length, as raw bytes.
inline std::vector<UInt32> streamChannelCounts (AudioObjectID object, bool input)
{
    const auto a = address (kAudioDevicePropertyStreamConfiguration, scopeFor (input));
    if (! has (object, a))
        return {};
    try
    {
        UInt32 size = 0;
        if (AudioObjectGetPropertyDataSize (object, &a, 0, nullptr, &size) != kAudioHardwareNoError
            || size < offsetof (AudioBufferList, mBuffers))
            return {};
        // The storage is made of whole max_align_t units, so the AudioBufferList is aligned, with
        // one spare unit. With 24 bytes and 16-byte units, that is (24 + 15) / 16 + 1 = 3 units.
        std::vector<std::max_align_t> storage ((size + sizeof (std::max_align_t) - 1) / sizeof (std::max_align_t) + 1);
        // The layout can change between the two calls (a device re-plugged): trust only what came back.
        if (AudioObjectGetPropertyData (object, &a, 0, nullptr, &size, storage.data()) != kAudioHardwareNoError
            || size < offsetof (AudioBufferList, mBuffers))
            return {};
        const auto* list = reinterpret_cast<const AudioBufferList*> (storage.data());
        // This counts the AudioBuffer entries that fit in the returned bytes. The loop stops there
        // even if mNumberBuffers claims more.
        const auto fits = (size - offsetof (AudioBufferList, mBuffers)) / sizeof (AudioBuffer);
        std::vector<UInt32> counts;
        for (UInt32 i = 0; i < list->mNumberBuffers && i < fits; ++i)
            counts.push_back (list->mBuffers[i].mNumberChannels);
        return counts;
    }
    catch (...)
    {
        return {};
    }
}

// Adds up the channels of every stream on one side; a side with no readable layout gives 0.
inline int channelCount (AudioObjectID object, bool input)
{
    int total = 0;
    for (auto c : streamChannelCounts (object, input))
        total += (int) c;
    return total;
}

template <typename T>
OSStatus set (AudioObjectID object, const AudioObjectPropertyAddress& a, const T& value)
{
    try
    {
        Boolean settable = false;
        if (! has (object, a))
            return kAudioHardwareUnknownPropertyError;
        // An absent property gives kAudioHardwareUnknownPropertyError and a read-only one gives
        // kAudioHardwareIllegalOperationError; otherwise the HAL's own status is returned.
        if (const auto status = AudioObjectIsPropertySettable (object, &a, &settable); status != kAudioHardwareNoError)
            return status;
        if (! settable)
            return kAudioHardwareIllegalOperationError;
        return AudioObjectSetPropertyData (object, &a, 0, nullptr, sizeof (T), &value);
    }
    catch (...)
    {
        return kAudioHardwareUnspecifiedError;
    }
}

inline juce::String errorText (OSStatus status)
{
    // The status is shown as hex, for example "CoreAudio error: " followed by its hex digits.
    return "CoreAudio error: " + juce::String::toHexString ((int) status);
}
} // namespace pravel::platform::hal_access
