// Numbers (kept as a 64-bit integer or a double, with the type they were made as) and booleans.
#include "CFInternal.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace pravel::cf;

namespace pravel::cf {
namespace {

std::string describeBoolean(const __CFObject* o);
const Class booleanClass { kTypeIDBoolean, "CFBoolean", nullptr, nullptr, nullptr, describeBoolean };

void finalizeNumber(__CFObject* o);
bool equalNumbers(const __CFObject* a, const __CFObject* b);
CFHashCode hashNumber(const __CFObject* o);
std::string describeNumber(const __CFObject* o);
// equalNumbers and hashNumber go by value, so an integer 3 and a double 3.0 are equal and hash
// alike.
const Class numberClass { kTypeIDNumber, "CFNumber", finalizeNumber, equalNumbers, hashNumber, describeNumber };

} // namespace
} // namespace pravel::cf

// Booleans exist only as the two immortal constants below; booleanClass has no finalizer, equality
// or hash, so they compare by identity.
struct __CFBoolean : __CFObject {
    bool value;
    constexpr explicit __CFBoolean(bool v) : __CFObject(&booleanClass, ImmortalTag {}), value(v) {}
};

// integer is meaningful only when isFloat is false and real only when it is true; the other stays
// zero. type is always a sized type, never an alias such as kCFNumberIntType.
struct __CFNumber : __CFObject {
    CFNumberType type; // one of the sized types
    bool isFloat;
    SInt64 integer;
    double real;

    __CFNumber(CFNumberType t, SInt64 i) : __CFObject(&numberClass), type(t), isFloat(false), integer(i), real(0.0) {}
    __CFNumber(CFNumberType t, double d) : __CFObject(&numberClass), type(t), isFloat(true), integer(0), real(d) {}
    // Used only for the immortal special values, which are all Float64.
    constexpr __CFNumber(double d, ImmortalTag tag) : __CFObject(&numberClass, tag), type(kCFNumberFloat64Type), isFloat(true), integer(0), real(d) {}
};

