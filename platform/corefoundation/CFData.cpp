// Byte buffers and dates.
#include "CFInternal.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

// Implements byte buffers held in a std::vector, and dates that store one CFAbsoluteTime in
// seconds. Each type is tied to a Class record of finalize, equality, hash and description
// callbacks. Public calls reach objects through asData or asMutableData, and a null result makes
// the call a no-op or return a neutral value. Mutation is allowed only on buffers created mutable,
// and invalid ranges or negative lengths are ignored rather than reported. Absolute times are
// offset from the Unix epoch by kCFAbsoluteTimeIntervalSince1970.
void finalizeData(__CFObject* o);
bool equalData(const __CFObject* a, const __CFObject* b);
CFHashCode hashData(const __CFObject* o);
std::string describeData(const __CFObject* o);
const Class dataClass { kTypeIDData, "CFData", finalizeData, equalData, hashData, describeData };

void finalizeDate(__CFObject* o);
bool equalDates(const __CFObject* a, const __CFObject* b);
CFHashCode hashDate(const __CFObject* o);
std::string describeDate(const __CFObject* o);
const Class dateClass { kTypeIDDate, "CFDate", finalizeDate, equalDates, hashDate, describeDate };

} // namespace
} // namespace pravel::cf

// The buffer owns a copy of its bytes. isMutable is fixed at creation; asMutableData checks it, so
// an immutable buffer's contents never change through these functions, which lets CFDataCreateCopy
// share it.
struct __CFData : __CFObject {
    std::vector<UInt8> bytes;
    bool isMutable;
    // A null pointer with n of 0 forms an empty range, so an empty buffer needs no bytes.
    __CFData(const UInt8* b, CFIndex n, bool m) : __CFObject(&dataClass), bytes(b, b + n), isMutable(m) {}
};

struct __CFDate : __CFObject {
    CFAbsoluteTime time;
    explicit __CFDate(CFAbsoluteTime t) : __CFObject(&dateClass), time(t) {}
};

namespace pravel::cf {
namespace {

void finalizeData(__CFObject* o) { delete static_cast<__CFData*>(o); }
// Compares content only, so a mutable and an immutable buffer holding the same bytes are equal.
bool equalData(const __CFObject* a, const __CFObject* b) { return static_cast<const __CFData*>(a)->bytes == static_cast<const __CFData*>(b)->bytes; }
// Only the first 80 bytes are hashed, which bounds the cost. Buffers that differ after byte 80
// collide, and equalData still separates them.
CFHashCode hashData(const __CFObject* o)
{
    const auto& bytes = static_cast<const __CFData*>(o)->bytes;
    return hashBytes(bytes.data(), std::min<size_t>(bytes.size(), 80));
}
// Prints lowercase hex with a space after every 4 bytes: the bytes 01 02 03 04 05 print as
// "<01020304 05>".
std::string describeData(const __CFObject* o)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    const auto& bytes = static_cast<const __CFData*>(o)->bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out + ">";
}

void finalizeDate(__CFObject* o) { delete static_cast<__CFDate*>(o); }
bool equalDates(const __CFObject* a, const __CFObject* b) { return static_cast<const __CFDate*>(a)->time == static_cast<const __CFDate*>(b)->time; }
CFHashCode hashDate(const __CFObject* o)
{
    double t = static_cast<const __CFDate*>(o)->time;
    return hashBytes(&t, sizeof t);
}
std::string describeDate(const __CFObject* o) { return formatDouble(static_cast<const __CFDate*>(o)->time); }

const __CFData* asData(CFTypeRef cf) { return as<__CFData>(cf, kTypeIDData); }
__CFData* asMutableData(CFTypeRef cf)
{
    auto* d = asMutable<__CFData>(cf, kTypeIDData);
    return (d != nullptr && d->isMutable) ? d : nullptr;
}

// The test is written as length <= n - location so that location + length cannot overflow. With
// size 10, {8,2} and {10,0} pass, and {8,3} fails.
bool rangeIsValid(CFRange r, size_t size)
{
    auto n = static_cast<CFIndex>(size);
    return r.location >= 0 && r.length >= 0 && r.location <= n && r.length <= n - r.location;
}

} // namespace
} // namespace pravel::cf

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kTypeIDData; }

// The allocator is ignored. A negative length, or a positive length with null bytes, returns null;
// a zero length with null bytes gives an empty buffer.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (length > 0 && bytes == nullptr))
        return nullptr;
    return new __CFData(bytes, length, false);
}

