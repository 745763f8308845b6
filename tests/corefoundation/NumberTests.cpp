// Numbers: each conversion writes a value, and answers false exactly when that value lost something.
#include "CFTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cftest;

namespace {

// make reads only one value field, chosen by the type: real for float types and whole for integer
// types.
struct Stored {
    CFNumberType type;
    double real;     // used for the float types
    long long whole; // used for the integer types
};

// Hands CFNumberCreate a C value whose width matches the declared type, so it reads the right
// number of bytes; every unlisted type, such as SInt64 or Long, gets an SInt64.
Ref<CFNumberRef> make(const Stored& s)
{
    switch (s.type) {
    case kCFNumberSInt8Type: return number(s.type, static_cast<SInt8>(s.whole));
    case kCFNumberSInt16Type: return number(s.type, static_cast<SInt16>(s.whole));
    case kCFNumberSInt32Type:
    // kCFNumberIntType is 32 bits here, so it shares the SInt32 storage.
    case kCFNumberIntType: return number(s.type, static_cast<SInt32>(s.whole));
    case kCFNumberFloat32Type: return number(s.type, static_cast<Float32>(s.real));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: return number(s.type, s.real);
    default: return number(s.type, static_cast<SInt64>(s.whole));
    }
}

} // namespace

TEST(CFNumberTests, ConversionsWriteTheValueAndReportLoss)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Stored stored;
        CFNumberType asType;
        // A double holds every expected value here exactly, including INT32_MIN, INT64_MIN and
        // infinity, so EXPECT_EQ below can compare exactly.
        double expected; // the value written, as a double
        bool exact;
    } cases[] = {
        // Integers to integers: exact in range, clamped outside it.
        { { kCFNumberSInt32Type, 0, 2 }, kCFNumberSInt32Type, 2, true },
        { { kCFNumberSInt32Type, 0, -7 }, kCFNumberSInt64Type, -7, true },
        { { kCFNumberSInt64Type, 0, 5000000000LL }, kCFNumberSInt32Type, 2147483647, false },
        { { kCFNumberSInt64Type, 0, -5000000000LL }, kCFNumberSInt32Type, -2147483648.0, false },
        { { kCFNumberSInt32Type, 0, 300 }, kCFNumberSInt8Type, 127, false },
        { { kCFNumberSInt32Type, 0, -129 }, kCFNumberSInt8Type, -128, false },
        { { kCFNumberSInt16Type, 0, 1000 }, kCFNumberShortType, 1000, true },
        { { kCFNumberLongType, 0, 40000 }, kCFNumberIntType, 40000, true },
        // Integers to floats.
        { { kCFNumberSInt32Type, 0, 44100 }, kCFNumberFloat64Type, 44100, true },
        { { kCFNumberSInt32Type, 0, 16777217 }, kCFNumberFloat32Type, 16777216, false },
        { { kCFNumberSInt64Type, 0, 9007199254740993LL }, kCFNumberFloat64Type, 9007199254740992.0, false },
        // Floats to integers: truncated toward zero, clamped, NaN gives 0.
        { { kCFNumberFloat64Type, 48000.0, 0 }, kCFNumberSInt32Type, 48000, true },
        { { kCFNumberFloat64Type, 2.75, 0 }, kCFNumberSInt32Type, 2, false },
        { { kCFNumberFloat64Type, -2.75, 0 }, kCFNumberSInt32Type, -2, false },
        { { kCFNumberFloat64Type, 1e12, 0 }, kCFNumberSInt32Type, 2147483647, false },
        { { kCFNumberFloat64Type, -1e300, 0 }, kCFNumberSInt64Type, -9223372036854775808.0, false },
        { { kCFNumberFloat64Type, nan, 0 }, kCFNumberSInt32Type, 0, false },
        { { kCFNumberFloat32Type, 0.5, 0 }, kCFNumberIntType, 0, false },
        // Floats to floats.
        { { kCFNumberFloat32Type, 0.75, 0 }, kCFNumberFloat32Type, 0.75, true },
        { { kCFNumberFloat32Type, 0.1, 0 }, kCFNumberFloat64Type, static_cast<double>(0.1f), true },
        { { kCFNumberFloat64Type, 0.5, 0 }, kCFNumberFloat32Type, 0.5, true },
        { { kCFNumberFloat64Type, 0.1, 0 }, kCFNumberFloat32Type, static_cast<double>(0.1f), false },
        { { kCFNumberFloat64Type, 1e300, 0 }, kCFNumberFloat32Type, std::numeric_limits<double>::infinity(), false },
    };
    for (const auto& c : cases) {
        // Each case stores its value with make, reads it back as asType into a C variable of that
        // width, and checks both the value written and the returned flag.
        auto n = make(c.stored);
        ASSERT_TRUE(n);
        double written = 0;
        bool exact = false;
        switch (c.asType) {
        case kCFNumberSInt8Type: {
            // The output starts at 99, which no case expects, so a read that writes nothing fails
            // the value check.
            SInt8 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            written = v;
            break;
        }
        // Short and SInt16 are both 16 bits, so they share this branch.
        case kCFNumberSInt16Type:
        case kCFNumberShortType: {
            SInt16 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            written = v;
            break;
        }
        case kCFNumberSInt32Type:
        case kCFNumberIntType: {
            SInt32 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            written = v;
            break;
        }
        case kCFNumberSInt64Type: {
            SInt64 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            // This is the only narrowing to double; the SInt64 results expected here are -7 and
            // INT64_MIN, and both are exact in a double.
            written = static_cast<double>(v);
            break;
        }
        case kCFNumberFloat32Type: {
            Float32 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            written = v;
            break;
        }
        // Float64 and Double land here, since every other target type has its own branch.
        default: {
            Float64 v = 99;
            exact = CFNumberGetValue(n, c.asType, &v);
            written = v;
            break;
        }
        }
        // Placed after the read but before the expectations, so any failure message names the
        // stored type, both value fields and the target type.
        SCOPED_TRACE(testing::Message() << "stored type " << c.stored.type << " (" << c.stored.real << "/" << c.stored.whole << ") as " << c.asType);
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(written, c.expected);
    }
}

