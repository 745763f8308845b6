/*
 * Wraps one CFArray reference together with two flags: mRelease decides whether Release drops that
 * reference, and mMutable whether the array may be changed through this object. Constructors
 * either create an empty mutable array with the CFType callbacks or adopt a given reference,
 * taking mutability from the pointer type passed in. Copying and assignment share the same CFArray
 * and retain it only when the new holder will release it. Mutators first check CanModify, so
 * read-only or empty wrappers refuse changes. Typed getters go through GetCFType for the bounds
 * check, then test the CF type ID before converting or casting.
 */
#include "CACFArray.h"

CACFArray::CACFArray() : CACFArray(true) {}

// With inRelease false this object does not release the array it creates, so the creation
// reference belongs to whoever takes the array through GetCFArray.
CACFArray::CACFArray(bool inRelease)
    : mCFArray(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks)), mRelease(inRelease), mMutable(true) {}

// CFArrayCreateMutable takes inMaxNumberItems as a capacity limit; zero means no limit.
CACFArray::CACFArray(UInt32 inMaxNumberItems, bool inRelease)
    : mCFArray(CFArrayCreateMutable(nullptr, static_cast<CFIndex>(inMaxNumberItems), &kCFTypeArrayCallBacks)),
      mRelease(inRelease), mMutable(true) {}

CACFArray::CACFArray(CFArrayRef inCFArray, bool inRelease)
    : mCFArray(inCFArray), mRelease(inRelease), mMutable(false) {}

CACFArray::CACFArray(CFMutableArrayRef inCFArray, bool inRelease)
    : mCFArray(inCFArray), mRelease(inRelease), mMutable(true) {}

// The copy points at the same CFArray and retains only when it will release, so each releasing
// holder balances its own reference.
CACFArray::CACFArray(const CACFArray& inArray)
    : mCFArray(inArray.mCFArray), mRelease(inArray.mRelease), mMutable(inArray.mMutable)
{
    if (mRelease && mCFArray != nullptr)
        CFRetain(mCFArray);
}

CACFArray& CACFArray::operator=(const CACFArray& inArray)
{
    if (this != &inArray)
    {
        // The incoming array is retained before the current one is released: when both wrappers
        // hold the same CFArray, releasing first could free it before the retain.
        if (inArray.mRelease && inArray.mCFArray != nullptr)
            CFRetain(inArray.mCFArray);
        Release();
        mCFArray = inArray.mCFArray;
        mRelease = inArray.mRelease;
        mMutable = inArray.mMutable;
    }
    return *this;
}

// Because this retains, mRelease becomes true; mMutable becomes false even if the array passed is
// in fact mutable.
CACFArray& CACFArray::operator=(CFArrayRef inCFArray)
{
    if (inCFArray != nullptr)
        CFRetain(inCFArray);
    Release();
    mCFArray = inCFArray;
    mRelease = true;
    mMutable = false;
    return *this;
}

void CACFArray::Release()
{
    if (mRelease && mCFArray != nullptr)
        CFRelease(mCFArray);
    // Cleared even when nothing was released, so the wrapper reads as empty afterwards.
    mCFArray = nullptr;
}

CFArrayRef CACFArray::CopyCFArray() const
{
    // An empty wrapper returns null with nothing retained.
    if (mCFArray != nullptr)
        CFRetain(mCFArray);
    return mCFArray;
}

CFMutableArrayRef CACFArray::CopyCFMutableArray() const
{
    // Null for a read-only or empty wrapper; the const_cast holds because mMutable is set only for
    // arrays created here or passed in as mutable.
    if (! CanModify())
        return nullptr;
    CFRetain(mCFArray);
    return const_cast<CFMutableArrayRef>(mCFArray);
}

UInt32 CACFArray::GetNumberItems() const
{
    // An empty wrapper counts as zero items, which makes every index check below fail for it.
    return mCFArray != nullptr ? static_cast<UInt32>(CFArrayGetCount(mCFArray)) : 0;
}