// The buffer is freed only when creation succeeded, so on failure the caller still owns it.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length, CFAllocatorRef bytesDeallocator)
{
    CFDataRef result = CFDataCreate(alloc, bytes, length);
    // The bytes were copied; the buffer handed over is freed now instead of with the object.
    if (result != nullptr && bytes != nullptr && bytesDeallocator != kCFAllocatorNull)
        CFAllocatorDeallocate(bytesDeallocator, const_cast<UInt8*>(bytes));
    return result;
}

// An immutable source is shared with a retain, since its bytes cannot change; a mutable source is
// snapshotted into a new immutable buffer.
CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData)
{
    const auto* d = asData(theData);
    if (d == nullptr)
        return nullptr;
    if (!d->isMutable)
        return static_cast<CFDataRef>(CFRetain(theData));
    return new __CFData(d->bytes.data(), static_cast<CFIndex>(d->bytes.size()), false);
}

// The capacity is ignored; the buffer starts empty and grows without a limit.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData(nullptr, 0, true); }

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData)
{
    const auto* d = asData(theData);
    if (d == nullptr)
        return nullptr;
    return new __CFData(d->bytes.data(), static_cast<CFIndex>(d->bytes.size()), true);
}

// Returns 0 for null or non-data input, so a bad reference looks like an empty buffer.
CFIndex CFDataGetLength(CFDataRef theData)
{
    const auto* d = asData(theData);
    return d != nullptr ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef theData)
{
    const auto* d = asData(theData);
    return d != nullptr ? d->bytes.data() : nullptr;
}

// Returns null for immutable buffers. Any later length change may reallocate the vector and
// invalidate this pointer.
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData)
{
    auto* d = asMutableData(theData);
    return d != nullptr ? d->bytes.data() : nullptr;
}

// When the data, the buffer or the range is invalid, nothing is copied and the buffer is left
// untouched.
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer)
{
    const auto* d = asData(theData);
    if (d == nullptr || buffer == nullptr || !rangeIsValid(range, d->bytes.size()))
        return;
    if (range.length > 0)
        std::memcpy(buffer, d->bytes.data() + range.location, static_cast<size_t>(range.length));
}

// Growing zero-fills the new tail, and shrinking discards bytes past the new length.
void CFDataSetLength(CFMutableDataRef theData, CFIndex length)
{
    auto* d = asMutableData(theData);
    if (d != nullptr && length >= 0)
        d->bytes.resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength)
{
    auto* d = asMutableData(theData);
    if (d != nullptr && extraLength > 0)
        d->bytes.resize(d->bytes.size() + static_cast<size_t>(extraLength), 0);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length)
{
    auto* d = asMutableData(theData);
    if (d != nullptr && bytes != nullptr && length > 0)
        d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

// For 10 bytes, a range of {2,3} and 1 new byte, three bytes are removed and one inserted, leaving
// 8.
void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes, CFIndex newLength)
{
    auto* d = asMutableData(theData);
    if (d == nullptr || !rangeIsValid(range, d->bytes.size()) || newLength < 0 || (newLength > 0 && newBytes == nullptr))
        return;
    // The new bytes are copied first, so a source that points into this buffer is still read
    // correctly after the erase shifts its contents.
    std::vector<UInt8> replacement(newBytes, newBytes + newLength);
    auto first = d->bytes.begin() + range.location;
    d->bytes.erase(first, first + range.length);
    d->bytes.insert(d->bytes.begin() + range.location, replacement.begin(), replacement.end());
}

// Deleting is a replacement with zero new bytes, so it uses the same range checks.
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) { CFDataReplaceBytes(theData, range, nullptr, 0); }

// Seconds from the 1970 and 1904 epochs to the reference date, as the names state.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void)
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // system_clock counts from the Unix epoch, so at Unix time 978307200 this returns 0.
    return std::chrono::duration<double>(now).count() - kCFAbsoluteTimeIntervalSince1970;
}

CFTypeID CFDateGetTypeID(void) { return kTypeIDDate; }
CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate)
{
    // A non-date yields 0.0, which cannot be told apart from the reference instant itself.
    const auto* d = as<__CFDate>(theDate, kTypeIDDate);
    return d != nullptr ? d->time : 0.0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate)
{
    // The result is positive when theDate is later than otherDate.
    return CFDateGetAbsoluteTime(theDate) - CFDateGetAbsoluteTime(otherDate);
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void*)
{
    double a = CFDateGetAbsoluteTime(theDate), b = CFDateGetAbsoluteTime(otherDate);
    // If either time is NaN, neither comparison holds, so the result is kCFCompareEqualTo.
    return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

} // extern "C"
