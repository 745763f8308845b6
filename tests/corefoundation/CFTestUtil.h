/*
 * Gives tests single-owner RAII handles for Core Foundation references, plus helpers that create
 * strings and numbers and turn strings back into std::string. Ref takes over the one reference
 * that a Create or Copy call returns, and releases it when destroyed. Because str and number
 * return Refs, callers never release what those helpers make. LeakCheck records the live-object
 * count from the test hooks, so a test can assert that everything it made has been freed.
 */
#pragma once

#include <CoreFoundation/CFTestHooks.h>
#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>

namespace cftest {

// Owns one reference.
template <typename T> class Ref {
public:
    Ref() = default;
    explicit Ref(T ref) : value(ref) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // The source is left null, so only the destination releases the object.
    Ref(Ref&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    ~Ref()
    {
        // A Ref built from a failed create holds null and releases nothing.
        if (value != nullptr)
            CFRelease(value);
    }
    T get() const { return value; }
    // Lets a Ref be passed straight to CF functions while it keeps ownership.
    operator T() const { return value; }
    explicit operator bool() const { return value != nullptr; }

private:
    T value = nullptr;
};

inline Ref<CFStringRef> str(const std::string& text)
{
    return Ref<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

inline std::string text(CFStringRef s)
{
    if (s == nullptr)
        return "<NULL>";
    // Sized for the worst-case UTF-8 length plus a terminator, so the conversion never runs out of
    // room.
    std::string out(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1), '\0');
    if (!CFStringGetCString(s, out.data(), static_cast<CFIndex>(out.size()), kCFStringEncodingUTF8))
        return "<unconvertible>";
    // Cuts the string at the terminator that CFStringGetCString writes, dropping the unused zero
    // padding.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

template <typename T> Ref<CFNumberRef> number(CFNumberType type, T value)
{
    return Ref<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// Counts objects made and freed between construction and check().
class LeakCheck {
public:
    LeakCheck() : start(pravel::platform::cfLiveObjectCount()) {}
    // Zero means every object created since construction has been freed again, and a positive
    // value counts the survivors.
    long leaked() const { return pravel::platform::cfLiveObjectCount() - start; }

private:
    long start;
};

} // namespace cftest