bool CACFArray::HasItem(CFTypeRef inItem) const
{
    return mCFArray != nullptr && CFArrayContainsValue(mCFArray, CFRangeMake(0, CFArrayGetCount(mCFArray)), inItem);
}

bool CACFArray::GetIndexOfItem(CFTypeRef inItem, UInt32& outIndex) const
{
    if (mCFArray == nullptr)
        return false;
    // Only the first match is found, so RemoveItem removes one occurrence of a duplicated item; a
    // negative index means not found.
    const CFIndex index = CFArrayGetFirstIndexOfValue(mCFArray, CFRangeMake(0, CFArrayGetCount(mCFArray)), inItem);
    if (index < 0)
        return false;
    outIndex = static_cast<UInt32>(index);
    return true;
}

void CACFArray::RemoveItem(CFTypeRef inItem)
{
    UInt32 index = 0;
    if (CanModify() && GetIndexOfItem(inItem, index))
        RemoveItemAtIndex(index);
}

void CACFArray::RemoveItemAtIndex(UInt32 inIndex)
{
    // An out-of-range index is ignored rather than passed to CF.
    if (CanModify() && inIndex < GetNumberItems())
        CFArrayRemoveValueAtIndex(GetCFMutableArray(), static_cast<CFIndex>(inIndex));
}

void CACFArray::Clear()
{
    if (CanModify())
        CFArrayRemoveAllValues(GetCFMutableArray());
}

bool CACFArray::GetCFType(UInt32 inIndex, CFTypeRef& outItem) const
{
    if (inIndex >= GetNumberItems())
        return false;
    outItem = CFArrayGetValueAtIndex(mCFArray, static_cast<CFIndex>(inIndex));
    // A null item reads as missing.
    return outItem != nullptr;
}

bool CACFArray::GetNumber(UInt32 inIndex, CFNumberType inType, void* outValue) const
{
    CFTypeRef item = nullptr;
    // A CFBoolean has its own type ID and fails this test; GetBool handles it separately.
    if (! GetCFType(inIndex, item) || CFGetTypeID(item) != CFNumberGetTypeID())
        return false;
    CFNumberGetValue(static_cast<CFNumberRef>(item), inType, outValue);   // a lossy conversion still counts
    return true;
}

bool CACFArray::GetBool(UInt32 inIndex, bool& outValue) const
{
    CFTypeRef item = nullptr;
    if (! GetCFType(inIndex, item))
        return false;
    if (CFGetTypeID(item) == CFBooleanGetTypeID())
    {
        outValue = CFBooleanGetValue(static_cast<CFBooleanRef>(item));
        return true;
    }
    SInt32 number = 0;
    // Any other CFNumber counts as true when non-zero after conversion to SInt32: 2 gives true, 0
    // false.
    if (! GetSInt32(inIndex, number))
        return false;
    outValue = number != 0;
    return true;
}

bool CACFArray::GetSInt32(UInt32 inIndex, SInt32& outValue) const { return GetNumber(inIndex, kCFNumberSInt32Type, &outValue); }
bool CACFArray::GetUInt32(UInt32 inIndex, UInt32& outValue) const
{
    // Read as SInt64, so a value AppendUInt32 stored, such as 4000000000, comes back exact; the
    // cast then keeps the low 32 bits.
    SInt64 value = 0;
    if (! GetNumber(inIndex, kCFNumberSInt64Type, &value))
        return false;
    outValue = static_cast<UInt32>(value);
    return true;
}

