#pragma once

// The audio objects of the simulated server and the helpers they answer property calls with.

#include <CoreAudio/AudioHardware.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace pravel::hal
{
inline bool scopeMatches (AudioObjectPropertyScope asked, AudioObjectPropertyScope scope)
{
    return asked == scope || asked == kAudioObjectPropertyScopeWildcard;
}

inline bool isIOScope (AudioObjectPropertyScope scope)
{
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

// Listener and notification addresses match when each field is equal or either is the wildcard.
inline bool addressesMatch (const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b)
{
    auto same = [] (UInt32 x, UInt32 y, UInt32 wildcard) { return x == y || x == wildcard || y == wildcard; };
    return same (a.mSelector, b.mSelector, kAudioObjectPropertySelectorWildcard)
        && same (a.mScope, b.mScope, kAudioObjectPropertyScopeWildcard)
        && same (a.mElement, b.mElement, kAudioObjectPropertyElementWildcard);
}

// One answer to a property query. The same description of a value serves the size query (nothing is
// written and no Core Foundation object is made) and the data query (fixed values need room for the
// whole value, lists are shortened to the whole entries that fit).
class PropertyReply
{
public:
    static PropertyReply sizeQuery() { return PropertyReply (true, 0, nullptr); }
    static PropertyReply dataQuery (UInt32 capacity, void* out) { return PropertyReply (false, capacity, out); }

    bool measuring() const { return measure; }
    UInt32 size() const { return bytes; }
    UInt32 capacity() const { return room; }

    template <typename T>
    OSStatus scalar (const T& value)
    {
        if (! measure)
        {
            if (room < sizeof (T))
                return kAudioHardwareBadPropertySizeError;
            std::memcpy (out, &value, sizeof (T));
        }
        bytes = sizeof (T);
        return kAudioHardwareNoError;
    }

    template <typename T>
    OSStatus list (const T* items, size_t count)
    {
        if (measure)
        {
            bytes = (UInt32) (count * sizeof (T));
            return kAudioHardwareNoError;
        }
        const size_t fits = std::min<size_t> (count, room / sizeof (T));
        if (fits > 0)
            std::memcpy (out, items, fits * sizeof (T));
        bytes = (UInt32) (fits * sizeof (T));
        return kAudioHardwareNoError;
    }

    OSStatus emptyList()
    {
        bytes = 0;
        return kAudioHardwareNoError;
    }

    // A value of fixed layout whose size is only known at run time (a buffer list, a layout).
    OSStatus block (const void* data, UInt32 size)
    {
        if (! measure)
        {
            if (room < size)
                return kAudioHardwareBadPropertySizeError;
            std::memcpy (out, data, size);
        }
        bytes = size;
        return kAudioHardwareNoError;
    }

    // A Core Foundation value, made (retained for the caller) only when the data is asked for.
    template <typename Make>
    OSStatus cfObject (Make&& make)
    {
        if (! measure)
        {
            if (room < sizeof (CFTypeRef))
                return kAudioHardwareBadPropertySizeError;
            CFTypeRef value = make();
            std::memcpy (out, &value, sizeof (CFTypeRef));
        }
        bytes = sizeof (CFTypeRef);
        return kAudioHardwareNoError;
    }

    OSStatus cfString (const std::string& text)
    {
        return cfObject ([&] { return (CFTypeRef) CFStringCreateWithCString (nullptr, text.c_str(), kCFStringEncodingUTF8); });
    }

    // For answers written in place: where to write, and how much was written (or measured).
    void* destination() const { return out; }
    void setSize (UInt32 size) { bytes = size; }

    // A zero-terminated C string, cut to the buffer (always terminated).
    OSStatus cString (const std::string& text)
    {
        if (measure)
        {
            bytes = (UInt32) text.size() + 1;
            return kAudioHardwareNoError;
        }
        if (room == 0)
            return kAudioHardwareBadPropertySizeError;
        const size_t n = std::min<size_t> (text.size(), room - 1);
        std::memcpy (out, text.data(), n);
        static_cast<char*> (out)[n] = 0;
        bytes = (UInt32) n + 1;
        return kAudioHardwareNoError;
    }

private:
    PropertyReply (bool m, UInt32 r, void* o) : measure (m), room (r), out (o) {}

    bool measure;
    UInt32 room;
    void* out;
    UInt32 bytes = 0;
};

// Reads a value of fixed size from property data that a client hands in.
template <typename T>
OSStatus readValue (UInt32 size, const void* data, T& value)
{
    if (size != sizeof (T))
        return kAudioHardwareBadPropertySizeError;
    if (data == nullptr)
        return kAudioHardwareIllegalOperationError;
    std::memcpy (&value, data, sizeof (T));
    return kAudioHardwareNoError;
}

std::string stringFromCF (CFStringRef text); // "" for null or non-string

class AudioServer;

// Every object the server answers for. Ids are the server's own and never reused.
class HalObject : public std::enable_shared_from_this<HalObject>
{
public:
    explicit HalObject (AudioObjectID objectID) : id (objectID) {}
    virtual ~HalObject() = default;

    AudioObjectID objectID() const { return id; }
    virtual AudioClassID classID() const = 0;
    virtual bool isDevice() const { return false; }

    virtual bool hasProperty (const AudioObjectPropertyAddress& address) = 0;
    virtual OSStatus isPropertySettable (const AudioObjectPropertyAddress& address, Boolean& settable) = 0;
    virtual OSStatus getPropertyDataSize (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                          const void* qualifier, UInt32& size) = 0;
    virtual OSStatus getPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                      const void* qualifier, UInt32& ioSize, void* data) = 0;
    virtual OSStatus setPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                      const void* qualifier, UInt32 size, const void* data) = 0;

private:
    const AudioObjectID id;
};

