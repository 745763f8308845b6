/*
 * Wraps one CFDictionary reference with the same ownership scheme: mRelease decides whether
 * Release drops the reference, mMutable whether changes are allowed. Created dictionaries use the
 * CFType key and value callbacks; adopted ones take their mutability from the pointer type passed
 * in. Keys are CFStrings, and the C-string variants build a temporary UTF-8 CFString key or value,
 * use it, then release it. Lookups go through GetCFType, which rejects null keys and missing or
 * null values, and typed getters then check the CF type ID. Adding a key that is already present
 * replaces its value, as CFDictionarySetValue does.
 */
#include "CACFDictionary.h"

CACFDictionary::CACFDictionary() : CACFDictionary(true) {}

// With inRelease false this object does not release the dictionary it creates.
CACFDictionary::CACFDictionary(bool inRelease)
    : mCFDictionary(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks)),
      mRelease(inRelease), mMutable(true) {}

CACFDictionary::CACFDictionary(CFDictionaryRef inCFDictionary, bool inRelease)
    : mCFDictionary(inCFDictionary), mRelease(inRelease), mMutable(false) {}

CACFDictionary::CACFDictionary(CFMutableDictionaryRef inCFDictionary, bool inRelease)
    : mCFDictionary(inCFDictionary), mRelease(inRelease), mMutable(true) {}

// Shares the same CFDictionary; the retain is taken only when this copy will release, keeping one
// reference per releasing holder.
CACFDictionary::CACFDictionary(const CACFDictionary& inDictionary)
    : mCFDictionary(inDictionary.mCFDictionary), mRelease(inDictionary.mRelease), mMutable(inDictionary.mMutable)
{
    if (mRelease && mCFDictionary != nullptr)
        CFRetain(mCFDictionary);
}

CACFDictionary& CACFDictionary::operator=(const CACFDictionary& inDictionary)
{
    if (this != &inDictionary)
    {
        // Retain before Release so that when both wrappers hold the same dictionary it is not
        // freed in between.
        if (inDictionary.mRelease && inDictionary.mCFDictionary != nullptr)
            CFRetain(inDictionary.mCFDictionary);
        Release();
        mCFDictionary = inDictionary.mCFDictionary;
        mRelease = inDictionary.mRelease;
        mMutable = inDictionary.mMutable;
    }
    return *this;
}

// This retains, so mRelease becomes true; the wrapper is marked read-only whatever the
// dictionary's real type.
CACFDictionary& CACFDictionary::operator=(CFDictionaryRef inCFDictionary)
{
    if (inCFDictionary != nullptr)
        CFRetain(inCFDictionary);
    Release();
    mCFDictionary = inCFDictionary;
    mRelease = true;
    mMutable = false;
    return *this;
}

void CACFDictionary::Release()
{
    if (mRelease && mCFDictionary != nullptr)
        CFRelease(mCFDictionary);
    // Cleared even when nothing was released, so later lookups see an empty wrapper.
    mCFDictionary = nullptr;
}

CFDictionaryRef CACFDictionary::CopyCFDictionary() const
{
    // An empty wrapper returns null with nothing retained.
    if (mCFDictionary != nullptr)
        CFRetain(mCFDictionary);
    return mCFDictionary;
}

CFMutableDictionaryRef CACFDictionary::CopyCFMutableDictionary() const
{
    // Null when changes are refused; the const_cast rests on mMutable being set only for
    // dictionaries created here or passed in as mutable.
    if (! CanModify())
        return nullptr;
    CFRetain(mCFDictionary);
    return const_cast<CFMutableDictionaryRef>(mCFDictionary);
}

UInt32 CACFDictionary::Size() const
{
    // An empty wrapper reports size 0.
    return mCFDictionary != nullptr ? static_cast<UInt32>(CFDictionaryGetCount(mCFDictionary)) : 0;
}

bool CACFDictionary::HasKey(CFStringRef inKey) const
{
    // A null key or an empty wrapper answers false without calling CF.
    return mCFDictionary != nullptr && inKey != nullptr && CFDictionaryContainsKey(mCFDictionary, inKey);
}