bool CACFArray::GetSInt64(UInt32 inIndex, SInt64& outValue) const { return GetNumber(inIndex, kCFNumberSInt64Type, &outValue); }
bool CACFArray::GetUInt64(UInt32 inIndex, UInt64& outValue) const { return GetNumber(inIndex, kCFNumberSInt64Type, &outValue); }
bool CACFArray::GetFloat32(UInt32 inIndex, Float32& outValue) const { return GetNumber(inIndex, kCFNumberFloat32Type, &outValue); }
bool CACFArray::GetFloat64(UInt32 inIndex, Float64& outValue) const { return GetNumber(inIndex, kCFNumberFloat64Type, &outValue); }

namespace
{
    // Shared by the reference getters; no retain is made, so the result lives only as long as the
    // array holds it.
    template <typename Ref>
    bool getTyped(const CACFArray& array, UInt32 index, CFTypeID type, Ref& outItem)
    {
        CFTypeRef item = nullptr;
        if (! array.GetCFType(index, item) || CFGetTypeID(item) != type)
            return false;
        outItem = static_cast<Ref>(item);
        return true;
    }
}

bool CACFArray::GetString(UInt32 inIndex, CFStringRef& outItem) const { return getTyped(*this, inIndex, CFStringGetTypeID(), outItem); }
bool CACFArray::GetArray(UInt32 inIndex, CFArrayRef& outItem) const { return getTyped(*this, inIndex, CFArrayGetTypeID(), outItem); }
bool CACFArray::GetDictionary(UInt32 inIndex, CFDictionaryRef& outItem) const { return getTyped(*this, inIndex, CFDictionaryGetTypeID(), outItem); }

bool CACFArray::AppendCFType(CFTypeRef inItem)
{
    if (! CanModify() || inItem == nullptr)
        return false;
    CFArrayAppendValue(GetCFMutableArray(), inItem);
    return true;
}

bool CACFArray::AppendNumber(CFNumberType inType, const void* inValue)
{
    if (! CanModify())
        return false;
    // CFNumberCreate returns a reference owned here; the array takes its own through its retain
    // callback, so this one is released right after appending.
    CFNumberRef number = CFNumberCreate(nullptr, inType, inValue);
    if (number == nullptr)
        return false;
    CFArrayAppendValue(GetCFMutableArray(), number);
    CFRelease(number);
    return true;
}

bool CACFArray::AppendBool(bool inItem) { return AppendCFType(inItem ? kCFBooleanTrue : kCFBooleanFalse); }
bool CACFArray::AppendSInt32(SInt32 inItem) { return AppendNumber(kCFNumberSInt32Type, &inItem); }
bool CACFArray::AppendSInt64(SInt64 inItem) { return AppendNumber(kCFNumberSInt64Type, &inItem); }
bool CACFArray::AppendFloat32(Float32 inItem) { return AppendNumber(kCFNumberFloat32Type, &inItem); }
bool CACFArray::AppendFloat64(Float64 inItem) { return AppendNumber(kCFNumberFloat64Type, &inItem); }

// CF has no unsigned types: keep the value exact in the next wider signed type.
bool CACFArray::AppendUInt32(UInt32 inItem)
{
    // For example 4000000000 fits no SInt32 but fits an SInt64.
    const SInt64 value = inItem;
    return AppendNumber(kCFNumberSInt64Type, &value);
}

bool CACFArray::AppendUInt64(UInt64 inItem) { return AppendNumber(kCFNumberSInt64Type, &inItem); }

bool CACFArray::InsertCFType(UInt32 inIndex, CFTypeRef inItem)
{
    // inIndex may equal the count, which inserts at the end.
    if (! CanModify() || inItem == nullptr || inIndex > GetNumberItems())
        return false;
    CFArrayInsertValueAtIndex(GetCFMutableArray(), static_cast<CFIndex>(inIndex), inItem);
    return true;
}

bool CACFArray::SetCFType(UInt32 inIndex, CFTypeRef inItem)
{
    if (! CanModify() || inItem == nullptr || inIndex > GetNumberItems())
        return false;
    CFArraySetValueAtIndex(GetCFMutableArray(), static_cast<CFIndex>(inIndex), inItem);
    return true;
}