// An object the server itself simulates: one description of each property (read, settable, write)
// answers all five property calls. `Base` is HalObject or one of its interfaces.
template <typename Base>
class Simulated : public Base
{
public:
    using Base::Base;

    bool hasProperty (const AudioObjectPropertyAddress& address) override
    {
        auto reply = PropertyReply::sizeQuery();
        return read (address, 0, nullptr, reply) != kAudioHardwareUnknownPropertyError;
    }

    OSStatus isPropertySettable (const AudioObjectPropertyAddress& address, Boolean& isSettable) override
    {
        if (! hasProperty (address))
            return kAudioHardwareUnknownPropertyError;
        isSettable = settable (address) ? 1 : 0;
        return kAudioHardwareNoError;
    }

    OSStatus getPropertyDataSize (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                  const void* qualifier, UInt32& size) override
    {
        auto reply = PropertyReply::sizeQuery();
        const OSStatus status = read (address, qualifierSize, qualifier, reply);
        if (status == kAudioHardwareNoError)
            size = reply.size();
        return status;
    }

    OSStatus getPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                              const void* qualifier, UInt32& ioSize, void* data) override
    {
        auto reply = PropertyReply::dataQuery (ioSize, data);
        const OSStatus status = read (address, qualifierSize, qualifier, reply);
        if (status == kAudioHardwareNoError)
            ioSize = reply.size();
        return status;
    }

    OSStatus setPropertyData (const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                              const void* qualifier, UInt32 size, const void* data) override
    {
        if (! hasProperty (address))
            return kAudioHardwareUnknownPropertyError;
        if (! settable (address))
            return kAudioHardwareIllegalOperationError;
        return write (address, qualifierSize, qualifier, size, data);
    }

protected:
    // Answers the property into the reply, or kAudioHardwareUnknownPropertyError.
    virtual OSStatus read (const AudioObjectPropertyAddress& address, UInt32 qualifierSize, const void* qualifier,
                           PropertyReply& reply) = 0;
    virtual bool settable (const AudioObjectPropertyAddress&) { return false; }
    virtual OSStatus write (const AudioObjectPropertyAddress&, UInt32, const void*, UInt32, const void*)
    {
        return kAudioHardwareUnknownPropertyError;
    }

    // The answers every object shares: base class, class and owner.
    OSStatus readCommon (const AudioObjectPropertyAddress& address, AudioClassID baseClass, AudioObjectID owner,
                         PropertyReply& reply)
    {
        switch (address.mSelector)
        {
            case kAudioObjectPropertyBaseClass: return reply.scalar<AudioClassID> (baseClass);
            case kAudioObjectPropertyClass: return reply.scalar<AudioClassID> (this->classID());
            case kAudioObjectPropertyOwner: return reply.scalar<AudioObjectID> (owner);
            default: return kAudioHardwareUnknownPropertyError;
        }
    }
};

} // namespace pravel::hal
