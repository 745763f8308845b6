/*
 * Wraps one CFString reference together with a flag saying whether this object must release it,
 * and supplies static length, conversion and comparison helpers that the inline members forward
 * to. Copies share the string and take an extra retain only when the copy will release it. Moves
 * hand the pointer over and leave the source empty. Every replacement retains the incoming string
 * before Release drops the current one.
 */
#include "CACFString.h"

#include <cstring>
#include <vector>

CACFString::CACFString(const char* inCString, bool inWillRelease)
    : CACFString(inCString, kCFStringEncodingUTF8, inWillRelease) {}

CACFString::CACFString(const char* inCString, CFStringEncoding inCStringEncoding, bool inWillRelease)
    : mCFString(inCString != nullptr ? CFStringCreateWithCString(nullptr, inCString, inCStringEncoding) : nullptr),
      mWillRelease(inWillRelease) {}

CACFString::CACFString(const CACFString& inString)
    : mCFString(inString.mCFString), mWillRelease(inString.mWillRelease)
{
    // A copy that will release needs its own reference; a copy that will not release borrows the
    // string just as its source does.
    if (mWillRelease && mCFString != nullptr)
        CFRetain(mCFString);
}

CACFString& CACFString::operator=(const CACFString& inString)
{
    if (this != &inString)
    {
        // Retained before Release so that, when both wrappers hold the same string, dropping the
        // old reference cannot free the string about to be stored.
        if (inString.mWillRelease && inString.mCFString != nullptr)
            CFRetain(inString.mCFString);
        Release();
        mCFString = inString.mCFString;
        mWillRelease = inString.mWillRelease;
    }
    return *this;
}

CACFString::CACFString(CACFString&& inString) noexcept
    : mCFString(inString.mCFString), mWillRelease(inString.mWillRelease)
{
    // Clearing the source's pointer keeps its destructor from releasing the reference now held
    // here.
    inString.mCFString = nullptr;
}

CACFString& CACFString::operator=(CACFString&& inString) noexcept
{
    if (this != &inString)
    {
        Release();
        mCFString = inString.mCFString;
        mWillRelease = inString.mWillRelease;
        inString.mCFString = nullptr;
    }
    return *this;
}

CACFString& CACFString::operator=(CFStringRef inCFString)
{
    if (inCFString != nullptr)
        CFRetain(inCFString);
    Release();
    mCFString = inCFString;
    // The retain above is this object's own reference, so it must release it whatever the flag was
    // before.
    mWillRelease = true;
    return *this;
}

CFStringRef CACFString::CopyCFString() const
{
    if (mCFString != nullptr)
        CFRetain(mCFString);
    return mCFString;
}

void CACFString::Release()
{
    if (mWillRelease && mCFString != nullptr)
        CFRelease(mCFString);
    mCFString = nullptr;
}

UInt32 CACFString::GetStringLength(CFStringRef inCFString)
{
    return inCFString != nullptr ? static_cast<UInt32>(CFStringGetLength(inCFString)) : 0;
}

UInt32 CACFString::GetStringByteLength(CFStringRef inCFString, CFStringEncoding inEncoding)
{
    if (inCFString == nullptr)
        return 0;
    const CFIndex maximum = CFStringGetMaximumSizeForEncoding(CFStringGetLength(inCFString), inEncoding);
    if (maximum < 0)
        return 0;
    // The maximum size is only an upper bound, so the text is converted into a buffer of that size
    // plus a terminator, and the real byte count is taken with strlen.
    std::vector<char> buffer(static_cast<size_t>(maximum) + 1, 0);
    if (! CFStringGetCString(inCFString, buffer.data(), static_cast<CFIndex>(buffer.size()), inEncoding))
        return 0;
    return static_cast<UInt32>(std::strlen(buffer.data()));
}

void CACFString::GetCString(CFStringRef inCFString, char* outString, UInt32& ioStringSize, CFStringEncoding inEncoding)
{
    if (outString == nullptr || ioStringSize == 0)
    {
        ioStringSize = 0;
        return;
    }
    // A failed conversion, such as text too long for the buffer, still leaves a terminated empty
    // string; outString[0] is writable because the size was checked to be non-zero.
    if (inCFString == nullptr || ! CFStringGetCString(inCFString, outString, static_cast<CFIndex>(ioStringSize), inEncoding))
    {
        outString[0] = 0;
        ioStringSize = 0;
        return;
    }
    ioStringSize = static_cast<UInt32>(std::strlen(outString));
}

bool CACFString::StringsAreEqual(CFStringRef inString1, CFStringRef inString2)
{
    if (inString1 == nullptr || inString2 == nullptr)
        return inString1 == inString2;
    // Options 0 makes this a literal, case-sensitive comparison.
    return CFStringCompare(inString1, inString2, 0) == kCFCompareEqualTo;
}