namespace pravel::cf {
namespace {

std::string describeBoolean(const __CFObject* o) { return static_cast<const __CFBoolean*>(o)->value ? "true" : "false"; }

void finalizeNumber(__CFObject* o) { delete static_cast<__CFNumber*>(o); }

// The sized type a type name stands for, or 0 when it is not a number type.
CFNumberType sizedType(CFNumberType t)
{
    // Every alias folds onto one of six sized types, e.g. kCFNumberLongType and
    // kCFNumberCFIndexType both become kCFNumberSInt64Type. Creation and reading both pass through
    // here, so any alias works with either.
    switch (t) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: return kCFNumberFloat64Type;
    default: return 0;
    }
}

CFIndex byteSize(CFNumberType sized)
{
    // The default covers SInt64 and Float64, both 8 bytes.
    switch (sized) {
    case kCFNumberSInt8Type: return 1;
    case kCFNumberSInt16Type: return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type: return 4;
    default: return 8;
    }
}

// Reads a value from memory the caller hands in, which need not be aligned for it.
template <typename T> T loadValue(const void* in)
{
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// Integer to a narrower integer: clamp to the range; exact when nothing was clamped.
template <typename T> bool storeInteger(SInt64 value, void* out)
{
    T result;
    bool exact = true;
    // Worked example: 300 into SInt8 stores 127 and returns false, while -5 into SInt16 stores -5
    // and returns true.
    if (value < static_cast<SInt64>(std::numeric_limits<T>::min())) {
        result = std::numeric_limits<T>::min();
        exact = false;
    } else if (value > static_cast<SInt64>(std::numeric_limits<T>::max())) {
        result = std::numeric_limits<T>::max();
        exact = false;
    } else {
        result = static_cast<T>(value);
    }
    std::memcpy(out, &result, sizeof result);
    return exact;
}

// Double to an integer: NaN gives 0, out of range clamps, a fraction is truncated; exact only when unchanged.
template <typename T> bool storeRealAsInteger(double value, void* out)
{
    T result;
    bool exact;
    // 2^63 as a double; long double holds every int64 exactly.
    const long double low = static_cast<long double>(std::numeric_limits<T>::min());
    const long double high = static_cast<long double>(std::numeric_limits<T>::max());
    if (std::isnan(value)) {
        result = 0;
        exact = false;
    } else if (static_cast<long double>(value) < low) {
        result = std::numeric_limits<T>::min();
        exact = false;
    } else if (static_cast<long double>(value) > high) {
        result = std::numeric_limits<T>::max();
        exact = false;
    } else {
        // In range, the cast truncates toward zero: 3.7 stores 3 and reports inexact, while -2.0
        // stores -2 and reports exact.
        result = static_cast<T>(value);
        exact = static_cast<long double>(result) == static_cast<long double>(value);
    }
    std::memcpy(out, &result, sizeof result);
    return exact;
}

// Writes the number as the requested sized type into out. The result is true only when the stored
// value equals the number; out is written in every listed case, clamped or rounded if need be.
bool getValue(const __CFNumber* n, CFNumberType sized, void* out)
{
    if (!n->isFloat) {
        const SInt64 v = n->integer;
        switch (sized) {
        case kCFNumberSInt8Type: return storeInteger<SInt8>(v, out);
        case kCFNumberSInt16Type: return storeInteger<SInt16>(v, out);
        case kCFNumberSInt32Type: return storeInteger<SInt32>(v, out);
        case kCFNumberSInt64Type: std::memcpy(out, &v, sizeof v); return true;
        case kCFNumberFloat32Type: {
            auto f = static_cast<Float32>(v);
            std::memcpy(out, &f, sizeof f);
            // Large integers can lose precision here: 16777217 (2^24 + 1) becomes 16777216 as
            // Float32, so this returns false.
            return static_cast<long double>(f) == static_cast<long double>(v);
        }
        case kCFNumberFloat64Type: {
            auto d = static_cast<Float64>(v);
            std::memcpy(out, &d, sizeof d);
            return static_cast<long double>(d) == static_cast<long double>(v);
        }
        default: return false;
        }
    }
    const double v = n->real;
    switch (sized) {
    case kCFNumberSInt8Type: return storeRealAsInteger<SInt8>(v, out);
    case kCFNumberSInt16Type: return storeRealAsInteger<SInt16>(v, out);
    case kCFNumberSInt32Type: return storeRealAsInteger<SInt32>(v, out);
    case kCFNumberSInt64Type: return storeRealAsInteger<SInt64>(v, out);
    case kCFNumberFloat32Type: {
        Float32 f;
        bool exact;
        // NaN stays NaN and counts as exact. Infinities fail isfinite below and pass through the
        // cast unchanged, also exact.
        if (std::isnan(v)) {
            f = std::numeric_limits<Float32>::quiet_NaN();
            exact = true;
        } else if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<Float32>::max()) {
            f = v > 0 ? std::numeric_limits<Float32>::infinity() : -std::numeric_limits<Float32>::infinity();
            exact = false;
        } else {
            f = static_cast<Float32>(v);
            // e.g. 0.5 converts exactly, while 0.1 does not and returns false.
            exact = static_cast<double>(f) == v;
        }
        std::memcpy(out, &f, sizeof f);
        return exact;
    }
    case kCFNumberFloat64Type: std::memcpy(out, &v, sizeof v); return true;
    default: return false;
    }
}

int compareNumbers(const __CFNumber* a, const __CFNumber* b)
{
    // Two integers compare as SInt64 with no conversion. Otherwise both sides become long double,
    // so 3 and 3.0 compare equal.
    if (!a->isFloat && !b->isFloat)
        return a->integer < b->integer ? -1 : a->integer > b->integer ? 1 : 0;
    long double x = a->isFloat ? a->real : static_cast<long double>(a->integer);
    long double y = b->isFloat ? b->real : static_cast<long double>(b->integer);
    // NaN sorts below everything and equals itself.
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) && std::isnan(y) ? 0 : std::isnan(x) ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

bool equalNumbers(const __CFObject* a, const __CFObject* b)
{
    return compareNumbers(static_cast<const __CFNumber*>(a), static_cast<const __CFNumber*>(b)) == 0;
}

// Must agree with equalNumbers: numbers that compare equal, including an integer and a double of
// the same value, need the same hash.
CFHashCode hashNumber(const __CFObject* o)
{
    const auto* n = static_cast<const __CFNumber*>(o);
    SInt64 whole = n->integer;
    if (n->isFloat) {
        // Equal numbers hash alike: an integral double hashes as its integer.
        double r = n->real;
        // All NaNs hash alike, matching compareNumbers, which treats any two NaNs as equal.
        if (std::isnan(r))
            return 0x7ff8;
        // The bounds keep the SInt64 cast in range. -0.0 passes too and hashes like the integer 0
        // it compares equal to.
        if (r >= -9.2e18 && r <= 9.2e18 && std::trunc(r) == r) {
            whole = static_cast<SInt64>(r);
        } else {
            return hashBytes(&r, sizeof r);
        }
    }
    return static_cast<CFHashCode>(whole) * 2654435761u;
}

std::string describeNumber(const __CFObject* o)
{
    const auto* n = static_cast<const __CFNumber*>(o);
    return n->isFloat ? formatDouble(n->real) : std::to_string(n->integer);
}

const __CFNumber* asNumber(CFTypeRef cf) { return as<__CFNumber>(cf, kTypeIDNumber); }

} // namespace

