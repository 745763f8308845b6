// A thin owner of one CFString, and helpers for CFStrings held elsewhere.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

class CACFString
{
public:
    CACFString() = default;

    // Takes over the reference: it is released with this object when inWillRelease is set.
    explicit CACFString(CFStringRef inCFString, bool inWillRelease = true)
        : mCFString(inCFString), mWillRelease(inWillRelease) {}

    // A new string from UTF-8 (or the given encoding); null when the bytes do not convert.
    explicit CACFString(const char* inCString, bool inWillRelease = true);
    CACFString(const char* inCString, CFStringEncoding inCStringEncoding, bool inWillRelease = true);

    ~CACFString() { Release(); }

    CACFString(const CACFString& inString);
    CACFString& operator=(const CACFString& inString);
    CACFString(CACFString&& inString) noexcept;
    CACFString& operator=(CACFString&& inString) noexcept;

    // Holds a further reference to the string (the caller keeps its own).
    CACFString& operator=(CFStringRef inCFString);

    CFStringRef GetCFString() const { return mCFString; }
    CFStringRef CopyCFString() const;   // +1 for the caller; null when empty
    bool IsValid() const { return mCFString != nullptr; }

    void AllowRelease() { mWillRelease = true; }
    void DontAllowRelease() { mWillRelease = false; }

    // Length in UTF-16 units.
    UInt32 GetLength() const { return GetStringLength(mCFString); }

    // Bytes the text takes in the encoding, without a terminator.
    UInt32 GetByteLength(CFStringEncoding inEncoding = kCFStringEncodingUTF8) const
    {
        return GetStringByteLength(mCFString, inEncoding);
    }

    // Copies the text and a terminator into outString. ioStringSize gives the buffer size and
    // receives the bytes written without the terminator. Text that does not fit in full leaves an
    // empty string and a size of 0.
    void GetCString(char* outString, UInt32& ioStringSize, CFStringEncoding inEncoding = kCFStringEncodingUTF8) const
    {
        GetCString(mCFString, outString, ioStringSize, inEncoding);
    }

    static UInt32 GetStringLength(CFStringRef inCFString);
    static UInt32 GetStringByteLength(CFStringRef inCFString, CFStringEncoding inEncoding = kCFStringEncodingUTF8);
    static void GetCString(CFStringRef inCFString, char* outString, UInt32& ioStringSize,
                           CFStringEncoding inEncoding = kCFStringEncodingUTF8);

    // Equal text; two null strings are equal, a null and a non-null one are not.
    static bool StringsAreEqual(CFStringRef inString1, CFStringRef inString2);

private:
    void Release();

    CFStringRef mCFString = nullptr;
    bool mWillRelease = true;
};

inline bool operator==(const CACFString& inLeft, const CACFString& inRight)
{
    return CACFString::StringsAreEqual(inLeft.GetCFString(), inRight.GetCFString());
}

inline bool operator!=(const CACFString& inLeft, const CACFString& inRight) { return ! (inLeft == inRight); }