void CACFDictionary::RemoveKey(CFStringRef inKey)
{
    // Removing a key that is not present changes nothing.
    if (CanModify() && inKey != nullptr)
        CFDictionaryRemoveValue(GetCFMutableDictionary(), inKey);
}

void CACFDictionary::Clear()
{
    if (CanModify())
        CFDictionaryRemoveAllValues(GetCFMutableDictionary());
}

bool CACFDictionary::GetCFType(CFStringRef inKey, CFTypeRef& outValue) const
{
    if (mCFDictionary == nullptr || inKey == nullptr)
        return false;
    const void* value = nullptr;
    // GetValueIfPresent alone would report a key mapped to null as found; the extra check makes it
    // read as missing.
    if (! CFDictionaryGetValueIfPresent(mCFDictionary, inKey, &value) || value == nullptr)
        return false;
    outValue = value;
    return true;
}

bool CACFDictionary::GetCFTypeWithCStringKey(const char* inKey, CFTypeRef& outValue) const
{
    if (inKey == nullptr)
        return false;
    // The key is created for each call and released after the lookup; a string that is not valid
    // UTF-8 yields no key, and the lookup returns false.
    CFStringRef key = CFStringCreateWithCString(nullptr, inKey, kCFStringEncodingUTF8);
    if (key == nullptr)
        return false;
    const bool found = GetCFType(key, outValue);
    CFRelease(key);
    return found;
}

bool CACFDictionary::GetNumber(CFStringRef inKey, CFNumberType inType, void* outValue) const
{
    CFTypeRef value = nullptr;
    // A CFBoolean has a separate type ID and fails here; GetBool handles it first.
    if (! GetCFType(inKey, value) || CFGetTypeID(value) != CFNumberGetTypeID())
        return false;
    CFNumberGetValue(static_cast<CFNumberRef>(value), inType, outValue);   // a lossy conversion still counts
    return true;
}

bool CACFDictionary::GetBool(CFStringRef inKey, bool& outValue) const
{
    CFTypeRef value = nullptr;
    if (! GetCFType(inKey, value))
        return false;
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
    {
        outValue = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
        return true;
    }
    SInt32 number = 0;
    // Any other CFNumber is read as SInt32 and counts as true when non-zero: 1 gives true, 0
    // false.
    if (! GetSInt32(inKey, number))
        return false;
    outValue = number != 0;
    return true;
}

bool CACFDictionary::GetSInt32(CFStringRef inKey, SInt32& outValue) const { return GetNumber(inKey, kCFNumberSInt32Type, &outValue); }
bool CACFDictionary::GetSInt64(CFStringRef inKey, SInt64& outValue) const { return GetNumber(inKey, kCFNumberSInt64Type, &outValue); }
// Reads the same 64 bits that AddUInt64 stores as SInt64.
bool CACFDictionary::GetUInt64(CFStringRef inKey, UInt64& outValue) const { return GetNumber(inKey, kCFNumberSInt64Type, &outValue); }
bool CACFDictionary::GetFloat32(CFStringRef inKey, Float32& outValue) const { return GetNumber(inKey, kCFNumberFloat32Type, &outValue); }
bool CACFDictionary::GetFloat64(CFStringRef inKey, Float64& outValue) const { return GetNumber(inKey, kCFNumberFloat64Type, &outValue); }

bool CACFDictionary::GetUInt32(CFStringRef inKey, UInt32& outValue) const
{
    // Read as SInt64, so a value stored by AddUInt32, such as 4000000000, comes back exact; the
    // cast keeps the low 32 bits.
    SInt64 value = 0;
    if (! GetNumber(inKey, kCFNumberSInt64Type, &value))
        return false;
    outValue = static_cast<UInt32>(value);
    return true;
}

namespace
{
    // Shared by the reference getters; no retain is made, so the result is valid only while the
    // dictionary holds it.
    template <typename Ref>
    bool getTyped(const CACFDictionary& dictionary, CFStringRef key, CFTypeID type, Ref& outValue)
    {
        CFTypeRef value = nullptr;
        if (! dictionary.GetCFType(key, value) || CFGetTypeID(value) != type)
            return false;
        outValue = static_cast<Ref>(value);
        return true;
    }
}

