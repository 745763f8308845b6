// A thin owner of one CFArray with typed access to its items.
//
// Getters follow the get rule: what they hand out is owned by the array. Appending, inserting and
// setting make a CF value from the argument (or take the caller's CF object), put it in the array
// and return false when the array cannot be changed.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

class CACFArray
{
public:
    // A new empty mutable array with the CFType callbacks.
    CACFArray();
    explicit CACFArray(bool inRelease);
    CACFArray(UInt32 inMaxNumberItems, bool inRelease);

    // Takes over a reference: it is released with this object when inRelease is set. Only a
    // CFMutableArrayRef can be changed.
    CACFArray(CFArrayRef inCFArray, bool inRelease);
    CACFArray(CFMutableArrayRef inCFArray, bool inRelease);

    ~CACFArray() { Release(); }

    CACFArray(const CACFArray& inArray);
    CACFArray& operator=(const CACFArray& inArray);
    CACFArray& operator=(CFArrayRef inCFArray);   // holds a further, read-only reference

    CFArrayRef GetCFArray() const { return mCFArray; }
    CFMutableArrayRef GetCFMutableArray() const { return mMutable ? const_cast<CFMutableArrayRef>(mCFArray) : nullptr; }
    CFArrayRef CopyCFArray() const;   // +1 for the caller
    CFMutableArrayRef CopyCFMutableArray() const;

    bool IsValid() const { return mCFArray != nullptr; }
    bool IsMutable() const { return mMutable; }
    bool CanModify() const { return mMutable && mCFArray != nullptr; }
    bool WillRelease() const { return mRelease; }
    void ShouldRelease(bool inRelease) { mRelease = inRelease; }

    UInt32 GetNumberItems() const;
    bool HasItem(CFTypeRef inItem) const;
    bool GetIndexOfItem(CFTypeRef inItem, UInt32& outIndex) const;
    void RemoveItem(CFTypeRef inItem);
    void RemoveItemAtIndex(UInt32 inIndex);
    void Clear();

    // Numbers read from any CFNumber (converted as CFNumberGetValue converts); booleans also
    // from a CFNumber (non-zero). False for a missing index or another type.
    bool GetBool(UInt32 inIndex, bool& outValue) const;
    bool GetSInt32(UInt32 inIndex, SInt32& outValue) const;
    bool GetUInt32(UInt32 inIndex, UInt32& outValue) const;
    bool GetSInt64(UInt32 inIndex, SInt64& outValue) const;
    bool GetUInt64(UInt32 inIndex, UInt64& outValue) const;
    bool GetFloat32(UInt32 inIndex, Float32& outValue) const;
    bool GetFloat64(UInt32 inIndex, Float64& outValue) const;
    bool GetString(UInt32 inIndex, CFStringRef& outItem) const;
    bool GetArray(UInt32 inIndex, CFArrayRef& outItem) const;
    bool GetDictionary(UInt32 inIndex, CFDictionaryRef& outItem) const;
    bool GetCFType(UInt32 inIndex, CFTypeRef& outItem) const;

    bool AppendBool(bool inItem);
    bool AppendSInt32(SInt32 inItem);
    bool AppendUInt32(UInt32 inItem);
    bool AppendSInt64(SInt64 inItem);
    bool AppendUInt64(UInt64 inItem);
    bool AppendFloat32(Float32 inItem);
    bool AppendFloat64(Float64 inItem);
    bool AppendString(CFStringRef inItem) { return AppendCFType(inItem); }
    bool AppendArray(CFArrayRef inItem) { return AppendCFType(inItem); }
    bool AppendDictionary(CFDictionaryRef inItem) { return AppendCFType(inItem); }
    bool AppendCFType(CFTypeRef inItem);

    bool InsertCFType(UInt32 inIndex, CFTypeRef inItem);
    bool SetCFType(UInt32 inIndex, CFTypeRef inItem);   // an index at the end appends

private:
    bool GetNumber(UInt32 inIndex, CFNumberType inType, void* outValue) const;
    bool AppendNumber(CFNumberType inType, const void* inValue);
    void Release();

    CFArrayRef mCFArray = nullptr;
    bool mRelease = true;
    bool mMutable = true;
};