// NaN and the infinities get spellings that the property-list reader's <real> parsing accepts
// back.
std::string formatDouble(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    char text[64];
    // Uses the fewest significant digits, from 15 to 17, whose text reads back as the same double;
    // 0.1 stops at 15 and prints "0.1". If no precision matches, text keeps the 17-digit form.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

} // namespace pravel::cf

namespace {
// Static constants built with ImmortalTag, so retain and release leave them untouched and they are
// never freed or counted.
__CFBoolean trueObject { true };
__CFBoolean falseObject { false };
__CFNumber positiveInfinity { std::numeric_limits<double>::infinity(), ImmortalTag {} };
__CFNumber negativeInfinity { -std::numeric_limits<double>::infinity(), ImmortalTag {} };
__CFNumber notANumber { std::numeric_limits<double>::quiet_NaN(), ImmortalTag {} };
} // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;
const CFNumberRef kCFNumberPositiveInfinity = &positiveInfinity;
const CFNumberRef kCFNumberNegativeInfinity = &negativeInfinity;
const CFNumberRef kCFNumberNaN = &notANumber;

CFTypeID CFBooleanGetTypeID(void) { return kTypeIDBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    const auto* b = as<__CFBoolean>(boolean, kTypeIDBoolean);
    // Anything that is not a boolean, NULL included, reads as false.
    return b != nullptr && b->value;
}

CFTypeID CFNumberGetTypeID(void) { return kTypeIDNumber; }

// The allocator is ignored, and an unknown type or NULL valuePtr gives NULL. loadValue copies with
// memcpy, so valuePtr need not be aligned.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr)
{
    const CFNumberType sized = sizedType(theType);
    if (sized == 0 || valuePtr == nullptr)
        return nullptr;
    switch (sized) {
    case kCFNumberSInt8Type: return new __CFNumber(sized, static_cast<SInt64>(loadValue<SInt8>(valuePtr)));
    case kCFNumberSInt16Type: return new __CFNumber(sized, static_cast<SInt64>(loadValue<SInt16>(valuePtr)));
    case kCFNumberSInt32Type: return new __CFNumber(sized, static_cast<SInt64>(loadValue<SInt32>(valuePtr)));
    case kCFNumberSInt64Type: return new __CFNumber(sized, loadValue<SInt64>(valuePtr));
    // Float32 widens to double exactly, so reading it back as Float32 reports exact.
    case kCFNumberFloat32Type: return new __CFNumber(sized, static_cast<double>(loadValue<Float32>(valuePtr)));
    default: return new __CFNumber(sized, loadValue<Float64>(valuePtr));
    }
}

// Returns the sized type: a number made with kCFNumberIntType reports kCFNumberSInt32Type. NULL or
// a non-number gives 0.
CFNumberType CFNumberGetType(CFNumberRef number)
{
    const auto* n = asNumber(number);
    return n != nullptr ? n->type : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number)
{
    const auto* n = asNumber(number);
    return n != nullptr ? byteSize(n->type) : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    const auto* n = asNumber(number);
    return n != nullptr && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    const auto* n = asNumber(number);
    const CFNumberType sized = sizedType(theType);
    // Returns false without writing when the number, type or pointer is unusable.
    if (n == nullptr || sized == 0 || valuePtr == nullptr)
        return false;
    return getValue(n, sized, valuePtr);
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void*)
{
    const auto* a = asNumber(number);
    const auto* b = asNumber(otherNumber);
    // NULL and non-numbers sort below real numbers, and two of them compare equal.
    if (a == nullptr || b == nullptr)
        return a == b ? kCFCompareEqualTo : a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan;
    // compareNumbers yields -1, 0 or 1, the values of kCFCompareLessThan, kCFCompareEqualTo and
    // kCFCompareGreaterThan.
    return compareNumbers(a, b);
}

} // extern "C"
