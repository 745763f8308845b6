// A thin owner of one CFDictionary with typed access under CFString keys.
//
// Getters follow the get rule: what they hand out is owned by the dictionary. The Add calls make a
// CF value from the argument (or take the caller's CF object), set it under the key (replacing an
// old value) and return false when the dictionary cannot be changed.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

class CACFDictionary
{
public:
    // A new empty mutable dictionary with the CFType key and value callbacks.
    CACFDictionary();
    explicit CACFDictionary(bool inRelease);

    // Takes over a reference: it is released with this object when inRelease is set. Only a
    // CFMutableDictionaryRef can be changed.
    CACFDictionary(CFDictionaryRef inCFDictionary, bool inRelease);
    CACFDictionary(CFMutableDictionaryRef inCFDictionary, bool inRelease);

    ~CACFDictionary() { Release(); }

    CACFDictionary(const CACFDictionary& inDictionary);
    CACFDictionary& operator=(const CACFDictionary& inDictionary);
    CACFDictionary& operator=(CFDictionaryRef inCFDictionary);   // holds a further, read-only reference

    CFDictionaryRef GetDict() const { return mCFDictionary; }
    CFDictionaryRef GetCFDictionary() const { return mCFDictionary; }
    CFMutableDictionaryRef GetCFMutableDictionary() const
    {
        return mMutable ? const_cast<CFMutableDictionaryRef>(mCFDictionary) : nullptr;
    }
    CFDictionaryRef CopyCFDictionary() const;   // +1 for the caller
    CFMutableDictionaryRef CopyCFMutableDictionary() const;

    bool IsValid() const { return mCFDictionary != nullptr; }
    bool IsMutable() const { return mMutable; }
    bool CanModify() const { return mMutable && mCFDictionary != nullptr; }
    bool WillRelease() const { return mRelease; }
    void ShouldRelease(bool inRelease) { mRelease = inRelease; }

    UInt32 Size() const;
    bool HasKey(CFStringRef inKey) const;
    void RemoveKey(CFStringRef inKey);
    void Clear();

    // Numbers read from any CFNumber (converted as CFNumberGetValue converts); booleans also
    // from a CFNumber (non-zero). False for a missing key or another type.
    bool GetBool(CFStringRef inKey, bool& outValue) const;
    bool GetSInt32(CFStringRef inKey, SInt32& outValue) const;
    bool GetUInt32(CFStringRef inKey, UInt32& outValue) const;
    bool GetSInt64(CFStringRef inKey, SInt64& outValue) const;
    bool GetUInt64(CFStringRef inKey, UInt64& outValue) const;
    bool GetFloat32(CFStringRef inKey, Float32& outValue) const;
    bool GetFloat64(CFStringRef inKey, Float64& outValue) const;
    bool GetString(CFStringRef inKey, CFStringRef& outValue) const;
    bool GetArray(CFStringRef inKey, CFArrayRef& outValue) const;
    bool GetDictionary(CFStringRef inKey, CFDictionaryRef& outValue) const;
    bool GetCFType(CFStringRef inKey, CFTypeRef& outValue) const;
    bool GetCFTypeWithCStringKey(const char* inKey, CFTypeRef& outValue) const;

    bool AddBool(CFStringRef inKey, bool inValue);
    bool AddSInt32(CFStringRef inKey, SInt32 inValue);
    bool AddUInt32(CFStringRef inKey, UInt32 inValue);
    bool AddSInt64(CFStringRef inKey, SInt64 inValue);
    bool AddUInt64(CFStringRef inKey, UInt64 inValue);
    bool AddFloat32(CFStringRef inKey, Float32 inValue);
    bool AddFloat64(CFStringRef inKey, Float64 inValue);
    bool AddNumber(CFStringRef inKey, CFNumberRef inValue) { return AddCFType(inKey, inValue); }
    bool AddString(CFStringRef inKey, CFStringRef inValue) { return AddCFType(inKey, inValue); }
    bool AddArray(CFStringRef inKey, CFArrayRef inValue) { return AddCFType(inKey, inValue); }
    bool AddDictionary(CFStringRef inKey, CFDictionaryRef inValue) { return AddCFType(inKey, inValue); }
    bool AddCFType(CFStringRef inKey, CFTypeRef inValue);
    bool AddCString(CFStringRef inKey, const char* inValue);   // UTF-8
    bool AddCFTypeWithCStringKey(const char* inKey, CFTypeRef inValue);

private:
    bool GetNumber(CFStringRef inKey, CFNumberType inType, void* outValue) const;
    bool AddNumberValue(CFStringRef inKey, CFNumberType inType, const void* inValue);
    void Release();

    CFDictionaryRef mCFDictionary = nullptr;
    bool mRelease = true;
    bool mMutable = true;
};