bool CACFDictionary::GetString(CFStringRef inKey, CFStringRef& outValue) const { return getTyped(*this, inKey, CFStringGetTypeID(), outValue); }
bool CACFDictionary::GetArray(CFStringRef inKey, CFArrayRef& outValue) const { return getTyped(*this, inKey, CFArrayGetTypeID(), outValue); }
bool CACFDictionary::GetDictionary(CFStringRef inKey, CFDictionaryRef& outValue) const { return getTyped(*this, inKey, CFDictionaryGetTypeID(), outValue); }

bool CACFDictionary::AddCFType(CFStringRef inKey, CFTypeRef inValue)
{
    if (! CanModify() || inKey == nullptr || inValue == nullptr)
        return false;
    // Replaces the value of an existing key, adds the pair otherwise; the dictionary takes its own
    // references through its callbacks.
    CFDictionarySetValue(GetCFMutableDictionary(), inKey, inValue);
    return true;
}

bool CACFDictionary::AddNumberValue(CFStringRef inKey, CFNumberType inType, const void* inValue)
{
    if (! CanModify() || inKey == nullptr)
        return false;
    // The number created here is released after storing, since the dictionary keeps its own
    // reference through its value callback.
    CFNumberRef number = CFNumberCreate(nullptr, inType, inValue);
    if (number == nullptr)
        return false;
    CFDictionarySetValue(GetCFMutableDictionary(), inKey, number);
    CFRelease(number);
    return true;
}

bool CACFDictionary::AddBool(CFStringRef inKey, bool inValue) { return AddCFType(inKey, inValue ? kCFBooleanTrue : kCFBooleanFalse); }
bool CACFDictionary::AddSInt32(CFStringRef inKey, SInt32 inValue) { return AddNumberValue(inKey, kCFNumberSInt32Type, &inValue); }
bool CACFDictionary::AddSInt64(CFStringRef inKey, SInt64 inValue) { return AddNumberValue(inKey, kCFNumberSInt64Type, &inValue); }
bool CACFDictionary::AddUInt64(CFStringRef inKey, UInt64 inValue) { return AddNumberValue(inKey, kCFNumberSInt64Type, &inValue); }
bool CACFDictionary::AddFloat32(CFStringRef inKey, Float32 inValue) { return AddNumberValue(inKey, kCFNumberFloat32Type, &inValue); }
bool CACFDictionary::AddFloat64(CFStringRef inKey, Float64 inValue) { return AddNumberValue(inKey, kCFNumberFloat64Type, &inValue); }

// CF has no unsigned types: keep the value exact in the next wider signed type.
bool CACFDictionary::AddUInt32(CFStringRef inKey, UInt32 inValue)
{
    // For example 4000000000 fits no SInt32 but fits an SInt64.
    const SInt64 value = inValue;
    return AddNumberValue(inKey, kCFNumberSInt64Type, &value);
}

bool CACFDictionary::AddCString(CFStringRef inKey, const char* inValue)
{
    if (! CanModify() || inKey == nullptr || inValue == nullptr)
        return false;
    // Text that is not valid UTF-8 yields no string, and the dictionary is left unchanged.
    CFStringRef value = CFStringCreateWithCString(nullptr, inValue, kCFStringEncodingUTF8);
    if (value == nullptr)
        return false;
    CFDictionarySetValue(GetCFMutableDictionary(), inKey, value);
    CFRelease(value);
    return true;
}

bool CACFDictionary::AddCFTypeWithCStringKey(const char* inKey, CFTypeRef inValue)
{
    if (! CanModify() || inKey == nullptr || inValue == nullptr)
        return false;
    // The temporary key is released after storing because the dictionary keeps its own reference
    // through its key callback.
    CFStringRef key = CFStringCreateWithCString(nullptr, inKey, kCFStringEncodingUTF8);
    if (key == nullptr)
        return false;
    CFDictionarySetValue(GetCFMutableDictionary(), key, inValue);
    CFRelease(key);
    return true;
}