TEST(CFNumberTests, TypeEqualityAndOrdering)
{
    // CFNumberGetType reports the sized type, so Int comes back as SInt32 and Double as Float64;
    // each temporary Ref is freed at the end of its statement.
    EXPECT_EQ(CFNumberGetType(number(kCFNumberIntType, 1)), kCFNumberSInt32Type);
    EXPECT_EQ(CFNumberGetType(number(kCFNumberDoubleType, 1.0)), kCFNumberFloat64Type);
    EXPECT_EQ(CFNumberGetType(number(kCFNumberFloat32Type, 1.0f)), kCFNumberFloat32Type);
    // An SInt16 takes 2 bytes.
    EXPECT_EQ(CFNumberGetByteSize(number(kCFNumberSInt16Type, static_cast<SInt16>(1))), 2);
    EXPECT_TRUE(CFNumberIsFloatType(number(kCFNumberFloat32Type, 1.0f)));
    EXPECT_FALSE(CFNumberIsFloatType(number(kCFNumberSInt64Type, static_cast<SInt64>(1))));
    // An unknown type with a null value pointer yields null rather than an object.
    EXPECT_EQ(CFNumberCreate(nullptr, 99, nullptr), nullptr);

    // Equal values are equal (and hash alike) whatever their types.
    auto integer = number(kCFNumberSInt32Type, 2);
    auto real = number(kCFNumberFloat64Type, 2.0);
    // Equality goes by numeric value across types, and CFHash must agree with it so that 2 and 2.0
    // find the same dictionary slot.
    EXPECT_TRUE(CFEqual(integer, real));
    EXPECT_EQ(CFHash(integer), CFHash(real));
    EXPECT_FALSE(CFEqual(integer, number(kCFNumberFloat64Type, 2.5)));
    // A number never equals a boolean, even though kCFBooleanTrue might be read as 1.
    EXPECT_FALSE(CFEqual(integer, kCFBooleanTrue));
    EXPECT_EQ(CFNumberCompare(integer, number(kCFNumberFloat64Type, 2.5), nullptr), kCFCompareLessThan);
    // 9007199254740993 is 2^53+1, which rounds to 2^53 as a double; a comparison done in doubles
    // would call these equal, so the result must come from comparing the exact values.
    EXPECT_EQ(CFNumberCompare(number(kCFNumberSInt64Type, static_cast<SInt64>(9007199254740993LL)), number(kCFNumberFloat64Type, 9007199254740992.0), nullptr),
        kCFCompareGreaterThan);
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    // Booleans have their own type ID, separate from numbers.
    EXPECT_NE(CFBooleanGetTypeID(), CFNumberGetTypeID());
}
